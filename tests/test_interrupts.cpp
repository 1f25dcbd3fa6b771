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

// DI, HALT: no sleep, but the HALT is remembered. After EI and one more
// instruction the CPU halts, even with an enabled request pending, and
// stays halted until a new enabled request comes.
TEST_F(Interrupts, HaltWithImeOffIsDeferred) {
  StartBlank(HW_GB);
  Prepare({0xF3, 0x76, 0x00, 0xFB, 0x00, 0x00}, 0x04, 0x00, 0);
  Steps(2);  // DI; HALT
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  EXPECT_EQ(cpu.halt_pending, 1u);
  GB_SetInterrupt(INT_TIMER);  // an enabled request: nothing to wake
  Steps(1);                    // NOP runs
  EXPECT_EQ(cpu.pc, kCode + 3);
  Steps(2);  // EI; NOP
  EXPECT_EQ(cpu.pc, kCode + 5);
  EXPECT_EQ(cpu.ime, 1u);
  EXPECT_EQ(StepClocks(), 4u);  // halts at the start of this step
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
  EXPECT_EQ(cpu.halt_pending, 0u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(StepClocks(), 4u);
  EXPECT_EQ(cpu.pc, kCode + 5);
  GB_SetInterrupt(INT_TIMER);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0x0051u);
  EXPECT_EQ(GB_MemRead16(cpu.sp), kCode + 5);
}

// HALT with ime = 1 while a request is already pending: the old request
// neither prevents nor ends the sleep.
TEST_F(Interrupts, HaltIgnoresRequestPendingBeforeIt) {
  StartBlank(HW_GB);
  Prepare({0xFB, 0x76, 0x00}, 0x01, 0x01, 0);  // EI; HALT; NOP
  Steps(2);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
  Steps(10);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
  EXPECT_EQ(cpu.pc, kCode + 2);
  GB_SetInterrupt(INT_VBL);
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, 0x0041u);
  EXPECT_EQ(GB_MemRead16(cpu.sp), kCode + 2);
}

// Halted with ime = 0 (entered with ime 1, then ime cleared by a test
// poke): an enabled request ends the halt and execution simply continues.
TEST_F(Interrupts, WakeWithoutImeContinuesAfterHalt) {
  StartBlank(HW_GB);
  Prepare({0x76, 0x00}, 0x08, 0x00, 1);
  GB_RunInstruction();
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
  cpu.ime = 0;
  GB_SetInterrupt(INT_STAT);  // not enabled: stays halted
  Steps(2);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_HALTED));
  GB_SetInterrupt(INT_SER);
  GB_RunInstruction();
  EXPECT_EQ(cpu.pc, kCode + 2);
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
  StartBlank(HW_GBC);
  EXPECT_EQ(machine.double_speed, 0u);
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_RUNNING));
  EXPECT_EQ(cpu.ei_pending, 0u);
  EXPECT_EQ(cpu.halt_pending, 0u);
  EXPECT_EQ(cpu.ime, 0u);
}

}  // namespace
