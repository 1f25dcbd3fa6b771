// Clock distribution, divider and timer, the VBL delay and the joypad
// interrupt, through the register file and the CPU step.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/run.h"
#include "tests/cpu_fixture.h"
#include "tools/sm83_asm.h"
#include "video/lcd.h"
#include "memory/bus.h"

namespace {

class Timer : public ::testing::Test {
 protected:
  void TearDown() override {
    run.joypad_state = 0;
    TestEnd();
  }
};

// Hands out clocks and folds them into the registers, as a CPU step does.
void Advance(uint32_t clocks) {
  GB_ClockAdvance(clocks);
  GB_TimerDivStep();
}

TEST_F(Timer, RatesByTac) {
  StartBlank(HW_GB);
  struct {
    uint8_t tac;
    uint32_t period;
  } cases[] = {{0x04, 1024}, {0x05, 16}, {0x06, 64}, {0x07, 256}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "TAC " << int(c.tac));
    GB_MemWrite(0xFF05, 0x00);
    GB_MemWrite(0xFF07, c.tac);
    EXPECT_EQ(timer_state.timer_period, c.period);
    EXPECT_EQ(timer_state.timer_enabled, 1u);
    // Run NOPs from work RAM (4 clocks each) for 3.5 periods.
    std::vector<uint8_t> nops(c.period * 7 / 8, 0x00);
    LoadCode(kCode, nops);
    Steps(static_cast<int>(nops.size()));
    GB_TimerDivStep();
    EXPECT_EQ(GB_MemRead(0xFF05), 3u);
  }
  // Bit 2 clear stops the timer: TIMA holds still.
  GB_MemWrite(0xFF07, 0x01);
  EXPECT_EQ(timer_state.timer_enabled, 0u);
  EXPECT_EQ(timer_state.timer_period, 0u);
  const uint32_t tima = GB_MemRead(0xFF05);
  Advance(4096);
  EXPECT_EQ(GB_MemRead(0xFF05), tima);
}

TEST_F(Timer, TacReadsWithTopBitsSet) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF07, 0x05);
  EXPECT_EQ(GB_MemRead(0xFF07), 0xFDu);
  GB_MemWrite(0xFF07, 0x00);
  EXPECT_EQ(GB_MemRead(0xFF07), 0xF8u);
}

TEST_F(Timer, OverflowReloadsTmaAndRequestsTimer) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF07, 0x05);
  GB_MemWrite(0xFF06, 0x80);
  GB_MemWrite(0xFF05, 0xFF);
  GB_MemWrite(0xFF0F, 0x00);
  Advance(15);
  EXPECT_EQ(GB_MemRead(0xFF05), 0xFFu);
  EXPECT_EQ(GB_MemRead(0xFF0F), 0xE0u);
  Advance(1);
  EXPECT_EQ(GB_MemRead(0xFF05), 0x80u);
  EXPECT_EQ(GB_MemRead(0xFF0F), 0xE4u);
}

// One long stretch of clocks is caught up completely in one timer step,
// including an overflow in the middle of it.
TEST_F(Timer, CatchesUpOnLongStretches) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF07, 0x05);
  GB_MemWrite(0xFF06, 0x10);
  GB_MemWrite(0xFF05, 0xF0);
  mem.io_mem[REG_DIV] = 0;
  timer_state.div_clock = 0;
  Advance(16 * 20 + 8);  // 16 increments reach the overflow, 4 more after
  EXPECT_EQ(GB_MemRead(0xFF05), 0x14u);
  EXPECT_EQ(timer_state.timer_clock, 8u);
  EXPECT_EQ(GB_MemRead(0xFF04), 1u);
  EXPECT_EQ(timer_state.div_clock, 16u * 20 + 8 - 256);
}

TEST_F(Timer, TacWriteRestartsPrescalerOnly) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF07, 0x05);
  GB_MemWrite(0xFF05, 0x33);
  Advance(10);
  EXPECT_EQ(timer_state.timer_clock, 10u);
  GB_MemWrite(0xFF07, 0x05);
  EXPECT_EQ(timer_state.timer_clock, 0u);
  EXPECT_EQ(GB_MemRead(0xFF05), 0x33u);
  Advance(10);
  EXPECT_EQ(GB_MemRead(0xFF05), 0x33u);
}

TEST_F(Timer, DivWriteKeepsRemainder) {
  StartBlank(HW_GB);
  Advance(256 * 3 + 200);
  ASSERT_NE(GB_MemRead(0xFF04), 0u);
  const uint32_t remainder = timer_state.div_clock;
  GB_MemWrite(0xFF04, 0x99);
  EXPECT_EQ(GB_MemRead(0xFF04), 0u);
  EXPECT_EQ(timer_state.div_clock, remainder);
  Advance(256 - remainder);  // fewer than 256 clocks to the next increment
  EXPECT_EQ(GB_MemRead(0xFF04), 1u);
}

TEST_F(Timer, DivCountsEvery256ClocksThroughSteps) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF04, 0);
  const uint32_t before = timer_state.div_clock;
  std::vector<uint8_t> nops(128, 0x00);
  LoadCode(kCode, nops);
  Steps(128);  // 512 clocks
  GB_TimerDivStep();
  EXPECT_EQ(GB_MemRead(0xFF04) * 256u + timer_state.div_clock, before + 512);
}

TEST_F(Timer, DoubleSpeedPeriods) {
  StartBlank(HW_GBC);
  machine.double_speed = 1;
  GB_MemWrite(0xFF07, 0x04);  // written in double speed: 512 LCD clocks
  EXPECT_EQ(timer_state.timer_period, 512u);
  // Each NOP now hands out 2 clocks: 256 NOPs for one increment.
  GB_MemWrite(0xFF05, 0x00);
  std::vector<uint8_t> nops(300, 0x00);
  LoadCode(kCode, nops);
  Steps(255);
  GB_TimerDivStep();
  EXPECT_EQ(GB_MemRead(0xFF05), 0u);
  Steps(1);
  GB_TimerDivStep();
  EXPECT_EQ(GB_MemRead(0xFF05), 1u);
  // A speed switch does not recompute a period set at normal speed.
  machine.double_speed = 0;
  GB_MemWrite(0xFF07, 0x04);
  GB_MemWrite(0xFF4D, 0x01);
  LoadCode(kCode, {0x10, 0x00});
  GB_RunInstruction();
  ASSERT_EQ(machine.double_speed, 1u);
  EXPECT_EQ(timer_state.timer_period, 1024u);
  machine.double_speed = 0;
}

TEST_F(Timer, VblDelayCountsDown) {
  StartBlank(HW_GB);
  GB_MemWrite(0xFF0F, 0x00);
  lcd.vbl_delay = 24;
  GB_ClockAdvance(8);
  GB_ClockAdvance(8);
  EXPECT_EQ(GB_MemRead(0xFF0F), 0xE0u);
  EXPECT_EQ(lcd.vbl_delay, 8);
  GB_ClockAdvance(8);
  EXPECT_EQ(GB_MemRead(0xFF0F), 0xE1u);
  EXPECT_EQ(lcd.vbl_delay, 0);
  // Overshooting also requests once, and 0 means none pending.
  GB_MemWrite(0xFF0F, 0x00);
  lcd.vbl_delay = 3;
  GB_ClockAdvance(12);
  EXPECT_EQ(GB_MemRead(0xFF0F), 0xE1u);
  GB_MemWrite(0xFF0F, 0x00);
  GB_ClockAdvance(12);
  EXPECT_EQ(GB_MemRead(0xFF0F), 0xE0u);
}

TEST_F(Timer, ClockAdvanceFeedsLcdAndOnlyEnabledTimer) {
  StartBlank(HW_GB);
  const int32_t lcd_before = lcd.lcd_clock;
  const uint32_t div_before = timer_state.div_clock;
  GB_MemWrite(0xFF07, 0x00);
  GB_ClockAdvance(20);
  EXPECT_EQ(lcd.lcd_clock, lcd_before + 20);
  EXPECT_EQ(timer_state.div_clock, div_before + 20);
  EXPECT_EQ(timer_state.timer_clock, 0u);
  GB_MemWrite(0xFF07, 0x04);
  GB_ClockAdvance(20);
  EXPECT_EQ(timer_state.timer_clock, 20u);
}

struct JoypadCase {
  HardwareModel model;
  uint8_t p1;
  uint32_t keys;
  bool requests;
};

TEST_F(Timer, JoypadInterruptOnMonochromeModelsOnly) {
  const JoypadCase cases[] = {
      {HW_GB, 0x10, JOY_A, true},        // buttons selected, A held
      {HW_GB, 0x20, JOY_A, false},       // only directions selected
      {HW_GB, 0x20, JOY_LEFT, true},
      {HW_GB, 0x30, JOY_START | JOY_UP, false},  // nothing selected
      {HW_GB, 0x10, 0, false},
      {HW_SGB2, 0x00, JOY_DOWN, true},
      {HW_GBP, 0x10, JOY_SELECT, true},
      {HW_GBC, 0x10, JOY_A, false},  // never on Color hardware
      {HW_GBA, 0x00, JOY_A | JOY_UP, false},
  };
  for (const JoypadCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " P1 "
                                    << std::hex << int(c.p1) << " keys "
                                    << c.keys);
    StartBlank(c.model);
    GB_MemWrite(0xFFFF, 0x10);
    GB_MemWrite(0xFF00, c.p1);
    GB_MemWrite(0xFF0F, 0x00);
    run.joypad_state = c.keys;
    cpu.cpu_state = CPU_HALTED;
    GB_TimerDivStep();
    EXPECT_EQ((GB_MemRead(0xFF0F) & 0x10) != 0, c.requests);
    // The request wakes a halted CPU, as any enabled request does.
    EXPECT_EQ(cpu.cpu_state == CPU_RUNNING, c.requests);
    if (c.requests) {
      // Requested again on every step while the key is held.
      GB_MemWrite(0xFF0F, 0x00);
      GB_TimerDivStep();
      EXPECT_EQ(GB_MemRead(0xFF0F) & 0x10, 0x10u);
    }
    run.joypad_state = 0;
  }
}

// The frame runner skips the joypad check while the JOY request is still
// pending, so what clears the request or changes the selection must bring
// the check back at the very next step. A program clears IF and reads it
// back, flips the P1 selection, and serves JOY with a handler that reads IF
// in its first instruction; run frame by frame and step by step with keys
// held, the machine must be the same after every frame.
std::vector<uint8_t> Observable() {
  // Counters brought up to date as a tool would, then what the game sees:
  // the registers, work RAM, the I/O page and the LCD position.
  GB_ClockSync();
  GB_TimerSync();
  std::vector<uint8_t> out;
  const auto append = [&out](const void *data, size_t size) {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
  };
  append(&cpu, sizeof cpu);
  append(mem.io_mem, sizeof mem.io_mem);
  append(mem.wram0, sizeof mem.wram0);
  append(mem.wram_banks[1], 0x1000);
  append(&lcd.lcd_clock, sizeof lcd.lcd_clock);
  append(&lcd.lcd_line, sizeof lcd.lcd_line);
  return out;
}

TEST_F(Timer, HeldKeysGiveTheSameRunFrameByFrameAndStepByStep) {
  using namespace sm83;
  CartHeader header;
  std::vector<uint8_t> rom = CartNew(header);
  // JOY handler: IF in its first instruction and again a few steps later
  // (requested anew by then while a selected key is held), a count, and no
  // group selected on return so that the main loop goes on.
  Program handler{0x0060, {}, {}, {}};
  LdhRead(handler, 0x0F);
  StoreA(handler, 0xC001);
  Emit(handler, {0x00, 0x00});
  LdhRead(handler, 0x0F);
  StoreA(handler, 0xC004);
  LdHl(handler, 0xC002);
  Emit(handler, {0x34});  // inc (hl)
  LdA(handler, 0x30);
  LdhWrite(handler, 0x00);
  Emit(handler, {0xD9});  // reti
  Program main{0x0150, {}, {}, {}};
  LdA(main, 0x10);
  LdhWrite(main, 0xFF);  // IE = JOY
  Label(main, "loop");
  LdA(main, 0x10);
  LdhWrite(main, 0x00);  // the buttons
  Emit(main, {0xFB, 0xAF});  // ei; xor a
  LdhWrite(main, 0x0F);  // clear IF: a held button is served now
  Emit(main, {0x00, 0x00, 0x00, 0xF3, 0xAF});  // ...; di; xor a
  LdA(main, 0x10);
  LdhWrite(main, 0x00);  // the buttons again
  Emit(main, {0xAF});
  LdhWrite(main, 0x0F);
  Emit(main, {0x00, 0x00});
  LdhRead(main, 0x0F);
  StoreA(main, 0xC000);
  LdA(main, 0x20);
  LdhWrite(main, 0x00);  // the directions: a held one requests JOY
  Emit(main, {0x00, 0x00, 0x00});
  LdhRead(main, 0x0F);
  StoreA(main, 0xC003);
  EmitJr(main, 0x18, "loop");
  ASSERT_TRUE(Resolve(handler));
  ASSERT_TRUE(Resolve(main));
  CartPlace(rom, 0x0060, handler.bytes);
  CartPlace(rom, 0x0150, main.bytes);
  CartFinish(rom);
  // Frame by frame, then step by step, on each monochrome model; the key
  // script changes what is held between frames.
  const uint32_t held[] = {0, JOY_A, JOY_A, JOY_RIGHT, JOY_RIGHT | JOY_B, 0, JOY_START,
                           JOY_FAST_FORWARD, JOY_DOWN};
  for (HardwareModel model : {HW_GB, HW_SGB}) {
    SCOPED_TRACE(testing::Message() << "model " << model);
    std::vector<std::vector<uint8_t>> frames;
    for (int pass = 0; pass < 2; pass++) {
      std::srand(1);  // the same fresh RAM both times
      ASSERT_TRUE(TestStart(rom, model));
      for (int f = 0; f < 27; f++) {
        GB_SetJoypad(held[f / 3]);
        if (pass == 0) {
          ASSERT_EQ(GB_RunFrame(nullptr), 1);
          frames.push_back(Observable());
        } else {
          while (lcd.frame_done_count == 0) GB_RunInstruction();
          lcd.frame_done_count = 0;
          ASSERT_EQ(Observable(), frames[static_cast<size_t>(f)]) << "frame " << f;
        }
      }
      GB_SetJoypad(0);
      TestEnd();
    }
  }
}

}  // namespace
