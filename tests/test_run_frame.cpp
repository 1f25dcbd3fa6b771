// A frame of CPU steps always returns control to the caller, whatever the
// program does.
#include <gtest/gtest.h>

#include "core/run.h"
#include "tests/test_support.h"
#include "video/lcd.h"

TEST(RunFrame, EndsForEveryKindOfProgram) {
  struct Case {
    const char *what;
    std::vector<uint8_t> rom;
    int frame_finishes;  // GB_RunFrame's result
  } cases[] = {
      {"idle loop", TestCodeRom({0x18, 0xFE}), 1},
      // Switching the LCD on restarts the frame, so this one never ends.
      {"LCD toggled forever",
       TestCodeRom({0xAF, 0xE0, 0x40, 0x3E, 0x91, 0xE0, 0x40, 0x18, 0xF7}), 0},
      // STOP waiting for a key passes no clocks.
      {"stop", TestCodeRom({0x10, 0x00, 0x18, 0xFC}), 0},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(TestStart(c.rom, HW_GB)) << c.what;
    for (int i = 0; i < 3; i++) EXPECT_EQ(GB_RunFrame(nullptr), c.frame_finishes) << c.what;
    EXPECT_EQ(lcd.frame_done_count, 0u) << c.what;
    TestEnd();
  }
}

TEST(RunFrame, StopFlagEndsTheFrameEarly) {
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  // Without the flag this frame would finish (see above).
  volatile bool stop = true;
  EXPECT_EQ(GB_RunFrame(&stop), 0);
  TestEnd();
}
