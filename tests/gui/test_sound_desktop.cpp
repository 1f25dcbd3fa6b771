// Sound on the desktop: the SDL audio device (SDL_AUDIODRIVER=dummy in the
// tests), the failure of its subsystem, and a run whose sound the device
// plays, muted and unmuted with the M key and the menu action.
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/frame_loop.h"
#include "core/host.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "sound/sound.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/video_window.h"

namespace {

std::atomic<int> fill_calls{0};
std::atomic<int> fill_bytes{0};
void CountingFill(uint8_t *, int bytes) {
  fill_bytes = bytes;
  fill_calls++;
}

// Channel 1 at full volume on both sides, then a loop. Returns its path.
std::string ToneRom(const std::string &dir) {
  const std::string path = dir + "tone.gb";
  return CartWrite(TestCodeRom({0x3E, 0x77, 0xE0, 0x24, 0x3E, 0xFF, 0xE0, 0x25, 0x3E, 0xF0,
                                0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14, 0x18, 0xFE}),
                   path)
             ? path
             : "";
}

// A fresh program directory `name` in the temporary folder with the default
// settings and a new main window; returns the path of the tone cartridge
// written there.
std::string PrepareDesktop(const char *name) {
  const std::string dir = TestTempDir() + name;
  mkdir(dir.c_str(), 0755);
  GB_SetProgramDir((dir + "tovaki").c_str());
  GB_SettingsDefaults();
  settings.load_boot_rom = 0;
  RecreateMainWindow();
  Dialogs().Clear();
  return ToneRom(dir);
}

bool WaitFor(const std::function<bool()> &done, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    SDL_Delay(10);
  }
  return done();
}

TEST(DesktopAudio, OpensTheDeviceInTheFixedFormat) {
  char error[256] = "";
  fill_calls = 0;
  ASSERT_EQ(GB_HostAudioOpen(22050, 1024, CountingFill, error, sizeof error), GB_AUDIO_OK)
      << error;
  EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
  EXPECT_TRUE(WaitFor([] { return fill_calls >= 2; }, 3000));
  EXPECT_EQ(fill_bytes.load(), 1024 * 4);  // 1024 frames of two 16-bit samples
  EXPECT_FALSE(GB_HostAudioPaced()) << "SDL's thread plays in real time";
  GB_HostAudioClose();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// An audio driver that does not exist: the device cannot be had, SDL says
// why, and nothing is left initialised.
TEST(DesktopAudio, MissingDriverFailsWithSdlsReason) {
  const char *saved = std::getenv("SDL_AUDIODRIVER");
  std::string restore = saved ? saved : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  char error[256] = "";
  EXPECT_NE(GB_HostAudioOpen(22050, 1024, CountingFill, error, sizeof error), GB_AUDIO_OK);
  EXPECT_STRNE(error, "");
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  if (saved) setenv("SDL_AUDIODRIVER", restore.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
}

// Prints the dialogs the closer answered, for the death test's parent.
void PrintSeenMessages() {
  for (const SeenMessage &m : Dialogs().messages)
    std::fprintf(stderr, "[%s] %s|\n", m.type == GTK_MESSAGE_ERROR ? "error" : "other",
                 m.text.c_str());
}

// A run whose device cannot be opened shows the error dialog with SDL's
// reason and ends the program with status 1.
TEST(DesktopSoundDeathTest, DeviceFailureEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string rom = PrepareDesktop("sound-fail/");
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        std::atexit(PrintSeenMessages);
        run.pending_rom_path = strdup(rom.c_str());
        GB_StartPendingRun();
      },
      testing::ExitedWithCode(1),
      "\\[error\\] (Couldn't open audio: .+\n|Unable to initialize SDL_AUDIO: .+)\\|");
}

// ring_read belongs to the audio thread: read it under the audio lock.
uint32_t RingRead() {
  GB_HostAudioLock();
  uint32_t read = sound_output.ring_read;
  GB_HostAudioUnlock();
  return read;
}

TEST(DesktopSound, RunPlaysThroughTheDeviceAndMKeyMutes) {
  const std::string path = PrepareDesktop("sound-desktop/");
  ASSERT_NE(path, "");
  run.pending_rom_path = strdup(path.c_str());
  ASSERT_TRUE(GB_StartPendingRun());
  EXPECT_TRUE(Dialogs().messages.empty());
  EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
  EXPECT_EQ(sound_output.sound_output_on, 1u);

  // Frames as the main loop runs them, until the device has played blocks.
  auto run_frames = [](int ms) {
    const uint32_t end = SDL_GetTicks() + static_cast<uint32_t>(ms);
    while (SDL_GetTicks() < end && GB_FrameLoop(nullptr)) {
    }
  };
  // The dummy driver's thread pulls at its own pace, which a loaded machine
  // (sanitizer builds, parallel tests) can delay: wait for the first blocks
  // for up to ten seconds rather than a fixed time.
  run_frames(500);
  for (int i = 0; i < 95 && RingRead() == 0; i++) run_frames(100);
  EXPECT_NE(RingRead(), 0u) << "the device took no frames";
  EXPECT_GT(sound_output.ring_fill.load(), 0);

  // M mutes: no samples are made; M again unmutes with an empty ring.
  PushVideoKey(SDLK_m);
  run_frames(100);
  EXPECT_EQ(sound_output.sound_output_on, 0u);
  PushVideoKey(SDLK_m);
  GB_PollInput();
  EXPECT_EQ(sound_output.sound_output_on, 1u);
  EXPECT_LE(sound_output.ring_fill.load(), 1024);
  // The menu action does the same.
  gtk_action_activate(FindAction("ToggleSound"));
  EXPECT_EQ(sound_output.sound_output_on, 0u);
  gtk_action_activate(FindAction("ToggleSound"));
  EXPECT_EQ(sound_output.sound_output_on, 1u);

  GB_EndRun(0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the run's end closes the device";
  run.rom_running = 0;
  Dialogs().Clear();
}

}  // namespace
