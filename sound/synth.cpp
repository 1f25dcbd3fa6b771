// Sample synthesis: the sound clock that produces about 22050 stereo frames
// a second from the emulated clock and steps the 512 Hz frame sequencer in
// time with the divider, and the mixing of the four channels into one
// frame with the console's DC-blocking output stage.
#include <cstdint>

#include "core/host.h"
#include "core/machine.h"
#include "sound/sound.h"

namespace {

constexpr int8_t L = -128;
constexpr int8_t H = 127;

// The noise generator's output: a w-bit register (w = 15 or 7) starts with
// every bit set; each step shifts it right and feeds bit 0 XOR bit 1 into
// bit w - 1, and the sound is the complement of bit 0 before the step.
// Bit n of a table is stored in byte n / 8 at bit 7 - n % 8.
template <uint32_t kWidth>
struct NoiseTable {
  uint8_t bytes[(1u << kWidth) / 8];
  constexpr NoiseTable() : bytes() {
    uint32_t reg = (1u << kWidth) - 1;
    for (uint32_t n = 0; n < (1u << kWidth); n++) {
      if (!(reg & 1)) bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] | (0x80 >> (n % 8)));
      const uint32_t f = (reg ^ (reg >> 1)) & 1;
      reg = (reg >> 1) | (f << (kWidth - 1));
    }
  }
};
constexpr NoiseTable<15> kNoise15;
constexpr NoiseTable<7> kNoise7;

}  // namespace

// Each row is a 16-step pattern written twice, indexed by the 5-bit phase.
const int8_t sound_duty_table[4][32] = {
    {L, L, L, L, L, L, L, L, H, H, L, L, L, L, L, L,
     L, L, L, L, L, L, L, L, H, H, L, L, L, L, L, L},
    {L, L, L, L, L, L, L, L, H, H, H, H, L, L, L, L,
     L, L, L, L, L, L, L, L, H, H, H, H, L, L, L, L},
    {L, L, L, L, H, H, H, H, H, H, H, H, L, L, L, L,
     L, L, L, L, H, H, H, H, H, H, H, H, L, L, L, L},
    {H, H, H, H, H, H, H, H, L, L, L, L, H, H, H, H,
     H, H, H, H, H, H, H, H, L, L, L, L, H, H, H, H},
};

uint32_t GB_NoiseBit(uint32_t width7, uint32_t n) {
  if (width7) {
    n &= 127;
    return (kNoise7.bytes[n >> 3] >> (7 - (n & 7))) & 1;
  }
  n &= 32767;
  return (kNoise15.bytes[n >> 3] >> (7 - (n & 7))) & 1;
}

GB_SoundOutput sound_output;

namespace {

// Clocks per output sample: 190 on average, nudged by how full the ring is
// so that production follows the device's real rate (about 2048 frames
// pending). The nudge doubles in double speed.
inline uint32_t SamplePeriod() {
  const uint32_t d = 4u << machine.double_speed;
  const int32_t fill = sound_output.ring_fill.load(std::memory_order_relaxed);
  return fill > (SOUND_RING_FRAMES - fill) - 4096 ? 190 + d : 190 - d;
}

// The 5-bit position of a square or wave channel, from the samples since
// its phase was reset and its step. The 32-bit product wraps on long notes,
// and a frequency change moves the position at once; both are the sound.
inline uint32_t PhaseIndex(GB_SoundChannel &c) {
  const uint32_t i = ((c.phase_count * c.step * 16u) / 22050u) & 31;
  c.phase_count++;
  return i;
}

// One side of a mixed frame through the output stage. The mix of four
// channels at volume 15 and master volume 7 spans -53760..53760; it is
// scaled by 19/64 and passed through the high-pass that the console's
// output capacitor forms (one pole, y = x - x' + y' x 255/256, a corner
// near 14 Hz). The filter takes away the channels' DC offset, so a wave
// that sat at one extreme can swing by up to its whole span to either
// side: the scale leaves room for that, 2 x 53760 x 19/64 = 31920.
// The filter settles exactly, as a level below 1/256 of a sample unit is
// dropped: silence in then gives silence out without working it out (see
// GB_SoundSample), the usual case while a game plays nothing.
inline int16_t OutputStage(GB_SoundOutput &o, int side, int32_t mix) {
  const int32_t in = mix * 19 * 1024;  // 16 fraction bits
  int64_t out = o.filter_out[side];
  out = static_cast<int64_t>(in) - o.filter_in[side] + out - (out >> 8);
  if (out > -256 && out < 256) out = 0;
  o.filter_in[side] = in;
  o.filter_out[side] = out;
  int64_t sample = out >> 16;
  if (sample > 32767) sample = 32767;
  if (sample < -32768) sample = -32768;
  return static_cast<int16_t>(sample);
}

}  // namespace

void GB_SoundSample() {
  GB_SoundOutput &o = sound_output;
  if (!o.sound_output_on || GB_SoundRingFree() <= 0) return;
  int32_t left = 0, right = 0;
  if (sound.sound_on) {
    const uint32_t routing = sound.routing;
    const int32_t lv = static_cast<int32_t>(sound.left_volume);
    const int32_t rv = static_cast<int32_t>(sound.right_volume);
    GB_SoundChannel *ch = sound.channel;
    // Left and right multipliers of one channel from its volume (the level
    // for the wave channel) and its NR51 routing bits.
    auto mix = [&](uint32_t index, int32_t volume, int32_t s) {
      if (routing & (0x10u << index)) left += lv * volume * s;
      if (routing & (0x01u << index)) right += rv * volume * s;
    };
    // A square at volume 0 (a faded note, or the Color boot's channel 1)
    // adds nothing; its phase only moves on.
    for (uint32_t index = 0; index < 2; index++) {
      GB_SoundChannel &c = ch[index];
      if (!c.on) continue;
      if (c.volume == 0) {
        c.phase_count++;
        continue;
      }
      const int32_t s = sound_duty_table[c.duty][PhaseIndex(c)];
      mix(index, static_cast<int32_t>(c.volume), s);
    }
    if (ch[2].on) {
      const int32_t s = sound.wave_samples[PhaseIndex(ch[2])];
      mix(2, static_cast<int32_t>(sound.level), s);
    }
    if (ch[3].on) {
      GB_SoundChannel &c = ch[3];
      const uint32_t p = (c.phase_count * sound.noise_rate) / 44100u;
      c.phase_count++;
      mix(3, static_cast<int32_t>(c.volume), GB_NoiseBit(sound.width7, p) ? 127 : -127);
    }
  }
  // Store the frame, then publish it: the callback copies only frames that
  // ring_fill counts.
  int16_t out_left = 0, out_right = 0;
  if ((left | right | o.filter_in[0] | o.filter_in[1] | o.filter_out[0] | o.filter_out[1]) != 0) {
    out_left = OutputStage(o, 0, left);
    out_right = OutputStage(o, 1, right);
  }
  o.sound_ring[o.ring_write].store(out_left, std::memory_order_relaxed);
  o.sound_ring[o.ring_write + 1].store(out_right, std::memory_order_relaxed);
  o.ring_write = (o.ring_write + 2) & (SOUND_RING_ENTRIES - 1);
  o.ring_fill.fetch_add(1, std::memory_order_release);
}

// The clocks until the sound clock next has an event: the next sequencer
// tick or block of a device that plays in emulated time. Output samples are
// no events: each clock hand-out makes all the samples that fell due in its
// clocks (see GB_SoundClock). The term is kept ready because the clock
// distribution asks for it after every look at the counters, and counted
// down by the calls in between. Also takes the sample period afresh.
void GB_SoundRecomputeNextEvent() {
  GB_SoundOutput &o = sound_output;
  o.sample_period = SamplePeriod();
  uint32_t left = o.sequencer_clock >= 0x2000 ? 0 : 0x2000 - o.sequencer_clock;
  if (o.device_paced) {
    const uint32_t device = o.device_clocks >= o.device_left ? 0 : o.device_left - o.device_clocks;
    if (device < left) left = device;
  }
  o.next_event = left;
}

namespace {

// Whether every frame would be silence and leave the filter settled: no
// channel adds anything (each one on is at volume, or level, 0) and the
// output stage has settled at 0.
inline bool Silent() {
  const GB_SoundOutput &o = sound_output;
  if ((o.filter_in[0] | o.filter_in[1]) != 0 || (o.filter_out[0] | o.filter_out[1]) != 0)
    return false;
  if (!sound.sound_on) return true;
  const GB_SoundChannel *ch = sound.channel;
  return (!ch[0].on || ch[0].volume == 0) && (!ch[1].on || ch[1].volume == 0) &&
         (!ch[2].on || sound.level == 0) && (!ch[3].on || ch[3].volume == 0);
}

// The due samples while Silent(): zero frames, and the positions of the
// channels that are on move on by the frames made, as GB_SoundSample
// would move them. The fill is followed here rather than read at each
// frame: only this thread raises it, and on the desktop a block the audio
// thread takes meanwhile is seen at the next batch (as if it had been taken
// just after this one), which per-step delivery may equally have done.
void MakeSilentSamples() {
  GB_SoundOutput &o = sound_output;
  const uint32_t d = 4u << machine.double_speed;
  const int32_t fill = o.ring_fill.load(std::memory_order_relaxed);
  const bool stored = o.sound_output_on != 0;
  uint32_t made = 0;
  uint32_t write = o.ring_write;
  for (;;) {
    // SamplePeriod at the fill after the frames made so far.
    const int32_t now = fill + static_cast<int32_t>(made);
    const uint32_t period = now > (SOUND_RING_FRAMES - now) - 4096 ? 190 + d : 190 - d;
    if (o.sample_clock <= period) {
      o.sample_period = period;
      break;
    }
    o.sample_clock -= period;
    if (!stored || now >= SOUND_RING_FRAMES) continue;
    o.sound_ring[write].store(0, std::memory_order_relaxed);
    o.sound_ring[write + 1].store(0, std::memory_order_relaxed);
    write = (write + 2) & (SOUND_RING_ENTRIES - 1);
    made++;
  }
  if (!made) return;
  o.ring_write = write;
  o.ring_fill.fetch_add(static_cast<int32_t>(made), std::memory_order_release);
  if (sound.sound_on)
    for (GB_SoundChannel &c : sound.channel)
      if (c.on) c.phase_count += made;
}

// Every sample due in the clocks handed out so far, oldest first. A CPU
// step passes far fewer clocks than a period, so each one that a per-step
// hand-out would have made falls in a different step, and nothing that
// could change a sample lies between those steps and this call: the
// channels change only through register writes (which sync first) and
// sequencer ticks (events: the samples before one are made first), the
// period only at samples, the headless device's blocks (events), mute and
// ring resets and the speed switch (which sync first). On the desktop the audio thread may
// have emptied the ring meanwhile, which can only shorten the period; the
// fresh look at each sample is then what per-step delivery would have done
// had the thread run just before the first of these steps.
[[gnu::noinline]] void MakeDueSamples() {
  GB_SoundOutput &o = sound_output;
  if (Silent()) {
    MakeSilentSamples();
    return;
  }
  for (;;) {
    const uint32_t period = SamplePeriod();
    if (o.sample_clock <= period) {
      o.sample_period = period;
      return;
    }
    o.sample_clock -= period;
    GB_SoundSample();
  }
}

}  // namespace

[[gnu::cold, gnu::noinline]] void GB_SoundDeviceClock() {
  GB_SoundOutput &o = sound_output;
  // Blocks are due every 1024 / 22050 s of emulated time, counted exactly
  // in units of 1 / (clocks per second x frames per second) s.
  constexpr uint64_t kBlockUnits = uint64_t{SOUND_BLOCK_FRAMES} * SOUND_CLOCKS_PER_SECOND;
  o.device_units += uint64_t{o.device_clocks} * SOUND_RATE;
  o.device_clocks = 0;
  while (o.device_units >= kBlockUnits) {
    o.device_units -= kBlockUnits;
    GB_HostAudioPlayBlock();
  }
  o.device_left =
      static_cast<uint32_t>((kBlockUnits - o.device_units + SOUND_RATE - 1) / SOUND_RATE);
}

void GB_SoundMakeDueSamples() { MakeDueSamples(); }

void GB_SoundClock(uint32_t clocks) {
  GB_SoundOutput &o = sound_output;
  o.sequencer_clock += clocks;
  o.sample_clock += clocks;
  o.device_clocks += clocks;
  // Most calls come from the other blocks' events: no tick or block is
  // due, and the samples wait for the next one (or a sync), at most one
  // sequencer step (8192 clocks, 43 samples) away.
  if (clocks < o.next_event) {
    o.next_event -= clocks;
    return;
  }
  // The samples come first, as each one is older than an event of these
  // clocks, which can fall only in their last step.
  if (o.sample_clock > o.sample_period) MakeDueSamples();
  // The sequencer steps at the falling edge of the divider's bit 12 (DIV
  // bit 4), every 8192 clocks; while the power is off it stands still.
  if (o.sequencer_clock >= 0x2000) {
    o.sequencer_clock -= 0x2000;
    if (sound.sound_on) GB_SoundSequencerTick();
  }
  // A host without an audio thread plays its blocks in emulated time; it
  // is handed the clocks when a block is due.
  if (o.device_paced && o.device_clocks >= o.device_left) GB_SoundDeviceClock();
  GB_SoundRecomputeNextEvent();
}

void GB_SoundDivWrite(uint32_t div_clock) {
  // The clocks are in (the DIV write synced them); the samples due before
  // the write come first. Clearing the divider while its bit 12 is set is
  // a falling edge: the sequencer steps.
  GB_SoundCatchUp();
  GB_SoundOutput &o = sound_output;
  if (o.sequencer_clock >= 0x1000 && sound.sound_on) GB_SoundSequencerTick();
  o.sequencer_clock = div_clock & 0x1FFF;
  GB_SoundRecomputeNextEvent();
}
