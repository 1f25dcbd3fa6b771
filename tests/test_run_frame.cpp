// A frame of CPU steps always returns control to the caller, whatever the
// program does.
#include <gtest/gtest.h>

#include <string>

#include "core/host.h"
#include "core/machine.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "memory/bus.h"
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

// A CPU locked by an undefined opcode still lets every frame finish: the
// LCD, the timer and the sound run on, the vertical blank is requested but
// never served, and the message comes once.
TEST(RunFrame, LockedCpuKeepsTheMachineRunning) {
  struct Case {
    const char *what;
    HardwareModel model;
    uint8_t cgb_flag;
  } cases[] = {{"GB", HW_GB, 0x00}, {"GBC", HW_GBC, 0x80}};
  for (const Case &c : cases) {
    // ld a,01; ldh (FF),a; xor a; ldh (0F),a; ei; nop; D3 at 0159. IF is
    // cleared first, as games do: the hand-over leaves the vertical blank
    // pending.
    ASSERT_TRUE(TestStart(
        TestCodeRom({0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB, 0x00, 0xD3}, c.cgb_flag),
        c.model))
        << c.what;
    settings.debug_msg_enable = 1;
    GB_HeadlessClearRecords();
    const uint32_t blocks = GB_HeadlessAudioBlocks();
    // 12 frames are 200 ms: more than 4 blocks of 1024 frames at 22050 Hz.
    // One more: on Color the first ends a few lines after the start, which
    // the boot ROM leaves in the vertical blank.
    for (int i = 0; i < 13; i++) EXPECT_EQ(GB_RunFrame(nullptr), 1) << c.what;
    EXPECT_EQ(cpu.pc, 0x0159u) << c.what;
    EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_LOCKED)) << c.what;
    EXPECT_TRUE(mem.io_mem[REG_IF] & 0x01) << c.what << ": the vertical blank waits";
    EXPECT_GE(GB_HeadlessAudioBlocks() - blocks, 4u) << c.what << ": the sound plays on";
    EXPECT_EQ(std::string(GB_HeadlessMessages()), "Unidentified opcode. D3\nPC: 0159\nROM: 1\n")
        << c.what;
    TestEnd();
  }
  settings.debug_msg_enable = 0;
}
