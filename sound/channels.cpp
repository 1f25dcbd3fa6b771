// The four sound channels: decoding of NR10-NR52 into channel state, and the
// 256 Hz frame sequencer that runs lengths, volume envelopes and the sweep.
// The register bytes themselves live in io_mem (memory/io.cpp); NR52 bits
// 0-3 report which channels are on and are kept here.
#include "core/machine.h"
#include "memory/bus.h"
#include "sound/sound.h"

GB_Sound sound;

namespace {

enum : uint32_t { CH1 = 0, CH2 = 1, CH3 = 2, CH4 = 3 };

uint8_t &Nr52() { return mem.io_mem[REG_NR52]; }

// Square and wave channels: the tone's frequency in Hz for the squares.
// The frequency value is at most 2047 here (the sweep never stores more),
// so the divisor is 1-2048.
uint32_t StepOf(uint32_t frequency) { return 131072 / (2048 - (frequency & 0x7FF)); }

void SetFrequencyLow(GB_SoundChannel &c, uint32_t v) {
  c.frequency = (c.frequency & 0x700) | v;
}
void SetFrequencyHigh(GB_SoundChannel &c, uint32_t v) {
  c.frequency = (c.frequency & 0xFF) | ((v & 7) << 8);
}

void EnvelopeWrite(GB_SoundChannel &c, uint32_t v) {
  c.envelope_period = v & 7;
  c.volume = v >> 4;
  c.envelope_up = (v >> 3) & 1;
  c.envelope_counter = c.envelope_period * 4;
}

// Wave RAM is taken into the channel only here, never while it plays.
void ConvertWave() {
  for (uint32_t i = 0; i < 16; i++) {
    const uint32_t b = mem.io_mem[0x30 + i];
    sound.wave_samples[2 * i] = 16 * static_cast<int32_t>(b >> 4) - 127;
    sound.wave_samples[2 * i + 1] = 16 * static_cast<int32_t>(b & 0x0F) - 127;
  }
}

void ChannelOff(uint32_t index) {
  sound.channel[index].on = 0;
  Nr52() = static_cast<uint8_t>(Nr52() & ~(1u << index));
}

void Trigger(uint32_t index) {
  sound.channel[index].on = 1;
  Nr52() = static_cast<uint8_t>(Nr52() | (1u << index));
}

// NR52 written with bit 7 set while the sound was off.
void PowerOn() {
  sound.sweep_time = 0;
  sound.channel[CH1].envelope_period = 0;
  sound.channel[CH2].envelope_period = 0;
  sound.channel[CH4].envelope_period = 0;
  sound.dac_on = 0;
  for (GB_SoundChannel &c : sound.channel) {
    c.length_enable = 0;
    c.on = 0;
  }
  sound.sound_on = 1;
}

// The length counter of channels 1, 2 and 4, which only runs while enabled
// (the wave channel's runs regardless: see GB_SoundSequencerTick).
void LengthTick(uint32_t index) {
  GB_SoundChannel &c = sound.channel[index];
  if (!c.length_enable) return;
  if (c.length == 0) {
    ChannelOff(index);
  } else {
    c.length--;
  }
}

void EnvelopeTick(GB_SoundChannel &c) {
  if (c.envelope_period == 0) return;
  if (c.envelope_counter != 0) {
    c.envelope_counter--;
    return;
  }
  c.envelope_counter = c.envelope_period * 4;
  if (c.envelope_up) {
    if (c.volume <= 14) c.volume++;
  } else if (c.volume > 0) {
    c.volume--;
  }
}

void SweepTick() {
  if (sound.sweep_time == 0) return;
  if (sound.sweep_counter != 0) {
    sound.sweep_counter--;
    return;
  }
  sound.sweep_counter = sound.sweep_time * 2;
  GB_SoundChannel &c = sound.channel[CH1];
  const uint32_t delta = c.frequency >> sound.sweep_shift;
  // Sweeping down never goes below 0 (delta <= frequency). Sweeping up past
  // the 11-bit range would leave no valid period (2048 - frequency <= 0):
  // the channel stops there, as the hardware's overflow check does, and
  // keeps its last valid frequency.
  if (sound.sweep_up && c.frequency + delta > 2047) {
    ChannelOff(CH1);
    return;
  }
  c.frequency = sound.sweep_up ? c.frequency + delta : c.frequency - delta;
  c.step = StepOf(c.frequency);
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
  if (!sound.sound_on) {
    // Off, only the power switch listens (the bytes are stored anyway).
    if (reg == REG_NR52 && (v & 0x80)) PowerOn();
    return;
  }
  GB_SoundChannel *ch = sound.channel;
  switch (reg) {
    case 0x10:  // NR10
      sound.sweep_time = (v >> 4) & 7;
      sound.sweep_counter = sound.sweep_time * 2;
      sound.sweep_up = (v & 0x08) ? 0 : 1;
      sound.sweep_shift = v & 7;
      break;
    case 0x11:  // NR11
    case 0x16: {  // NR21
      GB_SoundChannel &c = ch[reg == 0x11 ? CH1 : CH2];
      c.length = (64 - (v & 0x3F)) * 4;
      c.duty = (v >> 6) & 3;
      break;
    }
    case 0x12: EnvelopeWrite(ch[CH1], v); break;  // NR12
    case 0x17: EnvelopeWrite(ch[CH2], v); break;  // NR22
    case 0x21: EnvelopeWrite(ch[CH4], v); break;  // NR42
    case 0x13:  // NR13
    case 0x18: {  // NR23
      GB_SoundChannel &c = ch[reg == 0x13 ? CH1 : CH2];
      SetFrequencyLow(c, v);
      c.step = StepOf(c.frequency);
      break;
    }
    case 0x14:  // NR14
    case 0x19: {  // NR24
      const uint32_t index = reg == 0x14 ? CH1 : CH2;
      GB_SoundChannel &c = ch[index];
      SetFrequencyHigh(c, v);
      c.step = StepOf(c.frequency);
      c.length_enable = (v >> 6) & 1;
      // A trigger restarts nothing but the channel itself: length, volume,
      // envelope, sweep and phase keep going from where they are.
      if (v & 0x80) Trigger(index);
      break;
    }
    case 0x1A:  // NR30
      if (v & 0x80) {
        // The DAC on marks the channel in NR52 (locking wave RAM) before
        // NR34 starts it.
        Nr52() = static_cast<uint8_t>(Nr52() | 0x04);
        ConvertWave();
        ch[CH3].phase_count = 0;
        ch[CH3].step = StepOf(ch[CH3].frequency);
        sound.dac_on = 1;
      } else {
        sound.dac_on = 0;
        ChannelOff(CH3);
      }
      break;
    case 0x1B: ch[CH3].length = (256 - v) * 4; break;  // NR31
    case 0x1C: {  // NR32
      static constexpr uint32_t kLevel[4] = {0, 15, 7, 3};
      sound.level = kLevel[(v >> 5) & 3];
      break;
    }
    case 0x1D:  // NR33
      SetFrequencyLow(ch[CH3], v);
      if (sound.dac_on) ch[CH3].step = StepOf(ch[CH3].frequency);
      break;
    case 0x1E:  // NR34
      SetFrequencyHigh(ch[CH3], v);
      ch[CH3].step = StepOf(ch[CH3].frequency);
      ch[CH3].length_enable = (v >> 6) & 1;
      if (sound.dac_on && (v & 0x80)) {
        ch[CH3].phase_count = 0;
        ConvertWave();
        Trigger(CH3);
      }
      break;
    case 0x20: ch[CH4].length = (64 - (v & 0x3F)) * 4; break;  // NR41
    case 0x22:  // NR43
      sound.width7 = (v >> 3) & 1;
      sound.noise_shift = (v >> 4) & 0xF;
      sound.noise_ratio = v & 7;
      sound.noise_rate = GB_NoiseRate(sound.noise_shift, sound.noise_ratio);
      break;
    case 0x23:  // NR44
      ch[CH4].length_enable = (v >> 6) & 1;
      if (v & 0x80) {
        ch[CH4].phase_count = 0;
        Trigger(CH4);
      }
      break;
    case 0x24:  // NR50
      sound.left_volume = (v >> 4) & 7;
      sound.right_volume = v & 7;
      break;
    case 0x25: sound.routing = v; break;  // NR51
    case 0x26:  // NR52
      // Switching off stops every channel, and the status bits 0-3 say so:
      // left set, a channel 3 that played before the switch would keep wave
      // RAM locked after the next power-on, and a driver polling NR52 would
      // wait for channels that no longer play. Bit 7 set while on does
      // nothing.
      if (!(v & 0x80)) {
        for (GB_SoundChannel &c : sound.channel) c.on = 0;
        sound.sound_on = 0;
        Nr52() = static_cast<uint8_t>(Nr52() & 0xF0);
      }
      break;
    default: break;  // FF15, FF1F: no register
  }
}

void GB_SoundSequencerTick() {
  GB_SoundChannel *ch = sound.channel;
  if (ch[CH1].on) {
    // Envelope and sweep still run in the tick whose length check just
    // switched the channel off.
    LengthTick(CH1);
    EnvelopeTick(ch[CH1]);
    SweepTick();
  }
  if (ch[CH2].on) {
    LengthTick(CH2);
    EnvelopeTick(ch[CH2]);
  }
  if (ch[CH3].on) {
    // The wave channel's counter runs down even with length disabled.
    if (ch[CH3].length == 0) {
      if (ch[CH3].length_enable) ChannelOff(CH3);
    } else {
      ch[CH3].length--;
    }
  }
  if (ch[CH4].on) {
    LengthTick(CH4);
    EnvelopeTick(ch[CH4]);
  }
}

void GB_SoundReset() {
  sound = GB_Sound{};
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
  if (machine.model == HW_GBC || machine.model == HW_GBA)
    Nr52() = static_cast<uint8_t>(Nr52() | 0x01);
}
