// The sound test cartridges (tools/sound_carts.h) through real CPU writes:
// the channel status a program reads in NR52 frame by frame, one row per
// hardware rule, on both model families; and what the device plays from
// them: no clicks, no clipping, no DC offset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/host.h"
#include "memory/bus.h"
#include "tests/test_support.h"
#include "tools/sound_carts.h"
#include "video/lcd.h"

namespace {

SoundCart Cart(const std::string &name) {
  for (const SoundCart &cart : SoundCarts())
    if (cart.name == name) return cart;
  ADD_FAILURE() << "no cartridge " << name;
  return {};
}

struct Change {
  int frame;
  uint32_t nr52;
  bool operator==(const Change &o) const { return frame == o.frame && nr52 == o.nr52; }
};
std::ostream &operator<<(std::ostream &os, const Change &c) {
  return os << "frame " << c.frame << ": " << std::hex << c.nr52 << std::dec;
}

// Every change of NR52 as the CPU would read it after each step, with the
// frame it fell in (frames end where the LCD finishes one). Several
// changes within one frame are kept in order. The Color models hand over
// in the vertical blank: the few lines left of that frame count as part of
// frame 0, so that frame 0 holds the first vertical blank on every model.
std::vector<Change> Trace(const SoundCart &cart, HardwareModel model) {
  std::vector<Change> changes;
  EXPECT_TRUE(TestStart(SoundCartBuild(cart), model));
  uint32_t last = GB_MemRead(0xFF26);
  bool partial_first = lcd.lcd_mode == 1 && lcd.lcd_line >= 144;
  for (int frame = 0; frame < cart.frames; frame++) {
    while (lcd.frame_done_count == 0) {
      GB_RunInstruction();
      const uint32_t nr52 = GB_MemRead(0xFF26);
      if (nr52 != last) changes.push_back({frame, last = nr52});
    }
    lcd.frame_done_count = 0;
    if (partial_first) {
      partial_first = false;
      frame--;
    }
  }
  TestEnd();
  return changes;
}

// Each script begins at the first vertical blank (frame 0) with the sound
// off (70) and on again (F0); its cues come at the vertical blanks that
// end frames 0, 1, ... (a cue "n frames later" n frames after the last).
// Frames last 70224 clocks: a length of n steps of 256 Hz lasts n x 0.2341
// frames, an envelope step 0.9364, a sweep step of period p 0.4682 p.
TEST(SoundCarts, ChannelStatusFrameByFrame) {
  const std::vector<Change> start = {{0, 0x70}, {0, 0xF0}};
  struct Case {
    const char *rule;
    const char *cart;
    HardwareModel model;
    std::vector<Change> expected;  // after the start
  };
  const std::vector<Case> cases = {
      // Length 32 (7.5 frames); the trigger with the counter run out loads
      // 64 (15 frames); one while it runs keeps counting; a new NR41 load
      // counts 8; without length enable the drum plays until NR42 turns
      // its DAC off.
      {"drum: lengths, reload at 0, retrigger keeps the count, DAC off", "drum", HW_GB,
       {{1, 0xF8}, {9, 0xF0}, {13, 0xF8}, {28, 0xF0}, {33, 0xF8}, {48, 0xF0}, {57, 0xF8},
        {59, 0xF0}, {67, 0xF8}, {73, 0xF0}}},
      {"drum on Color", "drum", HW_GBC,
       {{1, 0xF8}, {9, 0xF0}, {13, 0xF8}, {28, 0xF0}, {33, 0xF8}, {48, 0xF0}, {57, 0xF8},
        {59, 0xF0}, {67, 0xF8}, {73, 0xF0}}},
      // Four notes at once: noise of length 1 goes at the first length step
      // (within the frame), channel 1 after 16 steps (3.7 frames), channel
      // 2 and the wave after 64 (15 frames).
      {"notes: 64 - n and 256 - n", "notes", HW_GB,
       {{1, 0xF1}, {1, 0xF3}, {1, 0xF7}, {1, 0xFF}, {1, 0xF7}, {5, 0xF6}, {16, 0xF0}}},
      // Channel 2 (16) and 1 (32) triggered without length enable play on;
      // switched on 5 and 8 frames later they stop 16 and 32 steps after
      // that. The wave's full 256 steps last 60 frames. Channel 2 plays
      // until its DAC goes off; a trigger with the DAC off does nothing.
      {"notes_late: enable after the trigger, full wave length, DAC", "notes_late", HW_GB,
       {{1, 0xF2}, {1, 0xF3}, {10, 0xF1}, {17, 0xF0}, {39, 0xF4}, {99, 0xF0}, {109, 0xF2},
        {114, 0xF0}}},
      // Up from 1024 by 1/8: the 5th step's follower passes 2047 (16
      // frames); the trigger's own check never lets 2032 + 1016 start;
      // negate mode left before any subtraction keeps the note; the
      // sweep-less retrigger and the DAC end it.
      {"sweep: both overflow checks, negate without subtraction", "sweep", HW_GB,
       {{1, 0xF1}, {18, 0xF0}, {36, 0xF1}, {87, 0xF0}, {87, 0xF1}, {87, 0xF0}}},
      // Leaving negate mode after the trigger's subtraction, and after a
      // step's (period 1, shift 0: only steps subtract), stops channel 1.
      {"sweep_negate: the negate-mode rule", "sweep_negate", HW_GB,
       {{1, 0xF1}, {7, 0xF0}, {17, 0xF1}, {23, 0xF0}}},
      // Off while playing stops everything (70); while off the monochrome
      // models still take the lengths of NR21 (4) and NR11 (16), while the
      // NR12 and NR14 writes are lost: after power-on channel 2 stops
      // within a frame and channel 1 3.7 frames after its trigger. On
      // Color both lengths were cleared: the triggers load 64 (15 frames).
      {"power: off stops all, length loads while off (mono)", "power", HW_GB,
       {{1, 0xF1}, {1, 0xF3}, {6, 0x70}, {11, 0xF0}, {12, 0xF2}, {12, 0xF3}, {13, 0xF1},
        {16, 0xF0}, {42, 0x70}, {45, 0xF0}}},
      {"power: Color forgets lengths and loads nothing while off", "power", HW_GBC,
       {{1, 0xF1}, {1, 0xF3}, {6, 0x70}, {11, 0xF0}, {12, 0xF2}, {12, 0xF3}, {27, 0xF0},
        {42, 0x70}, {45, 0xF0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<Change> expected = start;
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Trace(Cart(c.cart), c.model), expected);
  }
}

// What the device plays.
std::vector<int16_t> played;
void Collect(const uint8_t *block, int bytes) {
  for (int i = 0; i + 1 < bytes; i += 2)
    played.push_back(static_cast<int16_t>(block[i] | (block[i + 1] << 8)));
}

std::vector<int16_t> Play(const SoundCart &cart, HardwareModel model) {
  played.clear();
  GB_HeadlessSetAudioSink(Collect);
  EXPECT_TRUE(TestStart(SoundCartBuild(cart), model));
  TestRunFrames(cart.frames);
  TestEnd();
  GB_HeadlessSetAudioSink(nullptr);
  return played;
}

TEST(SoundCarts, OutputWithoutClicksClippingOrDc) {
  const struct {
    const char *cart;
    HardwareModel model;
  } cases[] = {{"loud", HW_GB}, {"loud", HW_GBC}, {"notes", HW_GB}, {"drum", HW_GB},
               {"sweep", HW_GBC}, {"power", HW_GB}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cart << " on model " << c.model);
    const std::vector<int16_t> s = Play(Cart(c.cart), c.model);
    ASSERT_GT(s.size(), 22050u);
    for (int side = 0; side < 2; side++) {
      SCOPED_TRACE(side ? "right" : "left");
      int clipped = 0, onsets = 0;
      int64_t window_sum = 0;
      int window_count = 0;
      double worst_dc = 0;
      int quiet = 0;
      for (size_t i = side; i < s.size(); i += 2) {
        const int32_t v = s[i];
        if (v >= 32767 || v <= -32768) clipped++;
        // A note from silence (100 frames of zeros before): its first step
        // is no larger than the loudest sample of its first 0.1 s.
        if (quiet >= 100 && v != 0) {
          int32_t amplitude = 0;
          for (size_t j = i; j < s.size() && j < i + 2 * 2205; j += 2)
            amplitude = std::max(amplitude, std::abs(static_cast<int32_t>(s[j])));
          EXPECT_LE(std::abs(v), amplitude) << "onset at frame " << i / 2;
          onsets++;
        }
        quiet = v == 0 ? quiet + 1 : 0;
        window_sum += v;
        if (++window_count == 22050) {
          worst_dc = std::max(worst_dc, std::fabs(window_sum / 22050.0));
          window_sum = 0;
          window_count = 0;
        }
      }
      EXPECT_EQ(clipped, 0);
      EXPECT_GE(onsets, 1);
      EXPECT_LT(worst_dc, 0.01 * 32768) << "DC offset in a one-second window";
    }
  }
}

}  // namespace
