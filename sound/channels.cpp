// The four sound channels: decoding of NR10-NR52 into channel state, the
// frame sequencer that runs lengths, volume envelopes and the sweep, and
// wave RAM as the CPU sees it. The register bytes live in io_mem (memory/io.cpp
// reads them through the read masks); NR52 bit 7 is the power switch and bits
// 0-3 report which channels are on, kept here.
#include "core/machine.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "sound/sound.h"

GB_Sound sound;

namespace {

enum : uint32_t { CH1 = 0, CH2 = 1, CH3 = 2, CH4 = 3 };

uint8_t &Nr52() { return mem.io_mem[REG_NR52]; }

// The monochrome models keep their length counters through a power-off and
// still take length loads while off; the Color ones do neither.
bool MonoModel() { return machine.model <= HW_SGB2; }

// Square and wave channels: the tone's frequency in Hz for the squares.
// The frequency value is at most 2047 here (the sweep never stores more),
// so the divisor is 1-2048.
uint32_t StepOf(uint32_t frequency) { return 131072 / (2048 - (frequency & 0x7FF)); }

void SetFrequencyLow(GB_SoundChannel &c, uint32_t v) {
  c.frequency = (c.frequency & 0x700) | v;
  c.step = StepOf(c.frequency);
}
void SetFrequencyHigh(GB_SoundChannel &c, uint32_t v) {
  c.frequency = (c.frequency & 0xFF) | ((v & 7) << 8);
  c.step = StepOf(c.frequency);
}

void ConvertWaveByte(uint32_t i) {
  const uint32_t b = mem.io_mem[0x30 + i];
  sound.wave_samples[2 * i] = 16 * static_cast<int32_t>(b >> 4) - 127;
  sound.wave_samples[2 * i + 1] = 16 * static_cast<int32_t>(b & 0x0F) - 127;
}

// Wave RAM is taken into the channel at its trigger; while it plays only
// the Color models let the CPU at it (see GB_SoundWaveWrite).
void ConvertWave() {
  for (uint32_t i = 0; i < 16; i++) ConvertWaveByte(i);
}

void ChannelOff(uint32_t index) {
  sound.channel[index].on = 0;
  Nr52() = static_cast<uint8_t>(Nr52() & ~(1u << index));
}

void ChannelOn(uint32_t index) {
  sound.channel[index].on = 1;
  Nr52() = static_cast<uint8_t>(Nr52() | (1u << index));
}

// The next sequencer step is one that does not clock the lengths: the
// console is in the first half of a length period, where switching length
// enable on clocks the counter once more.
bool FirstHalf() { return (sound.sequencer_step & 1) != 0; }

// NRx2 of a channel with an envelope: the DAC is on while any of the upper
// five bits is set; switching it off stops the channel at once. Volume and
// envelope are taken from the register only at the next trigger.
void EnvelopeRegisterWrite(uint32_t index, uint32_t v) {
  GB_SoundChannel &c = sound.channel[index];
  c.dac_on = (v & 0xF8) != 0;
  if (!c.dac_on) ChannelOff(index);
}

void EnvelopeTrigger(GB_SoundChannel &c, uint32_t nrx2) {
  c.volume = nrx2 >> 4;
  c.envelope_up = (nrx2 >> 3) & 1;
  c.envelope_period = nrx2 & 7;
  c.envelope_counter = c.envelope_period ? c.envelope_period : 8;
}

// The sweep's next frequency from the shadow register, and the overflow
// check that stops channel 1 above 2047. A subtraction is remembered for
// the negate-mode rule of NR10.
uint32_t SweepCalculate() {
  const uint32_t delta = sound.sweep_shadow >> sound.sweep_shift;
  uint32_t next;
  if (sound.sweep_up) {
    next = sound.sweep_shadow + delta;
  } else {
    next = sound.sweep_shadow - delta;
    sound.sweep_negated = 1;
  }
  if (next > 2047) ChannelOff(CH1);
  return next;
}

// NRx4 of every channel: length enable with the extra length clock, then
// the trigger. `max` is the counter's full length (64, 256 for the wave).
// Returns whether the write triggers the channel.
bool LengthAndTrigger(uint32_t index, uint32_t v, uint32_t max) {
  GB_SoundChannel &c = sound.channel[index];
  const uint32_t was_enabled = c.length_enable;
  c.length_enable = (v >> 6) & 1;
  const bool trigger = (v & 0x80) != 0;
  if (FirstHalf() && !was_enabled && c.length_enable && c.length != 0) {
    c.length--;
    if (c.length == 0 && !trigger) ChannelOff(index);
  }
  if (!trigger) return false;
  if (c.length == 0) {
    c.length = max;
    if (c.length_enable && FirstHalf()) c.length--;
  }
  // The channel sounds only with its DAC on; the rest of the trigger
  // happens either way.
  if (c.dac_on) ChannelOn(index);
  return true;
}

void Trigger1(uint32_t v) {
  GB_SoundChannel &c = sound.channel[CH1];
  if (!LengthAndTrigger(CH1, v, 64)) return;
  EnvelopeTrigger(c, mem.io_mem[0x12]);
  sound.sweep_shadow = c.frequency;
  sound.sweep_counter = sound.sweep_time ? sound.sweep_time : 8;
  sound.sweep_enabled = sound.sweep_time != 0 || sound.sweep_shift != 0;
  sound.sweep_negated = 0;
  if (sound.sweep_shift != 0) SweepCalculate();
}

// NR52 written with bit 7 clear while on: every register from NR10 to NR51
// reads as zero and every channel stops. Wave RAM is kept, and so are the
// length counters of the monochrome models.
void PowerOff() {
  for (uint32_t a = REG_NR10; a < REG_NR52; a++) mem.io_mem[a] = 0;
  const GB_Sound kept = sound;
  sound = GB_Sound{};
  for (uint32_t i = 0; i < 32; i++) sound.wave_samples[i] = kept.wave_samples[i];
  for (uint32_t i = 0; i < 4; i++) {
    if (MonoModel()) sound.channel[i].length = kept.channel[i].length;
    sound.channel[i].phase_count = kept.channel[i].phase_count;
    sound.channel[i].step = StepOf(0);
  }
  sound.sound_on = 0;
  Nr52() = 0;
}

// NR52 written with bit 7 set while off: the sequencer starts over so that
// its next step is step 0, and the squares start their duty cycles from the
// beginning.
void PowerOn() {
  sound.sound_on = 1;
  sound.sequencer_step = 0;
  sound.channel[CH1].phase_count = 0;
  sound.channel[CH2].phase_count = 0;
  Nr52() = 0x80;
}

// While the power is off the monochrome models still load the length
// counters from NR11, NR21, NR31 and NR41 (the duty bits are lost); every
// other write is ignored and the register stays zero.
void WriteWhileOff(uint32_t reg, uint32_t v) {
  if (reg == REG_NR52) {
    if (v & 0x80) PowerOn();
    return;
  }
  if (!MonoModel()) return;
  switch (reg) {
    case 0x11: sound.channel[CH1].length = 64 - (v & 0x3F); break;
    case 0x16: sound.channel[CH2].length = 64 - (v & 0x3F); break;
    case 0x1B: sound.channel[CH3].length = 256 - v; break;
    case 0x20: sound.channel[CH4].length = 64 - (v & 0x3F); break;
    default: break;
  }
}

void LengthStep() {
  for (uint32_t i = 0; i < 4; i++) {
    GB_SoundChannel &c = sound.channel[i];
    if (c.length_enable && c.length != 0) {
      c.length--;
      if (c.length == 0) ChannelOff(i);
    }
  }
}

void EnvelopeStep(GB_SoundChannel &c) {
  if (!c.on || c.envelope_period == 0) return;
  if (c.envelope_counter > 1) {
    c.envelope_counter--;
    return;
  }
  c.envelope_counter = c.envelope_period;
  if (c.envelope_up) {
    if (c.volume < 15) c.volume++;
  } else if (c.volume > 0) {
    c.volume--;
  }
}

void SweepStep() {
  if (!sound.channel[CH1].on) return;
  if (sound.sweep_counter > 1) {
    sound.sweep_counter--;
    return;
  }
  sound.sweep_counter = sound.sweep_time ? sound.sweep_time : 8;
  if (!sound.sweep_enabled || sound.sweep_time == 0) return;
  const uint32_t next = SweepCalculate();
  if (next > 2047 || sound.sweep_shift == 0) return;
  GB_SoundChannel &c = sound.channel[CH1];
  sound.sweep_shadow = next;
  c.frequency = next;
  c.step = StepOf(next);
  // The console checks the following step at once as well, and stops the
  // channel already now if that one would overflow.
  SweepCalculate();
}

}  // namespace

uint32_t GB_NoiseRate(uint32_t shift, uint32_t ratio) {
  // Bit clock of the noise generator by NR43's ratio, in bits per two
  // output samples before the shift.
  static constexpr uint32_t kRatioRate[8] = {1048576, 524288, 370728, 262144,
                                             220436,  185364, 155872, 131072};
  if (shift > 13) return 0;  // the generator gets no clocks: one level
  const uint32_t rate = kRatioRate[ratio & 7] >> (shift + 1);
  return rate > 262144 ? 262144 : rate;
}

void GB_SoundWrite(uint32_t address, uint32_t value) {
  const uint32_t v = value & 0xFF;
  const uint32_t reg = address & 0xFF;
  if (reg < REG_NR10 || reg > REG_NR52 || reg == 0x15 || reg == 0x1F) return;
  // The samples due before the write are made from the state before it.
  GB_SoundSync();
  if (!sound.sound_on) {
    WriteWhileOff(reg, v);
    return;
  }
  if (reg != REG_NR52) mem.io_mem[reg] = static_cast<uint8_t>(v);
  GB_SoundChannel *ch = sound.channel;
  switch (reg) {
    case 0x10:  // NR10
      sound.sweep_time = (v >> 4) & 7;
      sound.sweep_up = (v & 0x08) ? 0 : 1;
      sound.sweep_shift = v & 7;
      // Leaving negate mode after the sweep has calculated a subtraction
      // since the trigger stops the channel.
      if (sound.sweep_up && sound.sweep_negated) ChannelOff(CH1);
      break;
    case 0x11:  // NR11
    case 0x16: {  // NR21
      GB_SoundChannel &c = ch[reg == 0x11 ? CH1 : CH2];
      c.length = 64 - (v & 0x3F);
      c.duty = (v >> 6) & 3;
      break;
    }
    case 0x12: EnvelopeRegisterWrite(CH1, v); break;  // NR12
    case 0x17: EnvelopeRegisterWrite(CH2, v); break;  // NR22
    case 0x21: EnvelopeRegisterWrite(CH4, v); break;  // NR42
    case 0x13: SetFrequencyLow(ch[CH1], v); break;    // NR13
    case 0x18: SetFrequencyLow(ch[CH2], v); break;    // NR23
    case 0x14:  // NR14
      SetFrequencyHigh(ch[CH1], v);
      Trigger1(v);
      break;
    case 0x19:  // NR24
      SetFrequencyHigh(ch[CH2], v);
      if (LengthAndTrigger(CH2, v, 64)) EnvelopeTrigger(ch[CH2], mem.io_mem[0x17]);
      break;
    case 0x1A:  // NR30: the wave channel's DAC
      ch[CH3].dac_on = v >> 7;
      if (!ch[CH3].dac_on) ChannelOff(CH3);
      break;
    case 0x1B: ch[CH3].length = 256 - v; break;  // NR31
    case 0x1C: {  // NR32
      static constexpr uint32_t kLevel[4] = {0, 15, 7, 3};
      sound.level = kLevel[(v >> 5) & 3];
      break;
    }
    case 0x1D: SetFrequencyLow(ch[CH3], v); break;  // NR33
    case 0x1E:  // NR34
      SetFrequencyHigh(ch[CH3], v);
      if (LengthAndTrigger(CH3, v, 256) && ch[CH3].on) {
        ch[CH3].phase_count = 0;
        ConvertWave();
      }
      break;
    case 0x20: ch[CH4].length = 64 - (v & 0x3F); break;  // NR41
    case 0x22:  // NR43
      sound.width7 = (v >> 3) & 1;
      sound.noise_shift = (v >> 4) & 0xF;
      sound.noise_ratio = v & 7;
      sound.noise_rate = GB_NoiseRate(sound.noise_shift, sound.noise_ratio);
      break;
    case 0x23:  // NR44: a trigger restarts the noise register (all ones)
      if (LengthAndTrigger(CH4, v, 64)) {
        EnvelopeTrigger(ch[CH4], mem.io_mem[0x21]);
        ch[CH4].phase_count = 0;
      }
      break;
    case 0x24:  // NR50
      sound.left_volume = (v >> 4) & 7;
      sound.right_volume = v & 7;
      break;
    case 0x25: sound.routing = v; break;  // NR51
    case 0x26:  // NR52: bit 7 set while on does nothing
      if (!(v & 0x80)) PowerOff();
      break;
    default: break;
  }
}

void GB_SoundSequencerTick() {
  // Lengths on the even steps (256 Hz), the sweep on steps 2 and 6
  // (128 Hz), the envelopes on step 7 (64 Hz).
  const uint32_t s = sound.sequencer_step;
  sound.sequencer_step = (s + 1) & 7;
  if ((s & 1) == 0) LengthStep();
  if (s == 2 || s == 6) SweepStep();
  if (s == 7) {
    EnvelopeStep(sound.channel[CH1]);
    EnvelopeStep(sound.channel[CH2]);
    EnvelopeStep(sound.channel[CH4]);
  }
}

uint32_t GB_SoundWaveIndex() {
  // The byte of the sample the wave channel plays now: that of the last
  // output sample, or the first byte before any.
  GB_SoundChannel &c = sound.channel[CH3];
  if (c.phase_count == 0) return 0;
  return (((c.phase_count - 1) * c.step * 16u) / 22050u & 31) >> 1;
}

uint32_t GB_SoundWaveRead(uint32_t address) {
  const uint32_t i = address & 0x0F;
  GB_SoundSync();  // the position played follows the samples made
  if (!sound.channel[CH3].on) return mem.io_mem[0x30 + i];
  // While the channel plays, a Color console answers with the byte being
  // played whatever the address; a monochrome one only in the clock in
  // which the channel fetches a byte, which the sampled synthesis does not
  // model: it reads FF.
  if (MonoModel()) return 0xFF;
  return mem.io_mem[0x30 + GB_SoundWaveIndex()];
}

void GB_SoundWaveWrite(uint32_t address, uint32_t value) {
  uint32_t i = address & 0x0F;
  GB_SoundSync();
  if (sound.channel[CH3].on) {
    if (MonoModel()) return;
    i = GB_SoundWaveIndex();
  }
  mem.io_mem[0x30 + i] = static_cast<uint8_t>(value);
  if (sound.channel[CH3].on) ConvertWaveByte(i);
}

void GB_SoundReset() {
  sound = GB_Sound{};
  for (GB_SoundChannel &c : sound.channel) c.step = StepOf(0);
  Nr52() = 0;
  PowerOn();
  // What wave RAM holds when the console is switched on differs by model.
  static constexpr uint8_t kWaveGb[16] = {0xAC, 0xDD, 0xDA, 0x48, 0x36, 0x02,
                                          0xCF, 0x16, 0x2C, 0x04, 0xE5, 0x2C,
                                          0xAC, 0xDD, 0xDA, 0x48};
  static constexpr uint8_t kWaveSgb[16] = {0x00, 0xFF, 0x00, 0xFB, 0x00, 0xFF,
                                           0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                           0x00, 0xFF, 0x00, 0xFF};
  static constexpr uint8_t kWaveColor[16] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                             0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                             0x00, 0xFF, 0x00, 0xFF};
  const uint8_t *wave = kWaveGb;
  switch (machine.model) {
    case HW_SGB:
    case HW_SGB2: wave = kWaveSgb; break;
    case HW_GBC:
    case HW_GBA: wave = kWaveColor; break;
    default: break;
  }
  for (uint32_t i = 0; i < 16; i++) mem.io_mem[0x30 + i] = wave[i];
  // The Color boot ROM's chime leaves channel 1 on, faded to volume 0.
  if (!MonoModel()) {
    sound.channel[CH1].dac_on = 1;
    ChannelOn(CH1);
  }
}
