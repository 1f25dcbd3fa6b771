// Runs of the desktop program in-process: start failures, the console log,
// the frame loop, ending with and without saving, Load ROM and the exit
// handler.
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/frame_loop.h"
#include "core/machine.h"
#include "core/run.h"
#include "debugger/debugger.h"
#include "frontend/console.h"
#include "frontend/file_writer.h"
#include "frontend/host_desktop.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/palette.h"
#include "video/palette_dialog.h"
#include "video/screenshot.h"
#include "video/lcd.h"
#include "video/video_window.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// MBC1 with 8 KiB battery RAM: enables the RAM, writes 5A to A000, loops.
std::vector<uint8_t> BatteryCart() {
  CartHeader header;
  header.title = "DESKTOP";
  header.type = 0x03;
  header.ram_size_code = 0x02;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x3E, 0x0A, 0xEA, 0x00, 0x00,   // ld a,0A; ld (0000),a
                         0x3E, 0x5A, 0xEA, 0x00, 0xA0,   // ld a,5A; ld (A000),a
                         0x18, 0xFE});                   // jr -2
  CartFinish(rom);
  return rom;
}

class DesktopRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = TestTempDir() + "run" + std::to_string(serial++) + "/";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "screenshots").c_str(), 0755), 0);
    StartFreshDesktop(dir_);
  }
  void TearDown() override {
    EndDesktopRun();
    GB_SettingsDefaults();
  }
  std::string Write(const std::vector<uint8_t> &rom, const char *name) {
    std::string path = dir_ + name;
    EXPECT_TRUE(CartWrite(rom, path));
    return path;
  }
  bool StartPending(const std::string &path) {
    run.pending_rom_path = strdup(path.c_str());
    return GB_StartPendingRun() != 0;
  }
  // Calls the frame loop as the main loop would until `frames` frames ran
  // (or it asks to be removed). Returns the last result.
  gboolean RunFrames(int frames) {
    gboolean again = TRUE;
    for (int done = 0, calls = 0; done < frames && again && calls < 100000; calls++) {
      uint32_t before = run.last_frame_ticks;
      again = GB_FrameLoop(nullptr);
      if (run.last_frame_ticks != before) done++;
    }
    return again;
  }
  std::string dir_;
};

}  // namespace

TEST_F(DesktopRun, UnreadableRomShowsBothErrorsAndStartsNothing) {
  std::string path = dir_ + "missing.gb";
  EXPECT_FALSE(StartPending(path));
  ASSERT_EQ(Dialogs().messages.size(), 2u);
  EXPECT_EQ(Dialogs().messages[0].text, path + " couldn't be opened!");
  EXPECT_EQ(Dialogs().messages[1].text, "Couldn't load data from " + path + ".");
  EXPECT_EQ(Dialogs().messages[1].type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(run.rom_running, 0u);
  EXPECT_FALSE(GB_RunActive());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "video window left open";
  // The path stays pending until the next choice.
  ASSERT_NE(run.pending_rom_path, nullptr);
  EXPECT_EQ(path, run.pending_rom_path);
  EXPECT_NE(main_window.window, nullptr);

  std::string empty = dir_ + "empty.gb";
  std::ofstream(empty, std::ios::binary).flush();
  Dialogs().Clear();
  EXPECT_FALSE(GB_StartRun(empty.c_str()));
  ASSERT_EQ(Dialogs().messages.size(), 2u);
  EXPECT_EQ(Dialogs().messages[0].text, "Size of " + empty + " is 0!");
}

TEST_F(DesktopRun, RejectedCartridgeLeavesItsReportInTheConsole) {
  CartHeader header;
  header.type = 0xEE;  // no such cartridge type
  auto rom = CartNew(header);
  CartFinish(rom);
  EXPECT_FALSE(StartPending(Write(rom, "bad.gb")));
  ASSERT_EQ(Dialogs().messages.size(), 1u);
  EXPECT_EQ(Dialogs().messages[0].text,
            "Error while loading cartridge.\nRead the output of the console for details.");
  EXPECT_TRUE(GB_ConsoleIsOpen());
  EXPECT_FALSE(GB_ConsoleText().empty());
  EXPECT_FALSE(GB_RunActive());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(DesktopRun, RunLogsPlaysAndSavesOnExitRom) {
  std::string path = Write(BatteryCart(), "game.gb");
  ASSERT_TRUE(StartPending(path));
  EXPECT_TRUE(Dialogs().messages.empty());
  EXPECT_EQ(run.rom_running, 1u);
  EXPECT_EQ(run.pending_rom_path, nullptr);
  EXPECT_NE(GB_ConsoleText().find("DESKTOP"), std::string::npos) << GB_ConsoleText();
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_TRUE(RunFrames(5));

  // A second start while running is refused by Load ROM (no chooser).
  GB_LoadRomAction();
  EXPECT_TRUE(Dialogs().dialog_titles.empty());

  // Paused: calls return without emulating.
  GB_TogglePause();
  uint32_t ticks = run.last_frame_ticks;
  for (int i = 0; i < 20; i++) EXPECT_TRUE(GB_FrameLoop(nullptr));
  EXPECT_EQ(run.last_frame_ticks, ticks);
  GB_TogglePause();

  gtk_action_activate(FindAction("ExitROM"));
  EXPECT_EQ(run.rom_running, 0u);
  EXPECT_TRUE(GB_RunActive());
  EXPECT_FALSE(GB_FrameLoop(nullptr));  // tears down and unregisters
  EXPECT_FALSE(GB_RunActive());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  std::string save = TestReadText(dir_ + "game.sav");
  ASSERT_EQ(save.size(), 8192u);
  EXPECT_EQ(static_cast<uint8_t>(save[0]), 0x5A);
}

TEST_F(DesktopRun, ExitRomWithoutSaveLeavesTheSaveFile) {
  std::string path = Write(BatteryCart(), "nosave.gb");
  std::string old(8192, '\x11');
  std::ofstream(dir_ + "nosave.sav", std::ios::binary) << old;
  ASSERT_TRUE(StartPending(path));
  RunFrames(3);
  gtk_action_activate(FindAction("ExitROMNoSave"));
  EXPECT_FALSE(GB_FrameLoop(nullptr));
  EXPECT_EQ(TestReadText(dir_ + "nosave.sav"), old);
}

// A save that cannot be written is reported on the console first, on lines
// of their own after the loader's "Ready!", and only then in the dialog,
// whose text stays; a save the fallback folder took shows no dialog.
TEST_F(DesktopRun, FailedSaveReachesTheConsoleBeforeTheDialog) {
  const std::string reason = std::strerror(EROFS);
  const struct {
    const char *name;
    std::string failing;  // where writes fail
    bool dialog;
  } cases[] = {
      {"lost", TestTempDir(), true},
      {"kept", dir_, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Dialogs().Clear();
    ASSERT_TRUE(StartPending(Write(BatteryCart(), (std::string(c.name) + ".gb").c_str())));
    RunFrames(3);
    GB_SimulateWriteFailure(c.failing.c_str(), EROFS);
    gtk_action_activate(FindAction("ExitROM"));
    EXPECT_FALSE(GB_FrameLoop(nullptr));
    GB_SimulateWriteFailure(nullptr, 0);
    const std::string beside = dir_ + c.name + ".sav", fallback = TestSaveFolder() + c.name + ".sav";
    if (c.dialog) {
      ASSERT_EQ(Dialogs().messages.size(), 1u);
      EXPECT_EQ(Dialogs().messages[0].text, "Couldn't save ram.");
      const std::string lines = "Ready!\nCouldn't write " + beside + ": " + reason +
                                "\nCouldn't write " + fallback + ": " + reason + "\n";
      const std::string &console = Dialogs().messages[0].console;
      ASSERT_GE(console.size(), lines.size());
      EXPECT_EQ(console.substr(console.size() - lines.size()), lines) << console;
    } else {
      EXPECT_TRUE(Dialogs().messages.empty());
      const std::string console = GB_ConsoleText();
      EXPECT_NE(console.find("Ready!\nCouldn't write " + beside + ": " + reason + "; saved to " +
                             fallback + " instead\n"),
                std::string::npos)
          << console;
      EXPECT_EQ(TestReadText(fallback).substr(0, 1), "\x5A");
    }
    EXPECT_FALSE(TestFileExists(beside));
  }
}

TEST_F(DesktopRun, ScreenshotAndSerialItemsWhileRunning) {
  ASSERT_TRUE(StartPending(Write(BatteryCart(), "shot.gb")));
  RunFrames(3);
  uint32_t number = GB_ScreenshotNumber();
  gtk_action_activate(FindAction("Screenshot"));
  EXPECT_TRUE(Dialogs().messages.empty());
  EXPECT_TRUE(
      TestFileExists(dir_ + "screenshots/screenshot" + std::to_string(number) + ".png"));
  // The serial device is plugged in at once; the hardware item waits.
  HardwareModel model = machine.model;
  gtk_action_activate(FindAction("SERPrinter"));
  gtk_action_activate(FindAction("HWSGB"));
  EXPECT_EQ(settings.serial_device, SERIAL_GBPRINTER);
  EXPECT_EQ(machine.model, model);
  EXPECT_TRUE(RunFrames(2));
  gtk_action_activate(FindAction("SERNone"));
}

TEST_F(DesktopRun, StoppedCpuKeepsTheLoopResponsive) {
  auto rom = TestCodeRom({0x10, 0x00, 0x18, 0xFE});  // stop; jr -2
  ASSERT_TRUE(StartPending(Write(rom, "stop.gb")));
  EXPECT_TRUE(RunFrames(3));
  ASSERT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
  // Each call still returns, so input keeps being polled.
  EXPECT_TRUE(RunFrames(3));
  EXPECT_EQ(cpu.cpu_state, static_cast<uint32_t>(CPU_STOPPED));
}

// The main loop itself paces the run: the frame source starts each frame no
// earlier than the 16/17 ms rule allows and lets the main loop serve other
// sources in between (it does not sleep inside a call), and the one-second
// timer is a source of the same loop, with no SDL timer thread running.
TEST_F(DesktopRun, MainLoopPacesFramesAndTicksTheCaption) {
  ASSERT_TRUE(StartPending(Write(BatteryCart(), "paced.gb")));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_TIMER), 0u) << "SDL's timer thread polls every millisecond";
  // A 1 ms timeout of the test's own: it can fire between frames only
  // while the frame source waits in the main loop.
  int other_source = 0;
  const guint other = g_timeout_add(
      1, [](gpointer count) -> gboolean { return ++*static_cast<int *>(count), TRUE; },
      &other_source);
  auto caption = [] {
    char *title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    return std::string(title ? title : "");
  };
  std::vector<uint32_t> starts;
  const uint32_t give_up = SDL_GetTicks() + 20000;
  while ((starts.size() < 80 || caption().find(" fps") == std::string::npos) &&
         SDL_GetTicks() < give_up && GB_RunActive()) {
    g_main_context_iteration(nullptr, TRUE);
    if (starts.empty() || run.last_frame_ticks != starts.back())
      starts.push_back(run.last_frame_ticks);
  }
  g_source_remove(other);
  ASSERT_GE(starts.size(), 80u);
  // The first frame starts at once; from the second on, 7 of every 20
  // frames start 16 ms after the one before, the others 17 ms.
  for (size_t i = 2; i < starts.size(); i++)
    EXPECT_GE(starts[i] - starts[i - 1], 16u) << "frame " << i;
  EXPECT_GT(other_source, 2 * static_cast<int>(starts.size()))
      << "the main loop was held while the frame loop waited";
  unsigned fps = 0;
  EXPECT_EQ(std::sscanf(caption().c_str(), "Tovaki - Video Output - %u fps", &fps), 1)
      << caption();
  EXPECT_GT(fps, 0u);
}

// A key pressed on the video window is taken as soon as it arrives: the
// main loop watches the window's connection, which the frame loop reads
// only when it has something (or once a second).
TEST_F(DesktopRun, VideoWindowKeysAreTakenAsTheyArrive) {
  ASSERT_TRUE(StartPending(Write(BatteryCart(), "keys.gb")));
  const uint32_t settle = SDL_GetTicks() + 300;
  while (SDL_GetTicks() < settle && GB_RunActive()) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(GB_RunActive());
  ASSERT_EQ(run.paused, 0u);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_GT(SDL_GetWMInfo(&info), 0);
  Display *x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  XEvent press = {};
  press.xkey.type = KeyPress;
  press.xkey.display = x;
  press.xkey.window = info.info.x11.wmwindow;
  press.xkey.root = DefaultRootWindow(x);
  press.xkey.same_screen = True;
  press.xkey.keycode = XKeysymToKeycode(x, XK_p);
  XSendEvent(x, info.info.x11.wmwindow, True, KeyPressMask, &press);
  XFlush(x);
  const uint32_t sent = SDL_GetTicks();
  while (!run.paused && SDL_GetTicks() - sent < 3000 && GB_RunActive())
    g_main_context_iteration(nullptr, TRUE);
  const uint32_t taken = SDL_GetTicks() - sent;
  XCloseDisplay(x);
  EXPECT_EQ(run.paused, 1u) << "P on the video window pauses";
  EXPECT_LT(taken, 200u) << "the key waited for the once-a-second read";
}

// A game that runs into an undefined opcode, with debug messages on: one
// message naming the opcode's address, then the run goes on with the CPU
// locked (frames keep coming), and every command of the menus still works.
TEST_F(DesktopRun, LockedCpuShowsOneMessageAndKeepsTheMenusWorking) {
  GB_DebuggerCreate(main_window.window, main_window.box);
  settings.debug_msg_enable = 1;
  auto rom = TestCodeRom({0x00, 0xD3, 0x18, 0xFD});  // nop; D3; jr -3
  ASSERT_TRUE(StartPending(Write(rom, "locked.gb")));
  EXPECT_TRUE(RunFrames(30));
  ASSERT_EQ(Dialogs().messages.size(), 1u);
  EXPECT_EQ(Dialogs().messages[0].text, "Unidentified opcode. D3\nPC: 0151\nROM: 1");
  EXPECT_EQ(Dialogs().messages[0].type, GTK_MESSAGE_WARNING);

  const uint32_t frames = lcd.fps_frame_count.load();
  EXPECT_TRUE(RunFrames(10));
  EXPECT_GE(lcd.fps_frame_count.load() - frames, 10u) << "the LCD runs on";

  gtk_action_activate(FindAction("DBStep"));
  EXPECT_EQ(cpu.pc, 0x0151u);
  EXPECT_NE(BufferText(debugger_window.cpu_buffer).find("PC:0151"), std::string::npos)
      << BufferText(debugger_window.cpu_buffer);
  uint32_t number = GB_ScreenshotNumber();
  gtk_action_activate(FindAction("Screenshot"));
  EXPECT_TRUE(
      TestFileExists(dir_ + "screenshots/screenshot" + std::to_string(number) + ".png"));
  gtk_action_activate(FindAction("TogglePause"));
  EXPECT_EQ(run.paused, 1u);
  gtk_action_activate(FindAction("TogglePause"));
  EXPECT_EQ(run.paused, 0u);
  gtk_action_activate(FindAction("DBShowIOWin"));
  gtk_action_activate(FindAction("DBShowVRAM"));
  EXPECT_NE(FindToplevel("Tovaki - I/O Registers"), nullptr);
  EXPECT_NE(FindToplevel("Tovaki - VRAM Viewer"), nullptr);
  EXPECT_TRUE(RunFrames(5));
  EXPECT_EQ(Dialogs().messages.size(), 1u) << "one message per lock-up";

  gtk_action_activate(FindAction("ExitROM"));
  EXPECT_FALSE(GB_FrameLoop(nullptr));
  EXPECT_FALSE(GB_RunActive());
  for (const char *title : {"Tovaki - I/O Registers", "Tovaki - VRAM Viewer"})
    if (GtkWidget *window = FindToplevel(title)) gtk_widget_destroy(window);
}

TEST_F(DesktopRun, LoadRomThroughTheChooser) {
  std::string path = Write(BatteryCart(), "chosen.gb");
  // Cancelled: nothing changes.
  run.pending_rom_path = strdup("/previous.gb");
  gtk_action_activate(FindAction("LoadROM"));
  EXPECT_STREQ(run.pending_rom_path, "/previous.gb");
  EXPECT_FALSE(GB_RunActive());
  ASSERT_EQ(Dialogs().dialog_titles.size(), 1u);
  EXPECT_EQ(Dialogs().dialog_titles[0], "Load ROM");

  // Accepted: the run starts on the chosen file.
  int tries = 0;
  bool named = false;
  Dialogs().on_dialog = [&](GtkDialog *dialog) {
    if (!GTK_IS_FILE_CHOOSER(dialog)) return false;
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    if (!named) {
      GtkFileFilter *filter = gtk_file_chooser_get_filter(chooser);
      EXPECT_STREQ(filter ? gtk_file_filter_get_name(filter) : "",
                   "GameBoy ROM images (*.gb/sgb/gbc/cgb)");
      EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
      gtk_file_chooser_set_filename(chooser, path.c_str());
      named = true;
      return false;
    }
    gchar *name = gtk_file_chooser_get_filename(chooser);
    bool ready = name && path == name;
    g_free(name);
    if (ready || ++tries > 400) {
      gtk_dialog_response(dialog, ready ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
      return true;
    }
    return false;
  };
  gtk_action_activate(FindAction("LoadROM"));
  ASSERT_TRUE(GB_RunActive());
  EXPECT_EQ(run.rom_running, 1u);
  EXPECT_EQ(run.pending_rom_path, nullptr);
  EXPECT_NE(GB_ConsoleText().find("DESKTOP"), std::string::npos);
}

// Something else destroys the video window (a window manager after an X
// error, `xdotool windowclose`): the next picture gets BadDrawable. The run
// must end with saving, the main window stay, and the next run start.
TEST_F(DesktopRun, VideoWindowDestroyedFromOutsideEndsTheRun) {
  std::string path = Write(BatteryCart(), "destroyed.gb");
  ASSERT_TRUE(StartPending(path));
  RunFrames(3);
  ASSERT_TRUE(DestroyVideoWindowFromOutside());

  gboolean again = RunFrames(20);
  EXPECT_FALSE(again) << "the frame loop goes on drawing into a destroyed window";
  EXPECT_FALSE(GB_RunActive());
  EXPECT_EQ(run.rom_running, 0u);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  std::string save = TestReadText(dir_ + "destroyed.sav");
  ASSERT_EQ(save.size(), 8192u);
  EXPECT_EQ(static_cast<uint8_t>(save[0]), 0x5A);
  EXPECT_NE(FindToplevel("Tovaki - Debugger"), nullptr);

  // A new run gets a working window.
  ASSERT_TRUE(StartPending(path));
  EXPECT_TRUE(RunFrames(3));
  EXPECT_FALSE(GB_VideoWindowLost());
}

TEST_F(DesktopRun, ExitHandlerWritesSettingsAndSaves) {
  ASSERT_TRUE(StartPending(Write(BatteryCart(), "atexit.gb")));
  RunFrames(3);
  settings.hardware_type = HW_GBC;
  std::string dir = dir_;
  GB_ExitHandler();
  EXPECT_FALSE(GB_RunActive());
  EXPECT_EQ(run.program_dir, nullptr);
  EXPECT_EQ(TestReadText(dir + "Tovaki.ini"),
            "[General]\r\ndebug_msg_enable=false\r\n\r\n[GameBoy]\r\n"
            "hardware_type=GBC\r\nserial_device=None\r\nload_boot_rom=false\r\n\r\n");
  EXPECT_EQ(TestReadText(dir + "atexit.sav").substr(0, 1), "\x5A");
}

TEST_F(DesktopRun, ExitHandlerReportsAnUnwritableSettingsFileOnce) {
  GB_SetProgramDir((dir_ + "missing/tovaki").c_str());
  GB_ExitHandler();
  ASSERT_EQ(Dialogs().messages.size(), 1u);
  EXPECT_EQ(Dialogs().messages[0].type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(Dialogs().messages[0].text, "Couldn't save the settings to " + dir_ +
                                            "missing/Tovaki.ini: " + std::strerror(ENOENT));
}

// After a termination signal nobody waits for a dialog: the exit handler's
// failures go to the console (and standard error) instead.
TEST_F(DesktopRun, AfterASignalFailuresAreReportedWithoutADialog) {
  GB_ConsoleOpen();
  GB_SetProgramDir((dir_ + "missing/tovaki").c_str());
  GB_HostSetReportMode(GB_REPORT_NO_WAIT);
  GB_ExitHandler();
  GB_HostSetReportMode(GB_REPORT_DIALOGS);
  EXPECT_TRUE(Dialogs().messages.empty());
  EXPECT_NE(GB_ConsoleText().find("Couldn't save the settings to " + dir_ + "missing/Tovaki.ini: " +
                                  std::strerror(ENOENT) + "\n"),
            std::string::npos)
      << GB_ConsoleText();
}

// The dialog opens on the colour the shades come from: accepting it
// unchanged keeps the picture (it used to open on black and darken it all).
TEST(PaletteDialog, OpensOnTheCurrentTint) {
  RecreateMainWindow();
  Dialogs().Clear();
  const uint16_t initial[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};
  ASSERT_EQ(std::memcmp(palette.mono_shades, initial, sizeof initial), 0);
  GdkColor shown = {0, 1, 1, 1}, previous = shown;
  Dialogs().on_dialog = [&](GtkDialog *dialog) {
    if (!GTK_IS_COLOR_SELECTION_DIALOG(dialog)) return false;
    GtkColorSelection *selection = GTK_COLOR_SELECTION(
        gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog)));
    gtk_color_selection_get_current_color(selection, &shown);
    gtk_color_selection_get_previous_color(selection, &previous);
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    return true;
  };
  gtk_action_activate(FindAction("GBPalette"));
  for (const GdkColor &c : {shown, previous}) {
    EXPECT_EQ(c.red, 0xFFFF);
    EXPECT_EQ(c.green, 0xFFFF);
    EXPECT_EQ(c.blue, 0xFFFF);
  }
  EXPECT_EQ(std::memcmp(palette.mono_shades, initial, sizeof initial), 0);
}

TEST(PaletteDialog, OkTintsTheShadesCancelKeepsThem) {
  RecreateMainWindow();
  Dialogs().Clear();
  Dialogs().on_dialog = [](GtkDialog *dialog) {
    if (!GTK_IS_COLOR_SELECTION_DIALOG(dialog)) return false;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "GB palette");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(main_window.window));
    GtkColorSelection *selection = GTK_COLOR_SELECTION(
        gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog)));
    GdkColor red = {0, 0xFFFF, 0, 0};
    gtk_color_selection_set_current_color(selection, &red);
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    return true;
  };
  gtk_action_activate(FindAction("GBPalette"));
  EXPECT_EQ(palette.mono_shades[0], 0x001F);
  EXPECT_EQ(palette.mono_shades[1], 0x0015);
  EXPECT_EQ(palette.mono_shades[2], 0x000A);
  EXPECT_EQ(palette.mono_shades[3], 0x0000);
  EXPECT_EQ(palette_dialog.red, 0xFFFF);

  // Cancelled (the closer's default answer): nothing changes.
  gtk_action_activate(FindAction("GBPalette"));
  EXPECT_EQ(palette.mono_shades[0], 0x001F);
  EXPECT_EQ(palette_dialog.red, 0xFFFF);
  EXPECT_EQ(palette_dialog.green, 0);
  GB_SetMonoPalette(255, 255, 255);
  palette_dialog = {0xFFFF, 0xFFFF, 0xFFFF};
}
