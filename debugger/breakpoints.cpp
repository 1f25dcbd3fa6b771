// The debugger's checking runner runs each CPU step in its two parts
// (GB_StepBegin, GB_StepFinish) and looks at PC between them, so an
// execution breakpoint stops before its instruction even when an interrupt
// was dispatched to it in the same step; watchpoints are told every access
// through the bus's full dispatch while the step runs. The frame runner is
// untouched: GB_DebugFrame only takes this path while something is checked.
#include "debugger/breakpoints.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"
#include "debugger/disasm.h"
#include "debugger/hex_text.h"
#include "debugger/symbols.h"
#include "frontend/messages.h"
#include "memory/bus.h"
#include "video/lcd.h"

// Keeps the lists of breakpoints and watchpoints, parses their addresses and conditions, and runs
// the machine under their control. Changes to the lists end in Recount, which derives the counts,
// the address bitmap and the bus page masks that the checks rely on. GB_DebugRunFrame loops over
// CheckedStep, which puts Arm and Disarm around both halves of a CPU step, asks ExecutionStops
// before the instruction and looks at watch_hit after each half; a stop goes through EnterBreak.
// The run commands set a target and then leave break through GB_DebugContinue; the running itself
// happens in the next GB_DebugFrame.
GB_Breakpoints breakpoints;

namespace {

// The position of a name is what a register operand stores, and RegisterValue switches on it, so
// both orders must change together.
constexpr const char *kRegisterNames[] = {"A", "F", "B", "C", "D", "E", "H", "L",
                                          "AF", "BC", "DE", "HL", "SP", "PC"};
constexpr int kRegisterCount = sizeof kRegisterNames / sizeof kRegisterNames[0];
// The position found here is stored as the condition's op and compared with the CONDITION_ values
// in GB_ConditionTrue, so the order must follow theirs.
constexpr const char *kOperatorTexts[] = {"==", "!=", "<", "<=", ">", ">="};

uint32_t RegisterValue(uint32_t index) {
  switch (index) {
    case 0: return cpu.af >> 8;
    case 1: return cpu.af & 0xFF;
    case 2: return cpu.bc >> 8;
    case 3: return cpu.bc & 0xFF;
    case 4: return cpu.de >> 8;
    case 5: return cpu.de & 0xFF;
    case 6: return cpu.hl >> 8;
    case 7: return cpu.hl & 0xFF;
    case 8: return cpu.af;
    case 9: return cpu.bc;
    case 10: return cpu.de;
    case 11: return cpu.hl;
    case 12: return cpu.sp;
    default: return cpu.pc;
  }
}

void SkipSpaces(const char *&p) {
  while (*p == ' ' || *p == '\t') p++;
}

// A hexadecimal number of at most `max_digits` digits, with an optional
// "$" or "0x" in front.
bool ReadNumber(const char *&p, int max_digits, uint32_t *value) {
  // "0x" counts as a prefix only with a hex digit behind it. The tests run left to right and stop
  // at the first mismatch, so p[2] is not read past the end of a short text.
  if (*p == '$')
    p++;
  else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && GB_HexDigit(p[2]) >= 0)
    p += 2;
  return GB_ReadHex(p, max_digits, value);
}

// Reads one side of a condition and moves `p` past it. Register names are tried before numbers, so
// "C" and "BC" are registers while "$C" and "0BC" are numbers. For a register, `value` holds its
// position in kRegisterNames; for memory, the address.
bool ReadOperand(const char *&p, GB_Operand *out) {
  SkipSpaces(p);
  if (*p == '[') {
    p++;
    SkipSpaces(p);
    if (!ReadNumber(p, 4, &out->value)) return false;
    SkipSpaces(p);
    if (*p != ']') return false;
    p++;
    out->kind = OPERAND_MEMORY;
    return true;
  }
  // The longest register name that matches and is not followed by more of
  // a word ("A" must not take the "A" of "AF"; "B" of a number "B0" is a
  // number, not a register).
  for (int length = 2; length >= 1; length--) {
    for (int i = 0; i < kRegisterCount; i++) {
      if (static_cast<int>(std::strlen(kRegisterNames[i])) != length) continue;
      // Stops at the first difference, so never reads past the text's end.
      bool same = true;
      for (int k = 0; k < length && same; k++)
        same = std::toupper(static_cast<unsigned char>(p[k])) == kRegisterNames[i][k];
      // All `length` characters matched and none was NUL, so p[length] is still within the text.
      if (same && !std::isalnum(static_cast<unsigned char>(p[length]))) {
        p += length;
        out->kind = OPERAND_REGISTER;
        out->value = static_cast<uint32_t>(i);
        return true;
      }
    }
  }
  out->kind = OPERAND_NUMBER;
  return ReadNumber(p, 4, &out->value);
}

// Evaluated at the moment of the check: registers and memory give their present contents, not
// those of the time the condition was entered.
uint32_t OperandValue(const GB_Operand &operand) {
  switch (operand.kind) {
    case OPERAND_REGISTER: return RegisterValue(operand.value);
    case OPERAND_MEMORY: return GB_MemRead(operand.value);
    default: return operand.value;
  }
}

// A null `error` is allowed; GB_BreakpointToggle passes one.
void SetError(char *error, int size, const char *text) {
  if (error && size > 0) std::snprintf(error, static_cast<size_t>(size), "%s", text);
}

// The enabled counts and the address map of the runner, and the bus's page
// masks of the watchpoints.
void Recount() {
  // The map has one bit per address, whatever the bank. Two breakpoints may share a bit, so it is
  // rebuilt from the whole list instead of clearing the bit of a removed one.
  std::memset(breakpoints.exec_map, 0, sizeof breakpoints.exec_map);
  breakpoints.enabled_breakpoints = 0;
  for (int i = 0; i < breakpoints.breakpoint_count; i++) {
    const GB_Breakpoint &b = breakpoints.breakpoints[i];
    if (!b.enabled) continue;
    breakpoints.enabled_breakpoints++;
    // Address 4A3B, for example, is bit 3 of byte 0x947.
    breakpoints.exec_map[b.address >> 3] |= static_cast<uint8_t>(1u << (b.address & 7));
  }
  breakpoints.enabled_watchpoints = 0;
  uint32_t read_slow = 0, write_slow = 0;
  for (int i = 0; i < breakpoints.watchpoint_count; i++) {
    const GB_Watchpoint &w = breakpoints.watchpoints[i];
    if (!w.enabled) continue;
    breakpoints.enabled_watchpoints++;
    // One mask bit covers 4 KiB, so a watch on C0FE-D001 sets bits 12 and 13 (0x3000). Other
    // accesses to those pages are slowed too; GB_WatchNote compares the exact addresses.
    for (uint32_t page = w.first >> 12; page <= w.last >> 12; page++) {
      if (w.kind & WATCH_READ) read_slow |= 1u << page;
      if (w.kind & WATCH_WRITE) write_slow |= 1u << page;
    }
  }
  // The pages are refreshed only when a mask changed. A caller that needs it regardless, as
  // GB_DebugRunStarted does, must call GB_BusRefreshPages itself.
  if (read_slow != bus_watch.read_slow || write_slow != bus_watch.write_slow) {
    bus_watch.read_slow = read_slow;
    bus_watch.write_slow = write_slow;
    GB_BusRefreshPages();
  }
}

// Clears the last hit even when no watchpoint is enabled, because the callers test watch_hit after
// the step in either case.
void Arm() {
  breakpoints.watch_hit = -1;
  if (!breakpoints.enabled_watchpoints) return;
  bus_watch.armed = 1;
  // High RAM and the I/O registers, LDH's included, take the reporting path.
  bus_watch.high_direct_low = 0x100;
  // 0x10000 is one past the last address and 0x100 one past the largest LDH offset. Disarm puts
  // the ordinary limits back, so the two functions must be changed together.
  bus_watch.high_split = 0x10000;
}

// May run without a matching Arm having armed anything. It must come before the debugger's own
// reads, such as a condition's [address], or those could be reported as hits.
void Disarm() {
  bus_watch.armed = 0;
  bus_watch.high_direct_low = 0x80;
  bus_watch.high_split = 0xFE00;
}

void Describe(char *text, int size, uint32_t address) {
  const char *name = GB_SymbolAt(address);
  int32_t bank = GB_DebugBankAt(address);
  if (name)
    std::snprintf(text, static_cast<size_t>(size), "%02X:%04X (%s)", bank, address, name);
  else
    std::snprintf(text, static_cast<size_t>(size), "%02X:%04X", bank, address);
}

// Enters break with `text` as the reason, told on the console.
void EnterBreak(const char *text) {
  // Whatever caused the break, the pending target is dropped: a breakpoint met during a step over
  // cancels the step over. The relaxed store makes the flag itself atomic but orders nothing else,
  // so another thread that sees it set may not conclude that last_break is visible to it.
  std::snprintf(breakpoints.last_break, sizeof breakpoints.last_break, "%s", text);
  breakpoints.target = TARGET_NONE;
  breakpoints.in_break.store(1, std::memory_order_relaxed);
  GB_ConsolePrint("%s\n", text);
}

// The text of the watchpoint hit of the step just made.
void WatchHitText(char *text, int size) {
  char where[80];
  // PC has usually moved on when the hit is told, so the place is taken from step_pc, noted before
  // the step. Numbers shown to the user start at 1, indexes at 0.
  Describe(where, sizeof where, breakpoints.step_pc);
  std::snprintf(text, static_cast<size_t>(size), "Watchpoint %d: %s of %02X at %04X%s, PC %s",
                breakpoints.watch_hit + 1, breakpoints.hit_write ? "write" : "read",
                breakpoints.hit_value, breakpoints.hit_address,
                breakpoints.hit_dma ? " by DMA" : "", where);
}

// The breakpoint or target that stops the instruction at PC, as text in
// `text`; false when none does.
bool ExecutionStops(char *text, int size) {
  // Targets come before breakpoints: where both lie on one address, the target is the reason given
  // and no condition is evaluated.
  const uint32_t pc = cpu.pc;
  if (breakpoints.target == TARGET_CURSOR && pc == breakpoints.target_pc) {
    char where[80];
    Describe(where, sizeof where, pc);
    std::snprintf(text, static_cast<size_t>(size), "Run to cursor: reached %s", where);
    return true;
  }
  // The stack test keeps a recursive call from ending the step too early. With SP at FFFE before
  // the CALL, an inner pass through the same return address has SP at FFFC or lower and runs on;
  // the outer return brings SP back to FFFE and stops.
  if (breakpoints.target == TARGET_OVER && pc == breakpoints.target_pc &&
      cpu.sp >= breakpoints.target_sp) {
    char where[80];
    Describe(where, sizeof where, pc);
    std::snprintf(text, static_cast<size_t>(size), "Step over: returned to %s", where);
    return true;
  }
  // A quick way out for most instructions. A set bit is only a hint, since it ignores bank and
  // condition: a breakpoint at 03:4A3B sets it for bank 5 as well, and the loop below then finds
  // nothing.
  if (!(breakpoints.exec_map[pc >> 3] & (1u << (pc & 7)))) return false;
  const int32_t bank = GB_DebugBankAt(pc);
  for (int i = 0; i < breakpoints.breakpoint_count; i++) {
    const GB_Breakpoint &b = breakpoints.breakpoints[i];
    // A negative bank matches whichever bank is mapped. A mismatch or a false condition moves on
    // to the next entry, as another breakpoint may share the address.
    if (!b.enabled || b.address != pc || (b.bank >= 0 && b.bank != bank)) continue;
    if (b.condition.present && !GB_ConditionTrue(b.condition)) continue;
    char where[80];
    Describe(where, sizeof where, pc);
    std::snprintf(text, static_cast<size_t>(size), "Breakpoint %d: %s%s%s", i + 1, where,
                  b.condition.present ? " when " : "", b.condition_text);
    return true;
  }
  return false;
}

// RET, RETI, and RET NZ, Z, NC and C. A conditional return that is not taken also counts here;
// FinishChecked tells it apart by the unchanged SP.
bool IsReturn(uint32_t op) {
  return op == 0xC9 || op == 0xD9 || op == 0xC0 || op == 0xC8 || op == 0xD0 || op == 0xD8;
}

// The instruction part of a step, with its watch and step-out checks.
// Returns true when it entered break.
bool FinishChecked(bool report_only) {
  // Taken again after GB_StepBegin, since an interrupt dispatch may have moved PC to its handler.
  // The opcode is read before the instruction moves PC, and before Arm so that this read is no
  // watch hit.
  breakpoints.step_pc = cpu.pc;
  const bool step_out = breakpoints.target == TARGET_OUT && IsReturn(GB_MemRead(cpu.pc));
  Arm();
  GB_StepFinish();
  Disarm();
  char text[BREAK_TEXT_SIZE];
  if (breakpoints.watch_hit >= 0) {
    WatchHitText(text, sizeof text);
    // A single step is already in break, so the hit is printed and kept as the last reason without
    // entering break again.
    if (report_only) {
      GB_ConsolePrint("%s\n", text);
      std::snprintf(breakpoints.last_break, sizeof breakpoints.last_break, "%s", text);
      return false;
    }
    EnterBreak(text);
    return true;
  }
  // Both tests are needed: a POP raises SP but is no return, and a nested call made at the
  // starting depth returns to an equal SP. With target_sp at FFFC, the nested RET ends at FFFC and
  // runs on, while the function's own RET ends at FFFE and stops.
  if (step_out && cpu.sp > breakpoints.target_sp) {
    char where[80];
    Describe(where, sizeof where, cpu.pc);
    std::snprintf(text, sizeof text, "Step out: returned to %s", where);
    EnterBreak(text);
    return true;
  }
  return false;
}

// One whole step of the checking runner; true when it entered break.
bool CheckedStep() {
  breakpoints.step_pc = cpu.pc;
  Arm();
  const bool instruction = GB_StepBegin();
  Disarm();
  char text[BREAK_TEXT_SIZE];
  if (breakpoints.watch_hit >= 0) {
    // A DMA copy or the dispatch's push; a handler's instruction waits.
    WatchHitText(text, sizeof text);
    // When an instruction is still due, the next run or single step begins with FinishChecked, so
    // the first half is not made twice.
    breakpoints.mid_step = instruction;
    EnterBreak(text);
    return true;
  }
  // Returning here leaves resume_pending set, so steps without an instruction do not use up the
  // exemption.
  if (!instruction) return false;
  // The instruction a break stopped at runs when the run resumes, even with
  // a breakpoint on it; any later visit stops again.
  const bool resumed_here = breakpoints.resume_pending && cpu.pc == breakpoints.resume_pc;
  // Cleared at the first instruction of the resumed run, even if that is not the one at resume_pc,
  // so the exemption cannot carry over to a later visit.
  breakpoints.resume_pending = 0;
  if (!resumed_here && ExecutionStops(text, sizeof text)) {
    // The first half of the step is done. On resuming, FinishChecked runs the instruction without
    // asking ExecutionStops, which is how the run gets past its own breakpoint.
    breakpoints.mid_step = 1;
    EnterBreak(text);
    return true;
  }
  return FinishChecked(false);
}

// The bank follows from the window's distance to the start of the memory: ROM offset 0xC000 with
// 0x4000-byte banks gives 3. `window` must point into the memory that begins at `base`; a null on
// either side gives 0.
uint32_t WindowBank(const uint8_t *window, const uint8_t *base, uint32_t size) {
  if (!window || !base) return 0;
  return static_cast<uint32_t>((window - base) / size);
}

}  // namespace

// The bank mapped at `address` right now. 0000-3FFF is worked out from its window too, not taken
// to be 0. Areas without switchable banks give 0, as does a machine without a ROM.
int32_t GB_DebugBankAt(uint32_t address) {
  address &= 0xFFFF;
  if (!mem.rom_data) return 0;
  if (address < 0x4000) return static_cast<int32_t>(WindowBank(mem.rom0_window, mem.rom_data, 0x4000));
  if (address < 0x8000) return static_cast<int32_t>(WindowBank(mem.rom_window, mem.rom_data, 0x4000));
  if (address < 0xA000) return static_cast<int32_t>(WindowBank(mem.vram_window, mem.vram, 0x2000));
  if (address < 0xC000) {
    // Cartridge and work RAM banks are found by comparing pointers, not by distance. A window that
    // matches no bank gives 0 here and 1 for D000-DFFF.
    for (int i = 0; i < 16; i++)
      if (mem.cart_ram_banks[i] && mem.cart_ram_window == mem.cart_ram_banks[i]) return i;
    return 0;
  }
  if (address >= 0xD000 && address < 0xE000) {
    for (int i = 1; i < 8; i++)
      if (mem.wram_banks[i] && mem.wram_window == mem.wram_banks[i]) return i;
    return 1;
  }
  return 0;
}

// Returns 1 for a valid condition and also for a null or blank text, which leaves `present` false
// and so means "stop each time". On an error it returns 0; `out` may be partly filled, but
// `present` is still false.
int GB_ConditionParse(const char *text, GB_Condition *out, char *error, int error_size) {
  *out = GB_Condition{};
  const char *p = text ? text : "";
  SkipSpaces(p);
  if (*p == '\0') return 1;
  if (!ReadOperand(p, &out->left)) {
    SetError(error, error_size, "condition: a register (A, HL, ...), [address] or a number first");
    return 0;
  }
  SkipSpaces(p);
  int op = -1;
  for (int i = 0; i < 6; i++) {
    size_t length = std::strlen(kOperatorTexts[i]);
    // The longest match wins: in "A <= 10" both "<" and "<=" fit, and taking the shorter would
    // leave "=" in front of the operand. The 10 is hexadecimal, 16.
    if (std::strncmp(p, kOperatorTexts[i], length) == 0 &&
        (op < 0 || length > std::strlen(kOperatorTexts[op])))
      op = i;
  }
  if (op < 0) {
    SetError(error, error_size, "condition: ==, !=, <, <=, > or >= expected");
    return 0;
  }
  p += std::strlen(kOperatorTexts[op]);
  if (!ReadOperand(p, &out->right)) {
    SetError(error, error_size, "condition: a value, a register or [address] after the operator");
    return 0;
  }
  SkipSpaces(p);
  if (*p != '\0') {
    SetError(error, error_size, "condition: unexpected text at the end");
    return 0;
  }
  out->op = static_cast<uint8_t>(op);
  out->present = true;
  return 1;
}

// Operands are compared as unsigned values, so FF is greater than 1 and not -1.
bool GB_ConditionTrue(const GB_Condition &condition) {
  if (!condition.present) return true;
  const uint32_t a = OperandValue(condition.left), b = OperandValue(condition.right);
  switch (condition.op) {
    case CONDITION_EQ: return a == b;
    case CONDITION_NE: return a != b;
    case CONDITION_LT: return a < b;
    case CONDITION_LE: return a <= b;
    case CONDITION_GT: return a > b;
    default: return a >= b;
  }
}

int GB_BreakpointAdd(uint32_t address, int32_t bank, const char *condition, char *error,
                     int error_size) {
  if (address > 0xFFFF) {
    SetError(error, error_size, "address above FFFF");
    return -1;
  }
  if (breakpoints.breakpoint_count >= BREAKPOINT_MAX) {
    SetError(error, error_size, "too many breakpoints");
    return -1;
  }
  // The entry is built aside and stored once the condition has parsed, so a refused one leaves the
  // list and the map as they were.
  GB_Breakpoint b{};
  if (!GB_ConditionParse(condition, &b.condition, error, error_size)) return -1;
  b.address = address;
  b.bank = bank;
  b.enabled = true;
  std::snprintf(b.condition_text, sizeof b.condition_text, "%s", condition ? condition : "");
  const int index = breakpoints.breakpoint_count++;
  breakpoints.breakpoints[index] = b;
  Recount();
  return index;
}

// Accepts "4A3B", "3:4A3B" (bank first) or a symbol. Numbers are tried first, so a symbol spelled
// like a hex number, such as DEAD, is taken as an address. `q` does the trying and leaves `p` at
// the start for the symbol's name.
int GB_BreakpointAddText(const char *where, const char *condition, char *error, int error_size) {
  const char *p = where ? where : "";
  SkipSpaces(p);
  uint32_t first, second;
  const char *q = p;
  if (ReadNumber(q, 4, &first)) {
    SkipSpaces(q);
    if (*q == '\0') return GB_BreakpointAdd(first, -1, condition, error, error_size);
    if (*q == ':') {
      q++;
      if (ReadNumber(q, 4, &second)) {
        SkipSpaces(q);
        if (*q == '\0')
          return GB_BreakpointAdd(second, static_cast<int32_t>(first), condition, error,
                                  error_size);
      }
    }
  }
  // Otherwise a symbol's name.
  char name[SYMBOL_NAME_SIZE];
  std::snprintf(name, sizeof name, "%s", p);
  for (size_t n = std::strlen(name); n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t'); n--)
    name[n - 1] = '\0';
  const GB_Symbol *symbol = GB_SymbolFind(name);
  if (!symbol) {
    char text[128];
    std::snprintf(text, sizeof text, "no symbol or address \"%s\"", name);
    SetError(error, error_size, text);
    return -1;
  }
  // Symbols of the fixed areas need no bank; banked ones keep theirs.
  const bool banked = (symbol->address >= 0x4000 && symbol->address < 0xC000) ||
                      (symbol->address >= 0xD000 && symbol->address < 0xE000);
  const int index = GB_BreakpointAdd(symbol->address, banked ? static_cast<int32_t>(symbol->bank) : -1,
                                     condition, error, error_size);
  // The name is kept so that GB_BreakpointsResolveNames can move the breakpoint when the symbols
  // change.
  if (index >= 0)
    std::snprintf(breakpoints.breakpoints[index].name, BREAK_NAME_SIZE, "%s", symbol->name);
  return index;
}

// Later entries move down by one, so indexes held by a caller, and the numbers shown, change after
// a removal.
void GB_BreakpointRemove(int index) {
  if (index < 0 || index >= breakpoints.breakpoint_count) return;
  for (int i = index; i + 1 < breakpoints.breakpoint_count; i++)
    breakpoints.breakpoints[i] = breakpoints.breakpoints[i + 1];
  breakpoints.breakpoint_count--;
  Recount();
}

void GB_BreakpointSetEnabled(int index, bool enabled) {
  if (index < 0 || index >= breakpoints.breakpoint_count) return;
  breakpoints.breakpoints[index].enabled = enabled;
  Recount();
}

// A negative bank on either side matches any bank. The first match is returned, disabled or not.
int GB_BreakpointFind(uint32_t address, int32_t bank) {
  for (int i = 0; i < breakpoints.breakpoint_count; i++) {
    const GB_Breakpoint &b = breakpoints.breakpoints[i];
    if (b.address == address && (b.bank < 0 || bank < 0 || b.bank == bank)) return i;
  }
  return -1;
}

// True only when a breakpoint was added; false after a removal and also when the list is full. The
// bank is recorded just for the switchable areas, so a breakpoint in a fixed one stops whatever is
// mapped.
bool GB_BreakpointToggle(uint32_t address) {
  const int32_t bank = GB_DebugBankAt(address);
  const int found = GB_BreakpointFind(address, bank);
  if (found >= 0) {
    GB_BreakpointRemove(found);
    return false;
  }
  const bool banked = (address >= 0x4000 && address < 0xC000) || (address >= 0xD000 && address < 0xE000);
  return GB_BreakpointAdd(address, banked ? bank : -1, nullptr, nullptr, 0) >= 0;
}

int GB_WatchpointAdd(uint32_t first, uint32_t last, uint32_t kind, char *error, int error_size) {
  // The upper limit of FFFF also keeps the page numbers in Recount at 0 to 15, within the mask
  // shifts.
  if (first > last || last > 0xFFFF || kind < WATCH_READ || kind > WATCH_BOTH) {
    SetError(error, error_size, "a range of addresses from 0000 to FFFF, first to last");
    return -1;
  }
  if (breakpoints.watchpoint_count >= WATCHPOINT_MAX) {
    SetError(error, error_size, "too many watchpoints");
    return -1;
  }
  const int index = breakpoints.watchpoint_count++;
  breakpoints.watchpoints[index] = GB_Watchpoint{first, last, kind, true};
  Recount();
  return index;
}

void GB_WatchpointRemove(int index) {
  if (index < 0 || index >= breakpoints.watchpoint_count) return;
  for (int i = index; i + 1 < breakpoints.watchpoint_count; i++)
    breakpoints.watchpoints[i] = breakpoints.watchpoints[i + 1];
  breakpoints.watchpoint_count--;
  Recount();
}

void GB_WatchpointSetEnabled(int index, bool enabled) {
  if (index < 0 || index >= breakpoints.watchpoint_count) return;
  breakpoints.watchpoints[index].enabled = enabled;
  Recount();
}

void GB_BreakpointsClear() {
  breakpoints.breakpoint_count = 0;
  breakpoints.watchpoint_count = 0;
  Recount();
}

// `index` must be a valid one: unlike the functions that change the list, this one does not check
// it.
void GB_BreakpointText(int index, char *text, int size) {
  const GB_Breakpoint &b = breakpoints.breakpoints[index];
  char where[32];
  if (b.bank >= 0)
    std::snprintf(where, sizeof where, "%02X:%04X", b.bank, b.address);
  else
    std::snprintf(where, sizeof where, "%04X", b.address);
  std::snprintf(text, static_cast<size_t>(size), "%s%s%s%s%s", where, b.name[0] ? " " : "", b.name,
                b.condition.present ? "  when " : "", b.condition.present ? b.condition_text : "");
}

void GB_WatchpointText(int index, char *text, int size) {
  const GB_Watchpoint &w = breakpoints.watchpoints[index];
  const char *kind = w.kind == WATCH_READ ? "read" : w.kind == WATCH_WRITE ? "write" : "read/write";
  if (w.first == w.last)
    std::snprintf(text, static_cast<size_t>(size), "%04X %s", w.first, kind);
  else
    std::snprintf(text, static_cast<size_t>(size), "%04X-%04X %s", w.first, w.last, kind);
}

void GB_WatchNote(uint32_t address, uint32_t value, bool write) {
  // With overlapping watchpoints the lowest index is told. watch_hit stays set until the next Arm,
  // so later accesses of the same step do not replace the first.
  if (breakpoints.watch_hit >= 0) return;  // the first hit of the step is told
  for (int i = 0; i < breakpoints.watchpoint_count; i++) {
    const GB_Watchpoint &w = breakpoints.watchpoints[i];
    if (!w.enabled || address < w.first || address > w.last) continue;
    if (!(w.kind & (write ? WATCH_WRITE : WATCH_READ))) continue;
    breakpoints.watch_hit = i;
    breakpoints.hit_address = address;
    breakpoints.hit_value = value;
    breakpoints.hit_write = write;
    breakpoints.hit_dma = bus_watch.by_dma != 0;
    return;
  }
}

// Returns 1 when a frame was completed and 0 on a break or when the step limit ran out, so the
// caller gets control back even if no frame ends.
int GB_DebugRunFrame() {
  constexpr uint32_t kFrameStepLimit = 70224;  // as GB_RunFrame
  uint32_t steps = kFrameStepLimit;
  if (breakpoints.mid_step) {
    // The rest of the step that stopped before its instruction.
    breakpoints.mid_step = 0;
    if (FinishChecked(false)) return 0;
  }
  // A break in the very step that completed a frame returns before the count is cleared; the next
  // call then finds it here and reports the frame.
  while (lcd.frame_done_count == 0) {
    if (CheckedStep()) return 0;
    if (--steps == 0) return 0;
  }
  lcd.frame_done_count = 0;
  return 1;
}

int GB_DebugFrame() {
  if (GB_DebugChecking()) return GB_DebugRunFrame();
  return GB_RunFrame(nullptr);
}

void GB_DebugBreak() {
  if (GB_InBreak()) return;
  char where[80], text[BREAK_TEXT_SIZE];
  Describe(where, sizeof where, cpu.pc);
  std::snprintf(text, sizeof text, "Break at %s", where);
  EnterBreak(text);
}

void GB_DebugContinue() {
  if (!GB_InBreak()) return;
  // With a step half done, FinishChecked runs the instruction unchecked and no exemption is
  // needed; setting one would let a jump back to the same address slip past its breakpoint.
  breakpoints.resume_pending = !breakpoints.mid_step;
  breakpoints.resume_pc = cpu.pc;
  breakpoints.in_break.store(0, std::memory_order_relaxed);
}

// Runs one step and stays in break. Breakpoints and targets are not looked at; a watch hit is
// printed and recorded. After a stop between the two halves, just the second half is run.
void GB_DebugSingleStep() {
  if (breakpoints.mid_step) {
    breakpoints.mid_step = 0;
    FinishChecked(true);
    return;
  }
  breakpoints.step_pc = cpu.pc;
  Arm();
  GB_RunInstruction();
  Disarm();
  if (breakpoints.watch_hit >= 0) {
    char text[BREAK_TEXT_SIZE];
    WatchHitText(text, sizeof text);
    GB_ConsolePrint("%s\n", text);
    std::snprintf(breakpoints.last_break, sizeof breakpoints.last_break, "%s", text);
  }
}

bool GB_DebugStepOverIsSingleStep() {
  const uint32_t op = GB_MemRead(cpu.pc);
  const bool call = op == 0xCD || op == 0xC4 || op == 0xCC || op == 0xD4 || op == 0xDC;
  // The mask drops bits 3-5, which hold the RST's vector, so C7, CF, D7 and so on up to FF match:
  // EF & C7 is C7.
  const bool rst = (op & 0xC7) == 0xC7;
  return !call && !rst;
}

// Returns true when a run was started and the machine has left break, false when a single step did
// the whole job.
bool GB_DebugStepOver() {
  const uint32_t op = GB_MemRead(cpu.pc);
  const bool call = op == 0xCD || op == 0xC4 || op == 0xCC || op == 0xD4 || op == 0xDC;
  if (GB_DebugStepOverIsSingleStep()) {
    GB_DebugSingleStep();
    return false;
  }
  breakpoints.target = TARGET_OVER;
  // A CALL is three bytes long and an RST one. A conditional CALL that is not taken arrives here
  // with SP unchanged, which the >= in ExecutionStops accepts.
  breakpoints.target_pc = (cpu.pc + (call ? 3 : 1)) & 0xFFFF;  // else an RST
  breakpoints.target_sp = cpu.sp;
  GB_DebugContinue();
  return true;
}

void GB_DebugStepOut() {
  breakpoints.target = TARGET_OUT;
  breakpoints.target_sp = cpu.sp;
  GB_DebugContinue();
}

// The target has no bank and no stack test. If PC is already there, the resumed instruction is
// exempt and the run goes on to the next visit.
void GB_DebugRunToAddress(uint32_t address) {
  breakpoints.target = TARGET_CURSOR;
  breakpoints.target_pc = address & 0xFFFF;
  GB_DebugContinue();
}

// Resets what belongs to a run in progress (break, half step, target, last hit) and keeps the
// breakpoints and watchpoints themselves.
void GB_DebugRunStarted() {
  breakpoints.in_break.store(0, std::memory_order_relaxed);
  breakpoints.mid_step = 0;
  breakpoints.resume_pending = 0;
  breakpoints.target = TARGET_NONE;
  breakpoints.watch_hit = -1;
  breakpoints.last_break[0] = '\0';
  Disarm();
  bus_watch.by_dma = 0;
  Recount();
  // The cartridge's memory is new: its pages take the masks afresh.
  GB_BusRefreshPages();
}

void GB_BreakpointsResolveNames() {
  for (int i = 0; i < breakpoints.breakpoint_count; i++) {
    GB_Breakpoint &b = breakpoints.breakpoints[i];
    if (!b.name[0]) continue;
    const GB_Symbol *symbol = GB_SymbolFind(b.name);
    if (!symbol) {
      GB_ConsolePrint("Breakpoint %d: no symbol %s now, kept at %04X\n", i + 1, b.name, b.address);
      continue;
    }
    // Breakpoints entered by address have no name and were skipped above. One that stops in any
    // bank stays so; a banked one takes the symbol's new bank along with its address.
    b.address = symbol->address;
    if (b.bank >= 0) b.bank = static_cast<int32_t>(symbol->bank);
  }
  // The addresses may have moved, and exec_map would otherwise still mark the old ones.
  Recount();
}
