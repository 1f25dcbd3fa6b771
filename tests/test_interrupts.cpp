// Interrupt dispatch, the EI delay, HALT and STOP, and the Color speed
// switch, run through the CPU step and the real register file.
#include <gtest/gtest.h>

#include <string>

#include "core/host.h"
#include "core/interrupts.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "tests/cpu_fixture.h"

namespace {

class Interrupts : public ::testing::Test {
 protected:
  void TearDown() override {
    run.joypad_state = 0;
    settings.debug_msg_enable = 0;
    TestEnd();
  }
  // Code at kCode, SP in work RAM, the given IE and IF (IF written through
  // the bus, so its top bits read 1).
  void Prepare(const std::vector<uint8_t> &code, uint32_t ie, uint32_t iflags,
               uint32_t ime) {
    LoadCode(kCode, code);
    cpu.sp = 0xD000;
    GB_MemWrite(0xFFFF, ie);
    GB_MemWrite(0xFF0F, iflags);
    cpu.ime = ime;
  }
};

uint32_t IfReg() { return GB_MemRead(0xFF0F); }

TEST_F(Interrupts, EiTakesEffectAfterOneInstruction) {
  StartBlank(HW_GB);
  Prepare({0xFB, 0x00, 0x00}, 0x01, 0x01, 0);  // EI; NOP; NOP
  GB_RunInstruction();  // EI
  EXPECT_EQ(cpu.ime, 0u);
  GB_RunInstruction();  // the NOP after EI always runs
  EXPECT_EQ(cpu.pc, kCode + 2);
  EXPECT_EQ(cpu.ime, 1u);
  // Dispatch (14 clocks) and the handler's first instruction (a NOP) in
  // the same step.
  EXPECT_EQ(StepClocks(), 14u + 4u);
  EXPECT_EQ(cpu.pc, 0x0041u);
  EXPECT_EQ(cpu.ime, 0u);
  EXPECT_EQ(GB_MemRead16(cpu.sp), kCode + 2);
  EXPECT_EQ(IfReg(), 0xE0u);
}

TEST_F(Interrupts, DiCancelsPendingEi) {
  StartBlank(HW_GB);
  Prepare({0xFB, 0xF3, 0x00, 0x00}, 0x01, 0x01, 0);  // EI; DI; NOP; NOP
  Steps(4);
  EXPECT_EQ(cpu.pc, kCode + 4);
  EXPECT_EQ(cpu.ime, 0u);
  EXPECT_EQ(IfReg(), 0xE1u);
}

TEST_F(Interrupts, ServedInPriorityOrder) {
  StartBlank(HW_GB);
  // Handlers run NOP then fall into whatever follows; the test only looks
  // at which vector was taken and what stays requested.
  Prepare({0x00}, 0x1F, 0x1C, 1);  // TIMER, SER, JOY pending
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0x0051u);
  EXPECT_EQ(IfReg(), 0xF8u);
  struct {
    uint32_t pending, vector;
  } cases[] = {{0x1F, 0x40}, {0x1E, 0x48}, {0x1C, 0x50}, {0x18, 0x58},
               {0x10, 0x60}, {0x06, 0x48}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "IF " << c.pending);
    Prepare({0x00}, 0x1F, c.pending, 1);
    GB_RunInstruction();
    EXPECT_EQ(cpu.pc, c.vector + 1);
    const uint32_t served = (c.vector - 0x40) / 8;
    EXPECT_EQ(IfReg(), (0xE0u | c.pending) & ~(1u << served));
  }
  // A requested but disabled interrupt is never served.
  Prepare({0x00}, 0x04, 0x01, 1);
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 1);
}

TEST_F(Interrupts, RetiEnablesAtOnce) {
  StartBlank(HW_GB);
  Prepare({0xD9}, 0x01, 0x01, 0);
  GB_MemWrite16(0xD000, 0xC100);
  GB_MemWrite(0xC100, 0x00);
  GB_RunInstruction();  // RETI
  EXPECT_EQ(cpu.pc, 0xC100u);
  EXPECT_EQ(cpu.ime, 1u);
  GB_RunInstruction();  // served before the instruction at C100
  EXPECT_EQ(cpu.pc, 0x0041u);
  EXPECT_EQ(GB_MemRead16(cpu.sp), 0xC100u);
}

TEST_F(Interrupts, IfWriteSetsTopBits) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF0F, 0x05);
  EXPECT_EQ(mem.io_mem[REG_IF], 0xE5u);
  EXPECT_EQ(IfReg(), 0xE5u);
}

// HALT with nothing pending sleeps whatever ime is; an enabled request
// ends the sleep. With ime = 1 the next step serves it; with ime = 0 the
// CPU just continues after the HALT and the request stays in IF.
TEST_F(Interrupts, HaltSleepsUntilEnabledRequest) {
  for (uint32_t ime = 0; ime < 2; ime++) {
    SCOPED_TRACE(testing::Message() << "ime " << ime);
    StartBlank(HW_GB);
    Prepare({0x76, 0x00, 0x00}, 0x04, 0x00, ime);  // HALT; NOP; NOP
    GB_RunInstruction();
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
    EXPECT_EQ(cpu.halt_pending, 0u);
    // A halted step hands out 4 clocks and runs no instruction.
    for (int i = 0; i < 5; i++) EXPECT_EQ(StepClocks(), 4u);
    EXPECT_EQ(cpu.pc, kCode + 1);
    GB_SetInterrupt(INT_SER);  // not enabled: stays halted
    Steps(2);
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
    GB_SetInterrupt(INT_TIMER);
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
    GB_RunInstruction();
    if (ime) {
      EXPECT_EQ(cpu.pc, 0x0051u);
      EXPECT_EQ(GB_MemRead16(cpu.sp), kCode + 1);
    } else {
      EXPECT_EQ(cpu.pc, kCode + 2);
      EXPECT_EQ(IfReg() & INT_TIMER, INT_TIMER);
    }
    TestEnd();
  }
}

// EI; HALT with an enabled request already pending: the CPU does not
// sleep, and the next step serves the request with the address after the
// HALT as return address.
TEST_F(Interrupts, HaltWithPendingRequestAndImeIsServedAtOnce) {
  StartBlank(HW_GB);
  Prepare({0xFB, 0x76, 0x00}, 0x01, 0x01, 0);  // EI; HALT; NOP
  Steps(2);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  EXPECT_EQ(cpu.ime, 1u);
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0x0041u);
  EXPECT_EQ(GB_MemRead16(cpu.sp), kCode + 2);
}

// DI; HALT with an enabled request already pending: no sleep, and the
// HALT bug makes the CPU read the byte after the HALT twice.
TEST_F(Interrupts, HaltBugWithPendingRequestAndImeOff) {
  struct {
    std::vector<uint8_t> code;  // after DI; HALT
    int steps;                  // instructions after the HALT
    uint32_t a, b, pc;          // A, B and PC after them
  } cases[] = {
      // INC A runs twice.
      {{0x3C, 0x00}, 2, 0x12, 0x05, kCode + 3},
      // LD A,n: the opcode 3E is also read as its own operand, and the
      // real operand (05) then runs as DEC B.
      {{0x3E, 0x05, 0x00}, 2, 0x3E, 0x04, kCode + 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.code[0]));
    StartBlank(HW_GB);
    std::vector<uint8_t> code = {0xF3, 0x76};
    code.insert(code.end(), c.code.begin(), c.code.end());
    Prepare(code, 0x04, 0x04, 0);
    cpu.af = 0x1000;
    cpu.bc = 0x0500;
    Steps(2);  // DI; HALT
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
    EXPECT_EQ(cpu.halt_bug, 1u);
    EXPECT_EQ(cpu.pc, kCode + 2);
    Steps(c.steps);
    EXPECT_EQ(cpu.halt_bug, 0u);
    EXPECT_EQ(cpu.af >> 8, c.a);
    EXPECT_EQ(cpu.bc >> 8, c.b);
    EXPECT_EQ(cpu.pc, c.pc);
    // ime stayed 0: nothing was served.
    EXPECT_EQ(IfReg() & INT_TIMER, INT_TIMER);
    TestEnd();
  }
}

// A halted CPU wakes as soon as IE and IF share a bit, also when IE is
// written to enable a request that was already there, or IF is written.
TEST_F(Interrupts, HaltEndsWhenIeOrIfWriteEnablesPendingRequest) {
  for (int write_ie = 0; write_ie < 2; write_ie++) {
    SCOPED_TRACE(testing::Message() << "write IE " << write_ie);
    StartBlank(HW_GB);
    // VBL requested but not enabled (IE write case), or enabled but not
    // requested (IF write case).
    Prepare({0x76, 0x00, 0x00}, write_ie ? 0x00 : 0x01,
            write_ie ? 0x01 : 0x00, 0);
    GB_RunInstruction();
    ASSERT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
    Steps(3);
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
    GB_MemWrite(write_ie ? 0xFFFF : 0xFF0F, 0x01);
    GB_RunInstruction();  // wakes and runs the NOP after the HALT
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
    EXPECT_EQ(cpu.pc, kCode + 2);
    TestEnd();
  }
}

TEST_F(Interrupts, SpeedSwitchThroughKey1AndStop) {
  StartBlank(HW_GBC);
  ASSERT_EQ(machine.cgb_mode, 1u);
  EXPECT_EQ(GB_MemRead(0xFF4D), 0x7Eu);
  GB_MemWrite(0xFF4D, 0x01);
  EXPECT_EQ(GB_MemRead(0xFF4D), 0x7Fu);
  LoadCode(kCode, {0x10, 0x00, 0x10, 0x00});
  // The STOP's 4 clocks already count at the new speed.
  EXPECT_EQ(StepClocks(), 2u);
  EXPECT_EQ(machine.double_speed, 1u);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  EXPECT_EQ(GB_MemRead(0xFF4D), 0xFEu);
  EXPECT_EQ(cpu.pc, kCode + 2);
  // Without a new prepare the next STOP really stops.
  GB_RunInstruction();
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  cpu.cpu_state = CPU_RUNNING;
  LoadCode(kCode, {0x10, 0x00});
  GB_MemWrite(0xFF4D, 0x01);
  EXPECT_EQ(StepClocks(), 4u);
  EXPECT_EQ(machine.double_speed, 0u);
  EXPECT_EQ(GB_MemRead(0xFF4D), 0x7Eu);
}

TEST_F(Interrupts, Key1IsInertWithoutColorMode) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF4D, 0x01);
  EXPECT_EQ(GB_MemRead(0xFF4D), 0xFFu);
  EXPECT_EQ(mem.io_mem[REG_KEY1], 0x00u);
  LoadCode(kCode, {0x10, 0x00});
  GB_RunInstruction();
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  EXPECT_EQ(machine.double_speed, 0u);
}

TEST_F(Interrupts, StoppedEndsOnSelectedKeyOnly) {
  StartBlank(HW_GBC);
  GB_MemWrite(0xFF00, 0x20);  // directions selected
  LoadCode(kCode, {0x10, 0x00, 0x00});
  GB_RunInstruction();
  ASSERT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  // No clocks pass while stopped.
  for (int i = 0; i < 3; i++) EXPECT_EQ(StepClocks(), 0u);
  run.joypad_state = JOY_A;  // a button, not selected
  Steps(3);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  run.joypad_state = JOY_DOWN;
  GB_RunInstruction();
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 3);
}

TEST_F(Interrupts, StoppedEndsOnEnabledRequest) {
  StartBlank(HW_GBC);
  GB_MemWrite(0xFF00, 0x10);
  Prepare({0x10, 0x00}, 0x04, 0x00, 0);
  GB_RunInstruction();
  ASSERT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  GB_SetInterrupt(INT_VBL);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  GB_SetInterrupt(INT_TIMER);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
}

TEST_F(Interrupts, StopMessages) {
  StartBlank(HW_GB);
  settings.debug_msg_enable = 1;
  // No group selected: reported and ignored at once.
  GB_HeadlessClearRecords();
  GB_MemWrite(0xFF00, 0x30);
  LoadCode(kCode, {0x10, 0x00, 0x00});
  Steps(2);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  EXPECT_EQ(std::string(GB_HeadlessMessages()),
            "STOP with no possible exit, ignored.\nPC: c002\nROM: 1\n");
  // A non-zero operand is reported; the CPU stops as usual.
  GB_HeadlessClearRecords();
  GB_MemWrite(0xFF00, 0x10);
  LoadCode(kCode, {0x10, 0x01});
  GB_RunInstruction();
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  EXPECT_EQ(std::string(GB_HeadlessMessages()),
            "Corrupted stop.\nPC: c002\nROM: 1\n");
  // With debug messages off nothing is shown.
  settings.debug_msg_enable = 0;
  GB_HeadlessClearRecords();
  cpu.cpu_state = CPU_RUNNING;
  LoadCode(kCode, {0x10, 0x01});
  GB_RunInstruction();
  EXPECT_EQ(std::string(GB_HeadlessMessages()), "");
}

TEST_F(Interrupts, PowerOnClearsSpeedAndSleepStates) {
  StartBlank(HW_GBC);
  machine.double_speed = 1;
  cpu.cpu_state = CPU_STOPPED;
  cpu.ei_pending = 1;
  cpu.halt_pending = 1;
  cpu.halt_bug = 1;
  StartBlank(HW_GBC);
  EXPECT_EQ(machine.double_speed, 0u);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  EXPECT_EQ(cpu.ei_pending, 0u);
  EXPECT_EQ(cpu.halt_pending, 0u);
  EXPECT_EQ(cpu.halt_bug, 0u);
  EXPECT_EQ(cpu.ime, 0u);
}

}  // namespace
