// Save states on the desktop, in-process: the File menu's two submenus with
// their slot labels, and the video window's Shift+F2 / F2 going through
// the frame loop's key handling, with the console's messages.
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_loop.h"
#include "core/run.h"
#include "core/state.h"
#include "frontend/console.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "frontend/state_menu.h"
#include "memory/bus.h"
#include "tests/gui/gui_support.h"
#include "tests/state_support.h"
#include "tests/test_support.h"
#include "tools/demo_cart.h"
#include "video/video_window.h"

namespace {

class DesktopState : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestNewDir("state-desktop");
    ASSERT_FALSE(dir_.empty());
    GB_SetProgramDir((dir_ + "tovaki").c_str());
    GB_SettingsDefaults();
    settings.load_boot_rom = 0;
    RecreateMainWindow();
    Dialogs().Clear();
    rom_ = dir_ + "demo.gb";
    ASSERT_TRUE(CartWrite(DemoCartBuild(), rom_));
  }
  void TearDown() override {
    if (GB_RunActive()) GB_EndRun(0);
    run.rom_running = 0;
    run.paused = 0;
    Dialogs().Clear();
    GB_SettingsDefaults();
  }
  // Frame loop calls until `frames` frames ran.
  void RunFrames(int frames) {
    for (int done = 0, calls = 0; done < frames && calls < 100000; calls++) {
      uint32_t before = run.last_frame_ticks;
      ASSERT_TRUE(GB_FrameLoop(nullptr));
      if (run.last_frame_ticks != before) done++;
    }
  }
  // A key pressed in the video window, handled by the next frame loop call.
  void PressKey(SDLKey key, SDLMod mod) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 0);
    ASSERT_TRUE(GB_FrameLoop(nullptr));
  }
  std::vector<uint8_t> Shown() {
    SDL_Surface *s = video_window.video_staging;
    const auto *pixels = static_cast<const uint8_t *>(s->pixels);
    std::vector<uint8_t> shown;
    for (int y = 0; y < s->h; y++)
      shown.insert(shown.end(), pixels + y * s->pitch, pixels + y * s->pitch + s->w * 4);
    return shown;
  }
  // The machine as a state image, less the output ring's section: SDL's
  // audio thread keeps taking samples from the ring while the game is
  // paused, so only that part may change between two looks.
  std::vector<uint8_t> MachineWithoutRing() {
    std::vector<uint8_t> image = StateCaptureNow();
    for (const StateSectionAt &s : StateSections(image))
      if (s.tag == "SOUT") std::fill(image.begin() + s.body, image.begin() + s.body + s.size, 0);
    image.resize(image.size() - 4);  // and the checksum over it
    return image;
  }
  std::string Label(const char *action) {
    GtkAction *a = FindAction(action);
    return a ? gtk_action_get_label(a) : "(none)";
  }
  std::string dir_, rom_;
};

}  // namespace

TEST_F(DesktopState, MenusListTheNineSlots) {
  const std::vector<std::string> paths = MenuPaths(main_window.menu_bar);
  std::vector<std::string> file;
  for (const std::string &p : paths)
    if (p.rfind("FileMenu/", 0) == 0 && p.find('?') == std::string::npos) file.push_back(p);
  std::vector<std::string> expected = {"FileMenu/LoadROM", "FileMenu/SwitchROM",
                                       "FileMenu/RecentROMs", "FileMenu/ExitROM",
                                       "FileMenu/ExitROMNoSave", "FileMenu/ReloadROM",
                                       "FileMenu/ResetROM", "FileMenu/RecordInput",
                                       "FileMenu/ReplayInput", "FileMenu/-",
                                       "FileMenu/TogglePause", "FileMenu/Screenshot",
                                       "FileMenu/SaveStateMenu"};
  for (int i = 1; i <= 9; i++) expected.push_back("FileMenu/SaveStateMenu/SaveState" + std::to_string(i));
  expected.push_back("FileMenu/LoadStateMenu");
  for (int i = 1; i <= 9; i++) expected.push_back("FileMenu/LoadStateMenu/LoadState" + std::to_string(i));
  expected.insert(expected.end(), {"FileMenu/-", "FileMenu/Quit"});
  EXPECT_EQ(file, expected);
  EXPECT_EQ(Label("SaveStateMenu"), "Save State");
  EXPECT_EQ(Label("LoadStateMenu"), "Load State");
  EXPECT_EQ(Label("SaveState1"), "Slot _1: empty");
  EXPECT_EQ(Label("LoadState9"), "Slot _9: empty");
  // Without a game both say why on the console and change nothing.
  GB_ConsoleOpen();
  gtk_action_activate(FindAction("SaveState4"));
  EXPECT_NE(GB_ConsoleText().find("State 4 not saved: no game is running\n"), std::string::npos)
      << GB_ConsoleText();
}

TEST_F(DesktopState, ShiftF2SavesAndF2RestoresThePicture) {
  run.pending_rom_path = strdup(rom_.c_str());
  ASSERT_EQ(GB_StartPendingRun(), 1);
  RunFrames(30);
  run.paused = 1;
  ASSERT_TRUE(GB_FrameLoop(nullptr));
  const std::vector<uint8_t> at_save = Shown();
  const std::vector<uint8_t> machine = MachineWithoutRing();
  ASSERT_FALSE(machine.empty());
  PressKey(SDLK_F2, KMOD_LSHIFT);
  EXPECT_NE(GB_ConsoleText().find("State 2 saved\n"), std::string::npos) << GB_ConsoleText();
  struct stat info;
  EXPECT_EQ(stat((dir_ + "demo.ss2").c_str(), &info), 0);
  EXPECT_TRUE(MachineWithoutRing() == machine) << "saving changed the machine";
  GB_StateMenuRefresh();
  EXPECT_NE(Label("LoadState2"), "Slot _2: empty");
  EXPECT_EQ(Label("LoadState2").rfind("Slot _2: 20", 0), 0u) << Label("LoadState2");

  // The game moves on, with a picture of its own: tiles scribbled over.
  run.paused = 0;
  std::memset(mem.vram, 0x5A, 0x1000);
  RunFrames(20);
  run.paused = 1;
  ASSERT_TRUE(GB_FrameLoop(nullptr));
  ASSERT_NE(Shown(), at_save);
  PressKey(SDLK_F2, KMOD_NONE);
  EXPECT_NE(GB_ConsoleText().find("State 2 loaded\n"), std::string::npos) << GB_ConsoleText();
  EXPECT_TRUE(MachineWithoutRing() == machine);
  EXPECT_TRUE(Shown() == at_save) << "the picture of the save is not shown";

  // An empty slot says so and changes nothing.
  PressKey(SDLK_F5, KMOD_NONE);
  EXPECT_NE(GB_ConsoleText().find("State 5 not loaded: the slot is empty\n"), std::string::npos);
  EXPECT_TRUE(MachineWithoutRing() == machine);
  // The menu item does what the key does.
  gtk_action_activate(FindAction("SaveState7"));
  EXPECT_NE(GB_ConsoleText().find("State 7 saved\n"), std::string::npos);
  EXPECT_EQ(stat((dir_ + "demo.ss7").c_str(), &info), 0);
}
