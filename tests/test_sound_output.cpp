// Sound from a cartridge program to the device: a fixture ROM plays the four
// channels through real CPU writes, the headless runner records the WAV and
// the test listens to it; batched clocks against per-step delivery; the
// audio thread pulling blocks while the emulation runs; and the failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host.h"
#include "core/run.h"
#include "sound/sound.h"
#include "tests/test_support.h"

namespace {

constexpr double kFrameSeconds = 70224.0 / 4194304.0;
constexpr double kSegmentSeconds = 60 * kFrameSeconds;  // each part lasts 60 frames

// A tiny assembler for the fixture: bytes with a fix-up for forward calls.
struct Code {
  std::vector<uint8_t> bytes;
  uint16_t Here() const { return static_cast<uint16_t>(0x150 + bytes.size()); }
  void Put(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
  void Ldh(uint8_t reg, uint8_t value) { Put({0x3E, value, 0xE0, reg}); }  // ld a,v; ldh (reg),a
  size_t Call() {  // call nn, patched later
    Put({0xCD, 0x00, 0x00});
    return bytes.size() - 2;
  }
  void Patch(size_t at, uint16_t address) {
    bytes[at] = static_cast<uint8_t>(address);
    bytes[at + 1] = static_cast<uint8_t>(address >> 8);
  }
};

// Plays, 60 frames each: channel 1 at frequency 1750 (439.8 Hz) on the left
// only, channel 2 at 1899 (879.7 Hz) on the right only, the wave channel
// with one triangle per period at 1899 (439.8 Hz) on both sides, noise on
// both sides; then switches the sound off through NR52.
std::vector<uint8_t> SoundFixtureRom() {
  Code c;
  std::vector<size_t> waits;
  c.Ldh(0x24, 0x77);  // NR50: full volume both sides
  c.Ldh(0x25, 0x10);  // NR51: channel 1 left
  c.Ldh(0x10, 0x00);  // NR10: no sweep
  c.Ldh(0x11, 0x80);  // NR11: duty 2 (half)
  c.Ldh(0x12, 0xF0);  // NR12: volume 15, no envelope
  c.Ldh(0x13, 0xD6);  // NR13: 1750 = 0x6D6
  c.Ldh(0x14, 0x86);  // NR14: trigger
  waits.push_back(c.Call());
  c.Ldh(0x25, 0x02);  // NR51: channel 2 right
  c.Ldh(0x16, 0x80);
  c.Ldh(0x17, 0xF0);
  c.Ldh(0x18, 0x6B);  // 1899 = 0x76B
  c.Ldh(0x19, 0x87);
  waits.push_back(c.Call());
  c.Put({0x21, 0x30, 0xFF});  // ld hl,FF30
  const size_t table_at = c.bytes.size() + 1;
  c.Put({0x11, 0x00, 0x00});  // ld de,table
  c.Put({0x0E, 0x10});        // ld c,16
  c.Put({0x1A, 0x22, 0x13, 0x0D, 0x20, 0xFA});  // ld a,(de); ld (hl+),a; inc de; dec c; jr nz
  c.Ldh(0x25, 0x44);  // NR51: channel 3 both
  c.Ldh(0x1A, 0x80);  // NR30: DAC on
  c.Ldh(0x1B, 0x00);
  c.Ldh(0x1C, 0x20);  // NR32: full level
  c.Ldh(0x1D, 0x6B);
  c.Ldh(0x1E, 0x87);  // NR34: trigger
  waits.push_back(c.Call());
  c.Ldh(0x25, 0x88);  // NR51: channel 4 both
  c.Ldh(0x21, 0xF0);
  c.Ldh(0x22, 0x00);  // NR43: 15-bit, fastest bit rate
  c.Ldh(0x23, 0x80);
  waits.push_back(c.Call());
  c.Ldh(0x26, 0x00);  // NR52: sound off
  c.Put({0x18, 0xFE});
  // wait: 60 times, wait for LY 144 and then for its end.
  const uint16_t wait = c.Here();
  c.Put({0x06, 60});
  c.Put({0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA});  // w1: ldh a,(LY); cp 144; jr nz,w1
  c.Put({0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA});  // w2: ldh a,(LY); cp 144; jr z,w2
  c.Put({0x05, 0x20, 0xF1, 0xC9});              // dec b; jr nz,w1; ret
  for (size_t at : waits) c.Patch(at, wait);
  c.Patch(table_at, c.Here());
  c.Put({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
         0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10});
  return TestCodeRom(c.bytes);
}

struct Wav {
  std::vector<int16_t> left, right;
};

uint32_t Le32(const std::vector<uint8_t> &d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
uint32_t Le16(const std::vector<uint8_t> &d, size_t at) { return d[at] | (d[at + 1] << 8); }

// Checks the header and splits the frames.
Wav ReadWav(const std::vector<uint8_t> &d) {
  Wav wav;
  EXPECT_GE(d.size(), 44u);
  if (d.size() < 44) return wav;
  EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(d, 4), d.size() - 8);
  EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(d, 16), 16u);
  EXPECT_EQ(Le16(d, 20), 1u);  // PCM
  EXPECT_EQ(Le16(d, 22), 2u);
  EXPECT_EQ(Le32(d, 24), 22050u);
  EXPECT_EQ(Le32(d, 28), 22050u * 4);
  EXPECT_EQ(Le16(d, 32), 4u);
  EXPECT_EQ(Le16(d, 34), 16u);
  EXPECT_EQ(std::string(d.begin() + 36, d.begin() + 40), "data");
  EXPECT_EQ(Le32(d, 40), d.size() - 44);
  for (size_t at = 44; at + 4 <= d.size(); at += 4) {
    wav.left.push_back(static_cast<int16_t>(Le16(d, at)));
    wav.right.push_back(static_cast<int16_t>(Le16(d, at + 2)));
  }
  return wav;
}

std::vector<double> Window(const std::vector<int16_t> &s, double from, double to) {
  const size_t a = static_cast<size_t>(from * 22050), b = static_cast<size_t>(to * 22050);
  std::vector<double> w;
  for (size_t i = a; i < b && i < s.size(); i++) w.push_back(s[i]);
  return w;
}

double Mean(const std::vector<double> &w) {
  double sum = 0;
  for (double v : w) sum += v;
  return w.empty() ? 0 : sum / w.size();
}

double PeakToPeak(const std::vector<double> &w) {
  double lo = 0, hi = 0;
  for (double v : w) lo = std::min(lo, v), hi = std::max(hi, v);
  return hi - lo;
}

// The fundamental from rising crossings of the mean, between the first
// and the last.
double Fundamental(const std::vector<double> &w) {
  const double m = Mean(w);
  long first = -1, last = -1, count = 0;
  for (size_t i = 1; i < w.size(); i++) {
    if (w[i - 1] < m && w[i] >= m) {
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
      count++;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * 22050.0 / (last - first);
}

// Normalised autocorrelation at `lag` frames.
double Autocorrelation(const std::vector<double> &w, size_t lag) {
  const double m = Mean(w);
  double num = 0, den = 0;
  for (size_t i = 0; i + lag < w.size(); i++) num += (w[i] - m) * (w[i + lag] - m);
  for (double v : w) den += (v - m) * (v - m);
  return den > 0 ? num / den : 0;
}

TEST(SoundOutput, FixtureRomThroughTheHeadlessRunner) {
  const std::string rom = TestTempDir() + "sound.gb";
  const std::string wav_path = TestTempDir() + "sound.wav";
  ASSERT_TRUE(CartWrite(SoundFixtureRom(), rom));
  TestRunResult run = TestRunProgram(TOVAKI_HEADLESS, "--model gb --frames 300 --wav '" +
                                                          wav_path + "' '" + rom + "'",
                                     true);
  ASSERT_EQ(run.status, 0) << run.err;
  Wav wav = ReadWav(TestReadFile(wav_path));
  std::remove(wav_path.c_str());

  // Whole blocks of 1024 frames, one per 1024/22050 s of emulated time.
  const double emulated = 300 * kFrameSeconds;
  const double seconds = wav.left.size() / 22050.0;
  EXPECT_EQ(wav.left.size() % 1024, 0u);
  EXPECT_NEAR(seconds, emulated, emulated * 0.01);

  // Each part is looked at well inside its 60 frames; what the device plays
  // lags what was made by the ring's fill (at most about 0.1 s).
  struct Part {
    const char *name;
    double expected_hz;  // 0: none
    bool left, right;
  } parts[] = {
      {"channel 1, left only", 131072.0 / (2048 - 1750), true, false},
      {"channel 2, right only", 131072.0 / (2048 - 1899), false, true},
      {"wave, triangle", 65536.0 / (2048 - 1899), true, true},
  };
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(parts[k].name);
    const double from = k * kSegmentSeconds + 0.25, to = k * kSegmentSeconds + 0.85;
    std::vector<double> l = Window(wav.left, from, to), r = Window(wav.right, from, to);
    for (int side = 0; side < 2; side++) {
      const std::vector<double> &w = side ? r : l;
      const bool routed = side ? parts[k].right : parts[k].left;
      if (!routed) {
        EXPECT_EQ(PeakToPeak(w), 0) << (side ? "right" : "left") << " should be silent";
        continue;
      }
      EXPECT_GT(PeakToPeak(w), 6000) << (side ? "right" : "left");
      EXPECT_NEAR(Fundamental(w), parts[k].expected_hz, parts[k].expected_hz * 0.01)
          << (side ? "right" : "left");
      // A tone repeats at its period.
      EXPECT_GT(Autocorrelation(w, static_cast<size_t>(22050 / parts[k].expected_hz + 0.5)), 0.7);
    }
  }
  // Noise on both sides, loud but not periodic at either square's period.
  {
    SCOPED_TRACE("noise");
    const double from = 3 * kSegmentSeconds + 0.25, to = 3 * kSegmentSeconds + 0.85;
    for (const auto *side : {&wav.left, &wav.right}) {
      std::vector<double> w = Window(*side, from, to);
      EXPECT_GT(PeakToPeak(w), 6000);
      for (double hz : {131072.0 / (2048 - 1750), 131072.0 / (2048 - 1899)}) {
        for (int periods = 1; periods <= 4; periods++) {
          const size_t lag = static_cast<size_t>(periods * 22050 / hz + 0.5);
          EXPECT_LT(std::fabs(Autocorrelation(w, lag)), 0.2) << "lag " << lag;
        }
      }
    }
  }
  // NR52 = 0: silence to the end.
  {
    SCOPED_TRACE("sound off");
    const double from = 4 * kSegmentSeconds + 0.25, to = seconds;
    EXPECT_EQ(PeakToPeak(Window(wav.left, from, to)), 0);
    EXPECT_EQ(PeakToPeak(Window(wav.right, from, to)), 0);
    EXPECT_GT(Window(wav.left, from, to).size(), 10000u);
  }
}

TEST(SoundOutput, WavWriteFailuresExitWithStatus2) {
  const std::string rom = TestTempDir() + "sound-fail.gb";
  ASSERT_TRUE(CartWrite(SoundFixtureRom(), rom));
  const struct {
    const char *name;
    std::string path;
  } cases[] = {
      {"device full", "/dev/full"},
      {"no such folder", TestTempDir() + "missing/out.wav"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TestRunResult run =
        TestRunProgram(TOVAKI_HEADLESS, "--frames 30 --wav '" + c.path + "' '" + rom + "'", true);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("tovaki-headless: cannot write " + c.path + ": "), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(TestRunProgram(TOVAKI_HEADLESS, "--wav").status, 2);
}

// Everything the device played, in order.
struct Recording {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  uint32_t loud_blocks = 0;
};
Recording recording;

void Record(const uint8_t *block, int bytes) {
  std::lock_guard<std::mutex> lock(recording.mutex);
  recording.bytes.insert(recording.bytes.end(), block, block + bytes);
  for (int i = 0; i < bytes; i++) {
    if (block[i]) {
      recording.loud_blocks++;
      break;
    }
  }
}

std::vector<uint8_t> RecordRun(uint32_t held_keys, int frames) {
  {
    std::lock_guard<std::mutex> lock(recording.mutex);
    recording.bytes.clear();
  }
  GB_HeadlessSetAudioSink(Record);
  EXPECT_TRUE(TestStart(SoundFixtureRom(), HW_GB));
  // Held keys make every CPU step look at every counter (the monochrome
  // joypad interrupt), so each step's clocks reach the sound at once.
  GB_SetJoypad(held_keys);
  TestRunFrames(frames);
  TestEnd();
  GB_HeadlessSetAudioSink(nullptr);
  std::lock_guard<std::mutex> lock(recording.mutex);
  return recording.bytes;
}

TEST(SoundOutput, BatchedClocksGiveThePerStepSound) {
  const std::vector<uint8_t> batched = RecordRun(0, 300);
  const std::vector<uint8_t> per_step = RecordRun(JOY_A, 300);
  ASSERT_GT(batched.size(), 100u * 4096);
  EXPECT_TRUE(batched == per_step);
  run.joypad_state = 0;
}

TEST(SoundOutput, AudioThreadPullsBlocksWhileTheEmulationRuns) {
  {
    std::lock_guard<std::mutex> lock(recording.mutex);
    recording.bytes.clear();
    recording.loud_blocks = 0;
  }
  GB_HeadlessSetAudioSink(Record);
  GB_HeadlessSetAudioThread(true);
  ASSERT_TRUE(TestStart(SoundFixtureRom(), HW_GB));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int frames = 0;
  while (GB_HeadlessAudioBlocks() < 12 && std::chrono::steady_clock::now() < until) {
    TestRunFrames(1);
    frames++;
    // The emulation thread's own changes of the ring, against the callback.
    if (frames % 25 == 0) GB_SoundResetBuffer();
    if (frames % 40 == 30) GB_SoundToggleMute();  // mute
    if (frames % 40 == 35) GB_SoundToggleMute();  // and unmute
    // Keep to about real time so the ring is neither always full nor empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  TestEnd();
  GB_HeadlessSetAudioThread(false);
  GB_HeadlessSetAudioSink(nullptr);
  EXPECT_GE(GB_HeadlessAudioBlocks(), 12u);
  std::lock_guard<std::mutex> lock(recording.mutex);
  EXPECT_GT(recording.loud_blocks, 2u);
}

TEST(SoundOutputDeathTest, DeviceFailuresEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int stage;
    const char *message;
  } cases[] = {
      {GB_AUDIO_INIT_FAILED, "error: Unable to initialize SDL_AUDIO: no driver here\n"},
      {GB_AUDIO_OPEN_FAILED, "error: Couldn't open audio: no driver here\n\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(
        {
          GB_HeadlessFailAudio(c.stage, "no driver here");
          TestStart(TestLoopRom(), HW_GB);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
