// Audio output: the ring of stereo frames between the synthesis (emulation
// thread) and the device callback (audio thread), the device itself through
// the host seam, and the mute switch. How the two threads share the ring is
// set out at GB_SoundOutput in sound/sound.h.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/host.h"
#include "core/messages.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "sound/sound.h"

namespace {

// Empties the ring. Called with the audio lock held (or before the device
// is open), so the callback sees either the old ring or the empty one.
void RingReset() {
  sound_output.ring_write = 0;
  sound_output.ring_read = 0;
  sound_output.ring_fill.store(0, std::memory_order_relaxed);
}

// The ring's fill decides the sample period, and the counters when the
// next sample and tick are due: a change from outside the clock
// distribution must not reach clocks that are still pending or samples not
// yet made, and the horizon must be worked out again afterwards.
void BeforeRingChange() { GB_SoundSync(); }
void AfterRingChange() {
  GB_SoundRecomputeNextEvent();
  clock_state.horizon = 0;
}

}  // namespace

void GB_SoundPowerOn() {
  // The device callback reads only the ring, so the state can be set up
  // before the device opens and starts playing.
  BeforeRingChange();
  GB_HostAudioLock();
  for (auto &entry : sound_output.sound_ring) entry.store(0, std::memory_order_relaxed);
  RingReset();
  sound_output.sample_clock = 0;
  // The sequencer runs in step with the divider (DIV and the clocks below
  // it, as power-on left them).
  sound_output.sequencer_clock =
      ((mem.io_mem[REG_DIV] & 0x1Fu) << 8) + (timer_state.div_clock & 0xFF);
  for (int side = 0; side < 2; side++) {
    sound_output.filter_in[side] = 0;
    sound_output.filter_out[side] = 0;
  }
  sound_output.sound_output_on = 1;  // every run starts unmuted
  GB_HostAudioUnlock();
  GB_SoundReset();

  char error[512] = "";
  const int status = GB_HostAudioOpen(SOUND_RATE, SOUND_BLOCK_FRAMES, GB_SoundCallback,
                                      error, sizeof error);
  if (status == GB_AUDIO_INIT_FAILED) {
    GB_ErrorMsg("Unable to initialize SDL_AUDIO: %s", error);
    std::exit(1);
  }
  if (status != GB_AUDIO_OK) {
    GB_ErrorMsg("Couldn't open audio: %s\n", error);
    std::exit(1);
  }
  sound_output.device_paced = GB_HostAudioPaced();
  sound_output.device_units = 0;
  sound_output.device_clocks = 0;
  GB_SoundDeviceClock();
  AfterRingChange();
}

void GB_SoundClose() {
  GB_HostAudioClose();
  sound_output.device_paced = 0;
  GB_SoundRecomputeNextEvent();
}

void GB_SoundToggleMute() {
  BeforeRingChange();
  GB_HostAudioLock();
  sound_output.sound_output_on = 1 - sound_output.sound_output_on;
  // Unmuting starts from an empty ring, so nothing stale plays.
  if (sound_output.sound_output_on) RingReset();
  GB_HostAudioUnlock();
  AfterRingChange();
}

void GB_SoundResetBuffer() {
  BeforeRingChange();
  GB_HostAudioLock();
  RingReset();
  GB_HostAudioUnlock();
  AfterRingChange();
}

namespace {
std::atomic<bool> sound_silenced{false};
}  // namespace

void GB_SoundCallback(uint8_t *buffer, int length) {
  GB_SoundOutput &o = sound_output;
  if (length <= 0) return;
  if (!o.sound_output_on) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    return;
  }
  const int32_t frames = length / 4;
  // Too few frames: the block stays as the device left it (silence) and
  // nothing is taken, so the ring can catch up.
  if (o.ring_fill.load(std::memory_order_acquire) < frames) return;
  // Whole frames only: a length that is no multiple of 4 must not move the
  // read index by half a frame (left and right would swap from then on).
  const int entries = frames * 2;
  uint32_t read = o.ring_read;
  for (int i = 0; i < entries; i++) {
    // Little-endian signed 16-bit, whatever the host's byte order.
    const uint16_t v = static_cast<uint16_t>(o.sound_ring[read].load(std::memory_order_relaxed));
    buffer[2 * i] = static_cast<uint8_t>(v & 0xFF);
    buffer[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    read = (read + 1) & (SOUND_RING_ENTRIES - 1);
  }
  o.ring_read = read;
  o.ring_fill.fetch_sub(frames, std::memory_order_acq_rel);
  // Silenced (rewinding): the ring is taken as usual, so the emulation sees
  // the fill it would see, but nothing is heard.
  if (sound_silenced.load(std::memory_order_relaxed))
    std::memset(buffer, 0, static_cast<size_t>(length));
}

void GB_SoundSilence(bool silent) { sound_silenced.store(silent, std::memory_order_relaxed); }
