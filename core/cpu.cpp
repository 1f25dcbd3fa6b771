// The CPU interpreter (Sharp LR35902). One GB_RunInstruction call is one CPU
// step: the Color DMA engine's turn, the LCD step, the wake of a halted CPU,
// interrupt dispatch, then one instruction (or a halted / stopped step).
//
// Decoding follows the opcode's bit fields: x = bits 7-6, y = bits 5-3,
// z = bits 2-0; register operands are y and z, register pairs p = y >> 1,
// conditions y & 3. Every opcode is one case of a switch, but each case only
// instantiates a family template with its bit fields as constants, so the
// compiler folds the operand selection away and no body is written twice.
#include "core/cpu.h"

#include "core/interrupts.h"
#include "core/machine.h"
#include "core/messages.h"
#include "core/run.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "memory/dma.h"
#include "memory/mbc.h"
#include "sound/sound.h"
#include "video/lcd.h"

namespace {

// The flag bits as plain integers, so that they mix with 0 in expressions.
constexpr uint32_t ZF = FLAG_Z, NF = FLAG_N, HF = FLAG_H, CF = FLAG_C;

// Clocks per opcode (4.19 MHz clocks, four per machine cycle). The
// conditional jumps, calls and returns (0 here) count their own clocks; so
// does the CB prefix (cb_cycle_table). The undefined opcodes count 0.
constexpr uint8_t cycle_table[256] = {
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 1x
    0,  12, 8,  8,  4,  4,  8,  4,  0,  8,  8,  8,  4,  4,  8,  4,   // 2x
    0,  12, 8,  8,  12, 12, 12, 4,  0,  8,  8,  8,  4,  4,  8,  4,   // 3x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 4x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 5x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 6x
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 7x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 8x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 9x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // Ax
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // Bx
    0,  12, 0,  16, 0,  16, 8,  16, 0,  16, 0,  0,  0,  24, 8,  16,  // Cx
    0,  12, 0,  0,  0,  16, 8,  16, 0,  16, 0,  0,  0,  0,  8,  16,  // Dx
    12, 12, 8,  0,  0,  16, 8,  16, 16, 4,  16, 0,  0,  0,  8,  16,  // Ex
    12, 12, 8,  4,  0,  16, 8,  16, 12, 8,  16, 4,  0,  0,  8,  16,  // Fx
};

// Clocks after the CB prefix: 8 on a register, 16 on (HL), whose byte is
// read and written back; BIT b,(HL) only reads it and counts 12.
constexpr uint8_t CbClocks(uint32_t op) {
  if ((op & 7) != 6) return 8;
  return (op & 0xC0) == 0x40 ? 12 : 16;
}

// --- the registers while instructions run ------------------------------
//
// An instruction works on a copy of the registers in locals (Regs), so that
// they stay in host registers from one instruction to the next instead of
// going through the CPU record each time. PC is kept as the host address
// of its byte within the current 4 KiB page, with a limit near the page's
// end, so that a fetch is one compare and one load while PC stays in a page
// of plain memory; a page that takes the full dispatch has a limit of 0, so
// that every fetch there compares false and reads the bus. The pending
// clocks are copied too, for the run of plain instructions.
//
// Whatever may look at or change the CPU record or the clocks (the full
// bus dispatch: registers with side effects, the bank controller, the
// debugger's watchpoints; STOP, an undefined opcode) is called between
// Spill, which writes the copy back, and Reload, which takes it again and
// finds PC's page anew (a bank write may have moved it).

struct Regs {
  uint32_t af, bc, de, hl, sp;
  uintptr_t pc_ptr;   // host address of the byte at PC: pc_page.base + PC
  // Two bytes before the end of PC's page: an opcode fetched below it has
  // its operands in the page too. 0 for a page without an entry, whose
  // base (10000) keeps pc_ptr above any limit.
  uintptr_t pc_limit;
  uint32_t pending;   // clock_state.pending
};

// The rest of PC's page, rarely needed (to tell PC, and by relative jumps):
// kept in memory rather than in host registers, which the run needs for the
// registers above. Every Regs in use sets it whenever it sets PC.
struct PcPageState {
  uintptr_t base;   // PC's page entry in mem.read_pages: pc_ptr - base is PC
  uintptr_t start;  // host address of the page's start (0 without an entry)
};
PcPageState pc_page;

// PC. PC is 16 bits by construction; the mask also wraps a relative jump
// that left a page below 0000.
[[gnu::always_inline]] inline uint32_t Pc(const Regs &c) {
  return static_cast<uint32_t>(c.pc_ptr - pc_page.base) & 0xFFFF;
}

// High RAM and IE (FF80-FFFF) are plain bytes to a read as well, unless
// a watch is armed: a program that runs there (the OAM DMA routine, which
// must) is fetched from them directly.
// (Out of line, and by value, so that the registers stay locals.)
struct PcPage {
  uintptr_t base, start, limit;
};

[[gnu::noinline]] PcPage PcPageOutside(uint32_t pc) {
  if (pc >= 0xFF80 && pc >= bus_watch.high_split) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(mem.io_mem) - 0xFF00;
    return {base, base + 0xFF80, base + 0x10000 - 2};
  }
  return {0x10000, 0, 0};
}

[[gnu::always_inline]] inline void SetPc(Regs &c, uint32_t pc) {
  const uintptr_t page = mem.read_pages[pc >> 12];
  if (!page) [[unlikely]] {
    const PcPage outside = PcPageOutside(pc);
    pc_page.base = outside.base;
    c.pc_ptr = outside.base + pc;
    pc_page.start = outside.start;
    c.pc_limit = outside.limit;
    return;
  }
  pc_page.base = page;
  c.pc_ptr = page + pc;
  pc_page.start = page + (pc & 0xF000);
  c.pc_limit = page + (pc & 0xF000) + 0x1000 - 2;
}

// Each register goes through an opaque move on the way in and out, so that
// the compiler keeps them apart: packed into one vector register for a
// wider load or store, they would have to be unpacked at every instruction.
[[gnu::always_inline]] inline uint32_t Apart(uint32_t v) {
  asm("" : "+r"(v));
  return v;
}

[[gnu::always_inline]] inline void Load(Regs &c) {
  c.af = Apart(cpu.af);
  c.bc = Apart(cpu.bc);
  c.de = Apart(cpu.de);
  c.hl = Apart(cpu.hl);
  c.sp = Apart(cpu.sp);
  SetPc(c, cpu.pc);
  c.pending = clock_state.pending;
}

// A store of its own (volatile), not gathered with its neighbours into a
// vector first, which would cost more than the stores.
[[gnu::always_inline]] inline void Put(uint32_t &field, uint32_t value) {
  *static_cast<volatile uint32_t *>(&field) = value;
}

[[gnu::always_inline]] inline void Store(const Regs &c) {
  Put(cpu.af, c.af);
  Put(cpu.bc, c.bc);
  Put(cpu.de, c.de);
  Put(cpu.hl, c.hl);
  Put(cpu.sp, c.sp);
  Put(cpu.pc, Pc(c));
  clock_state.pending = c.pending;
}

[[gnu::always_inline]] inline void Spill(const Regs &c) { Store(c); }
[[gnu::always_inline]] inline void Reload(Regs &c) { Load(c); }

// The horizon is read where it lies (a memory operand costs no more than a
// register), so that it needs no copy: GB_ClockRecheck is all.
[[gnu::always_inline]] inline void Recheck(Regs &) { GB_ClockRecheck(); }

// --- memory at 16-bit addresses -------------------------------------
//
// PC, SP and the register pairs are 16 bits by construction (every write
// of one masks it), so the page table alone decides; the bus's general forms
// also check for addresses above FFFF. Telling the compiler so saves the
// mask of the page index on every access.

[[gnu::always_inline]] inline void Assume16(uint32_t address) {
  if (address > 0xFFFF) __builtin_unreachable();
}

// The CPU record's own accesses, outside an instruction.
[[gnu::always_inline]] inline uint32_t BusRead(uint32_t address) {
  Assume16(address);
  const uintptr_t page = mem.read_pages[address >> 12];
  if (page) [[likely]] return *reinterpret_cast<const uint8_t *>(page + address);
  return static_cast<uint8_t>(GB_MemReadSlow(address));
}

[[gnu::always_inline]] inline uint32_t ReadAt(Regs &c, uint32_t address) {
  Assume16(address);
  const uintptr_t page = mem.read_pages[address >> 12];
  if (page) [[likely]] return *reinterpret_cast<const uint8_t *>(page + address);
  Spill(c);
  const uint32_t value = static_cast<uint8_t>(GB_MemReadSlow(address));
  Reload(c);
  return value;
}

[[gnu::always_inline]] inline void WriteAt(Regs &c, uint32_t address, uint32_t value) {
  Assume16(address);
  const uintptr_t page = mem.write_pages[address >> 12];
  if (page) [[likely]] {
    *reinterpret_cast<uint8_t *>(page + address) = static_cast<uint8_t>(value);
    return;
  }
  Spill(c);
  GB_MemWriteSlow(address, value);
  Reload(c);
}

// Low byte first, then the high byte at the next address.
[[gnu::always_inline]] inline uint32_t ReadWordAt(Regs &c, uint32_t address) {
  const uint32_t low = ReadAt(c, address);
  return low | (ReadAt(c, (address + 1) & 0xFFFF) << 8);
}

[[gnu::always_inline]] inline void WriteWordAt(Regs &c, uint32_t address, uint32_t value) {
  WriteAt(c, address, value & 0xFF);
  WriteAt(c, (address + 1) & 0xFFFF, (value >> 8) & 0xFF);
}

// The high page FF00-FFFF, which LDH and LD (C) address by their low byte:
// high RAM is a plain array, I/O registers and IE take the full path.
[[gnu::always_inline]] inline uint32_t ReadHigh(Regs &c, uint32_t low) {
  if (low >= bus_watch.high_direct_low) return mem.io_mem[low];
  Spill(c);
  const uint32_t value = GB_MemReadSlow(0xFF00 + low);
  Reload(c);
  return value;
}

[[gnu::always_inline]] inline void WriteHigh(Regs &c, uint32_t low, uint32_t value) {
  if (low >= bus_watch.high_direct_low && low != 0xFF) {
    mem.io_mem[low] = static_cast<uint8_t>(value);
    return;
  }
  Spill(c);
  GB_MemWriteSlow(0xFF00 + low, value);
  Reload(c);
}

// --- registers by their 3-bit code: B C D E H L (HL) A -------------------

template <uint32_t r>
[[gnu::always_inline]] inline uint32_t Get8(Regs &c) {
  if constexpr (r == 0) return c.bc >> 8;
  else if constexpr (r == 1) return c.bc & 0xFF;
  else if constexpr (r == 2) return c.de >> 8;
  else if constexpr (r == 3) return c.de & 0xFF;
  else if constexpr (r == 4) return c.hl >> 8;
  else if constexpr (r == 5) return c.hl & 0xFF;
  else if constexpr (r == 6) return ReadAt(c, c.hl);
  else return c.af >> 8;
}

template <uint32_t r>
[[gnu::always_inline]] inline void Set8(Regs &c, uint32_t v) {
  if constexpr (r == 0) c.bc = (c.bc & 0x00FF) | (v << 8);
  else if constexpr (r == 1) c.bc = (c.bc & 0xFF00) | v;
  else if constexpr (r == 2) c.de = (c.de & 0x00FF) | (v << 8);
  else if constexpr (r == 3) c.de = (c.de & 0xFF00) | v;
  else if constexpr (r == 4) c.hl = (c.hl & 0x00FF) | (v << 8);
  else if constexpr (r == 5) c.hl = (c.hl & 0xFF00) | v;
  else if constexpr (r == 6) WriteAt(c, c.hl, v);
  else c.af = (c.af & 0x00FF) | (v << 8);
}

// Register pairs by their 2-bit code: BC DE HL SP, or with AF in place of
// SP for PUSH and POP.
template <uint32_t p>
[[gnu::always_inline]] inline uint32_t &Pair(Regs &c) {
  if constexpr (p == 0) return c.bc;
  else if constexpr (p == 1) return c.de;
  else if constexpr (p == 2) return c.hl;
  else return c.sp;
}

template <uint32_t p>
[[gnu::always_inline]] inline uint32_t &StackPair(Regs &c) {
  if constexpr (p == 3) return c.af;
  else return Pair<p>(c);
}

// Conditions by their 2-bit code: NZ Z NC C.
template <uint32_t cc>
[[gnu::always_inline]] inline bool Condition(const Regs &c) {
  if constexpr (cc == 0) return !(c.af & ZF);
  else if constexpr (cc == 1) return (c.af & ZF) != 0;
  else if constexpr (cc == 2) return !(c.af & CF);
  else return (c.af & CF) != 0;
}

inline uint32_t ZeroFlag(uint32_t result) {
  return (result & 0xFF) ? 0 : ZF;
}

[[gnu::always_inline]] inline uint32_t CarryBit(const Regs &c) { return (c.af >> 4) & 1; }

[[gnu::always_inline]] inline void SetAF(Regs &c, uint32_t a, uint32_t f) {
  c.af = ((a & 0xFF) << 8) | f;
}

// --- operand fetch and the stack ---------------------------------------

// Where an instruction runs. Inside the run of plain instructions, the
// dispatch has made sure that the whole instruction lies in PC's page, so
// that its operands are read without a check, and the CB-prefixed opcodes
// are in line; the full step checks every fetch and has them out of line.
enum class Mode { kStep, kRun };

[[gnu::always_inline]] inline bool InPage(const Regs &c) { return c.pc_ptr < c.pc_limit + 2; }

// A fetch that left PC's page, or one from a page without an entry: the
// page is looked up again, and only a page without an entry reads the bus.
[[gnu::always_inline]] inline uint32_t FetchOutside(Regs &c) {
  const uint32_t pc = Pc(c);
  SetPc(c, pc);
  if (InPage(c)) return *reinterpret_cast<const uint8_t *>(c.pc_ptr++);
  const uint32_t v = ReadAt(c, pc);
  SetPc(c, (pc + 1) & 0xFFFF);
  return v;
}

template <Mode mode>
[[gnu::always_inline]] inline uint32_t FetchByte(Regs &c) {
  if constexpr (mode == Mode::kRun) {
    return *reinterpret_cast<const uint8_t *>(c.pc_ptr++);
  } else {
    if (InPage(c)) [[likely]] return *reinterpret_cast<const uint8_t *>(c.pc_ptr++);
    return FetchOutside(c);
  }
}

template <Mode mode>
[[gnu::always_inline]] inline uint32_t FetchWord(Regs &c) {
  const uint32_t low = FetchByte<mode>(c);
  return low | (FetchByte<mode>(c) << 8);
}

// The two bytes at PC, PC left in place (JP and CALL read their operand
// only after the return address is pushed).
template <Mode mode>
[[gnu::always_inline]] inline uint32_t PeekWord(Regs &c) {
  if (mode == Mode::kRun || c.pc_ptr + 1 < c.pc_limit + 2) [[likely]] {
    const auto *p = reinterpret_cast<const uint8_t *>(c.pc_ptr);
    return p[0] | (p[1] << 8);
  }
  return ReadWordAt(c, Pc(c));
}

// Skips operand bytes not read (a condition that fails). A skip past the
// page's end is caught by the next fetch.
[[gnu::always_inline]] inline void SkipBytes(Regs &c, uint32_t count) { c.pc_ptr += count; }

// A relative jump, e the raw displacement byte. Within the page only the
// pointer moves; one back out of it looks the page up again, and one past
// its end is caught by the next fetch.
[[gnu::always_inline]] inline void JumpRelative(Regs &c, uint32_t e) {
  c.pc_ptr += static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int8_t>(e)));
  if (c.pc_ptr < pc_page.start) [[unlikely]] SetPc(c, Pc(c));
}

[[gnu::always_inline]] inline void Push(Regs &c, uint32_t value) {
  c.sp = (c.sp - 2) & 0xFFFF;
  WriteWordAt(c, c.sp, value);
}

[[gnu::always_inline]] inline uint32_t Pop(Regs &c) {
  uint32_t v = ReadWordAt(c, c.sp);
  c.sp = (c.sp + 2) & 0xFFFF;
  return v;
}

// Sign extension of a displacement byte, modulo 65536 once added.
inline uint32_t Displacement(uint32_t e) { return e - ((e & 0x80) << 1); }

// --- 8-bit INC and DEC ---------------------------------------------------
//
// Both keep C; Z follows the result. INC sets H when the low digit carried
// (the result's low digit is 0), DEC sets N, and H when the low digit
// borrowed (the result's low digit is F). Looked up by the result: the
// flags of the most frequent counting instructions in one load.

struct IncDecFlags {
  uint8_t f[256];
};

constexpr IncDecFlags MakeIncDecFlags(bool dec) {
  IncDecFlags t{};
  for (uint32_t r = 0; r < 256; r++) {
    uint32_t f = r == 0 ? ZF : 0;
    if (dec) f |= NF | ((r & 0xF) == 0xF ? HF : 0);
    else f |= (r & 0xF) == 0 ? HF : 0;
    t.f[r] = static_cast<uint8_t>(f);
  }
  return t;
}

constexpr IncDecFlags kIncFlags = MakeIncDecFlags(false);
constexpr IncDecFlags kDecFlags = MakeIncDecFlags(true);

// --- the eight accumulator operations (y field of 80-BF and C6-FE) ------
//
// H and C come from the carry bits of the sum: bit 4 of a ^ v ^ result is
// the carry (or borrow) into bit 4, bit 8 of the 32-bit result the carry
// (or borrow) out of bit 7. ADC and SBC take the carry into both, like the
// hardware's nibble-wide ALU: SBC's H is the borrow of
// (A & F) - (v & F) - carry, so 54 - 0F - 1 sets H.

// AND, XOR and OR clear N and C (AND sets H): A and F follow from the
// result alone, looked up in one load.
struct LogicAf {
  uint16_t af[256];
};

constexpr LogicAf MakeLogicAf() {
  LogicAf t{};
  for (uint32_t r = 0; r < 256; r++) t.af[r] = static_cast<uint16_t>((r << 8) | (r ? 0 : ZF));
  return t;
}

constexpr LogicAf kLogicAf = MakeLogicAf();

// Z, H and C of an addition or subtraction, looked up by the result's low
// nine bits (the byte and the carry or borrow out of bit 7) and the carry
// into bit 4.
struct ArithFlagTable {
  uint8_t f[1024];
};

constexpr ArithFlagTable MakeArithFlags() {
  ArithFlagTable t{};
  for (uint32_t i = 0; i < 1024; i++) {
    const uint32_t r = i & 0x1FF;
    t.f[i] = static_cast<uint8_t>(((r & 0xFF) ? 0 : ZF) | ((i & 0x200) ? HF : 0) |
                                  ((r & 0x100) ? CF : 0));
  }
  return t;
}

constexpr ArithFlagTable kArithFlags = MakeArithFlags();

[[gnu::always_inline]] inline uint32_t ArithFlags(uint32_t a, uint32_t v, uint32_t r) {
  return kArithFlags.f[(r & 0x1FF) | ((a ^ v ^ r) & 0x10) << 5];
}

template <uint32_t kind>
[[gnu::always_inline]] inline void Alu(Regs &c, uint32_t v) {
  const uint32_t a = c.af >> 8;
  if constexpr (kind == 0 || kind == 1) {  // ADD, ADC
    uint32_t r = a + v;
    if constexpr (kind == 1) r += CarryBit(c);
    SetAF(c, r, ArithFlags(a, v, r));
  } else if constexpr (kind == 2 || kind == 3 || kind == 7) {  // SUB SBC CP
    uint32_t r = a - v;
    if constexpr (kind == 3) r -= CarryBit(c);
    const uint32_t f = ArithFlags(a, v, r) | NF;
    if constexpr (kind == 7) SetAF(c, a, f);
    else SetAF(c, r, f);
  } else if constexpr (kind == 4) {  // AND
    c.af = kLogicAf.af[a & v] | HF;
  } else if constexpr (kind == 5) {  // XOR
    c.af = kLogicAf.af[a ^ v];
  } else {  // OR
    c.af = kLogicAf.af[a | v];
  }
}

// --- DAA ---------------------------------------------------------------
//
// The decimal adjustment after a BCD addition (N = 0) or subtraction
// (N = 1). After an addition a digit that overflowed (C or H) or left the
// 0-9 range is corrected by 6 (low digit) or 60 (high digit); the high test
// looks at the whole byte (A > 99), so 9A becomes 00 with C set. After a
// subtraction only the borrows say which digits to correct. H is always
// cleared, N kept; C is set by an addition's high correction and otherwise
// kept, Z follows the final A.

// Rare: kept out of the step so that it does not weigh on its registers.
// Returns the new AF.
[[gnu::noinline]] uint32_t DaaAf(uint32_t af) {
  uint32_t a = af >> 8, f = af & (NF | CF);
  const uint32_t h = af & HF;
  if (!(f & NF)) {
    if ((f & CF) || a > 0x99) {
      a += 0x60;
      f |= CF;
    }
    if (h || (a & 0x0F) > 9) a += 0x06;
  } else {
    if (f & CF) a -= 0x60;
    if (h) a -= 0x06;
  }
  a &= 0xFF;
  return (a << 8) | f | ZeroFlag(a);
}

// --- stack-pointer arithmetic ------------------------------------------
//
// ADD SP,e and LD HL,SP+e add the operand byte to SP's low byte in the
// 8-bit ALU and then adjust the high byte for the sign. So both clear Z and
// N and take H and C from the unsigned low-byte addition SP + e (e as the
// raw byte 00-FF), whatever the sign: H = carry out of bit 3, C = carry out
// of bit 7. ADD SP,FF at SP = 0000 gives FFFF with H = C = 0.

inline uint32_t AddSpFlags(uint32_t sp, uint32_t e) {
  const uint32_t low = sp & 0xFF, carries = low ^ e ^ (low + e);
  return ((carries & 0x10) << 1) | ((carries >> 4) & CF);
}

// --- the opcodes that do nothing --------------------------------------

// The eleven opcodes the CPU does not define.
constexpr bool IsUndefined(uint32_t op) {
  switch (op) {
    case 0xD3: case 0xDB: case 0xDD: case 0xE3: case 0xE4: case 0xEB:
    case 0xEC: case 0xED: case 0xF4: case 0xFC: case 0xFD: return true;
    default: return false;
  }
}

// The console's CPU hangs on an undefined opcode: it fetches nothing more
// and serves no interrupt, while the LCD, the timer, the sound and the link
// port run on. Only a power-on ends the state. PC is left on the opcode,
// which is where the message and the debugger show the CPU.
[[gnu::noinline, gnu::cold]] void Undefined(uint32_t op) {
  cpu.pc = (cpu.pc - 1) & 0xFFFF;
  cpu.cpu_state = CPU_LOCKED;
  // The opcode counts no clocks and the CPU stops: the frame runner's run
  // of plain instructions ends here.
  GB_ClockRecheck();
  GB_DebugMsg("Unidentified opcode. %02X\nPC: %04x\nROM: %d", op, cpu.pc,
              static_cast<int>(mbc.rom_bank));
}

[[gnu::always_inline]] inline void Undefined(Regs &c, uint32_t op) {
  Spill(c);
  Undefined(op);
  Reload(c);
}

// --- CB-prefixed instructions ------------------------------------------

template <uint32_t op>
[[gnu::always_inline]] inline uint32_t ExecuteCb(Regs &c) {
  constexpr uint32_t x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  const uint32_t v = Get8<z>(c);
  if constexpr (x == 0) {  // rotates and shifts
    uint32_t r, carry;
    if constexpr (y == 0) {  // RLC
      carry = v >> 7;
      r = ((v << 1) | carry) & 0xFF;
    } else if constexpr (y == 1) {  // RRC
      carry = v & 1;
      r = (v >> 1) | (carry << 7);
    } else if constexpr (y == 2) {  // RL
      carry = v >> 7;
      r = ((v << 1) | CarryBit(c)) & 0xFF;
    } else if constexpr (y == 3) {  // RR
      carry = v & 1;
      r = (v >> 1) | (CarryBit(c) << 7);
    } else if constexpr (y == 4) {  // SLA
      carry = v >> 7;
      r = (v << 1) & 0xFF;
    } else if constexpr (y == 5) {  // SRA
      carry = v & 1;
      r = (v >> 1) | (v & 0x80);
    } else if constexpr (y == 6) {  // SWAP
      carry = 0;
      r = ((v << 4) | (v >> 4)) & 0xFF;
    } else {  // SRL
      carry = v & 1;
      r = v >> 1;
    }
    Set8<z>(c, r);
    c.af = (c.af & 0xFF00) | ZeroFlag(r) | (carry << 4);
  } else if constexpr (x == 1) {  // BIT
    c.af = (c.af & (0xFF00 | CF)) | HF |
             (((v >> y) & 1) ? 0 : ZF);
  } else if constexpr (x == 2) {  // RES
    Set8<z>(c, v & ~(1u << y));
  } else {  // SET
    Set8<z>(c, v | (1u << y));
  }
  return CbClocks(op);
}

#define TOVAKI_CB1(n) \
  case (n): return ExecuteCb<(n)>(c);
#define TOVAKI_CB4(n) \
  TOVAKI_CB1(n) TOVAKI_CB1((n) + 1) TOVAKI_CB1((n) + 2) TOVAKI_CB1((n) + 3)
#define TOVAKI_CB16(n) \
  TOVAKI_CB4(n) TOVAKI_CB4((n) + 4) TOVAKI_CB4((n) + 8) TOVAKI_CB4((n) + 12)
#define TOVAKI_CB64(n)                                   \
  TOVAKI_CB16(n) TOVAKI_CB16((n) + 16) TOVAKI_CB16((n) + 32) \
      TOVAKI_CB16((n) + 48)

// A byte, so that the case table needs no range check.
[[gnu::always_inline]] inline uint32_t ExecuteCbOpcode(Regs &c, uint8_t op) {
  switch (op) {
    TOVAKI_CB64(0x00)
    TOVAKI_CB64(0x40)
    TOVAKI_CB64(0x80)
    TOVAKI_CB64(0xC0)
  }
  return 0;  // not reached: every byte has a case
}

// Out of line, so that the 256 cases weigh on the plain run only when
// they run: the registers go through the CPU record on the way.
[[gnu::noinline]] uint32_t ExecutePrefixedOutside() {
  Regs c;
  Load(c);
  const uint32_t clocks = ExecuteCbOpcode(c, static_cast<uint8_t>(FetchByte<Mode::kStep>(c)));
  Store(c);
  return clocks;
}

[[gnu::always_inline]] inline uint32_t ExecutePrefixed(Regs &c) {
  Spill(c);
  const uint32_t clocks = ExecutePrefixedOutside();
  Reload(c);
  return clocks;
}

// --- one-byte opcodes, by family ---------------------------------------
//
// Returns the instruction's clocks (not yet shifted by double_speed).

// x = 0: loads of pairs and immediates, 16-bit inc/dec and ADD HL,
// inc/dec of 8-bit operands, relative jumps, accumulator rotates and the
// flag instructions.
template <uint32_t op, Mode mode>
[[gnu::always_inline]] inline uint32_t ExecuteBlock0(Regs &c) {
  constexpr uint32_t y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  if constexpr (z == 0) {
    if constexpr (y == 0) {  // NOP
    } else if constexpr (y == 1) {  // LD (nn),SP
      WriteWordAt(c, FetchWord<mode>(c), c.sp);
    } else if constexpr (y == 2) {  // STOP
      Spill(c);
      GB_ExecuteStop();
      Reload(c);
      Recheck(c);
    } else if constexpr (y == 3) {  // JR e
      JumpRelative(c, FetchByte<mode>(c));
    } else {  // JR cc,e
      if (!Condition<y - 4>(c)) {
        SkipBytes(c, 1);
        return 8;
      }
      JumpRelative(c, FetchByte<mode>(c));
      return 12;
    }
  } else if constexpr (z == 1) {
    if constexpr (q == 0) {  // LD rr,nn
      Pair<p>(c) = FetchWord<mode>(c);
    } else {  // ADD HL,rr: H from bit 11, C from bit 15
      const uint32_t hl = c.hl, v = Pair<p>(c), r = hl + v;
      c.hl = r & 0xFFFF;
      c.af = (c.af & (0xFF00 | ZF)) | (((hl ^ v ^ r) >> 7) & HF) |
               ((r >> 12) & CF);
    }
  } else if constexpr (z == 2) {
    // (BC), (DE), (HL+), (HL-) with A; q = 1 loads A.
    uint32_t address;
    if constexpr (p == 0) address = c.bc;
    else if constexpr (p == 1) address = c.de;
    else address = c.hl;
    if constexpr (q == 0) WriteAt(c, address, c.af >> 8);
    else c.af = (c.af & 0xFF) | (ReadAt(c, address) << 8);
    if constexpr (p == 2) c.hl = (c.hl + 1) & 0xFFFF;
    if constexpr (p == 3) c.hl = (c.hl - 1) & 0xFFFF;
  } else if constexpr (z == 3) {  // INC rr / DEC rr
    uint32_t &rr = Pair<p>(c);
    rr = (q == 0 ? rr + 1 : rr - 1) & 0xFFFF;
  } else if constexpr (z == 4) {  // INC r
    const uint32_t r = (Get8<y>(c) + 1) & 0xFF;
    Set8<y>(c, r);
    c.af = (c.af & (0xFF00 | CF)) | kIncFlags.f[r];
  } else if constexpr (z == 5) {  // DEC r
    const uint32_t r = (Get8<y>(c) - 1) & 0xFF;
    Set8<y>(c, r);
    c.af = (c.af & (0xFF00 | CF)) | kDecFlags.f[r];
  } else if constexpr (z == 6) {  // LD r,n (36: read n, then write it)
    Set8<y>(c, FetchByte<mode>(c));
  } else {
    const uint32_t a = c.af >> 8, f = c.af & 0xFF;
    if constexpr (y == 0) {  // RLCA
      SetAF(c, (a << 1) | (a >> 7), (a >> 7) << 4);
    } else if constexpr (y == 1) {  // RRCA
      SetAF(c, (a >> 1) | (a << 7), (a & 1) << 4);
    } else if constexpr (y == 2) {  // RLA
      SetAF(c, (a << 1) | CarryBit(c), (a >> 7) << 4);
    } else if constexpr (y == 3) {  // RRA
      SetAF(c, (a >> 1) | (CarryBit(c) << 7), (a & 1) << 4);
    } else if constexpr (y == 4) {
      c.af = DaaAf(c.af);
    } else if constexpr (y == 5) {  // CPL
      SetAF(c, a ^ 0xFF, f | NF | HF);
    } else if constexpr (y == 6) {  // SCF
      SetAF(c, a, (f & ZF) | CF);
    } else {  // CCF
      SetAF(c, a, ((f & (ZF | CF)) ^ CF));
    }
  }
  return cycle_table[op];
}

// HALT sleeps until an enabled interrupt is pending (IE & IF & 1F), and
// takes effect at once whatever ime is: the hardware never defers it to a
// later EI, so halt_pending stays 0. If such an interrupt is already
// pending, the CPU does not sleep at all. With ime = 1 the next step serves
// it. With ime = 0 the hardware's "HALT bug" occurs: the CPU fails to
// advance PC after its next opcode fetch, so the byte after the HALT is
// read twice (HALT; INC A increments A twice).
inline void Halt(Regs &c) {
  Recheck(c);
  if (!(mem.io_mem[REG_IE] & mem.io_mem[REG_IF] & 0x1F))
    cpu.cpu_state = CPU_HALTED;
  else if (!cpu.ime)
    cpu.halt_bug = 1;
}

// x = 3: returns, pops and pushes, jumps and calls, the high-page loads,
// stack-pointer arithmetic, DI/EI, immediate ALU operations and RST.
template <uint32_t op, Mode mode>
[[gnu::always_inline]] inline uint32_t ExecuteBlock3(Regs &c) {
  constexpr uint32_t y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  if constexpr (z == 0) {
    if constexpr (y < 4) {  // RET cc
      if (!Condition<y>(c)) return 8;
      SetPc(c, Pop(c));
      return 20;
    } else if constexpr (y == 4) {  // LDH (n),A
      WriteHigh(c, FetchByte<mode>(c), c.af >> 8);
    } else if constexpr (y == 6) {  // LDH A,(n)
      c.af = (c.af & 0xFF) | (ReadHigh(c, FetchByte<mode>(c)) << 8);
    } else {  // ADD SP,e (E8) / LD HL,SP+e (F8)
      const uint32_t e = FetchByte<mode>(c), sp = c.sp;
      const uint32_t r = (sp + Displacement(e)) & 0xFFFF;
      c.af = (c.af & 0xFF00) | AddSpFlags(sp, e);
      if constexpr (y == 5) c.sp = r;
      else c.hl = r;
    }
  } else if constexpr (z == 1) {
    if constexpr (q == 0) {  // POP rr; F's low nibble always reads 0
      const uint32_t v = Pop(c);
      StackPair<p>(c) = p == 3 ? (v & 0xFFF0) : v;
    } else if constexpr (p == 0) {  // RET
      SetPc(c, Pop(c));
    } else if constexpr (p == 1) {  // RETI: ime at once, no EI delay
      SetPc(c, Pop(c));
      cpu.ime = 1;
      Recheck(c);
    } else if constexpr (p == 2) {  // JP (HL)
      SetPc(c, c.hl);
    } else {  // LD SP,HL
      c.sp = c.hl;
    }
  } else if constexpr (z == 2) {
    if constexpr (y < 4) {  // JP cc,nn
      if (!Condition<y>(c)) {
        SkipBytes(c, 2);
        return 12;
      }
      SetPc(c, PeekWord<mode>(c));
      return 16;
    } else if constexpr (y == 4) {  // LD (C),A
      WriteHigh(c, c.bc & 0xFF, c.af >> 8);
    } else if constexpr (y == 5) {  // LD (nn),A
      WriteAt(c, FetchWord<mode>(c), c.af >> 8);
    } else if constexpr (y == 6) {  // LD A,(C)
      c.af = (c.af & 0xFF) | (ReadHigh(c, c.bc & 0xFF) << 8);
    } else {  // LD A,(nn)
      c.af = (c.af & 0xFF) | (ReadAt(c, FetchWord<mode>(c)) << 8);
    }
  } else if constexpr (z == 3) {
    if constexpr (y == 0) {  // JP nn
      SetPc(c, PeekWord<mode>(c));
    } else if constexpr (y == 1) {
      if constexpr (mode == Mode::kRun) return ExecuteCbOpcode(c, static_cast<uint8_t>(FetchByte<mode>(c)));
      else return ExecutePrefixed(c);
    } else if constexpr (y == 6) {  // DI also cancels a pending EI
      cpu.ime = 0;
      cpu.ei_pending = 0;
    } else if constexpr (y == 7) {  // EI: ime at the next fetch
      cpu.ei_pending = 1;
      Recheck(c);
    } else {
      Undefined(c, op);
    }
  } else if constexpr (z == 4) {
    if constexpr (y < 4) {  // CALL cc,nn
      if (!Condition<y>(c)) {
        SkipBytes(c, 2);
        return 12;
      }
      // The return address is pushed before the operand is read, so a call
      // whose operand lies just below SP jumps to its own return address.
      Push(c, (Pc(c) + 2) & 0xFFFF);
      SetPc(c, PeekWord<mode>(c));
      return 24;
    } else {
      Undefined(c, op);
    }
  } else if constexpr (z == 5) {
    if constexpr (q == 0) {  // PUSH rr
      Push(c, StackPair<p>(c));
    } else if constexpr (p == 0) {  // CALL nn, pushing first as above
      Push(c, (Pc(c) + 2) & 0xFFFF);
      SetPc(c, PeekWord<mode>(c));
    } else {
      Undefined(c, op);
    }
  } else if constexpr (z == 6) {  // ALU A,n
    Alu<y>(c, FetchByte<mode>(c));
  } else {  // RST
    Push(c, Pc(c));
    SetPc(c, op & 0x38);
  }
  return cycle_table[op];
}

template <uint32_t op, Mode mode>
[[gnu::always_inline]] inline uint32_t Execute(Regs &c) {
  constexpr uint32_t x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  if constexpr (op == 0x76) {
    Halt(c);
    return cycle_table[op];
  } else if constexpr (x == 0) {
    return ExecuteBlock0<op, mode>(c);
  } else if constexpr (x == 1) {  // LD r,r'
    Set8<y>(c, Get8<z>(c));
    return cycle_table[op];
  } else if constexpr (x == 2) {  // ALU A,r
    Alu<y>(c, Get8<z>(c));
    return cycle_table[op];
  } else {
    return ExecuteBlock3<op, mode>(c);
  }
}

#define TOVAKI_OP1(n) \
  case (n): return Execute<(n), mode>(c);
#define TOVAKI_OP4(n) \
  TOVAKI_OP1(n) TOVAKI_OP1((n) + 1) TOVAKI_OP1((n) + 2) TOVAKI_OP1((n) + 3)
#define TOVAKI_OP16(n) \
  TOVAKI_OP4(n) TOVAKI_OP4((n) + 4) TOVAKI_OP4((n) + 8) TOVAKI_OP4((n) + 12)
#define TOVAKI_OP64(n)                                   \
  TOVAKI_OP16(n) TOVAKI_OP16((n) + 16) TOVAKI_OP16((n) + 32) \
      TOVAKI_OP16((n) + 48)

// Inlined into the step, so the jump through the case table is all the
// dispatch costs (a byte, so the table needs no range check).
template <Mode mode>
[[gnu::always_inline]] inline uint32_t ExecuteOpcode(Regs &c, uint8_t op) {
  switch (op) {
    TOVAKI_OP64(0x00)
    TOVAKI_OP64(0x40)
    TOVAKI_OP64(0x80)
    TOVAKI_OP64(0xC0)
  }
  return 0;  // not reached: every byte has a case
}

// The opcode fetch after EI (ime becomes 1 first) or after a HALT that hit
// the HALT bug (PC stays on the byte just fetched).
[[gnu::noinline]] uint32_t FetchAfterEiOrHalt() {
  if (cpu.ei_pending) {
    cpu.ei_pending = 0;
    cpu.ime = 1;
  }
  if (cpu.halt_bug) {
    cpu.halt_bug = 0;
    const uint32_t op = BusRead(cpu.pc);
    // An undefined opcode steps PC back onto itself; this one was fetched
    // without PC moving past it.
    if (IsUndefined(op)) cpu.pc = (cpu.pc + 1) & 0xFFFF;
    return op;
  }
  const uint32_t op = BusRead(cpu.pc);
  cpu.pc = (cpu.pc + 1) & 0xFFFF;
  return op;
}

// A Color DMA step instead of an instruction: the bus is busy copying (or
// waiting to), the LCD and the clocks go on, the CPU does nothing.
void DmaStall(int code) {
  uint32_t clocks;
  if (code == DMA_BLOCK) clocks = 8;
  else clocks = 8 >> machine.double_speed;  // DMA_WAIT, DMA_FIRST_BLOCK
  GB_ClockAdvance(clocks);
  GB_LcdStep();
}

// A step of a CPU that is not running. A halted CPU wakes whenever an
// enabled interrupt is pending, however it became so: a peripheral's
// request wakes it at once (GB_SetInterrupt), a write to IE or IF is seen
// here, right after the LCD step and before dispatch.
// Returns true when the CPU woke and the step goes on as a running one.
// Four clocks (two in double speed) of a CPU that does nothing.
[[gnu::always_inline]] inline void Sleep() {
  GB_ClockAdvanceInline(4 >> machine.double_speed);
  GB_LcdStepFast();
  clock_state.unseen = 0;
}

// A locked CPU sleeps as a halted one does, but never wakes.
[[gnu::noinline]] bool SleepingStep() {
  if (cpu.cpu_state == CPU_HALTED) {
    if (mem.io_mem[REG_IE] & mem.io_mem[REG_IF] & 0x1F) {
      cpu.cpu_state = CPU_RUNNING;
      return true;
    }
    Sleep();
  } else if (cpu.cpu_state == CPU_LOCKED) {
    Sleep();
  } else {
    // Stopped: no clocks pass at all; only a key (or an enabled interrupt
    // request) ends the state.
    GB_StopExitCheck();
  }
  return false;
}

// One instruction with every fetch checked, the registers taken from the
// CPU record and written back: the full step's, and the run's where the
// instruction may not lie in one page. `fetched`: the opcode, when the
// fetch after EI or HALT made it; else negative. Returns the clocks.
[[gnu::noinline]] uint32_t ExecuteChecked(int32_t fetched) {
  Regs c;
  Load(c);
  const uint32_t op =
      fetched >= 0 ? static_cast<uint32_t>(fetched) : FetchByte<Mode::kStep>(c);
  const uint32_t clocks = ExecuteOpcode<Mode::kStep>(c, static_cast<uint8_t>(op));
  Store(c);
  return clocks;
}

// The fetch and the instruction of a full step.
[[gnu::always_inline]] inline void ExecuteOne() {
  int32_t fetched = -1;
  if (cpu.ei_pending | cpu.halt_bug) [[unlikely]]
    fetched = static_cast<int32_t>(FetchAfterEiOrHalt());
  GB_ClockAdvanceInline(ExecuteChecked(fetched) >> machine.double_speed);
}

// The part of a step after its DMA turn and LCD step: the sleeping CPU's
// step, or dispatch and one instruction.
[[gnu::always_inline]] inline void StepRest() {
  if (cpu.cpu_state != CPU_RUNNING) [[unlikely]] {
    if (!SleepingStep()) return;
  }
  // Dispatch needs a running CPU and leaves it running, so it is only
  // tried here. It costs 14 clocks (not a multiple of four); the handler's
  // first instruction runs in the same step.
  if (cpu.ime && GB_DispatchInterrupt()) GB_ClockAdvanceInline(14 >> machine.double_speed);
  ExecuteOne();
}

// One CPU step (GB_RunInstruction), inlined into the frame loop below so
// that the step's registers stay live across steps.
[[gnu::always_inline]] inline void Step() {
  // The Color DMA engine only ever runs with Color features on, so the
  // transfer state alone says whether it wants this step.
  if (dma.hdma_mode && machine.cgb_mode) [[unlikely]] {
    const int code = GB_DmaStep();
    if (code != DMA_NONE) {
      DmaStall(code);
      return;
    }
  }
  GB_LcdStepFast();
  // The LCD step counts as made even when nothing was due.
  clock_state.unseen = 0;
  StepRest();
}

// StepRest once more, out of line, for the end of a run of plain
// instructions.
[[gnu::noinline]] void FinishStep() { StepRest(); }

inline uint32_t EnabledRequests() {
  return mem.io_mem[REG_IE] & mem.io_mem[REG_IF] & 0x1F;
}

// What a run of plain instructions (RunPlain below) does when the horizon
// is reached. An event that is the sound's alone (the next sample,
// sequencer tick or audio block; every other counter still below its
// threshold) is handed its clocks and the run goes on: the next step's
// LCD step would find nothing due, and the sound requests no interrupt.
// Out of line so that the
// loop stays small. `remaining` is the budget left after the step just
// made. Returns -1 when the run goes on, else the steps to add before it
// ends (0, or 1 when the next step was finished here).
template <uint32_t double_speed>
[[gnu::noinline]] int AtHorizon(uint32_t clocks, uint32_t remaining) {
  if (machine.double_speed != double_speed) {
    // The STOP that switched the speed: its clocks count at the new one.
    // Every instruction's count is a multiple of four, so the shift at the
    // old speed lost nothing.
    clock_state.pending -= clocks;
    clocks = (clocks << double_speed) >> machine.double_speed;
    clock_state.pending += clocks;
    clock_state.unseen = clocks;
    GB_ClockFlush();
    return 0;
  }
  const uint32_t passed = clock_state.pending;
  if (clock_state.horizon != 0 && passed < clock_state.horizon_other) {
    // The sound's event alone: the next step's LCD step would find nothing
    // due, and the sound requests no interrupt.
    GB_ClockFlush();
    const uint32_t other = clock_state.horizon_other - passed;
    const uint32_t sound = GB_SoundHorizon();
    const uint32_t horizon = sound < other ? sound : other;
    if (horizon != 0 && horizon < remaining) {
      clock_state.horizon_other = other;
      clock_state.horizon = horizon;
      return -1;
    }
    clock_state.unseen = clocks;
    return 0;
  }
  clock_state.unseen = clocks;
  GB_ClockFlush();
  // Any other event: the next step is begun here. When its DMA turn would
  // do nothing, its LCD step is made; if it can then go on as a plain step
  // (nothing to dispatch, no frame end, DMA still quiet, the budget safe),
  // so does the run. Otherwise that step is finished the full way.
  if (remaining < 2 || !(dma.hdma_mode == 0 || GB_DmaQuiet())) return 0;
  GB_LcdStepChecked();
  clock_state.unseen = 0;
  if (lcd.frame_done_count != 0 || cpu.cpu_state != CPU_RUNNING ||
      (cpu.ei_pending | cpu.halt_bug) || (cpu.ime && EnabledRequests()) ||
      clock_state.horizon == 0 || clock_state.horizon - clock_state.pending >= remaining - 1 ||
      !(dma.hdma_mode == 0 || GB_DmaQuiet())) {
    FinishStep();
    return 1;
  }
  return -1;
}

// Plain instructions back to back, as long as the steps between them would
// do nothing but hand out clocks: no DMA turn, no LCD step due (horizon
// not reached), the CPU running, nothing to dispatch, no EI or HALT-bug
// fetch. Every instruction that changes one of these (EI, RETI, HALT, STOP,
// IE/IF writes, interrupt requests, DMA starts, the counter writes) calls
// GB_ClockRecheck, so one compare per step is all the checking left; at
// the horizon AtHorizon decides whether the run goes on. Each of these
// steps makes its (empty) LCD step before the instruction, so the
// instructions see no unseen clocks; the last one's stay unseen. At most
// `budget` steps are made; returns the number made.
//
// One copy per CPU speed, so that the shift is a constant. Only STOP can
// switch the speed, and it ends the run: its clocks count at the new speed.
// The 256 opcodes by their two hex digits, for the labels below.
#define TOVAKI_HEX16(X, h)                                                     \
  X(h, 0) X(h, 1) X(h, 2) X(h, 3) X(h, 4) X(h, 5) X(h, 6) X(h, 7) X(h, 8)     \
      X(h, 9) X(h, A) X(h, B) X(h, C) X(h, D) X(h, E) X(h, F)
#define TOVAKI_HEX256(X)                                                       \
  TOVAKI_HEX16(X, 0) TOVAKI_HEX16(X, 1) TOVAKI_HEX16(X, 2) TOVAKI_HEX16(X, 3) \
  TOVAKI_HEX16(X, 4) TOVAKI_HEX16(X, 5) TOVAKI_HEX16(X, 6) TOVAKI_HEX16(X, 7) \
  TOVAKI_HEX16(X, 8) TOVAKI_HEX16(X, 9) TOVAKI_HEX16(X, A) TOVAKI_HEX16(X, B) \
  TOVAKI_HEX16(X, C) TOVAKI_HEX16(X, D) TOVAKI_HEX16(X, E) TOVAKI_HEX16(X, F)

template <uint32_t double_speed>
[[gnu::noinline]] uint32_t RunPlain(uint32_t budget) {
  // Each opcode's body (Execute, the same as the full step's) ends in its
  // own fetch and jump to the next one's, so that the host's branch
  // predictor sees which opcode tends to follow which, and no jump goes
  // through a common dispatch point.
  static const void *const kOpcodes[256] = {
#define TOVAKI_LABEL(h, l) &&opcode_##h##l,
      TOVAKI_HEX256(TOVAKI_LABEL)
#undef TOVAKI_LABEL
  };
  uint32_t steps = 0, clocks;
  clock_state.unseen = 0;
  Regs c;
  Load(c);
#define TOVAKI_NEXT()                                                        \
  do {                                                                       \
    if (c.pc_ptr < c.pc_limit) [[likely]]                                    \
      goto *kOpcodes[*reinterpret_cast<const uint8_t *>(c.pc_ptr++)];        \
    goto outside;                                                            \
  } while (0)
#define TOVAKI_COUNT()                                                       \
  do {                                                                       \
    steps++;                                                                 \
    c.pending += clocks;                                                     \
    if (c.pending >= clock_state.horizon) [[unlikely]] goto horizon;                   \
  } while (0)
  TOVAKI_NEXT();
outside:
  // An instruction that may not lie in one page (or in a page without an
  // entry) is made with checked fetches.
  Store(c);
  clocks = ExecuteChecked(-1) >> double_speed;
  Load(c);
  TOVAKI_COUNT();
  TOVAKI_NEXT();
#define TOVAKI_OPCODE(h, l)                                                  \
  opcode_##h##l:                                                             \
  clocks = Execute<0x##h##l, Mode::kRun>(c) >> double_speed;                 \
  TOVAKI_COUNT();                                                            \
  TOVAKI_NEXT();
  TOVAKI_HEX256(TOVAKI_OPCODE)
#undef TOVAKI_OPCODE
#undef TOVAKI_COUNT
#undef TOVAKI_NEXT
horizon:
  Store(c);
  {
    const int more = AtHorizon<double_speed>(clocks, budget - steps);
    if (more >= 0) return steps + static_cast<uint32_t>(more);
  }
  Load(c);
  if (c.pc_ptr < c.pc_limit) [[likely]]
    goto *kOpcodes[*reinterpret_cast<const uint8_t *>(c.pc_ptr++)];
  goto outside;
}

// The frame runner's steps: as many as can be made at once, at most
// `budget`. Returns the number made, each counted as one CPU step.
[[gnu::always_inline]] inline uint32_t Advance(uint32_t budget) {
  const uint32_t left = clock_state.horizon - clock_state.pending;
  // Every step passes at least one clock (a zero-clock step ends the run
  // of plain instructions), so fewer than `left` steps stay below the
  // horizon and the budget cannot run out inside.
  if (clock_state.horizon != 0 && left < budget) [[likely]] {
    if (cpu.cpu_state == CPU_RUNNING) {
      if (!(cpu.ei_pending | cpu.halt_bug) && !(cpu.ime && EnabledRequests()) &&
          (dma.hdma_mode == 0 || GB_DmaQuiet()))
        return machine.double_speed ? RunPlain<1>(budget) : RunPlain<0>(budget);
    } else if (((cpu.cpu_state == CPU_HALTED && !EnabledRequests()) ||
                cpu.cpu_state == CPU_LOCKED) &&
               !(dma.hdma_mode == 1 && machine.cgb_mode)) {
      // A halted (or locked) step that stays below the horizon only adds
      // its 4 clocks: all of those are made at once, then the step that
      // reaches it.
      const uint32_t clocks = 4 >> machine.double_speed;
      const uint32_t skipped = (left - 1) / clocks;
      clock_state.pending += skipped * clocks;
      Step();
      return skipped + 1;
    }
  }
  Step();
  return 1;
}

}  // namespace

// The debugger's single step: always one whole step (a halted CPU sleeps
// 4 clocks at a time).
void GB_RunInstruction() {
  Step();
  run.step_count++;
}

void GB_RunSteps(uint32_t count) {
  // The frame runner's fast paths make at most the budget they are given,
  // each counted as the step the long way would make, so this ends exactly
  // where `count` single steps would. A frame end on the way is left in
  // frame_done_count, as single steps leave it.
  uint32_t left = count;
  while (left) left -= Advance(left);
  run.step_count += count;
}

// The same step cut in two where the next instruction is about to be
// fetched, for the debugger's checking runner; the frame runner never uses
// these.
bool GB_StepBegin() {
  if (dma.hdma_mode && machine.cgb_mode) {
    const int code = GB_DmaStep();
    if (code != DMA_NONE) {
      DmaStall(code);
      run.step_count++;
      return false;
    }
  }
  // GB_LcdStepFast spelt out: one more call of GB_LcdStepChecked would make
  // the link-time inliner give up inlining it into the frame runner.
  if (clock_state.horizon == 0) {
    GB_LcdStep();
    GB_ClockRecomputeHorizon();
  }
  clock_state.unseen = 0;
  if (cpu.cpu_state != CPU_RUNNING && !SleepingStep()) {
    run.step_count++;
    return false;
  }
  if (cpu.ime && GB_DispatchInterrupt()) GB_ClockAdvanceInline(14 >> machine.double_speed);
  return true;
}

// The rest of the step is StepRest's: the CPU is running, and the dispatch
// it would try again finds nothing (the first part dispatched, leaving ime
// off, or found no enabled request), so only the instruction remains. No
// second copy of the interpreter is made for the debugger.
// A step cut in two is counted once, where it ends.
void GB_StepFinish() {
  FinishStep();
  run.step_count++;
}

int GB_RunFrame(const volatile bool *stop_flag) {
  constexpr uint32_t kFrameStepLimit = 70224;
  uint32_t steps = kFrameStepLimit;
  if (!stop_flag) {
    while (lcd.frame_done_count == 0) {
      steps -= Advance(steps);
      if (steps == 0) [[unlikely]] {
        run.step_count += kFrameStepLimit;
        return 0;
      }
    }
  } else {
    while (lcd.frame_done_count == 0) {
      steps -= Advance(steps);
      if (steps == 0 || *stop_flag) {
        run.step_count += kFrameStepLimit - steps;
        return 0;
      }
    }
  }
  run.step_count += kFrameStepLimit - steps;
  lcd.frame_done_count = 0;
  return 1;
}
