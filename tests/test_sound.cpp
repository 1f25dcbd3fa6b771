// The sound channels and the synthesis, unit by unit: register decoding
// through the I/O register file, the sequencer's timing, the tables, the
// mixing, the ring and the mute switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/machine.h"
#include "core/state.h"
#include "core/timer.h"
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
      {"NR10 bit 3 set: down", {{0xFF10, 0x5B}}, [] { return sound.sweep_up; }, 0},
      {"NR10 bit 3 clear: up", {{0xFF10, 0x27}}, [] { return sound.sweep_up; }, 1},
      {"NR10 shift", {{0xFF10, 0x27}}, [] { return sound.sweep_shift; }, 7},
      // Lengths count 64 - n (256 - n) steps of 256 Hz.
      {"NR11 length 63", {{0xFF11, 0xBF}}, [] { return Ch(1).length; }, 1},
      {"NR11 length 0", {{0xFF11, 0x00}}, [] { return Ch(1).length; }, 64},
      {"NR11 duty", {{0xFF11, 0xBF}}, [] { return Ch(1).duty; }, 2},
      {"NR21 length", {{0xFF16, 0xC5}}, [] { return Ch(2).length; }, 59},
      {"NR21 duty", {{0xFF16, 0xC5}}, [] { return Ch(2).duty; }, 3},
      {"NR31 0", {{0xFF1B, 0x00}}, [] { return Ch(3).length; }, 256},
      {"NR31 FF", {{0xFF1B, 0xFF}}, [] { return Ch(3).length; }, 1},
      {"NR41 length", {{0xFF20, 0x3F}}, [] { return Ch(4).length; }, 1},
      // NRx2 takes effect at the trigger; its upper five bits are the DAC.
      {"NR12 alone: volume unchanged", {{0xFF12, 0xF3}}, [] { return Ch(1).volume; }, 0},
      {"NR12 DAC on", {{0xFF12, 0x08}}, [] { return Ch(1).dac_on; }, 1},
      {"NR12 DAC off", {{0xFF12, 0x07}}, [] { return Ch(1).dac_on; }, 0},
      {"trigger: volume", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, [] { return Ch(1).volume; }, 15},
      {"trigger: period", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, [] { return Ch(1).envelope_period; }, 3},
      {"trigger: timer", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, [] { return Ch(1).envelope_counter; }, 3},
      {"trigger: timer of period 0 is 8", {{0xFF17, 0xF0}, {0xFF19, 0x80}}, [] { return Ch(2).envelope_counter; }, 8},
      {"trigger: up", {{0xFF17, 0x2D}, {0xFF19, 0x80}}, [] { return Ch(2).envelope_up; }, 1},
      {"trigger: NR42 volume", {{0xFF21, 0x6F}, {0xFF23, 0x80}}, [] { return Ch(4).volume; }, 6},
      {"NR13+NR14 frequency", {{0xFF14, 0x06}, {0xFF13, 0xD6}}, [] { return Ch(1).frequency; }, 1750},
      {"NR13 step", {{0xFF14, 0x06}, {0xFF13, 0xD6}}, [] { return Ch(1).step; }, 439},
      {"NR14 keeps the low byte", {{0xFF13, 0x6B}, {0xFF14, 0x07}}, [] { return Ch(1).frequency; }, 1899},
      {"NR14 length enable", {{0xFF14, 0x46}}, [] { return Ch(1).length_enable; }, 1},
      {"NR14 without trigger", {{0xFF12, 0xF0}, {0xFF14, 0x46}}, [] { return Ch(1).on; }, 0},
      {"NR14 trigger", {{0xFF12, 0xF0}, {0xFF14, 0x86}}, [] { return Ch(1).on; }, 1},
      {"NR14 trigger in NR52", {{0xFF12, 0xF0}, {0xFF14, 0x86}}, [] { return Read(0xFF26); }, 0xF1},
      {"trigger with the DAC off: stays off", {{0xFF12, 0x07}, {0xFF14, 0x80}}, [] { return Read(0xFF26); }, 0xF0},
      {"NRx2 with the DAC off stops the channel", {{0xFF17, 0xF0}, {0xFF19, 0x80}, {0xFF17, 0x00}}, [] { return Read(0xFF26); }, 0xF0},
      {"NRx2 with the DAC on keeps it", {{0xFF17, 0xF0}, {0xFF19, 0x80}, {0xFF17, 0x08}}, [] { return Read(0xFF26); }, 0xF2},
      {"NR23+NR24 step", {{0xFF18, 0x6B}, {0xFF19, 0x07}}, [] { return Ch(2).step; }, 879},
      {"NR24 trigger in NR52", {{0xFF17, 0xF0}, {0xFF19, 0x87}}, [] { return Read(0xFF26); }, 0xF2},
      {"NR24 trigger keeps phase", {}, [] {
         Ch(2).phase_count = 5;
         GB_MemWrite(0xFF19, 0x87);
         return Ch(2).phase_count;
       }, 5},
      // A trigger with the counter at 0 loads the full length.
      {"trigger: length 0 becomes 64", {{0xFF12, 0xF0}, {0xFF14, 0x80}}, [] { return Ch(1).length; }, 64},
      {"trigger: wave length 0 becomes 256", {{0xFF1A, 0x80}, {0xFF1E, 0x80}}, [] { return Ch(3).length; }, 256},
      {"trigger: length kept", {{0xFF20, 0x30}, {0xFF21, 0xF0}, {0xFF23, 0x80}}, [] { return Ch(4).length; }, 16},
      {"NR44 trigger: noise restarts", {}, [] {
         Ch(4).phase_count = 77;
         GB_MemWrite(0xFF21, 0xF0);
         GB_MemWrite(0xFF23, 0x80);
         return Ch(4).phase_count;
       }, 0},
      {"NR30 on: DAC", {{0xFF1A, 0x80}}, [] { return Ch(3).dac_on; }, 1},
      {"NR30 on: not in NR52", {{0xFF1A, 0x80}}, [] { return Read(0xFF26); }, 0xF0},
      {"NR30 on: not playing", {{0xFF1A, 0x80}}, [] { return Ch(3).on; }, 0},
      {"NR30 on: wave RAM free", {{0xFF1A, 0x80}, {0xFF30, 0x5A}}, [] { return Read(0xFF30); }, 0x5A},
      {"NR30 off", {{0xFF1A, 0x80}, {0xFF1E, 0x80}, {0xFF1A, 0x00}}, [] { return Ch(3).on; }, 0},
      {"NR30 off: NR52", {{0xFF1A, 0x80}, {0xFF1E, 0x80}, {0xFF1A, 0x00}}, [] { return Read(0xFF26); }, 0xF0},
      {"NR32 mute", {{0xFF1C, 0x00}}, [] { return sound.level; }, 0},
      {"NR32 full", {{0xFF1C, 0x20}}, [] { return sound.level; }, 15},
      {"NR32 half", {{0xFF1C, 0x40}}, [] { return sound.level; }, 7},
      {"NR32 quarter", {{0xFF1C, 0x7F}}, [] { return sound.level; }, 3},
      {"NR33 step", {{0xFF1D, 0x6B}}, [] { return Ch(3).step; }, 131072 / (2048 - 0x6B)},
      {"NR34 step", {{0xFF1D, 0x6B}, {0xFF1E, 0x07}}, [] { return Ch(3).step; }, 879},
      {"NR34 trigger without DAC", {{0xFF1E, 0x87}}, [] { return Ch(3).on; }, 0},
      {"NR34 trigger with DAC", {{0xFF1A, 0x80}, {0xFF1E, 0xC7}}, [] { return Ch(3).on; }, 1},
      {"NR34 trigger in NR52", {{0xFF1A, 0x80}, {0xFF1E, 0xC7}}, [] { return Read(0xFF26); }, 0xF4},
      {"NR34 length enable", {{0xFF1E, 0x40}}, [] { return Ch(3).length_enable; }, 1},
      {"NR43 width 7", {{0xFF22, 0x5A}}, [] { return sound.width7; }, 1},
      {"NR43 shift", {{0xFF22, 0x5A}}, [] { return sound.noise_shift; }, 5},
      {"NR43 ratio", {{0xFF22, 0x5A}}, [] { return sound.noise_ratio; }, 2},
      {"NR43 rate", {{0xFF22, 0x5A}}, [] { return sound.noise_rate; }, 370728 >> 6},
      {"NR43 shift 14: rate 0", {{0xFF22, 0xE0}}, [] { return sound.noise_rate; }, 0},
      {"NR44 length enable", {{0xFF23, 0x40}}, [] { return Ch(4).length_enable; }, 1},
      {"NR44 trigger", {{0xFF21, 0x10}, {0xFF23, 0x80}}, [] { return Read(0xFF26); }, 0xF8},
      {"NR50 left", {{0xFF24, 0xD3}}, [] { return sound.left_volume; }, 5},
      {"NR50 right", {{0xFF24, 0xD3}}, [] { return sound.right_volume; }, 3},
      {"NR51 routing", {{0xFF25, 0xA5}}, [] { return sound.routing; }, 0xA5},
      // Channel 1's trigger and the sweep: the shadow copy, the timer (8
      // for period 0) and the overflow check at once when the shift is not 0.
      {"trigger: sweep shadow", {{0xFF12, 0xF0}, {0xFF13, 0x34}, {0xFF14, 0x82}}, [] { return sound.sweep_shadow; }, 0x234},
      {"trigger: sweep timer", {{0xFF10, 0x30}, {0xFF12, 0xF0}, {0xFF14, 0x80}}, [] { return sound.sweep_counter; }, 3},
      {"trigger: sweep timer of period 0 is 8", {{0xFF12, 0xF0}, {0xFF14, 0x80}}, [] { return sound.sweep_counter; }, 8},
      {"trigger: overflow at once", {{0xFF10, 0x01}, {0xFF12, 0xF0}, {0xFF13, 0xFF}, {0xFF14, 0x86}}, [] { return Ch(1).on; }, 0},
      {"trigger: overflow even with period 0", {{0xFF10, 0x01}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x86}}, [] { return Read(0xFF26); }, 0xF0},
      {"trigger: no check with shift 0", {{0xFF10, 0x70}, {0xFF12, 0xF0}, {0xFF13, 0xFF}, {0xFF14, 0x87}}, [] { return Ch(1).on; }, 1},
      {"trigger: below 2048 stays on", {{0xFF10, 0x01}, {0xFF12, 0xF0}, {0xFF13, 0x54}, {0xFF14, 0x85}}, [] { return Ch(1).on; }, 1},
      // Negate mode: leaving it after a subtraction was calculated stops
      // channel 1; before one, or staying in it, does not.
      {"negate then up: off", {{0xFF10, 0x19}, {0xFF12, 0xF0}, {0xFF14, 0x84}, {0xFF10, 0x11}}, [] { return Ch(1).on; }, 0},
      {"negate, no calculation, up: on", {{0xFF10, 0x18}, {0xFF12, 0xF0}, {0xFF14, 0x84}, {0xFF10, 0x10}}, [] { return Ch(1).on; }, 1},
      {"negate kept: on", {{0xFF10, 0x19}, {0xFF12, 0xF0}, {0xFF14, 0x84}, {0xFF10, 0x1A}}, [] { return Ch(1).on; }, 1},
      {"retrigger forgets the subtraction", {{0xFF10, 0x19}, {0xFF12, 0xF0}, {0xFF14, 0x84}, {0xFF10, 0x18}, {0xFF14, 0x84}, {0xFF10, 0x10}}, [] { return Ch(1).on; }, 1},
      // Power: off zeroes NR10-NR51 and ignores their writes, on starts the
      // sequencer at step 0.
      {"NR52 off", {{0xFF12, 0xF0}, {0xFF14, 0x80}, {0xFF26, 0x00}}, [] { return sound.sound_on; }, 0},
      {"NR52 off: channels off", {{0xFF12, 0xF0}, {0xFF14, 0x80}, {0xFF26, 0x00}}, [] { return Ch(1).on; }, 0},
      {"NR52 off: reads 70", {{0xFF12, 0xF0}, {0xFF14, 0x80}, {0xFF26, 0x00}}, [] { return Read(0xFF26); }, 0x70},
      {"NR52 off: NR12 zeroed", {{0xFF12, 0xF3}, {0xFF26, 0x00}}, [] { return Read(0xFF12); }, 0x00},
      {"NR52 off: NR50 zeroed", {{0xFF24, 0x77}, {0xFF26, 0x00}}, [] { return Read(0xFF24); }, 0x00},
      {"NR52 off: NR51 zeroed", {{0xFF25, 0xF3}, {0xFF26, 0x00}}, [] { return sound.routing; }, 0x00},
      {"NR52 off: NR10 reads 80", {{0xFF10, 0x7F}, {0xFF26, 0x00}}, [] { return Read(0xFF10); }, 0x80},
      {"NR52 off: wave RAM kept", {{0xFF30, 0x5A}, {0xFF26, 0x00}}, [] { return Read(0xFF30); }, 0x5A},
      {"NR52 off: wave RAM writable", {{0xFF26, 0x00}, {0xFF3F, 0xA5}}, [] { return Read(0xFF3F); }, 0xA5},
      {"NR52 off and on: wave RAM free",
       {{0xFF1A, 0x80}, {0xFF1E, 0x80}, {0xFF26, 0x00}, {0xFF26, 0x80}, {0xFF30, 0x5A}},
       [] { return Read(0xFF30); }, 0x5A},
      {"NR52 low bits not writable", {{0xFF26, 0x8F}}, [] { return Read(0xFF26); }, 0xF0},
      {"off: NR12 ignored", {{0xFF26, 0x00}, {0xFF12, 0xF0}}, [] { return Read(0xFF12); }, 0x00},
      {"off: NR12 no DAC", {{0xFF26, 0x00}, {0xFF12, 0xF0}}, [] { return Ch(1).dac_on; }, 0},
      {"off: NR14 no trigger", {{0xFF26, 0x00}, {0xFF12, 0xF0}, {0xFF14, 0x80}}, [] { return Ch(1).on; }, 0},
      {"off: NR50 ignored", {{0xFF26, 0x00}, {0xFF24, 0x77}}, [] { return Read(0xFF24); }, 0},
      {"off: NR51 ignored", {{0xFF26, 0x00}, {0xFF25, 0xFF}}, [] { return sound.routing; }, 0},
      {"off: NR30 ignored", {{0xFF26, 0x00}, {0xFF1A, 0x80}}, [] { return Read(0xFF1A); }, 0x7F},
      {"off: NR43 ignored", {{0xFF26, 0x00}, {0xFF22, 0x5A}}, [] { return sound.noise_shift; }, 0},
      // The monochrome models still load lengths while off, not the duty.
      {"off: NR11 length loads", {{0xFF26, 0x00}, {0xFF11, 0xBF}}, [] { return Ch(1).length; }, 1},
      {"off: NR11 duty lost", {{0xFF26, 0x00}, {0xFF11, 0xBF}}, [] { return Read(0xFF11); }, 0x3F},
      {"off: NR31 length loads", {{0xFF26, 0x00}, {0xFF1B, 0xF0}}, [] { return Ch(3).length; }, 16},
      {"off: NR41 length loads", {{0xFF26, 0x00}, {0xFF20, 0x3E}}, [] { return Ch(4).length; }, 2},
      {"off keeps the lengths", {{0xFF16, 0x20}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Ch(2).length; }, 32},
      {"on again", {{0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return sound.sound_on; }, 1},
      {"on again: reads F0", {{0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Read(0xFF26); }, 0xF0},
      {"on again: sequencer at step 0", {}, [] {
         GB_SoundSequencerTick();
         GB_MemWrite(0xFF26, 0x00);
         GB_MemWrite(0xFF26, 0x80);
         return sound.sequencer_step;
       }, 0},
      {"on again: duty restarts", {}, [] {
         Ch(1).phase_count = 9;
         GB_MemWrite(0xFF26, 0x00);
         GB_MemWrite(0xFF26, 0x80);
         return Ch(1).phase_count;
       }, 0},
      {"on: sweep cleared", {{0xFF10, 0x70}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return sound.sweep_time; }, 0},
      {"on: DAC cleared", {{0xFF1A, 0x80}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Ch(3).dac_on; }, 0},
      {"on: length enable cleared", {{0xFF19, 0x40}, {0xFF26, 0x00}, {0xFF26, 0x80}}, [] { return Ch(2).length_enable; }, 0},
      {"on while on: nothing", {{0xFF12, 0xF0}, {0xFF14, 0x80}, {0xFF26, 0x80}}, [] { return Ch(1).on; }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Writes(c.writes);
    EXPECT_EQ(c.field(), c.expected);
  }
}

// Power-off on the Color models: the lengths go too, and no write reaches
// them while off.
TEST(SoundPowerOff, ColorModelsForgetTheLengths) {
  const struct {
    HardwareModel model;
    uint8_t cgb_flag;
    uint32_t kept, loaded;
  } cases[] = {{HW_GB, 0x00, 32, 1}, {HW_SGB, 0x00, 32, 1}, {HW_GBC, 0x80, 0, 0}, {HW_GBA, 0x80, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model);
    ASSERT_TRUE(TestStart(TestLoopRom(c.cgb_flag), c.model));
    GB_MemWrite(0xFF16, 0x20);
    GB_MemWrite(0xFF26, 0x00);
    EXPECT_EQ(Ch(2).length, c.kept);
    GB_MemWrite(0xFF20, 0x3F);
    EXPECT_EQ(Ch(4).length, c.loaded);
    TestEnd();
  }
}

TEST_F(Sound, RegisterReadMasks) {
  // Unused bits read as 1; frequency and length registers are write-only;
  // NR52 shows the power and the channels.
  const struct {
    uint32_t address, written, read;
  } cases[] = {
      {0xFF10, 0x00, 0x80}, {0xFF11, 0x80, 0xBF}, {0xFF12, 0xF3, 0xF3}, {0xFF13, 0x12, 0xFF},
      {0xFF14, 0x40, 0xFF}, {0xFF14, 0x00, 0xBF}, {0xFF15, 0x00, 0xFF}, {0xFF16, 0x40, 0x7F},
      {0xFF18, 0x00, 0xFF}, {0xFF19, 0x00, 0xBF}, {0xFF1A, 0x00, 0x7F}, {0xFF1B, 0x00, 0xFF},
      {0xFF1C, 0x20, 0xBF}, {0xFF1D, 0x00, 0xFF}, {0xFF1E, 0x00, 0xBF}, {0xFF1F, 0x00, 0xFF},
      {0xFF20, 0x00, 0xFF}, {0xFF21, 0x5A, 0x5A}, {0xFF22, 0x5A, 0x5A}, {0xFF23, 0x00, 0xBF},
      {0xFF24, 0x77, 0x77}, {0xFF25, 0xF3, 0xF3}, {0xFF26, 0x00, 0x70}, {0xFF26, 0x80, 0xF0},
      {0xFF27, 0x00, 0xFF}, {0xFF2B, 0x12, 0xFF}, {0xFF2F, 0x00, 0xFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " = " << c.written);
    Fresh();
    Write(c.address, c.written);
    EXPECT_EQ(Read(c.address), c.read);
  }
}

// --- sequencer timing -------------------------------------------------------

// Steps of the 512 Hz sequencer from step 0: lengths on 0, 2, 4, 6, the
// sweep on 2 and 6, the envelopes on 7.
TEST_F(Sound, SequencerTiming) {
  struct Case {
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int steps;
    std::function<uint32_t()> field;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      // Length 1 goes at the first length step, 64 - n at the (64 - n)th.
      {"NR11 3F: off at step 0", {{0xFF11, 0x3F}, {0xFF12, 0xF0}, {0xFF14, 0xC0}}, 1, [] { return Ch(1).on; }, 0},
      {"NR11 3F: NR52", {{0xFF11, 0x3F}, {0xFF12, 0xF0}, {0xFF14, 0xC0}}, 1, [] { return Read(0xFF26); }, 0xF0},
      {"NR21 30: on after 15 length steps", {{0xFF16, 0x30}, {0xFF17, 0xF0}, {0xFF19, 0xC0}}, 29, [] { return Ch(2).on; }, 1},
      {"NR21 30: off at the 16th", {{0xFF16, 0x30}, {0xFF17, 0xF0}, {0xFF19, 0xC0}}, 31, [] { return Ch(2).on; }, 0},
      {"length disabled runs on", {{0xFF11, 0x3F}, {0xFF12, 0xF0}, {0xFF14, 0x80}}, 600, [] { return Ch(1).on; }, 1},
      {"length disabled: counter kept", {{0xFF11, 0x3F}, {0xFF12, 0xF0}, {0xFF14, 0x80}}, 600, [] { return Ch(1).length; }, 1},
      {"NR41 3E: off at the 2nd", {{0xFF20, 0x3E}, {0xFF21, 0xF0}, {0xFF23, 0xC0}}, 3, [] { return Ch(4).on; }, 0},
      {"NR41 3E: on after the 1st", {{0xFF20, 0x3E}, {0xFF21, 0xF0}, {0xFF23, 0xC0}}, 2, [] { return Ch(4).on; }, 1},
      {"NR31 FE: off at the 2nd", {{0xFF1A, 0x80}, {0xFF1B, 0xFE}, {0xFF1E, 0xC0}}, 3, [] { return Read(0xFF26); }, 0xF0},
      {"NR31 without enable: no count", {{0xFF1A, 0x80}, {0xFF1B, 0xF0}, {0xFF1E, 0x80}}, 20, [] { return Ch(3).length; }, 16},
      {"full wave length: 256 steps", {{0xFF1A, 0x80}, {0xFF1E, 0xC0}}, 511, [] { return Ch(3).on; }, 0},
      {"full wave length: on before", {{0xFF1A, 0x80}, {0xFF1E, 0xC0}}, 509, [] { return Ch(3).on; }, 1},
      // A counter runs with the DAC off as well (the channel is off anyway).
      {"length counts with the channel off", {{0xFF16, 0x3C}, {0xFF19, 0x40}}, 3, [] { return Ch(2).length; }, 2},
      // Envelope period 3: steps at the 3rd, 6th ... envelope step (step 7
      // of every 8).
      {"NR12 F3: 2 envelope steps", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, 16, [] { return Ch(1).volume; }, 15},
      {"NR12 F3: 3 envelope steps", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, 24, [] { return Ch(1).volume; }, 14},
      {"NR12 F3: 6 envelope steps", {{0xFF12, 0xF3}, {0xFF14, 0x80}}, 48, [] { return Ch(1).volume; }, 13},
      {"NR12 F1: not before step 7", {{0xFF12, 0xF1}, {0xFF14, 0x80}}, 7, [] { return Ch(1).volume; }, 15},
      {"NR12 F1: at step 7", {{0xFF12, 0xF1}, {0xFF14, 0x80}}, 8, [] { return Ch(1).volume; }, 14},
      {"envelope stops at 0", {{0xFF12, 0x21}, {0xFF14, 0x80}}, 200, [] { return Ch(1).volume; }, 0},
      {"envelope up stops at 15", {{0xFF21, 0xD9}, {0xFF23, 0x80}}, 800, [] { return Ch(4).volume; }, 15},
      {"envelope period 0: none", {{0xFF17, 0xF0}, {0xFF19, 0x80}}, 200, [] { return Ch(2).volume; }, 15},
      // A drum retriggered without a new NR42 starts loud again.
      {"retrigger reloads the volume", {{0xFF21, 0xF1}, {0xFF23, 0x80}}, 80, [] {
         GB_MemWrite(0xFF23, 0x80);
         return Ch(4).volume;
       }, 15},
      {"retrigger reloads the envelope timer", {{0xFF21, 0xF3}, {0xFF23, 0x80}}, 8, [] {
         GB_MemWrite(0xFF23, 0x80);
         return Ch(4).envelope_counter;
       }, 3},
      // Sweep period 1: a step at every sweep step (2 and 6); up adds
      // shadow >> shift.
      {"sweep: before step 2", {{0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 2, [] { return Ch(1).frequency; }, 0x100},
      {"sweep: at step 2", {{0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 3, [] { return Ch(1).frequency; }, 0x180},
      {"sweep: step follows", {{0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 3, [] { return Ch(1).step; }, 131072 / (2048 - 0x180)},
      {"sweep: at step 6", {{0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 7, [] { return Ch(1).frequency; }, 0x240},
      {"sweep period 2: every other", {{0xFF10, 0x21}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 7, [] { return Ch(1).frequency; }, 0x180},
      {"sweep down", {{0xFF10, 0x1A}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x84}}, 3, [] { return Ch(1).frequency; }, 0x400 - 0x100},
      {"sweep down: leaving negate stops", {{0xFF10, 0x1A}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x84}}, 3, [] {
         GB_MemWrite(0xFF10, 0x12);
         return Ch(1).on;
       }, 0},
      {"sweep time 0: none", {{0xFF10, 0x01}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x81}}, 30, [] { return Ch(1).frequency; }, 0x100},
      {"sweep shift 0: frequency kept", {{0xFF10, 0x10}, {0xFF12, 0xF0}, {0xFF13, 0xDC}, {0xFF14, 0x85}}, 30, [] { return Ch(1).frequency; }, 1500},
      // The overflow check after the step: 1300 + 650 = 1950 is stored,
      // the next 1950 + 975 would overflow, so the channel stops now.
      {"sweep: second check stops", {{0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x14}, {0xFF14, 0x85}}, 3, [] { return Ch(1).on; }, 0},
      {"sweep: second check keeps the new frequency", {{0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x14}, {0xFF14, 0x85}}, 3, [] { return Ch(1).frequency; }, 1950},
      {"sweep: on before the step", {{0xFF10, 0x11}, {0xFF12, 0xF0}, {0xFF13, 0x14}, {0xFF14, 0x85}}, 2, [] { return Ch(1).on; }, 1},
      {"sweep: shift 2 stays below", {{0xFF10, 0x12}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x84}}, 3, [] { return Ch(1).on; }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Writes(c.writes);
    for (int i = 0; i < c.steps; i++) GB_SoundSequencerTick();
    EXPECT_EQ(c.field(), c.expected);
  }
}

// The extra length clock: switching length enable on while the next step
// does not clock the lengths (the first half of a length period) clocks the
// counter once more, and a trigger that reloads a counter of 0 there loads
// one less.
TEST_F(Sound, ExtraLengthClock) {
  struct Case {
    const char *name;
    int steps_before;  // sequencer steps from step 0 before the writes
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    std::function<uint32_t()> field;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"enable in the first half: clocked", 1, {{0xFF16, 0x3C}, {0xFF19, 0x40}}, [] { return Ch(2).length; }, 3},
      {"enable in the second half: not clocked", 2, {{0xFF16, 0x3C}, {0xFF19, 0x40}}, [] { return Ch(2).length; }, 4},
      {"enable again: not clocked", 1, {{0xFF16, 0x3C}, {0xFF19, 0x40}, {0xFF19, 0x40}}, [] { return Ch(2).length; }, 3},
      {"disable: not clocked", 1, {{0xFF16, 0x3C}, {0xFF19, 0x00}}, [] { return Ch(2).length; }, 4},
      {"clocked to 0 stops the channel", 1, {{0xFF17, 0xF0}, {0xFF16, 0x3F}, {0xFF19, 0x80}, {0xFF19, 0x40}}, [] { return Read(0xFF26); }, 0xF0},
      {"clocked to 0 with a trigger: 63", 1, {{0xFF17, 0xF0}, {0xFF16, 0x3F}, {0xFF19, 0xC0}}, [] { return Ch(2).length; }, 63},
      {"clocked to 0 with a trigger: on", 1, {{0xFF17, 0xF0}, {0xFF16, 0x3F}, {0xFF19, 0xC0}}, [] { return Ch(2).on; }, 1},
      {"trigger with 0 in the first half: 63", 1, {{0xFF21, 0xF0}, {0xFF23, 0xC0}}, [] { return Ch(4).length; }, 63},
      {"trigger with 0 in the second half: 64", 2, {{0xFF21, 0xF0}, {0xFF23, 0xC0}}, [] { return Ch(4).length; }, 64},
      {"trigger with 0, no enable: 64", 1, {{0xFF21, 0xF0}, {0xFF23, 0x80}}, [] { return Ch(4).length; }, 64},
      {"wave trigger with 0 in the first half: 255", 3, {{0xFF1A, 0x80}, {0xFF1E, 0xC0}}, [] { return Ch(3).length; }, 255},
      {"counter at 0 not clocked", 1, {{0xFF16, 0x3F}, {0xFF19, 0x40}, {0xFF19, 0x00}, {0xFF19, 0x40}}, [] { return Ch(2).length; }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    for (int i = 0; i < c.steps_before; i++) GB_SoundSequencerTick();
    Writes(c.writes);
    EXPECT_EQ(c.field(), c.expected);
  }
}

// The sequencer counts on the divider: a step every 8192 clocks in phase
// with DIV bit 4, and one more when a DIV write clears that bit.
TEST_F(Sound, SequencerFollowsTheDivider) {
  struct Case {
    const char *name;
    uint32_t div_before;  // clocks past a sequencer step before the DIV write
    uint32_t after;       // clocks after the write
    uint32_t steps;       // sequencer steps made in all
  };
  const Case cases[] = {
      {"no write: one step per 8192", 0, 8191, 0},
      {"no write: at 8192", 0, 8192, 1},
      {"DIV bit 4 clear: no step at the write", 4095, 0, 0},
      {"DIV bit 4 set: a step at the write", 4096, 0, 1},
      {"after the write the divider starts over", 4096, 8191, 1},
      {"after the write: 8192 later", 4096, 8192, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    GB_ClockSync();
    sound_output.sequencer_clock = 0;
    GB_SoundRecomputeNextEvent();
    for (uint32_t left = c.div_before; left;) {
      const uint32_t n = left > 1000 ? 1000 : left;
      GB_SoundClock(n);
      left -= n;
    }
    if (c.div_before) {
      timer_state.div_clock = 0;  // the divider's low count at the write
      clock_state.unseen = 0;
      GB_MemWrite(0xFF04, 0);
    }
    for (uint32_t left = c.after; left;) {
      const uint32_t n = left > 1000 ? 1000 : left;
      GB_SoundClock(n);
      left -= n;
    }
    EXPECT_EQ(sound.sequencer_step, c.steps);
  }
}

TEST_F(Sound, SequencerStandsStillWhileOff) {
  Fresh();
  GB_ClockSync();
  sound_output.sequencer_clock = 0;
  Writes({{0xFF12, 0xF1}, {0xFF14, 0x80}, {0xFF26, 0x00}});
  for (int i = 0; i < 20; i++) GB_SoundClock(0x2000);
  EXPECT_EQ(sound.sequencer_step, 0u);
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
  Writes({{0xFF1A, 0x80}, {0xFF1E, 0x80}});  // the trigger converts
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

// Wave RAM while the wave channel plays: a Color console reaches the byte
// being played whatever the address, a monochrome one nothing (reads FF,
// writes lost). Frequency 0x400 gives step 128: sample (n x 2048) / 22050
// after n + 1 output samples.
TEST(SoundWaveRam, AccessWhilePlayingByModel) {
  struct Case {
    const char *name;
    HardwareModel model;
    uint8_t cgb_flag;
    uint32_t phase_count;
    uint32_t address;
    uint32_t written;  // 0x100: nothing written
    uint32_t read, byte0, byte5;
  };
  const Case cases[] = {
      {"Color: read before any sample", HW_GBC, 0x80, 0, 0xFF3A, 0x100, 0x00, 0x00, 0x55},
      {"Color: read reaches the byte played", HW_GBC, 0x80, 109, 0xFF30, 0x100, 0x55, 0x00, 0x55},
      {"Color: write reaches the byte played", HW_GBC, 0x80, 109, 0xFF30, 0xA7, 0xA7, 0x00, 0xA7},
      {"GBA as Color", HW_GBA, 0x80, 109, 0xFF3F, 0xA7, 0xA7, 0x00, 0xA7},
      {"mono: read FF", HW_GB, 0x00, 109, 0xFF35, 0x100, 0xFF, 0x00, 0x55},
      {"mono: write lost", HW_GB, 0x00, 109, 0xFF30, 0xA7, 0xFF, 0x00, 0x55},
      {"SGB as mono", HW_SGB, 0x00, 109, 0xFF30, 0xA7, 0xFF, 0x00, 0x55},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TestStart(TestLoopRom(c.cgb_flag), c.model));
    GB_SoundClose();
    for (uint32_t i = 0; i < 16; i++) GB_MemWrite(0xFF30 + i, i * 0x11);
    GB_MemWrite(0xFF30, 0x00);
    GB_MemWrite(0xFF1A, 0x80);
    GB_MemWrite(0xFF1D, 0x00);
    GB_MemWrite(0xFF1E, 0x84);
    ASSERT_EQ(Ch(3).on, 1u);
    Ch(3).phase_count = c.phase_count;
    if (c.written <= 0xFF) GB_MemWrite(c.address, c.written);
    EXPECT_EQ(GB_MemRead(c.address), c.read);
    EXPECT_EQ(mem.io_mem[0x30], c.byte0);
    EXPECT_EQ(mem.io_mem[0x35], c.byte5);
    if (c.written <= 0xFF && c.model >= HW_GBC) {
      // The channel plays the new byte at once.
      EXPECT_EQ(sound.wave_samples[10], 16 * static_cast<int32_t>(c.written >> 4) - 127);
    }
    TestEnd();
  }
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
      {HW_GB, 0x00, gb, 0xF0},     {HW_GBP, 0x00, gb, 0xF0},      {HW_SGB, 0x00, sgb, 0xF0},
      {HW_SGB2, 0x00, sgb, 0xF0},  {HW_GBC, 0x80, color, 0xF1},   {HW_GBA, 0x80, color, 0xF1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model);
    ASSERT_TRUE(TestStart(TestLoopRom(c.cgb_flag), c.model));
    std::vector<uint8_t> wave;
    for (uint32_t a = 0xFF30; a <= 0xFF3F; a++) wave.push_back(static_cast<uint8_t>(GB_MemRead(a)));
    EXPECT_EQ(wave, c.wave);
    EXPECT_EQ(GB_MemRead(0xFF26), c.nr52);
    EXPECT_EQ(sound.sound_on, 1u);
    // The Color boot chime leaves channel 1 on at volume 0.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(sound.channel[i].on, i == 0 ? (c.nr52 & 1) : 0u);
    EXPECT_EQ(sound.channel[0].volume, 0u);
    EXPECT_EQ(sound_output.sound_output_on, 1u);
    EXPECT_EQ(sound_output.ring_fill.load(), 0);
    EXPECT_EQ(GB_SoundRingFree(), 8192);
    TestEnd();
  }
}

// --- synthesis ------------------------------------------------------------

void FilterReset() {
  for (int side = 0; side < 2; side++) {
    sound_output.filter_in[side] = 0;
    sound_output.filter_out[side] = 0;
  }
}

// One frame made by GB_SoundSample from a state set up by `setup`, after
// silence: the output stage passes the first step whole, scaled by 19/64.
std::pair<int32_t, int32_t> OneFrame(const std::function<void()> &setup) {
  GB_SoundResetBuffer();
  FilterReset();
  setup();
  GB_SoundSample();
  const uint32_t at = (sound_output.ring_write - 2) & (SOUND_RING_ENTRIES - 1);
  return {sound_output.sound_ring[at].load(), sound_output.sound_ring[at + 1].load()};
}

TEST_F(Sound, MixingWithHeadroom) {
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
      // Four negative samples (-128, -128, -127, -127) x 15 x 7 sum to
      // -53550: within range, no clipping.
      {"all low, all left", [&] { all_on(0, 0x00, 0xF0); }, -15898, 0},
      // Three positive ones (127, 127, 113) x 105 = 38535; noise silenced.
      {"all high, all left", [&] { all_on(3, 0xFF, 0x70); }, 11440, 0},
      {"one channel right",
       [&] {
         Writes({{0xFF24, 0x73}, {0xFF25, 0x01}, {0xFF11, 0x00}, {0xFF12, 0xF0}, {0xFF14, 0x80}});
       },
       0, -1710},
      {"wave at level 7 both sides",
       [&] {
         for (uint32_t i = 0; i < 16; i++) mem.io_mem[0x30 + i] = 0xFF;
         Writes({{0xFF24, 0x21}, {0xFF25, 0x44}, {0xFF1A, 0x80}, {0xFF1C, 0x40}, {0xFF1E, 0x80}});
       },
       469, 234},
      {"noise rate 0 holds the first bit",
       [&] { Writes({{0xFF24, 0x11}, {0xFF25, 0x88}, {0xFF21, 0xA0}, {0xFF22, 0xE0}, {0xFF23, 0x80}}); },
       -378, -378},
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

// The output stage: a level held from silence starts with one step no
// larger than itself and then decays to nothing (no DC), and four loud
// channels never reach full scale on either side however their offsets
// settle.
TEST_F(Sound, OutputStageBlocksDcWithoutClipping) {
  const struct {
    const char *name;
    uint8_t wave_byte;
    uint32_t duty;
  } cases[] = {
      {"all low (duty 12.5%)", 0x00, 0},
      {"all high (duty 75%)", 0xFF, 3},
      {"half (duty 50%)", 0x0F, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    GB_SoundResetBuffer();
    FilterReset();
    for (uint32_t i = 0; i < 16; i++) mem.io_mem[0x30 + i] = c.wave_byte;
    // Four loud channels, all to the left.
    Writes({{0xFF24, 0x77}, {0xFF25, 0xF0}, {0xFF11, c.duty << 6}, {0xFF16, c.duty << 6},
            {0xFF12, 0xF0}, {0xFF17, 0xF0}, {0xFF21, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x87},
            {0xFF18, 0x00}, {0xFF19, 0x87}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x00},
            {0xFF1E, 0x87}, {0xFF22, 0x11}, {0xFF23, 0x80}});
    int32_t previous = 0, largest_step = 0, peak = 0, first = 0;
    double last_second = 0;
    for (int i = 0; i < 2 * 22050; i++) {
      if (sound_output.ring_fill.load() >= 4096) GB_SoundResetBuffer();
      GB_SoundSample();
      const uint32_t at = (sound_output.ring_write - 2) & (SOUND_RING_ENTRIES - 1);
      const int32_t left = sound_output.sound_ring[at].load();
      if (i == 0) first = left;
      largest_step = std::max(largest_step, std::abs(left - previous));
      peak = std::max(peak, std::abs(left));
      previous = left;
      if (i >= 22050) last_second += left;
      EXPECT_EQ(sound_output.sound_ring[at + 1].load(), 0);
    }
    EXPECT_LT(peak, 32767);
    // No step larger than the full swing of the mix, the first one from
    // silence no larger than the mix itself.
    EXPECT_LE(std::abs(first), 53760 * 19 / 64);
    EXPECT_LE(largest_step, 2 * 53760 * 19 / 64);
    EXPECT_LT(std::fabs(last_second / 22050), 0.01 * 32768) << "DC offset";
  }
  // A steady level alone (the wave channel at frequency 0 barely moves)
  // decays: after a second it is below 1% of full scale.
  Fresh();
  GB_SoundResetBuffer();
  FilterReset();
  for (uint32_t i = 0; i < 16; i++) mem.io_mem[0x30 + i] = 0xFF;
  Writes({{0xFF24, 0x77}, {0xFF25, 0x40}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x80}});
  int32_t left = 0, first = 0;
  for (int i = 0; i < 22050; i++) {
    if (sound_output.ring_fill.load() >= 4096) GB_SoundResetBuffer();
    GB_SoundSample();
    left = sound_output.sound_ring[(sound_output.ring_write - 2) & (SOUND_RING_ENTRIES - 1)].load();
    if (i == 0) first = left;
  }
  EXPECT_EQ(first, 113 * 15 * 7 * 19 / 64);
  EXPECT_LT(std::abs(left), 328);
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
    Writes({{0xFF24, 0x70}, {0xFF25, 0x10}, {0xFF11, 0x40}, {0xFF12, 0xF0}, {0xFF13, 1917 & 0xFF},
            {0xFF14, 0x80 | (1917 >> 8)}});
    ASSERT_EQ(Ch(1).step, 1000u);
    Ch(1).phase_count = c.phase;
    auto frame = OneFrame([] {});
    // 127 or -128 at volume 15 and master volume 7, scaled by 19/64.
    EXPECT_EQ(frame.first, sound_duty_table[1][c.index] > 0 ? 3958 : -3990);
    EXPECT_EQ(Ch(1).phase_count, c.phase + 1);
  }
}

TEST_F(Sound, SamplePeriodFollowsTheRing) {
  // 190 - d below half full, 190 + d above; d doubles in double speed.
  // A hand-out and the catch-up after it make every sample due in its
  // clocks, each period taken from the fill after the sample before:
  // `more` samples in three periods.
  const struct {
    int32_t fill;
    uint32_t double_speed, period;
    int32_t more;
    uint32_t left;  // sample_clock after them
  } cases[] = {{0, 0, 186, 3, 1},       {2048, 0, 186, 2, 3 * 186 + 1 - 2 * 194},
               {2049, 0, 194, 3, 1},    {4000, 0, 194, 3, 1},
               {0, 1, 182, 3, 1},       {3000, 1, 198, 3, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fill << " double " << c.double_speed);
    machine.double_speed = c.double_speed;
    GB_SoundResetBuffer();
    sound_output.ring_fill.store(c.fill);
    sound_output.sample_clock = 0;
    sound_output.sequencer_clock = 0;
    GB_SoundRecomputeNextEvent();
    GB_SoundClock(c.period);
    GB_SoundCatchUp();
    EXPECT_EQ(sound_output.ring_fill.load(), c.fill) << "no sample at the period";
    // Samples are no events: the horizon waits for the sequencer only.
    EXPECT_EQ(GB_SoundHorizon(), 0x2000u - c.period);
    GB_SoundClock(1);
    GB_SoundCatchUp();
    EXPECT_EQ(sound_output.ring_fill.load(), c.fill + 1) << "one sample past it";
    EXPECT_EQ(sound_output.sample_clock, 1u);
    GB_SoundClock(3 * c.period);
    GB_SoundCatchUp();
    EXPECT_EQ(sound_output.ring_fill.load(), c.fill + 1 + c.more);
    EXPECT_EQ(sound_output.sample_clock, c.left);
  }
  machine.double_speed = 0;
}

TEST(SoundClock, SpeedSwitchLooksAtThePeriodAgain) {
  // Two clocks before a sample at normal speed (period 186), already past
  // the double-speed period (182): after the switch the samples of the
  // next hand-out are made at the new period.
  ASSERT_TRUE(TestStart(TestLoopRom(0x80), HW_GBC));
  GB_SoundClose();
  GB_SoundResetBuffer();
  sound_output.sample_clock = 184;
  GB_SoundRecomputeNextEvent();
  GB_SoundClock(0);
  ASSERT_EQ(sound_output.ring_fill.load(), 0);
  mem.io_mem[REG_KEY1] = 0x01;  // prepare the switch
  GB_ExecuteStop();
  EXPECT_EQ(machine.double_speed, 1u);
  GB_SoundClock(2);
  GB_SoundCatchUp();
  EXPECT_EQ(sound_output.ring_fill.load(), 1);
  EXPECT_EQ(sound_output.sample_clock, 186u - 182u);
  TestEnd();
}

TEST(SoundClock, SamplesWaitForTheSoundsNextEventOrASync) {
  // Hand-outs that reach no sequencer step leave their samples for later;
  // whatever comes first makes all of them, oldest first, before it acts:
  // the hand-out that reaches the step (the samples come before the
  // step's envelope change), a sound register write, a state capture. Each
  // gives the frames that making every sample at once (the reference, a
  // catch-up before the step) gives.
  enum Trigger { REFERENCE, SEQUENCER_STEP, REGISTER_WRITE, STATE_CAPTURE };
  const struct {
    const char *name;
    Trigger trigger;
  } cases[] = {{"reference", REFERENCE},
               {"sequencer step", SEQUENCER_STEP},
               {"register write", REGISTER_WRITE},
               {"state capture", STATE_CAPTURE}};
  std::vector<int16_t> reference;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TestStart(TestLoopRom(0x80), HW_GBC));
    GB_SoundClose();
    GB_ClockSync();
    GB_SoundResetBuffer();
    // Channel 2 at volume 15 with an envelope going down every 64 Hz step.
    for (auto [address, value] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0xFF24, 0x77}, {0xFF25, 0x22}, {0xFF16, 0x80}, {0xFF17, 0xF1},
             {0xFF18, 0x00}, {0xFF19, 0x87}})
      GB_MemWrite(address, value);
    sound_output.sample_clock = 0;
    sound_output.sequencer_clock = 0;
    sound.sequencer_step = 7;  // the next step is an envelope step
    GB_SoundRecomputeNextEvent();
    const int32_t fill = sound_output.ring_fill.load();
    const uint32_t write = sound_output.ring_write;
    GB_SoundClock(0x2000 - 1);  // 43 periods of 190, and a bit
    if (c.trigger != REFERENCE) {
      EXPECT_EQ(sound_output.ring_fill.load(), fill) << "no event yet";
    }
    switch (c.trigger) {
      case REFERENCE: GB_SoundCatchUp(); break;
      case SEQUENCER_STEP: GB_SoundClock(1); break;
      case REGISTER_WRITE: GB_MemWrite(0xFF25, 0x22); break;
      case STATE_CAPTURE: GB_StateHash(); break;
    }
    const int32_t made = sound_output.ring_fill.load() - fill;
    EXPECT_GE(made, 42);
    EXPECT_LE(made, 44);
    EXPECT_LE(sound_output.sample_clock, sound_output.sample_period);
    std::vector<int16_t> frames;
    for (int32_t i = 0; i < 2 * made; i++)
      frames.push_back(sound_output.sound_ring[(write + i) & (SOUND_RING_ENTRIES - 1)].load());
    if (c.trigger == REFERENCE) {
      reference = frames;
      EXPECT_NE(std::count(frames.begin(), frames.end(), 0), 2 * made) << "not silence";
    } else {
      EXPECT_EQ(frames, reference);
    }
    EXPECT_EQ(sound.channel[1].volume, c.trigger == SEQUENCER_STEP ? 14u : 15u);
    TestEnd();
  }
}

TEST(SoundClock, RegisterAccessSeesTheSamplesOfThePendingClocks) {
  // Clocks still pending when the program touches the sound: the samples
  // due in them are made first, from the state before a write, and a wave
  // RAM read answers with the byte of the last of them.
  ASSERT_TRUE(TestStart(TestLoopRom(0x80), HW_GBC));
  GB_SoundClose();
  GB_ClockSync();
  GB_SoundResetBuffer();
  sound_output.sample_clock = 0;
  GB_SoundRecomputeNextEvent();
  for (uint32_t a = 0xFF30; a < 0xFF40; a++) GB_MemWrite(a, (a & 15) * 0x11);
  // Wave channel at full level, step 2048 (a byte every 22050 / 2048 / 16
  // samples... about one byte per 1.4 samples), playing left and right.
  for (auto [address, value] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0xFF24, 0x77}, {0xFF25, 0x44}, {0xFF1A, 0x80}, {0xFF1C, 0x20},
           {0xFF1D, 0x00}, {0xFF1E, 0x87}})
    GB_MemWrite(address, value);
  ASSERT_TRUE(sound.channel[2].on);
  const int32_t fill = sound_output.ring_fill.load();
  clock_state.pending = 10 * 186 + 5;  // ten samples due, not handed out
  const uint32_t byte = GB_MemRead(0xFF30);
  EXPECT_EQ(sound_output.ring_fill.load(), fill + 10);
  EXPECT_EQ(sound.channel[2].phase_count, 10u);
  EXPECT_EQ(byte, (((9u * sound.channel[2].step * 16u) / 22050u & 31) >> 1) * 0x11);
  // A write after more pending clocks: the samples come from the channel
  // as it was (still on), then NR30 turns the DAC and the channel off.
  clock_state.pending = 2 * 186;
  GB_MemWrite(0xFF1A, 0x00);
  EXPECT_EQ(sound.channel[2].phase_count, 12u);
  EXPECT_FALSE(sound.channel[2].on);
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
