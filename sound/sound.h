// Sound: the four channels and their registers (sound/channels.cpp), the
// sample synthesis and its clock (sound/synth.cpp), and the sample ring with
// the audio device (sound/output.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/timer.h"

// --- public ---------------------------------------------------------------
// Register writes of FF10-FF26: stores the byte (unless the power is off)
// and decodes it.
void GB_SoundWrite(uint32_t address, uint32_t value);
// Clocks of one CPU step, or of a batch of steps (already shifted by
// double_speed): counts them toward the output samples and the 512 Hz
// sequencer (one step at most: a batch ends at each). The samples due are
// made at the sound's own events (a sequencer step, a block of the device
// that plays in emulated time) and at GB_SoundSync.
void GB_SoundClock(uint32_t clocks);
// Power-on: resets the sound state and opens the audio device.
void GB_SoundPowerOn();
// Run teardown: closes the audio device.
void GB_SoundClose();
// The M key and the "Mute Sound" menu action.
void GB_SoundToggleMute();
// Empties the output ring (when fast forward ends).
void GB_SoundResetBuffer();
// Plays silence while on, without changing what the emulation sees of the
// sample ring (rewinding). Any thread.
void GB_SoundSilence(bool silent);
// The device callback: fills `length` bytes with stereo frames from the
// ring. Runs on the audio thread, with the host's audio lock held.
void GB_SoundCallback(uint8_t *buffer, int length);

// --- channel state (emulation thread only) ---------------------------------
struct GB_SoundChannel {
  uint32_t on;                // sounding (NR52 bits 0-3)
  uint32_t dac_on;            // NRx2 upper five bits not all 0; NR30 bit 7
  uint32_t length;            // length counter: 512 Hz sequencer steps
                              // that clock lengths left (64 - n, 256 - n)
  uint32_t length_enable;     // NRx4 bit 6
  uint32_t volume;            // 0-15 (channels 1, 2, 4)
  uint32_t envelope_period;   // NRx2 & 7 at the trigger; 0 = no envelope
  uint32_t envelope_up;       // NRx2 bit 3 at the trigger
  uint32_t envelope_counter;  // envelope steps (64 Hz) until the next change
  uint32_t frequency;         // 11-bit value of NRx3/NRx4 (channels 1-3)
  uint32_t step;              // 131072 / (2048 - frequency)
  uint32_t duty;              // NRx1 bits 6-7 (channels 1, 2): a duty
                              // table row, 0-3 as stored, unchecked
                              // on the sample path
  uint32_t phase_count;       // output samples since the last reset
};

struct GB_Sound {
  uint32_t sound_on;        // power (NR52 bit 7)
  uint32_t sequencer_step;  // the frame sequencer's next step, 0-7
  uint32_t left_volume;     // NR50 bits 4-6
  uint32_t right_volume;    // NR50 bits 0-2
  uint32_t routing;         // NR51: bits 0-3 channels 1-4 right, 4-7 left
  GB_SoundChannel channel[4];  // channels 1-4 at indices 0-3
  // Channel 1's sweep (NR10): period, timer in sweep steps (128 Hz), the
  // direction and the shift; the shadow frequency the steps work on, whether
  // the trigger enabled the sweep, and whether a subtraction was calculated
  // since (the negate-mode rule).
  uint32_t sweep_time, sweep_counter, sweep_up, sweep_shift;
  uint32_t sweep_shadow, sweep_enabled, sweep_negated;
  // Channel 3.
  uint32_t level;            // output multiplier from NR32: 0, 15, 7, 3
  int32_t wave_samples[32];  // wave RAM converted to -127..113
  // Channel 4.
  uint32_t width7;                   // NR43 bit 3: 7-bit sequence
  uint32_t noise_shift, noise_ratio; // NR43 bits 4-7 and 0-2
  uint32_t noise_rate;               // noise bits per 2 output samples
};
extern GB_Sound sound;

// One step of the 512 Hz frame sequencer: lengths, the sweep or the
// envelopes as the step's number says.
void GB_SoundSequencerTick();
// A DIV write: the divider starts over, which is a falling edge of the bit
// that clocks the sequencer when that bit was set. `div_clock` is the
// divider's count below DIV after the write.
void GB_SoundDivWrite(uint32_t div_clock);
// Wave RAM FF30-FF3F as the CPU reads and writes it.
uint32_t GB_SoundWaveRead(uint32_t address);
void GB_SoundWaveWrite(uint32_t address, uint32_t value);
// The wave RAM byte the wave channel plays now.
uint32_t GB_SoundWaveIndex();
// The sound power-on of the channels: state cleared, sound on with all
// channels off, wave RAM filled by model.
void GB_SoundReset();
// Noise bits per 2 output samples for an NR43 shift and ratio.
uint32_t GB_NoiseRate(uint32_t shift, uint32_t ratio);

// --- synthesis and output ------------------------------------------------
enum : int32_t {
  SOUND_RING_ENTRIES = 8192,  // 4096 stereo frames
  SOUND_RING_FRAMES = 8192,   // ring_free + ring_fill
  SOUND_RATE = 22050,
  SOUND_BLOCK_FRAMES = 1024,
  SOUND_CLOCKS_PER_SECOND = 4194304,
};

// Sharing with the audio thread (the scheme in one place):
//  - ring_fill is the only counter both threads change; it is atomic. The
//    emulation thread only raises it (after storing a frame), the callback
//    only lowers it (after copying a block). ring_free is not stored: it is
//    always SOUND_RING_FRAMES - ring_fill, so the two can never disagree.
//  - ring_write belongs to the emulation thread, ring_read to the callback.
//  - The ring entries are relaxed atomics: while more than 4096 frames are
//    pending the writer overwrites frames the callback may be copying, and
//    that overwrite is the intended behaviour, not a data race.
//  - Resets of the indices and sound_output_on change only under the host's
//    audio lock, which the host also holds around every callback; so the
//    callback never sees a half-done reset, and reads sound_output_on
//    under the same lock that guards its writes.
// Nothing on the per-sample path takes a lock.
struct GB_SoundOutput {
  std::atomic<int16_t> sound_ring[SOUND_RING_ENTRIES];  // left, right, ...
  uint32_t ring_write;              // next entry to write (even)
  uint32_t ring_read;               // next entry to play
  std::atomic<int32_t> ring_fill;   // frames written and not yet played
  uint32_t sound_output_on;         // 0 while muted
  uint32_t sample_clock;            // clocks since the last output sample
  uint32_t sequencer_clock;         // the divider's count modulo 8192: the
                                    // sequencer steps when it wraps
  // The DC-blocking high-pass of each side (left, right): the last input
  // and the last output with 16 fraction bits.
  int32_t filter_in[2];
  int64_t filter_out[2];
  uint32_t device_paced;            // the device plays in emulated time
                                    // (headless): its blocks are due at
  uint32_t device_left;             // ... this many clocks after
  uint32_t device_clocks;           // ... these ones (counted since then);
  // the phase of the device's blocks in units of 1 / (4194304 x 22050) s,
  // so that blocks of 1024/22050 s fall on exact emulated clocks.
  uint64_t device_units;
  uint32_t next_event;              // GB_SoundHorizon's answer
  uint32_t sample_period;           // the sample period as of the last
                                    // sample or event: no sample is due
                                    // while sample_clock stays at or below
};
extern GB_SoundOutput sound_output;

inline int32_t GB_SoundRingFree() {
  return SOUND_RING_FRAMES - sound_output.ring_fill.load(std::memory_order_relaxed);
}
// One stereo frame into the ring (dropped while muted or full).
void GB_SoundSample();
// Every output sample due in the clocks already handed to the sound, oldest
// first.
void GB_SoundMakeDueSamples();
// The samples due in the clocks the sound has been handed: what a state
// capture must hold (the pending clocks stay pending).
inline void GB_SoundCatchUp() {
  if (sound_output.sample_clock > sound_output.sample_period) GB_SoundMakeDueSamples();
}
// Brings the clocks and the samples up to date: whatever changes what a
// sample depends on (the sound registers and wave RAM, mute, the ring, the
// CPU speed) or reads what the samples made (the wave channel's position)
// calls this first.
inline void GB_SoundSync() {
  GB_ClockSync();
  GB_SoundCatchUp();
}
// Clocks that may pass before the sound clock has an event: the next
// sequencer tick, or the next block of a device that plays in emulated
// time. The clock distribution's horizon term. Output samples are made at
// these events, all those due at once, so register writes and reads that a
// sample depends on (or that depend on one) call GB_SoundSync first.
inline uint32_t GB_SoundHorizon() { return sound_output.next_event; }
// Hands the device that plays in emulated time the clocks counted for it,
// plays the blocks now due and works out when the next one is.
void GB_SoundDeviceClock();
// Recomputes it after the counters, the ring or the CPU speed changed
// outside the sound clock.
void GB_SoundRecomputeNextEvent();
// The duty table and the noise sequences (for the tests).
extern const int8_t sound_duty_table[4][32];
uint32_t GB_NoiseBit(uint32_t width7, uint32_t n);
