// The disassembler used by the debugger panes.
#pragma once

#include <array>
#include <cstdint>

enum { DISASM_LINES = 13, DISASM_LINE_SIZE = 96 };

// One listing: at most DISASM_LINES lines; every line but the thirteenth
// ends with "\n". `at_pc` marks the line of the program counter (none when
// the walk from 0000 does not land on it). With symbols loaded, a symbol's
// name stands on a line of its own ("name:", `label` set) above the
// instruction at its address, and names the target of jumps, calls and
// 16-bit loads; `address` is the instruction's (a label's: the one below).
struct GB_DisasmListingText {
  int count;
  struct {
    char text[DISASM_LINE_SIZE];
    bool at_pc;
    bool label;
    uint32_t address;
  } lines[DISASM_LINES];
};

// Produces the disassembly pane's lines around `pc`; reads memory only
// through GB_MemRead.
void GB_DisasmListing(uint32_t pc, GB_DisasmListingText *out);
// Bytes to step over at `address` when walking memory (1, 2 or 3): data
// ranges and addresses above FFFF count as one byte.
uint32_t GB_DisasmLength(uint32_t address);
// True where a line at `address` shows an instruction, false for data.
bool GB_DisasmIsCode(uint32_t address);

// --- internal: the tables, indexed by opcode (exposed for the tests) -----
// Kind 0: no operand; 1: one byte ("%02x", or the special 10/CB second
// byte); 2: a little-endian word ("%04x"); 3: a relative jump target.
using GB_DisasmText = std::array<char, 16>;
extern const std::array<uint8_t, 256> disasm_length_kind;
// printf formats with at most one placeholder; 0x10 and 0xCB are empty.
extern const std::array<GB_DisasmText, 256> disasm_mnemonics;
extern const std::array<GB_DisasmText, 256> disasm_cb_mnemonics;
