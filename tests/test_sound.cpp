// The sound channels and the synthesis, unit by unit: register decoding
// through the I/O register file, the sequencer's timing, the tables, the
// mixing, the ring and the mute switch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/machine.h"
#include "memory/bus.h"
#include "sound/sound.h"
#include "tests/test_support.h"

namespace {

class Sound : public ::testing::Test {
 protected:
  // The device is closed: these tests play the callback themselves.
  void SetUp() override {
    ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
    GB_SoundClose();
  }
  void TearDown() override { TestEnd(); }
  // A freshly powered-on sound block with all sound register bytes zero.
  static void Fresh() {
    for (uint32_t a = 0x10; a <= 0x26; a++) mem.io_mem[a] = 0;
    GB_SoundReset();
  }
};

void Write(uint32_t address, uint32_t value) { GB_MemWrite(address, value); }
uint32_t Read(uint32_t address) { return GB_MemRead(address); }
void Writes(const std::vector<std::pair<uint32_t, uint32_t>> &writes) {
  for (const auto &w : writes) Write(w.first, w.second);
}
GB_SoundChannel &Ch(int n) { return sound.channel[n - 1]; }

// --- register decoding ----------------------------------------------------

TEST_F(Sound, RegisterDecoding) {
  struct Case {
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    std::function<uint32_t()> field;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"NR10 sweep time", {{0xFF10, 0x5B}}, [] { return sound.sweep_time; }, 5},
      {"NR10 sweep counter", {{0xFF10, 0x5B}}, [] { return sound.sweep_counter; }, 10},
      {"NR10 bit 3 set: down", {{0xFF10, 0x5B}}, [] { return sound.sweep_up; }, 0},
      {"NR10 bit 3 clear: up", {{0xFF10, 0x27}}, [] { return sound.sweep_up; }, 1},
      {"NR10 shift", {{0xFF10, 0x27}}, [] { return sound.sweep_shift; }, 7},
      {"NR11 length 63", {{0xFF11, 0xBF}}, [] { return Ch(1).length; }, 4},
      {"NR11 length 0", {{0xFF11, 0x00}}, [] { return Ch(1).length; }, 256},
      {"NR11 duty", {{0xFF11, 0xBF}}, [] { return Ch(1).duty; }, 2},
      {"NR21 length", {{0xFF16, 0xC5}}, [] { return Ch(2).length; }, 236},
      {"NR21 duty", {{0xFF16, 0xC5}}, [] { return Ch(2).duty; }, 3},
      {"NR12 period", {{0xFF12, 0xF3}}, [] { return Ch(1).envelope_period; }, 3},
      {"NR12 volume", {{0xFF12, 0xF3}}, [] { return Ch(1).volume; }, 15},
      {"NR12 down", {{0xFF12, 0xF3}}, [] { return Ch(1).envelope_up; }, 0},
      {"NR12 counter", {{0xFF12, 0xF3}}, [] { return Ch(1).envelope_counter; }, 12},
      {"NR22 up", {{0xFF17, 0x2D}}, [] { return Ch(2).envelope_up; }, 1},
      {"NR22 volume", {{0xFF17, 0x2D}}, [] { return Ch(2).volume; }, 2},
      {"NR22 counter", {{0xFF17, 0x2D}}, [] { return Ch(2).envelope_counter; }, 20},
      {"NR42 period", {{0xFF21, 0x6F}}, [] { return Ch(4).envelope_period; }, 7},
      {"NR42 volume", {{0xFF21, 0x6F}}, [] { return Ch(4).volume; }, 6},
      {"NR13+NR14 frequency", {{0xFF14, 0x06}, {0xFF13, 0xD6}}, [] { return Ch(1).frequency; }, 1750},
      {"NR13 step", {{0xFF14, 0x06}, {0xFF13, 0xD6}}, [] { return Ch(1).step; }, 439},
      {"NR14 keeps the low byte", {{0xFF13, 0x6B}, {0xFF14, 0x07}}, [] { return Ch(1).frequency; }, 1899},
      {"NR14 length enable", {{0xFF14, 0x46}}, [] { return Ch(1).length_enable; }, 1},
      {"NR14 without trigger", {{0xFF14, 0x46}}, [] { return Ch(1).on; }, 0},
      {"NR14 trigger", {{0xFF14, 0x86}}, [] { return Ch(1).on; }, 1},
      {"NR14 trigger in NR52", {{0xFF14, 0x86}}, [] { return Read(0xFF26); }, 0x71},
      {"NR23+NR24 step", {{0xFF18, 0x6B}, {0xFF19, 0x07}}, [] { return Ch(2).step; }, 879},
      {"NR24 trigger in NR52", {{0xFF19, 0x87}}, [] { return Read(0xFF26); }, 0x72},
      {"NR24 trigger keeps phase", {}, [] {
         Ch(2).phase_count = 5;
         GB_MemWrite(0xFF19, 0x87);
         return Ch(2).phase_count;
       }, 5},
      {"NR30 on: DAC", {{0xFF1A, 0x80}}, [] { return sound.dac_on; }, 1},
      {"NR30 on: marked in NR52", {{0xFF1A, 0x80}}, [] { return Read(0xFF26); }, 0x74},
      {"NR30 on: not playing", {{0xFF1A, 0x80}}, [] { return Ch(3).on; }, 0},
      {"NR30 on: wave RAM reads FF", {{0xFF1A, 0x80}}, [] { return Read(0xFF30); }, 0xFF},
      {"NR30 off", {{0xFF1A, 0x80}, {0xFF1E, 0x80}, {0xFF1A, 0x00}}, [] { return Ch(3).on; }, 0},
      {"NR30 off: NR52", {{0xFF1A, 0x80}, {0xFF1E, 0x80}, {0xFF1A, 0x00}}, [] { return Read(0xFF26); }, 0x70},
      {"NR31 0", {{0xFF1B, 0x00}}, [] { return Ch(3).length; }, 1024},
      {"NR31 FF", {{0xFF1B, 0xFF}}, [] { return Ch(3).length; }, 4},
      {"NR32 mute", {{0xFF1C, 0x00}}, [] { return sound.level; }, 0},
      {"NR32 full", {{0xFF1C, 0x20}}, [] { return sound.level; }, 15},
      {"NR32 half", {{0xFF1C, 0x40}}, [] { return sound.level; }, 7},
      {"NR32 quarter", {{0xFF1C, 0x7F}}, [] { return sound.level; }, 3},
      {"NR33 without DAC: no step", {{0xFF1D, 0x6B}}, [] { return Ch(3).step; }, 0},
      {"NR33 with DAC: step", {{0xFF1A, 0x80}, {0xFF1D, 0x6B}}, [] { return Ch(3).step; }, 131072 / (2048 - 0x6B)},
      {"NR34 step", {{0xFF1D, 0x6B}, {0xFF1E, 0x07}}, [] { return Ch(3).step; }, 879},
      {"NR34 trigger without DAC", {{0xFF1E, 0x87}}, [] { return Ch(3).on; }, 0},
      {"NR34 trigger with DAC", {{0xFF1A, 0x80}, {0xFF1E, 0xC7}}, [] { return Ch(3).on; }, 1},
      {"NR34 length enable", {{0xFF1E, 0x40}}, [] { return Ch(3).length_enable; }, 1},
      {"NR41 length", {{0xFF20, 0x3F}}, [] { return Ch(4).length; }, 4},
      {"NR43 width 7", {{0xFF22, 0x5A}}, [] { return sound.width7; }, 1},
      {"NR43 shift", {{0xFF22, 0x5A}}, [] { return sound.noise_shift; }, 5},
      {"NR43 ratio", {{0xFF22, 0x5A}}, [] { return sound.noise_ratio; }, 2},
      {"NR43 rate", {{0xFF22, 0x5A}}, [] { return sound.noise_rate; }, 370728 >> 6},
      {"NR43 shift 14: rate 0", {{0xFF22, 0xE0}}, [] { return sound.noise_rate; }, 0},
      {"NR44 length enable", {{0xFF23, 0x40}}, [] { return Ch(4).length_enable; }, 1},
      {"NR44 trigger", {{0xFF23, 0x80}}, [] { return Read(0xFF26); }, 0x78},
      {"NR50 left", {{0xFF24, 0xD3}}, [] { return sound.left_volume; }, 5},
      {"NR50 right", {{0xFF24, 0xD3}}, [] { return sound.right_volume; }, 3},
      {"NR51 routing", {{0xFF25, 0xA5}}, [] { return sound.routing; }, 0xA5},
      // NR52: off stops the channels and clears their status bits; while off
      // only the power switch is decoded, though every byte is stored.
      {"NR52 off", {{0xFF14, 0x80}, {0xFF26, 0x00}}, [] { return sound.sound_on; }, 0},
      {"NR52 off: channels off", {{0xFF14, 0x80}, {0xFF26, 0x00}}, [] { return Ch(1).on; }, 0},
      {"NR52 off: status cleared", {{0xFF14, 0x80}, {0xFF26, 0x00}}, [] { return Read(0xFF26); }, 0x70},
      {"NR52 off and on: wave RAM free",
       {{0xFF1A, 0x80}, {0xFF1E, 0x80}, {0xFF26, 0x00}, {0xFF26, 0x80}, {0xFF30, 0x5A}},
       [] { return Read(0xFF30); }, 0x5A},
      {"NR52 low bits not writable", {{0xFF26, 0x8F}}, [] { return Read(0xFF26); }, 0xF0},
      {"off: NR11 ignored", {{0xFF26, 0x00}, {0xFF11, 0x3F}}, [] { return Ch(1).length; }, 0},
      {"off: NR11 stored", {{0xFF26, 0x00}, {0xFF11, 0x3F}}, [] { return Read(0xFF11); }, 0x3F},
      {"off: NR12 ignored", {{0xFF26, 0x00}, {0xFF12, 0xF0}}, [] { return Ch(1).volume; }, 0},
      {"off: NR12 stored", {{0xFF26, 0x00}, {0xFF12, 0xF0}}, [] { return Read(0xFF12); }, 0xF0},
      {"off: NR14 no trigger", {{0xFF26, 0x00}, {0xFF14, 0x80}}, [] { return Ch(1).on; }, 0},
      {"off: NR50 ignored", {{0xFF26, 0x00}, {0xFF24, 0x77}}, [] { return sound.left_volume; }, 0},
      {"off: NR51 ignored", {{0xFF26, 0x00}, {0xFF25, 0xFF}}, [] { return sound.routing; }, 0},
      {"off: NR30 ignored", {{0xFF26, 0x00}, {0xFF1A, 0x80}}, [] { return sound.dac_on; }, 0},
      {"off: NR43 ignored", {{0xFF26, 0x00}, {0xFF22, 0x5A}}, [] { return sound.noise_shift; }, 0},
      // Power-on clears sweep, envelope periods, DAC and length enables, but
      // keeps volumes, lengths, frequencies, duties and routing.
      {"on again", {{0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return sound.sound_on; }, 1},
      {"on: sweep cleared", {{0xFF10, 0x70}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return sound.sweep_time; }, 0},
      {"on: envelope cleared", {{0xFF12, 0xF7}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Ch(1).envelope_period; }, 0},
      {"on: volume kept", {{0xFF12, 0xF7}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Ch(1).volume; }, 15},
      {"on: DAC cleared", {{0xFF1A, 0x80}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return sound.dac_on; }, 0},
      {"on: length enable cleared", {{0xFF24, 0x77}, {0xFF19, 0x40}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Ch(2).length_enable; }, 0},
      {"on: length kept", {{0xFF16, 0x20}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Ch(2).length; }, 128},
      {"on: routing kept", {{0xFF25, 0x5A}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return sound.routing; }, 0x5A},
      {"on while on: nothing", {{0xFF14, 0x80}, {0xFF26, 0x80}}, [] { return Ch(1).on; }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Writes(c.writes);
    EXPECT_EQ(c.field(), c.expected);
  }
}

TEST_F(Sound, RegisterReadMasks) {
  // Unused bits read as 1; frequency and length registers are write-only.
  const struct {
    uint32_t address, written, read;
  } cases[] = {
      {0xFF10, 0x00, 0x80}, {0xFF11, 0x80, 0xBF}, {0xFF12, 0xF3, 0xF3}, {0xFF13, 0x12, 0xFF},
      {0xFF14, 0x40, 0xFF}, {0xFF14, 0x00, 0xBF}, {0xFF16, 0x40, 0x7F}, {0xFF18, 0x00, 0xFF},
      {0xFF1A, 0x00, 0x7F}, {0xFF1B, 0x00, 0xFF}, {0xFF1C, 0x20, 0xBF}, {0xFF1D, 0x00, 0xFF},
      {0xFF1E, 0x00, 0xBF}, {0xFF20, 0x00, 0xFF}, {0xFF21, 0x5A, 0x5A}, {0xFF22, 0x5A, 0x5A},
      {0xFF23, 0x00, 0xBF}, {0xFF24, 0x77, 0x77}, {0xFF25, 0xF3, 0xF3}, {0xFF26, 0x00, 0x70},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " = " << c.written);
    Fresh();
    Write(c.address, c.written);
    EXPECT_EQ(Read(c.address), c.read);
  }
}

// --- sequencer timing -------------------------------------------------------

TEST_F(Sound, SequencerTiming) {
  struct Case {
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int ticks;
    std::function<uint32_t()> field;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      // Length 4 counts down to 0 in 4 ticks; the 5th switches off.
      {"NR11 3F: on after 4", {{0xFF11, 0x3F}, {0xFF14, 0xC0}}, 4, [] { return Ch(1).on; }, 1},
      {"NR11 3F: off at 5", {{0xFF11, 0x3F}, {0xFF14, 0xC0}}, 5, [] { return Ch(1).on; }, 0},
      {"NR11 3F: NR52 at 5", {{0xFF11, 0x3F}, {0xFF14, 0xC0}}, 5, [] { return Read(0xFF26); }, 0x70},
      {"length disabled runs on", {{0xFF11, 0x3F}, {0xFF14, 0x80}}, 300, [] { return Ch(1).on; }, 1},
      {"NR21 30: off at 65", {{0xFF16, 0x30}, {0xFF19, 0xC0}}, 65, [] { return Ch(2).on; }, 0},
      {"NR21 30: on at 64", {{0xFF16, 0x30}, {0xFF19, 0xC0}}, 64, [] { return Ch(2).on; }, 1},
      {"NR41 3F: off at 5", {{0xFF20, 0x3F}, {0xFF23, 0xC0}}, 5, [] { return Ch(4).on; }, 0},
      {"NR31 FF: on at 4", {{0xFF1A, 0x80}, {0xFF1B, 0xFF}, {0xFF1E, 0xC0}}, 4, [] { return Ch(3).on; }, 1},
      {"NR31 FF: off at 5", {{0xFF1A, 0x80}, {0xFF1B, 0xFF}, {0xFF1E, 0xC0}}, 5, [] { return Read(0xFF26); }, 0x70},
      {"NR31 without enable: counts", {{0xFF1A, 0x80}, {0xFF1B, 0xF0}, {0xFF1E, 0x80}}, 10, [] { return Ch(3).length; }, 54},
      {"NR31 without enable: plays", {{0xFF1A, 0x80}, {0xFF1B, 0xFF}, {0xFF1E, 0x80}}, 10, [] { return Ch(3).on; }, 1},
      // NR12 = F3: first step at the 13th tick, then every 13.
      {"NR12 F3: 12 ticks", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, 12, [] { return Ch(1).volume; }, 15},
      {"NR12 F3: 13 ticks", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, 13, [] { return Ch(1).volume; }, 14},
      {"NR12 F3: 25 ticks", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, 25, [] { return Ch(1).volume; }, 14},
      {"NR12 F3: 26 ticks", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, 26, [] { return Ch(1).volume; }, 13},
      {"envelope stops at 0", {{0xFF12, 0x21}, {0xFF14, 0x80}}, 100, [] { return Ch(1).volume; }, 0},
      {"envelope up stops at 15", {{0xFF21, 0xD9}, {0xFF23, 0x80}}, 200, [] { return Ch(4).volume; }, 15},
      {"envelope period 0: none", {{0xFF17, 0xF0}, {0xFF19, 0x80}}, 200, [] { return Ch(2).volume; }, 15},
      {"silent channel: no envelope", {{0xFF12, 0xF1}}, 50, [] { return Ch(1).volume; }, 15},
      // A faded channel stays silent when triggered until NR22 is written.
      {"faded, triggered: silent", {{0xFF17, 0x11}, {0xFF19, 0x80}}, 20, [] {
         GB_MemWrite(0xFF19, 0x80);
         return Ch(2).volume;
       }, 0},
      {"faded, NR22 again", {{0xFF17, 0x11}, {0xFF19, 0x80}}, 20, [] {
         GB_MemWrite(0xFF17, 0xA0);
         GB_MemWrite(0xFF19, 0x80);
         return Ch(2).volume;
       }, 10},
      // Sweep time 1: a step every 3 ticks; up adds frequency >> shift.
      {"sweep: 2 ticks", {{0xFF10, 0x11}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 2, [] { return Ch(1).frequency; }, 0x100},
      {"sweep: 3 ticks", {{0xFF10, 0x11}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 3, [] { return Ch(1).frequency; }, 0x180},
      {"sweep: step follows", {{0xFF10, 0x11}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 3, [] { return Ch(1).step; }, 131072 / (2048 - 0x180)},
      {"sweep: 6 ticks", {{0xFF10, 0x11}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 6, [] { return Ch(1).frequency; }, 0x240},
      {"sweep down", {{0xFF10, 0x1A}, {0xFF13, 0x00}, {0xFF14, 0x84}}, 3, [] { return Ch(1).frequency; }, 0x400 - 0x100},
      {"sweep time 0: none", {{0xFF10, 0x01}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 30, [] { return Ch(1).frequency; }, 0x100},
      // Past 2047 the channel stops instead of dividing by 2048 - f <= 0.
      {"sweep overflow: off", {{0xFF10, 0x10}, {0xFF13, 0xDC}, {0xFF14, 0x85}}, 3, [] { return Ch(1).on; }, 0},
      {"sweep overflow: NR52", {{0xFF10, 0x10}, {0xFF13, 0xDC}, {0xFF14, 0x85}}, 3, [] { return Read(0xFF26); }, 0x70},
      {"sweep overflow: frequency kept", {{0xFF10, 0x10}, {0xFF13, 0xDC}, {0xFF14, 0x85}}, 3, [] { return Ch(1).frequency; }, 1500},
      {"sweep overflow: step kept", {{0xFF10, 0x10}, {0xFF13, 0xDC}, {0xFF14, 0x85}}, 3, [] { return Ch(1).step; }, 131072 / 548},
      {"sweep to exactly 2047", {{0xFF10, 0x11}, {0xFF13, 0x55}, {0xFF14, 0x85}}, 3, [] { return Ch(1).frequency; }, 2047},
      {"sweep to exactly 2047: on", {{0xFF10, 0x11}, {0xFF13, 0x55}, {0xFF14, 0x85}}, 3, [] { return Ch(1).on; }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Writes(c.writes);
    for (int i = 0; i < c.ticks; i++) GB_SoundSequencerTick();
    EXPECT_EQ(c.field(), c.expected);
  }
}

TEST_F(Sound, SequencerTicksEvery16384ClocksWhileOn) {
  Fresh();
  sound_output.sequencer_clock = 0;
  Writes({{0xFF11, 0x3F}, {0xFF14, 0xC0}});  // off at the 5th tick
  for (int i = 0; i < 4; i++) GB_SoundClock(0x4000);
  GB_SoundClock(0x3FFF);
  EXPECT_EQ(Ch(1).on, 1u);
  GB_SoundClock(1);
  EXPECT_EQ(Ch(1).on, 0u);
  // While the sound is off the sequencer counts but changes nothing.
  // Power-off also stops every channel, which alone would hide a tick; the
  // channel is marked on again so that only the master switch holds the
  // envelope back.
  Fresh();
  Writes({{0xFF12, 0xF1}, {0xFF14, 0x80}, {0xFF26, 0x00}});
  Ch(1).on = 1;
  for (int i = 0; i < 20; i++) GB_SoundClock(0x4000);
  EXPECT_EQ(Ch(1).volume, 15u);
  EXPECT_EQ(sound_output.sequencer_clock, 0u);
}

// --- tables ---------------------------------------------------------------

TEST(SoundTables, NoiseRate) {
  const struct {
    uint32_t shift, ratio, rate;
  } cases[] = {
      {0, 0, 262144},  // 524288 capped
      {0, 1, 262144},
      {0, 3, 131072},
      {0, 7, 65536},
      {1, 2, 92682},
      {2, 4, 27554},
      {5, 2, 5792},
      {3, 5, 11585},
      {6, 6, 1217},
      {13, 0, 64},
      {13, 7, 8},
      {14, 0, 0},
      {15, 3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.shift << " ratio " << c.ratio);
    EXPECT_EQ(GB_NoiseRate(c.shift, c.ratio), c.rate);
  }
}

// The first bytes of both noise sequences, worked out by hand from the
// shift-register rule (bit 0 XOR bit 1 fed into the top, output the
// complement of bit 0, all ones at the start).
TEST(SoundTables, NoiseSequences) {
  const struct {
    uint32_t width7;
    std::vector<uint8_t> first;
  } cases[] = {
      {0, {0x00, 0x01, 0xFF, 0xFB, 0xFF, 0xE7, 0xFF, 0xAF}},
      {1, {0x01, 0xFB, 0xE7, 0xAE, 0x1B, 0xA6, 0x2B, 0x05, 0xE3, 0xB6, 0x4A, 0x42, 0x72,
           0xD1, 0x19, 0xAA}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.width7 ? "7-bit" : "15-bit");
    for (uint32_t byte = 0; byte < c.first.size(); byte++) {
      uint32_t value = 0;
      for (uint32_t bit = 0; bit < 8; bit++) value = (value << 1) | GB_NoiseBit(c.width7, byte * 8 + bit);
      EXPECT_EQ(value, c.first[byte]) << "byte " << byte;
    }
    // Maximal-length sequences: period 127 and 32767, and the index wraps
    // at the table's size.
    const uint32_t period = c.width7 ? 127 : 32767, size = c.width7 ? 128 : 32768;
    uint32_t ones = 0;
    for (uint32_t n = 0; n < period; n++) ones += GB_NoiseBit(c.width7, n);
    EXPECT_EQ(ones, (period - 1) / 2);
    EXPECT_EQ(GB_NoiseBit(c.width7, period), GB_NoiseBit(c.width7, 0));
    for (uint32_t n = 0; n < 64; n++)
      EXPECT_EQ(GB_NoiseBit(c.width7, n + size), GB_NoiseBit(c.width7, n));
  }
}

TEST(SoundTables, DutyPatterns) {
  const char *patterns[4] = {"LLLLLLLLHHLLLLLL", "LLLLLLLLHHHHLLLL", "LLLLHHHHHHHHLLLL",
                             "HHHHHHHHLLLLHHHH"};
  for (int duty = 0; duty < 4; duty++) {
    std::string row;
    for (int i = 0; i < 32; i++) {
      const int v = sound_duty_table[duty][i];
      ASSERT_TRUE(v == 127 || v == -128);
      row += v == 127 ? 'H' : 'L';
    }
    EXPECT_EQ(row, std::string(patterns[duty]) + patterns[duty]) << "duty " << duty;
  }
}

TEST_F(Sound, WaveSampleConversion) {
  const struct {
    uint8_t byte;
    int32_t high, low;
  } cases[] = {
      {0x00, -127, -127}, {0xFF, 113, 113}, {0x1E, -111, 97}, {0x80, 1, -127}, {0x7F, -15, 113},
  };
  Fresh();
  for (uint32_t i = 0; i < 16; i++) mem.io_mem[0x30 + i] = cases[i % 5].byte;
  Write(0xFF1A, 0x80);  // converts
  for (uint32_t i = 0; i < 16; i++) {
    SCOPED_TRACE(testing::Message() << "byte " << i);
    EXPECT_EQ(sound.wave_samples[2 * i], cases[i % 5].high);
    EXPECT_EQ(sound.wave_samples[2 * i + 1], cases[i % 5].low);
  }
  // Wave RAM is taken in again by an NR34 trigger with the DAC on (the
  // byte is stored directly: NR52 bit 2 locks it against the bus)...
  mem.io_mem[0x30] = 0xFF;
  Write(0xFF1E, 0x80);
  EXPECT_EQ(sound.wave_samples[0], 113);
  // ... but not by one with the DAC off, which does not start the channel.
  Write(0xFF1A, 0x00);
  mem.io_mem[0x30] = 0x00;
  Write(0xFF1E, 0x80);
  EXPECT_EQ(sound.wave_samples[0], 113);
}

TEST(SoundPowerOn, WaveRamByModel) {
  const std::vector<uint8_t> gb = {0xAC, 0xDD, 0xDA, 0x48, 0x36, 0x02, 0xCF, 0x16,
                                   0x2C, 0x04, 0xE5, 0x2C, 0xAC, 0xDD, 0xDA, 0x48};
  const std::vector<uint8_t> sgb = {0x00, 0xFF, 0x00, 0xFB, 0x00, 0xFF, 0x00, 0xFF,
                                    0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
  const std::vector<uint8_t> color = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                      0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
  const struct {
    HardwareModel model;
    uint8_t cgb_flag;
    const std::vector<uint8_t> &wave;
    uint32_t nr52;
  } cases[] = {
      {HW_GB, 0x00, gb, 0x70},     {HW_GBP, 0x00, gb, 0x70},      {HW_SGB, 0x00, sgb, 0x70},
      {HW_SGB2, 0x00, sgb, 0x70},  {HW_GBC, 0x80, color, 0x71},   {HW_GBA, 0x80, color, 0x71},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model);
    ASSERT_TRUE(TestStart(TestLoopRom(c.cgb_flag), c.model));
    std::vector<uint8_t> wave;
    for (uint32_t a = 0xFF30; a <= 0xFF3F; a++) wave.push_back(static_cast<uint8_t>(GB_MemRead(a)));
    EXPECT_EQ(wave, c.wave);
    EXPECT_EQ(GB_MemRead(0xFF26), c.nr52);
    EXPECT_EQ(sound.sound_on, 1u);
    for (const GB_SoundChannel &ch : sound.channel) EXPECT_EQ(ch.on, 0u);
    EXPECT_EQ(sound_output.sound_output_on, 1u);
    EXPECT_EQ(sound_output.ring_fill.load(), 0);
    EXPECT_EQ(GB_SoundRingFree(), 8192);
    TestEnd();
  }
}

// --- synthesis ------------------------------------------------------------

// One frame made by GB_SoundSample from a state set up by `setup`.
std::pair<int32_t, int32_t> OneFrame(const std::function<void()> &setup) {
  GB_SoundResetBuffer();
  setup();
  GB_SoundSample();
  const uint32_t at = (sound_output.ring_write - 2) & (SOUND_RING_ENTRIES - 1);
  return {sound_output.sound_ring[at].load(), sound_output.sound_ring[at + 1].load()};
}

TEST_F(Sound, MixingAndClamp) {
  auto all_on = [](uint32_t duty, uint8_t wave_byte, uint32_t routing) {
    for (uint32_t i = 0; i < 16; i++) mem.io_mem[0x30 + i] = wave_byte;
    Writes({{0xFF24, 0x77}, {0xFF25, routing}, {0xFF11, duty << 6}, {0xFF16, duty << 6},
            {0xFF12, 0xF0}, {0xFF17, 0xF0}, {0xFF21, 0xF0}, {0xFF14, 0x80}, {0xFF19, 0x80},
            {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x80}, {0xFF22, 0xE0}, {0xFF23, 0x80}});
  };
  const struct {
    const char *name;
    std::function<void()> setup;
    int32_t left, right;
  } cases[] = {
      // Four negative samples (-128, -128, -127, -127) x 15 x 7 sum to -53550.
      {"all low, all left", [&] { all_on(0, 0x00, 0xF0); }, -32768, 0},
      // Three positive ones (127, 127, 113) x 105 = 38535; noise silenced.
      {"all high, all left",
       [&] {
         all_on(3, 0xFF, 0x70);
       },
       32767, 0},
      {"one channel right",
       [&] {
         Writes({{0xFF24, 0x73}, {0xFF25, 0x01}, {0xFF11, 0x00}, {0xFF12, 0xF0}, {0xFF14, 0x80}});
       },
       0, 3 * 15 * -128},
      {"wave at level 7 both sides",
       [&] {
         for (uint32_t i = 0; i < 16; i++) mem.io_mem[0x30 + i] = 0xFF;
         Writes({{0xFF24, 0x21}, {0xFF25, 0x44}, {0xFF1A, 0x80}, {0xFF1C, 0x40}, {0xFF1E, 0x80}});
       },
       2 * 7 * 113, 1 * 7 * 113},
      {"noise rate 0 holds the first bit",
       [&] { Writes({{0xFF24, 0x11}, {0xFF25, 0x88}, {0xFF21, 0xA0}, {0xFF22, 0xE0}, {0xFF23, 0x80}}); },
       -127 * 10, -127 * 10},
      {"channel off: nothing", [&] { Writes({{0xFF24, 0x77}, {0xFF25, 0xFF}, {0xFF12, 0xF0}}); }, 0, 0},
      {"sound off: zeros", [&] { all_on(0, 0x00, 0xFF); Write(0xFF26, 0x00); }, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    auto frame = OneFrame(c.setup);
    EXPECT_EQ(frame.first, c.left);
    EXPECT_EQ(frame.second, c.right);
  }
}

TEST_F(Sound, SquarePhaseFollowsStep) {
  // Step 1000 (frequency 1917): index 0 at phase count 0 and
  // (11 x 16000) / 22050 = 7 at phase count 11. Duty 1 is high at 8-11.
  const struct {
    uint32_t phase, index;
  } cases[] = {{0, 0}, {11, 7}, {12, 8}, {15, 10}, {16, 11}, {17, 12}, {22, 15}, {23, 16}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase);
    Fresh();
    Writes({{0xFF24, 0x10}, {0xFF25, 0x10}, {0xFF11, 0x40}, {0xFF12, 0x10}, {0xFF13, 1917 & 0xFF},
            {0xFF14, 0x80 | (1917 >> 8)}});
    ASSERT_EQ(Ch(1).step, 1000u);
    Ch(1).phase_count = c.phase;
    auto frame = OneFrame([] {});
    EXPECT_EQ(frame.first, sound_duty_table[1][c.index]);
    EXPECT_EQ(Ch(1).phase_count, c.phase + 1);
  }
}

TEST_F(Sound, SamplePeriodFollowsTheRing) {
  // 190 - d below half full, 190 + d above; d doubles in double speed.
  const struct {
    int32_t fill;
    uint32_t double_speed, period;
  } cases[] = {{0, 0, 186}, {2048, 0, 186}, {2049, 0, 194}, {4000, 0, 194},
               {0, 1, 182}, {3000, 1, 198}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fill << " double " << c.double_speed);
    machine.double_speed = c.double_speed;
    GB_SoundResetBuffer();
    sound_output.ring_fill.store(c.fill);
    sound_output.sample_clock = 0;
    sound_output.sequencer_clock = 0;
    GB_SoundClock(c.period);
    EXPECT_EQ(sound_output.ring_fill.load(), c.fill) << "no sample at the period";
    EXPECT_EQ(GB_SoundHorizon(), 1u);
    GB_SoundClock(1);
    EXPECT_EQ(sound_output.ring_fill.load(), c.fill + 1) << "one sample past it";
    EXPECT_EQ(sound_output.sample_clock, 1u);
    // At most one sample per call.
    GB_SoundClock(3 * c.period);
    EXPECT_EQ(sound_output.ring_fill.load(), c.fill + 2);
    EXPECT_EQ(GB_SoundHorizon(), 0u);
  }
  machine.double_speed = 0;
}

TEST(SoundClock, SpeedSwitchLooksAtThePeriodAgain) {
  // Two clocks before a sample at normal speed (period 186), already past
  // the double-speed period (182): after the switch the sample is due now.
  ASSERT_TRUE(TestStart(TestLoopRom(0x80), HW_GBC));
  GB_SoundClose();
  GB_SoundResetBuffer();
  sound_output.sample_clock = 184;
  GB_SoundRecomputeNextEvent();
  ASSERT_EQ(GB_SoundHorizon(), 3u);
  mem.io_mem[REG_KEY1] = 0x01;  // prepare the switch
  GB_ExecuteStop();
  EXPECT_EQ(machine.double_speed, 1u);
  EXPECT_EQ(GB_SoundHorizon(), 0u);
  GB_SoundClock(2);
  EXPECT_EQ(sound_output.ring_fill.load(), 1);
  EXPECT_EQ(sound_output.sample_clock, 186u - 182u);
  TestEnd();
}

// --- ring, callback, mute -------------------------------------------------

// Fills the ring with `frames` frames numbered 1, 2, 3 ... (left) and their
// negatives (right).
void FillRing(int frames) {
  for (int i = 1; i <= frames; i++) {
    sound_output.sound_ring[sound_output.ring_write].store(static_cast<int16_t>(i));
    sound_output.sound_ring[sound_output.ring_write + 1].store(static_cast<int16_t>(-i));
    sound_output.ring_write = (sound_output.ring_write + 2) & (SOUND_RING_ENTRIES - 1);
    sound_output.ring_fill.fetch_add(1);
  }
}

int16_t Entry(const std::vector<uint8_t> &block, int i) {
  return static_cast<int16_t>(block[2 * i] | (block[2 * i + 1] << 8));
}

TEST_F(Sound, RingShortAndFull) {
  std::vector<uint8_t> block(4096, 0xAA);
  // Short: fewer frames than the block leaves the buffer alone and takes
  // nothing.
  GB_SoundResetBuffer();
  FillRing(1000);
  GB_SoundCallback(block.data(), 4096);
  EXPECT_EQ(block, std::vector<uint8_t>(4096, 0xAA));
  EXPECT_EQ(sound_output.ring_fill.load(), 1000);
  // Enough: one block taken, little-endian, left then right.
  FillRing(100);
  GB_SoundCallback(block.data(), 4096);
  EXPECT_EQ(sound_output.ring_fill.load(), 1100 - 1024);
  EXPECT_EQ(GB_SoundRingFree(), 8192 - 76);
  EXPECT_EQ(Entry(block, 0), 1);
  EXPECT_EQ(Entry(block, 1), -1);
  EXPECT_EQ(Entry(block, 2047), -24);  // frame 1024: the 24th of the second fill
  EXPECT_EQ(sound_output.ring_read, 2048u);
  // Full: with ring_free at 0 further samples are dropped.
  GB_SoundResetBuffer();
  Fresh();
  for (int i = 0; i < 9000; i++) GB_SoundSample();
  EXPECT_EQ(sound_output.ring_fill.load(), 8192);
  EXPECT_EQ(GB_SoundRingFree(), 0);
  // Past 4096 pending frames the newest overwrote the oldest.
  GB_SoundResetBuffer();
  FillRing(4096 + 10);
  GB_SoundCallback(block.data(), 4096);
  EXPECT_EQ(Entry(block, 0), 4097);
  EXPECT_EQ(Entry(block, 20), 11);
}

TEST_F(Sound, MuteAndUnmute) {
  std::vector<uint8_t> block(4096, 0xAA);
  Fresh();
  GB_SoundResetBuffer();
  FillRing(2000);
  GB_SoundToggleMute();
  EXPECT_EQ(sound_output.sound_output_on, 0u);
  // Muted: the device plays zeros and no samples are made.
  GB_SoundCallback(block.data(), 4096);
  EXPECT_EQ(block, std::vector<uint8_t>(4096, 0));
  const int32_t fill = sound_output.ring_fill.load();
  for (int i = 0; i < 50; i++) GB_SoundSample();
  EXPECT_EQ(sound_output.ring_fill.load(), fill);
  // Unmuted: the ring starts empty, so the next block is short (silence).
  GB_SoundToggleMute();
  EXPECT_EQ(sound_output.sound_output_on, 1u);
  EXPECT_EQ(sound_output.ring_fill.load(), 0);
  EXPECT_EQ(sound_output.ring_read, 0u);
  EXPECT_EQ(sound_output.ring_write, 0u);
  std::fill(block.begin(), block.end(), 0xAA);
  GB_SoundCallback(block.data(), 4096);
  EXPECT_EQ(block, std::vector<uint8_t>(4096, 0xAA));
  // A new run always starts unmuted.
  GB_SoundToggleMute();
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  EXPECT_EQ(sound_output.sound_output_on, 1u);
  GB_SoundClose();
}

TEST_F(Sound, SoundOffKeepsZerosFlowing) {
  Fresh();
  Writes({{0xFF24, 0x77}, {0xFF25, 0xFF}, {0xFF12, 0xF0}, {0xFF14, 0x80}, {0xFF26, 0x00}});
  GB_SoundResetBuffer();
  sound_output.sample_clock = 0;
  for (int i = 0; i < 190 * 1100; i += 4) GB_SoundClock(4);
  ASSERT_GE(sound_output.ring_fill.load(), 1024);
  std::vector<uint8_t> block(4096, 0xAA);
  GB_SoundCallback(block.data(), 4096);
  EXPECT_EQ(block, std::vector<uint8_t>(4096, 0));
}

}  // namespace
