// The CPU interpreter: flags, decoding, memory traffic and clock counts,
// each instruction fetched and executed through the real bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/host.h"
#include "core/interrupts.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "tests/cpu_fixture.h"

namespace {

class Cpu : public ::testing::Test {
 protected:
  void SetUp() override { StartBlank(HW_GB); }
  void TearDown() override { TestEnd(); }
};

uint32_t A() { return cpu.af >> 8; }
uint32_t F() { return cpu.af & 0xFF; }

// --- accumulator operations ----------------------------------------------

struct AluCase {
  uint8_t kind;  // y field: ADD ADC SUB SBC AND XOR OR CP
  uint8_t a, v, f_in;
  uint8_t a_out, f_out;
};

// Each case runs three times: with v in B (80+), at (HL) (86+) and as an
// immediate (C6+); all three must agree.
const AluCase kAluCases[] = {
    {0, 0x3A, 0xC6, 0x00, 0x00, 0xB0},  // ADD: Z, H, C
    {0, 0x0F, 0x01, 0xF0, 0x10, 0x20},  // ADD: H only, old flags gone
    {0, 0x80, 0x80, 0x00, 0x00, 0x90},  // ADD: C without H
    {1, 0xE1, 0x0F, 0x10, 0xF1, 0x20},  // ADC: carry counts in the nibble
    {1, 0xFF, 0x00, 0x10, 0x00, 0xB0},  // ADC: carry alone overflows
    {1, 0x0E, 0x01, 0x00, 0x0F, 0x00},  // ADC without carry
    {2, 0x3E, 0x3E, 0x00, 0x00, 0xC0},  // SUB: Z, N
    {2, 0x3E, 0x0F, 0x00, 0x2F, 0x60},  // SUB: half borrow
    {2, 0x3E, 0x40, 0x00, 0xFE, 0x50},  // SUB: borrow
    {3, 0x54, 0x0F, 0x10, 0x44, 0x60},  // SBC: 4 - F - 1 borrows: H
    {3, 0x3B, 0x2A, 0x10, 0x10, 0x40},  // SBC: B - A - 1 = 0, no borrow
    {3, 0x3B, 0x4F, 0x10, 0xEB, 0x70},  // SBC: half and full borrow
    {3, 0x00, 0xFF, 0x10, 0x00, 0xF0},  // SBC: 0 - FF - 1 wraps to 0
    {3, 0x10, 0x01, 0x00, 0x0F, 0x60},  // SBC without carry
    {4, 0x5A, 0x3F, 0x10, 0x1A, 0x20},  // AND: H always, C cleared
    {4, 0x5A, 0x00, 0x00, 0x00, 0xA0},  // AND: Z
    {5, 0xFF, 0xFF, 0x70, 0x00, 0x80},  // XOR: Z, others cleared
    {5, 0x5A, 0x0F, 0x00, 0x55, 0x00},  // XOR
    {6, 0x00, 0x00, 0x70, 0x00, 0x80},  // OR: Z
    {6, 0x5A, 0x0F, 0x10, 0x5F, 0x00},  // OR
    {7, 0x3C, 0x2F, 0x00, 0x3C, 0x60},  // CP: A kept, flags as SUB
    {7, 0x3C, 0x3C, 0x00, 0x3C, 0xC0},  // CP: equal
    {7, 0x3C, 0x40, 0x00, 0x3C, 0x50},  // CP: below
};

TEST_F(Cpu, AluFlagsByOperandKind) {
  for (const AluCase &c : kAluCases) {
    const uint8_t base = static_cast<uint8_t>(0x80 | (c.kind << 3));
    for (int form = 0; form < 3; form++) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << int(c.kind) << " A=" << std::hex << int(c.a)
                   << " v=" << int(c.v) << " form " << form);
      if (form == 0) LoadCode(kCode, {base});
      if (form == 1) LoadCode(kCode, {static_cast<uint8_t>(base | 6)});
      if (form == 2) LoadCode(kCode, {static_cast<uint8_t>(base + 0x46), c.v});
      cpu.af = (c.a << 8) | c.f_in;
      cpu.bc = c.v << 8;
      cpu.hl = 0xC100;
      GB_MemWrite(0xC100, c.v);
      GB_RunInstruction();
      EXPECT_EQ(A(), c.a_out);
      EXPECT_EQ(F(), c.f_out);
      EXPECT_EQ(cpu.pc, kCode + (form == 2 ? 2u : 1u));
    }
  }
}

struct IncDecCase {
  uint8_t dec, v, f_in, v_out, f_out;
};

const IncDecCase kIncDecCases[] = {
    {0, 0x0F, 0x10, 0x10, 0x30},  // INC: H, C kept
    {0, 0xFF, 0x00, 0x00, 0xA0},  // INC: Z and H, no carry
    {0, 0x41, 0xE0, 0x42, 0x00},  // INC: N cleared
    {1, 0x10, 0x00, 0x0F, 0x60},  // DEC: N, half borrow
    {1, 0x01, 0x10, 0x00, 0xD0},  // DEC: Z, C kept
    {1, 0x00, 0x00, 0xFF, 0x60},  // DEC: wraps without touching C
};

TEST_F(Cpu, IncDecRegisterAndMemory) {
  for (const IncDecCase &c : kIncDecCases) {
    for (int on_memory = 0; on_memory < 2; on_memory++) {
      SCOPED_TRACE(testing::Message() << "dec " << int(c.dec) << " v="
                                      << std::hex << int(c.v) << " mem "
                                      << on_memory);
      // INC D (14) / DEC D (15), INC (HL) (34) / DEC (HL) (35).
      const uint8_t op = static_cast<uint8_t>((on_memory ? 0x34 : 0x14) + c.dec);
      LoadCode(kCode, {op});
      cpu.af = 0x1200 | c.f_in;
      cpu.de = c.v << 8 | 0x77;
      cpu.hl = 0xC100;
      GB_MemWrite(0xC100, c.v);
      GB_RunInstruction();
      EXPECT_EQ(F(), c.f_out);
      if (on_memory) {
        EXPECT_EQ(GB_MemRead(0xC100), c.v_out);
      } else {
        EXPECT_EQ(cpu.de, (c.v_out << 8) | 0x77u);
      }
      EXPECT_EQ(A(), 0x12u);
    }
  }
}

// LD r,r' for every pair of codes: the destination from bits 5-3, the
// source from bits 2-0, code 6 the byte at HL.
TEST_F(Cpu, LoadRegisterDecodesBothFields) {
  const uint8_t values[8] = {0x11, 0x22, 0x33, 0x44, 0xC1, 0x80, 0x99, 0x77};
  for (uint32_t dst = 0; dst < 8; dst++) {
    for (uint32_t src = 0; src < 8; src++) {
      if (dst == 6 && src == 6) continue;  // HALT
      SCOPED_TRACE(testing::Message() << "dst " << dst << " src " << src);
      LoadCode(kCode, {static_cast<uint8_t>(0x40 | (dst << 3) | src)});
      cpu.bc = 0x1122;
      cpu.de = 0x3344;
      cpu.hl = 0xC180;
      cpu.af = 0x7700;
      GB_MemWrite(0xC180, 0x99);
      GB_RunInstruction();
      const uint32_t got[8] = {cpu.bc >> 8, cpu.bc & 0xFF, cpu.de >> 8,
                               cpu.de & 0xFF, cpu.hl >> 8, cpu.hl & 0xFF,
                               0, cpu.af >> 8};
      uint32_t expect[8];
      for (int i = 0; i < 8; i++) expect[i] = values[i];
      expect[dst] = values[src];
      for (uint32_t r = 0; r < 8; r++) {
        if (r == 6) continue;
        EXPECT_EQ(got[r], expect[r]) << "register " << r;
      }
      if (dst == 6) {
        // H and L were the address: the byte landed at C180.
        EXPECT_EQ(GB_MemRead(0xC180), values[src]);
      }
    }
  }
}

// --- DAA -----------------------------------------------------------------

struct DaaCase {
  uint8_t a, f_in, a_out, f_out;
};

const DaaCase kDaaCases[] = {
    // After an addition (N = 0).
    {0x9A, 0x00, 0x00, 0x90},  // both digits over 9: +66, Z and C, H cleared
    {0x45, 0x80, 0x45, 0x00},  // valid BCD stays; Z follows A
    {0x0B, 0x00, 0x11, 0x00},  // low digit over 9: +06
    {0x12, 0x20, 0x18, 0x00},  // half carry: +06, H cleared
    {0x25, 0x20, 0x2B, 0x00},  // half carry whatever the low digit
    {0xA5, 0x00, 0x05, 0x10},  // high digit over 9: +60, C set
    {0x99, 0x10, 0xF9, 0x10},  // carry: +60 even on valid digits
    {0x00, 0x30, 0x66, 0x10},  // carry and half carry: +66
    // After a subtraction (N = 1): only the borrows count, C is kept.
    {0x15, 0x50, 0xB5, 0x50},  // carry: -60
    {0x0F, 0x60, 0x09, 0x40},  // half borrow: -06, H cleared
    {0x66, 0x70, 0x00, 0xD0},  // both: -66, Z
    {0x9A, 0x40, 0x9A, 0x40},  // no borrow: digits over 9 stay
};

TEST_F(Cpu, DaaByTable) {
  for (const DaaCase &c : kDaaCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "A=" << int(c.a)
                                    << " F=" << int(c.f_in));
    LoadCode(kCode, {0x27});
    cpu.af = (c.a << 8) | c.f_in;
    GB_RunInstruction();
    EXPECT_EQ(A(), c.a_out);
    EXPECT_EQ(F(), c.f_out);
  }
}

// --- rotates, shifts and bit operations ----------------------------------

struct CbCase {
  uint8_t op, v, f_in, v_out, f_out;
};

const CbCase kCbCases[] = {
    {0x00, 0x85, 0x00, 0x0B, 0x10},  // RLC
    {0x08, 0x01, 0x00, 0x80, 0x10},  // RRC
    {0x10, 0x80, 0x00, 0x00, 0x90},  // RL: Z from the result
    {0x10, 0x00, 0x10, 0x01, 0x00},  // RL: carry in
    {0x18, 0x01, 0x10, 0x80, 0x10},  // RR
    {0x20, 0xC0, 0x00, 0x80, 0x10},  // SLA
    {0x28, 0x81, 0x00, 0xC0, 0x10},  // SRA keeps bit 7
    {0x30, 0xF1, 0x10, 0x1F, 0x00},  // SWAP clears C
    {0x30, 0x00, 0x00, 0x00, 0x80},  // SWAP: Z
    {0x38, 0x81, 0x00, 0x40, 0x10},  // SRL
    {0x78, 0x7F, 0x10, 0x7F, 0xB0},  // BIT 7: Z, H, C kept
    {0x40, 0x01, 0x00, 0x01, 0x20},  // BIT 0 set
    {0x98, 0xFF, 0x00, 0xF7, 0x00},  // RES 3
    {0xE8, 0x00, 0x50, 0x20, 0x50},  // SET 5: flags untouched
};

TEST_F(Cpu, CbOperationsOnRegisterAndMemory) {
  for (const CbCase &c : kCbCases) {
    for (int on_memory = 0; on_memory < 2; on_memory++) {
      SCOPED_TRACE(testing::Message() << std::hex << "CB " << int(c.op)
                                      << " v=" << int(c.v) << " mem "
                                      << on_memory);
      // Register E (code 3) or (HL) (code 6).
      const uint8_t op = static_cast<uint8_t>(c.op | (on_memory ? 6 : 3));
      LoadCode(kCode, {0xCB, op});
      cpu.af = 0x5500 | c.f_in;
      cpu.de = 0x6600 | c.v;
      cpu.hl = 0xC100;
      GB_MemWrite(0xC100, c.v);
      GB_RunInstruction();
      EXPECT_EQ(on_memory ? GB_MemRead(0xC100) : (cpu.de & 0xFF), c.v_out);
      EXPECT_EQ(F(), c.f_out);
      EXPECT_EQ(cpu.pc, kCode + 2);
    }
  }
}

TEST_F(Cpu, AccumulatorRotatesClearZ) {
  struct {
    uint8_t op, a, f_in, a_out, f_out;
  } cases[] = {
      {0x07, 0x80, 0x80, 0x01, 0x10},  // RLCA
      {0x0F, 0x01, 0x80, 0x80, 0x10},  // RRCA
      {0x17, 0x80, 0x00, 0x00, 0x10},  // RLA: zero result, Z still 0
      {0x1F, 0x00, 0x10, 0x80, 0x00},  // RRA
      {0x2F, 0x35, 0x90, 0xCA, 0xF0},  // CPL
      {0x37, 0x00, 0xE0, 0x00, 0x90},  // SCF
      {0x3F, 0x00, 0xF0, 0x00, 0x80},  // CCF
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.op));
    LoadCode(kCode, {c.op});
    cpu.af = (c.a << 8) | c.f_in;
    GB_RunInstruction();
    EXPECT_EQ(A(), c.a_out);
    EXPECT_EQ(F(), c.f_out);
  }
}

TEST_F(Cpu, AddHlCarriesFromBits11And15) {
  struct {
    uint16_t hl, rr;
    uint8_t f_in, f_out;
  } cases[] = {
      {0x0FFF, 0x0001, 0x80, 0xA0},  // H, Z kept
      {0xF000, 0x1000, 0x40, 0x10},  // C, N cleared
      {0x8FFF, 0x8001, 0x00, 0x30},
  };
  for (const auto &c : cases) {
    LoadCode(kCode, {0x19});  // ADD HL,DE
    cpu.hl = c.hl;
    cpu.de = c.rr;
    cpu.af = 0x0100 | c.f_in;
    GB_RunInstruction();
    EXPECT_EQ(cpu.hl, (c.hl + c.rr) & 0xFFFFu);
    EXPECT_EQ(F(), c.f_out);
  }
}

// --- stack-pointer arithmetic --------------------------------------------

struct SpCase {
  uint8_t op;  // E8 ADD SP,e / F8 LD HL,SP+e
  uint16_t sp;
  uint8_t e;
  uint16_t result;
  uint8_t f_out;
};

// Both forms take H and C from the unsigned addition of SP's low byte and
// the raw operand byte, for either sign of e.
const SpCase kSpCases[] = {
    {0xF8, 0xFFFF, 0x01, 0x0000, 0x30},  // carries out of bits 3 and 7
    {0xE8, 0x0000, 0xFF, 0xFFFF, 0x00},  // 00 + FF: no carry at all
    {0xE8, 0x0001, 0xFF, 0x0000, 0x30},  // 01 + FF: both carries
    {0xE8, 0xFFF8, 0x08, 0x0000, 0x30},
    {0xE8, 0x1000, 0xFE, 0x0FFE, 0x00},  // crossing bit 8 downwards sets nothing
    {0xE8, 0x1234, 0xF0, 0x1224, 0x10},  // 34 + F0: carry out of bit 7 only
    {0xF8, 0x1000, 0xFF, 0x0FFF, 0x00},
    {0xF8, 0x0FFF, 0x01, 0x1000, 0x30},  // bits 11 and 15 play no part
    {0xF8, 0x0108, 0x08, 0x0110, 0x20},  // carry out of bit 3 only
    {0xF8, 0x0000, 0x80, 0xFF80, 0x00},
};

TEST_F(Cpu, StackPointerPlusDisplacement) {
  for (const SpCase &c : kSpCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.op)
                                    << " SP=" << c.sp << " e=" << int(c.e));
    LoadCode(kCode, {c.op, c.e});
    cpu.sp = c.sp;
    cpu.hl = 0x5555;
    cpu.af = 0x12C0;  // Z and N set: both are cleared
    GB_RunInstruction();
    if (c.op == 0xE8) {
      EXPECT_EQ(cpu.sp, c.result);
      EXPECT_EQ(cpu.hl, 0x5555u);
    } else {
      EXPECT_EQ(cpu.hl, c.result);
      EXPECT_EQ(cpu.sp, c.sp);
    }
    EXPECT_EQ(F(), c.f_out);
    EXPECT_EQ(A(), 0x12u);
  }
}

// --- stack, jumps and calls ----------------------------------------------

TEST_F(Cpu, PopAfKeepsOnlyTheFlagBits) {
  LoadCode(kCode, {0xF1});
  cpu.sp = 0xD000;
  GB_MemWrite16(0xD000, 0x1234);
  GB_RunInstruction();
  EXPECT_EQ(cpu.af, 0x1230u);
  EXPECT_EQ(cpu.sp, 0xD002u);
}

TEST_F(Cpu, PushThenPopRoundTrips) {
  // PUSH BC; POP DE
  LoadCode(kCode, {0xC5, 0xD1});
  cpu.sp = 0xD000;
  cpu.bc = 0xBEEF;
  GB_RunInstruction();
  EXPECT_EQ(cpu.sp, 0xCFFEu);
  EXPECT_EQ(GB_MemRead(0xCFFE), 0xEFu);
  EXPECT_EQ(GB_MemRead(0xCFFF), 0xBEu);
  GB_RunInstruction();
  EXPECT_EQ(cpu.de, 0xBEEFu);
  EXPECT_EQ(cpu.sp, 0xD000u);
}

// The return address is written before the operand is read: with SP just
// past the operand it overwrites the operand, and the call goes to X + 3.
TEST_F(Cpu, CallWritesReturnAddressBeforeReadingOperand) {
  LoadCode(kCode, {0xCD, 0x00, 0xD0});
  cpu.sp = kCode + 3;
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 3);
  EXPECT_EQ(cpu.sp, kCode + 1);
  EXPECT_EQ(GB_MemRead16(kCode + 1), kCode + 3);
}

TEST_F(Cpu, CallRetAndRst) {
  // CALL C010 ... C010: RST 28 ... RET at 0028? ROM holds FF there, so only
  // check the pushes and the targets.
  LoadCode(kCode, {0xCD, 0x10, 0xC0});
  GB_MemWrite(0xC010, 0xEF);  // RST 28
  cpu.sp = 0xD000;
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0xC010u);
  EXPECT_EQ(GB_MemRead16(0xCFFE), kCode + 3);
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0x0028u);
  EXPECT_EQ(GB_MemRead16(0xCFFC), 0xC011u);
  LoadCode(0xC020, {0xC9, 0xC9});  // RET; RET
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0xC011u);
  cpu.pc = 0xC020 + 1;
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 3);
  EXPECT_EQ(cpu.sp, 0xD000u);
}

TEST_F(Cpu, RelativeJumps) {
  LoadCode(kCode + 0x10, {0x18, 0xFE});  // JR -2: a two-byte loop
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 0x10);
  LoadCode(kCode + 0x10, {0x18, 0x05});
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 0x17);
  // JR NZ with Z set falls through past the displacement.
  LoadCode(kCode, {0x20, 0x40});
  cpu.af = 0x0080;
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 2);
  // JR C with C set jumps backwards across the page.
  LoadCode(kCode + 0x100, {0x38, 0x80});
  cpu.af = 0x0010;
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 0x102 - 0x80);
}

TEST_F(Cpu, JumpsToHlAndLoadsSpFromHl) {
  LoadCode(kCode, {0xE9});
  cpu.hl = 0xC123;
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0xC123u);
  LoadCode(kCode, {0xF9});
  GB_RunInstruction();
  EXPECT_EQ(cpu.sp, 0xC123u);
}

// An instruction at FFFF (the IE byte) takes its operand from 0000.
TEST_F(Cpu, ProgramCounterWrapsAtFFFF) {
  GB_MemWrite(0xFFFF, 0x3E);  // LD A,n
  cpu.pc = 0xFFFF;
  GB_RunInstruction();
  EXPECT_EQ(A(), 0x42u);
  EXPECT_EQ(cpu.pc, 0x0001u);
  GB_MemWrite(0xFFFF, 0x01);  // LD BC,nn
  cpu.pc = 0xFFFF;
  GB_RunInstruction();
  EXPECT_EQ(cpu.bc, 0x2442u);
  EXPECT_EQ(cpu.pc, 0x0002u);
}

TEST_F(Cpu, PairsWrapOnIncrementAndDecrement) {
  LoadCode(kCode, {0x03, 0x1B, 0x22, 0x3A});  // INC BC; DEC DE; LD (HL+),A; LD A,(HL-)
  cpu.bc = 0xFFFF;
  cpu.de = 0x0000;
  cpu.hl = 0xDFFF;
  cpu.af = 0x5A00;
  Steps(3);
  EXPECT_EQ(cpu.bc, 0x0000u);
  EXPECT_EQ(cpu.de, 0xFFFFu);
  EXPECT_EQ(GB_MemRead(0xDFFF), 0x5Au);
  EXPECT_EQ(cpu.hl, 0xE000u);
  GB_RunInstruction();
  EXPECT_EQ(cpu.hl, 0xDFFFu);
}

TEST_F(Cpu, HighPageAndAbsoluteLoads) {
  // LDH (80),A; LD (C),A with C = 81; LD (nn),A at C200; LD SP... then read back.
  LoadCode(kCode, {0xE0, 0x80, 0xE2, 0xEA, 0x00, 0xC2, 0xF0, 0x81, 0xFA,
                   0x00, 0xC2, 0x08, 0x10, 0xC2});
  cpu.af = 0xA700;
  cpu.bc = 0x0081;
  cpu.sp = 0xBEEF;
  Steps(3);
  EXPECT_EQ(GB_MemRead(0xFF80), 0xA7u);
  EXPECT_EQ(GB_MemRead(0xFF81), 0xA7u);
  EXPECT_EQ(GB_MemRead(0xC200), 0xA7u);
  cpu.af = 0;
  GB_RunInstruction();  // LDH A,(81)
  EXPECT_EQ(A(), 0xA7u);
  cpu.af = 0;
  GB_RunInstruction();  // LD A,(C200)
  EXPECT_EQ(A(), 0xA7u);
  GB_RunInstruction();  // LD (C210),SP
  EXPECT_EQ(GB_MemRead16(0xC210), 0xBEEFu);
}

// An undefined opcode hangs the CPU as on the console: one message giving
// the opcode's own address, then no fetch and no interrupt ever again, while
// the clocks (LCD, timer, sound) keep running, 4 a step (2 in double speed).
TEST_F(Cpu, UndefinedOpcodeLocksTheCpu) {
  struct Case {
    uint8_t op;
    uint32_t double_speed;
  } cases[] = {{0xD3, 0}, {0xDB, 0}, {0xDD, 0}, {0xE3, 0}, {0xE4, 0}, {0xEB, 0},
               {0xEC, 0}, {0xED, 0}, {0xF4, 0}, {0xFC, 0}, {0xFD, 0}, {0xD3, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.op) << " ds " << c.double_speed);
    StartBlank(HW_GB);
    settings.debug_msg_enable = 1;
    machine.double_speed = c.double_speed;
    GB_HeadlessClearRecords();
    LoadCode(kCode, {0x00, c.op, 0x3C, 0x3C});  // nop; op; inc a; inc a
    cpu.af = 0x1230;
    GB_RunInstruction();
    EXPECT_EQ(StepClocks(), 0u);
    EXPECT_EQ(cpu.pc, kCode + 1) << "PC is left on the opcode";
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_LOCKED));
    char expected[64];
    std::snprintf(expected, sizeof expected, "Unidentified opcode. %02X\nPC: c001\nROM: 1\n", c.op);
    EXPECT_EQ(std::string(GB_HeadlessMessages()), expected);
    // An enabled, pending interrupt with ime on is not served.
    cpu.ime = 1;
    GB_MemWrite(0xFFFF, 0x04);
    GB_SetInterrupt(0x04);
    for (int i = 0; i < 50; i++) EXPECT_EQ(StepClocks(), 4u >> c.double_speed);
    EXPECT_EQ(cpu.pc, kCode + 1);
    EXPECT_EQ(cpu.af, 0x1230u) << "nothing after the opcode ran";
    EXPECT_EQ(cpu.sp, 0xFFFEu) << "no interrupt was pushed";
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_LOCKED));
    EXPECT_EQ(std::string(GB_HeadlessMessages()), expected) << "one message per lock-up";
    machine.double_speed = 0;
    TestEnd();
  }
  settings.debug_msg_enable = 0;
  StartBlank(HW_GB);
}

// After HALT with ime = 0 and an interrupt pending, the next byte is read
// without PC moving (the HALT bug); an undefined opcode there still names
// its own address.
TEST_F(Cpu, UndefinedOpcodeAfterHaltBugNamesItsAddress) {
  settings.debug_msg_enable = 1;
  GB_HeadlessClearRecords();
  LoadCode(kCode, {0x76, 0xDD});
  cpu.ime = 0;
  GB_MemWrite(0xFFFF, 0x04);
  GB_MemWrite(0xFF0F, 0x04);
  Steps(2);
  EXPECT_EQ(cpu.pc, kCode + 1);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_LOCKED));
  EXPECT_EQ(std::string(GB_HeadlessMessages()), "Unidentified opcode. DD\nPC: c001\nROM: 1\n");
  settings.debug_msg_enable = 0;
}

// --- clock counts --------------------------------------------------------

struct ClockCase {
  std::vector<uint8_t> code;
  uint8_t f_in;
  uint32_t double_speed;
  uint32_t clocks;
};

TEST_F(Cpu, ClockCountsIncludingConditionsAndDoubleSpeed) {
  const ClockCase cases[] = {
      {{0x00}, 0x00, 0, 4},               // NOP
      {{0x01, 0x00, 0x00}, 0x00, 0, 12},  // LD BC,nn
      {{0x08, 0x00, 0xC3}, 0x00, 0, 20},  // LD (nn),SP
      {{0x34}, 0x00, 0, 12},              // INC (HL)
      {{0x36, 0x00}, 0x00, 0, 12},        // LD (HL),n
      {{0x18, 0x00}, 0x00, 0, 12},        // JR
      {{0x20, 0x00}, 0x00, 0, 12},        // JR NZ taken
      {{0x20, 0x00}, 0x80, 0, 8},         // JR NZ not taken
      {{0xC3, 0x00, 0xC0}, 0x00, 0, 16},  // JP
      {{0xCA, 0x00, 0xC0}, 0x80, 0, 16},  // JP Z taken
      {{0xCA, 0x00, 0xC0}, 0x00, 0, 12},  // JP Z not taken
      {{0xCD, 0x00, 0xC0}, 0x00, 0, 24},  // CALL
      {{0xDC, 0x00, 0xC0}, 0x10, 0, 24},  // CALL C taken
      {{0xDC, 0x00, 0xC0}, 0x00, 0, 12},  // CALL C not taken
      {{0xC9}, 0x00, 0, 16},              // RET
      {{0xD0}, 0x00, 0, 20},              // RET NC taken
      {{0xD0}, 0x10, 0, 8},               // RET NC not taken
      {{0xD9}, 0x00, 0, 16},              // RETI
      {{0xFF}, 0x00, 0, 16},              // RST 38
      {{0xC5}, 0x00, 0, 16},              // PUSH
      {{0xC1}, 0x00, 0, 12},              // POP
      {{0xE8, 0x01}, 0x00, 0, 16},        // ADD SP,e
      {{0xF8, 0x01}, 0x00, 0, 12},        // LD HL,SP+e
      {{0xFA, 0x00, 0xC0}, 0x00, 0, 16},  // LD A,(nn)
      {{0xF0, 0x80}, 0x00, 0, 12},        // LDH A,(n)
      {{0xF3}, 0x00, 0, 4},               // DI
      {{0xCB, 0x00}, 0x00, 0, 8},         // RLC B
      {{0xCB, 0x06}, 0x00, 0, 16},        // RLC (HL)
      {{0xCB, 0x46}, 0x00, 0, 12},        // BIT 0,(HL)
      {{0xCB, 0xC6}, 0x00, 0, 16},        // SET 0,(HL)
      {{0xD3}, 0x00, 0, 0},               // undefined
      {{0x00}, 0x00, 1, 2},               // double speed halves every count
      {{0xC9}, 0x00, 1, 8},
      {{0xCD, 0x00, 0xC0}, 0x00, 1, 12},
      {{0x20, 0x00}, 0x80, 1, 4},
      {{0xCB, 0x06}, 0x00, 1, 8},
  };
  for (const ClockCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.code[0])
                                    << " F=" << int(c.f_in) << " ds "
                                    << c.double_speed);
    LoadCode(kCode, c.code);
    cpu.af = c.f_in;
    cpu.sp = 0xD000;
    cpu.hl = 0xC100;
    machine.double_speed = c.double_speed;
    cpu.cpu_state = CPU_RUNNING;  // the undefined opcode locks the CPU
    EXPECT_EQ(StepClocks(), c.clocks);
  }
  machine.double_speed = 0;
}

// --- runs of plain instructions across page edges ---------------------------
//
// The frame runner fetches within a 4 KiB page straight from memory and
// looks the page up again where an instruction leaves it. Each program
// below runs over such an edge (an instruction split by it, a relative
// jump back across it, high RAM, a bank switched under PC) and ends in a
// JR -2 loop: GB_RunSteps must leave the machine where single steps leave
// it, and the program's own result says it ran as written.

struct EdgePiece {
  uint32_t address;
  std::vector<uint8_t> bytes;
  uint32_t wram_bank;  // SVBK while it is written (0: as it is)
};

struct EdgeCase {
  const char *name;
  HardwareModel model;
  std::vector<EdgePiece> code;
  uint32_t pc, af, bc, hl;
  uint32_t end_pc, end_af, end_bc, end_hl;
};

const EdgeCase kEdgeCases[] = {
    // INC B; DEC C; NOP; LD HL,1234 split by D000; JR NZ back to CFFB.
    {"InstructionSplitByPage", HW_GB,
     {{0xCFFB, {0x04, 0x0D, 0x00, 0x21, 0x34, 0x12, 0x20, 0xF8, 0x18, 0xFE}, 0}},
     0xCFFB, 0x0000, 0x0005, 0x0000,
     0xD003, 0x00C0, 0x0500, 0x1234},
    // INC A; SWAP A with its CB at CFFF and the operation at D000; DEC B;
    // JR NZ back to the page's last two bytes.
    {"PrefixSplitByPage", HW_GB,
     {{0xCFFE, {0x3C, 0xCB, 0x37, 0x05, 0x20, 0xFA, 0x18, 0xFE}, 0}},
     0xCFFE, 0x0100, 0x0300, 0x0000,
     0xD004, 0x31C0, 0x0000, 0x0000},
    // High RAM: DEC A; CALL C000 (LD (HL+),A; RET); JR NZ back into it.
    {"HighRamCallsWorkRam", HW_GB,
     {{0xFF80, {0x3D, 0xCD, 0x00, 0xC0, 0x20, 0xFA, 0x18, 0xFE}, 0},
      {0xC000, {0x22, 0xC9}, 0}},
     0xFF80, 0x0400, 0x0000, 0xC100,
     0xFF86, 0x00C0, 0x0000, 0xC104},
    // LD A,2; LDH (70),A switches D000-DFFF to bank 2 under PC: the next
    // instruction is bank 2's LD B,77, not bank 1's LD B,11.
    {"WorkRamBankSwitchedUnderPc", HW_GBC,
     {{0xD104, {0x06, 0x77, 0x18, 0xFE}, 2},
      {0xD100, {0x3E, 0x02, 0xE0, 0x70, 0x06, 0x11, 0x18, 0xFE}, 1}},
     0xD100, 0x0000, 0x0000, 0x0000,
     0xD106, 0x0200, 0x7700, 0x0000},
};

struct EdgeEnd {
  uint32_t af, bc, de, hl, sp, pc;
  std::vector<uint8_t> wram;
};

EdgeEnd RunEdgeCase(const EdgeCase &c, bool fast) {
  TestEnd();
  StartBlank(c.model);
  for (const EdgePiece &piece : c.code) {
    if (piece.wram_bank) GB_MemWrite(0xFF70, piece.wram_bank);
    LoadCode(piece.address, piece.bytes);
  }
  cpu.pc = c.pc;
  cpu.af = c.af;
  cpu.bc = c.bc;
  cpu.de = 0;
  cpu.hl = c.hl;
  cpu.sp = 0xDFF0;
  constexpr uint32_t kSteps = 3000;
  if (fast) GB_RunSteps(kSteps);
  else Steps(kSteps);
  EdgeEnd end{cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.sp, cpu.pc, {}};
  for (uint32_t a = 0xC100; a < 0xC108; a++) end.wram.push_back(static_cast<uint8_t>(GB_MemRead(a)));
  return end;
}

TEST_F(Cpu, RunsOfPlainInstructionsAcrossPageEdges) {
  for (const EdgeCase &c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    const EdgeEnd slow = RunEdgeCase(c, false), fast = RunEdgeCase(c, true);
    EXPECT_EQ(slow.pc, c.end_pc);
    EXPECT_EQ(slow.af, c.end_af);
    EXPECT_EQ(slow.bc, c.end_bc);
    EXPECT_EQ(slow.hl, c.end_hl);
    EXPECT_EQ(fast.af, slow.af);
    EXPECT_EQ(fast.bc, slow.bc);
    EXPECT_EQ(fast.de, slow.de);
    EXPECT_EQ(fast.hl, slow.hl);
    EXPECT_EQ(fast.sp, slow.sp);
    EXPECT_EQ(fast.pc, slow.pc);
    EXPECT_EQ(fast.wram, slow.wram);
  }
}

}  // namespace
