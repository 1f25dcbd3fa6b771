// A frame of CPU steps always returns control to the caller, whatever the
// program does.
#include <gtest/gtest.h>

#include "core/run.h"
#include "tests/test_support.h"
#include "video/lcd.h"

namespace {

std::vector<uint8_t> LoopRom(std::initializer_list<uint8_t> code) {
  CartHeader header;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, code);
  CartFinish(rom);
  return rom;
}

}  // namespace

TEST(RunFrame, EndsForEveryKindOfProgram) {
  struct Case {
    const char *what;
    std::vector<uint8_t> rom;
    int frame_finishes;  // GB_RunFrame's result
  } cases[] = {
      {"idle loop", LoopRom({0x18, 0xFE}), 1},
      // Switching the LCD on restarts the frame, so this one never ends.
      {"LCD toggled forever",
       LoopRom({0xAF, 0xE0, 0x40, 0x3E, 0x91, 0xE0, 0x40, 0x18, 0xF7}), 0},
      // STOP waiting for a key passes no clocks.
      {"stop", LoopRom({0x10, 0x00, 0x18, 0xFC}), 0},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(TestStart(c.rom, HW_GB)) << c.what;
    for (int i = 0; i < 3; i++) EXPECT_EQ(GB_RunFrame(nullptr), c.frame_finishes) << c.what;
    EXPECT_EQ(lcd.frame_done_count, 0u) << c.what;
    TestEnd();
  }
}

TEST(RunFrame, StopFlagEndsTheFrameEarly) {
  ASSERT_TRUE(TestStart(LoopRom({0x18, 0xFE}), HW_GB));
  volatile bool stop = true;
  EXPECT_EQ(GB_RunFrame(&stop), 0);
  EXPECT_NE(lcd.lcd_line, 144u);  // stopped after one step, far from the frame end
  TestEnd();
}
