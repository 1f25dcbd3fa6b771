// Breakpoints, watchpoints, the break state and the stepping commands of
// the debugger, and the checking runner that replaces the frame runner
// while any of them is in force. Core code: the desktop windows and the
// headless runner both drive it.
#pragma once

#include <atomic>
#include <cstdint>

enum { BREAKPOINT_MAX = 64, WATCHPOINT_MAX = 32, BREAK_NAME_SIZE = 48, BREAK_TEXT_SIZE = 160 };

// A comparison of a register or memory byte with a value, a register or a
// byte: `A == 3`, `[C0A0] != 0`, `HL >= [FF80]`. Numbers are hexadecimal
// (an optional "$" or "0x" in front), as everywhere in the debugger.
enum : uint8_t { OPERAND_NUMBER, OPERAND_REGISTER, OPERAND_MEMORY };
struct GB_Operand {
  uint8_t kind;
  uint32_t value;  // the number, the register's index or the address
};
struct GB_Condition {
  bool present;  // false: always true
  GB_Operand left, right;
  uint8_t op;  // CONDITION_*
};
enum : uint8_t { CONDITION_EQ, CONDITION_NE, CONDITION_LT, CONDITION_LE, CONDITION_GT, CONDITION_GE };

// An execution breakpoint. `bank` -1 is any bank; otherwise the ROM bank for
// 4000-7FFF (and 0000-3FFF), the video RAM, work RAM or cartridge RAM bank
// elsewhere (see GB_DebugBankAt).
struct GB_Breakpoint {
  uint32_t address;
  int32_t bank;
  bool enabled;
  char name[BREAK_NAME_SIZE];  // the symbol it was given by, or empty
  char condition_text[64];
  GB_Condition condition;
};

enum : uint32_t { WATCH_READ = 1, WATCH_WRITE = 2, WATCH_BOTH = 3 };
struct GB_Watchpoint {
  uint32_t first, last;  // inclusive
  uint32_t kind;         // WATCH_*
  bool enabled;
};

// What the runner does besides breakpoints: the step commands' targets.
enum : uint32_t { TARGET_NONE, TARGET_OVER, TARGET_OUT, TARGET_CURSOR };

struct GB_Breakpoints {
  GB_Breakpoint breakpoints[BREAKPOINT_MAX];
  int breakpoint_count;
  GB_Watchpoint watchpoints[WATCHPOINT_MAX];
  int watchpoint_count;
  // One bit per address with an enabled breakpoint: the runner's first test.
  uint8_t exec_map[0x10000 / 8];
  uint32_t enabled_breakpoints, enabled_watchpoints;
  // Read by the one-second timer's caption, hence atomic.
  std::atomic<uint32_t> in_break;
  // The step in progress stopped between its first part (DMA turn, LCD step,
  // dispatch) and its instruction: resuming executes that instruction first.
  uint32_t mid_step;
  // Resuming at a step boundary: the instruction at resume_pc runs first
  // without its breakpoint stopping it again.
  uint32_t resume_pending, resume_pc;
  uint32_t target;  // TARGET_*
  uint32_t target_pc, target_sp;
  // The first watchpoint hit of the current step, if any.
  int watch_hit;  // index, -1 for none
  uint32_t hit_address, hit_value, hit_write, hit_dma;
  uint32_t step_pc;  // PC of the instruction being executed
  char last_break[BREAK_TEXT_SIZE];  // why the last break happened (also on the console)
};
extern GB_Breakpoints breakpoints;

// --- the tables ---------------------------------------------------------
// Adds an execution breakpoint; `condition` may be null or empty. Returns
// its index, or -1 with the reason in `error` (bad condition, table full).
int GB_BreakpointAdd(uint32_t address, int32_t bank, const char *condition, char *error,
                     int error_size);
// The same, with the address given as text: hexadecimal ("4123",
// "01:4123" with a bank) or a symbol's name.
int GB_BreakpointAddText(const char *where, const char *condition, char *error, int error_size);
void GB_BreakpointRemove(int index);
void GB_BreakpointSetEnabled(int index, bool enabled);
// The breakpoint at this address and bank (any bank matches -1), or -1.
int GB_BreakpointFind(uint32_t address, int32_t bank);
// Removes the breakpoint there, or adds one (bank: the one mapped now for
// banked areas). Returns true when one was added.
bool GB_BreakpointToggle(uint32_t address);
int GB_WatchpointAdd(uint32_t first, uint32_t last, uint32_t kind, char *error, int error_size);
void GB_WatchpointRemove(int index);
void GB_WatchpointSetEnabled(int index, bool enabled);
void GB_BreakpointsClear();
// A one-line description for lists: "01:4123 main  A == 3" or
// "C0A0-C0AF write".
void GB_BreakpointText(int index, char *text, int size);
void GB_WatchpointText(int index, char *text, int size);

int GB_ConditionParse(const char *text, GB_Condition *out, char *error, int error_size);
bool GB_ConditionTrue(const GB_Condition &condition);
// The bank mapped at `address` now, in the sense of GB_Breakpoint.bank.
int32_t GB_DebugBankAt(uint32_t address);

// --- break state and stepping ---------------------------------------------
// True while the frame loop must take the checking runner.
inline bool GB_DebugChecking() {
  return breakpoints.enabled_breakpoints | breakpoints.enabled_watchpoints | breakpoints.target |
         breakpoints.mid_step;
}
inline bool GB_InBreak() { return breakpoints.in_break.load(std::memory_order_relaxed) != 0; }
// One frame as GB_RunFrame(nullptr), through the checking runner while any
// check is in force. Returns 1 when a frame finished; a hit enters break
// and returns 0.
int GB_DebugFrame();
// The checking runner itself (GB_DebugFrame picks it).
int GB_DebugRunFrame();
// F6: enters break between frames. F5: leaves it.
void GB_DebugBreak();
void GB_DebugContinue();
// F7: exactly one CPU step (the rest of a step stopped before its
// instruction), reporting a watchpoint it hits; stays in break.
void GB_DebugSingleStep();
// F8: a CALL or RST runs until it returns to the next instruction at the
// same stack depth (leaving break); any other instruction is a single step.
// Returns true when it left break.
bool GB_DebugStepOver();
// Shift+F8: runs until a return takes the stack above its depth now.
void GB_DebugStepOut();
// Runs until PC reaches `address`.
void GB_DebugRunToAddress(uint32_t address);
// A new run or a power-on: no break, no target, nothing half done.
void GB_DebugRunStarted();
// Symbols were loaded afresh: breakpoints given by name follow their names.
void GB_BreakpointsResolveNames();
