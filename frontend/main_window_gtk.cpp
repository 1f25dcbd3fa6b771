// The main window "Tovaki - Debugger": the menu bar that carries every
// command, the debugger panes below it, and the exit handler.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/frame_loop.h"
#include "core/run.h"
#include "debugger/debugger.h"
#include "debugger/io_window.h"
#include "frontend/debug_menu.h"
#include "frontend/file_chooser.h"
#include "frontend/host_desktop.h"
#include "frontend/main_window.h"
#include "frontend/messages.h"
#include "frontend/settings.h"
#include "frontend/state_menu.h"
#include "frontend/version.h"
#include "memory/battery.h"
#include "serial/serial.h"
#include "sound/sound.h"
#include "video/palette_dialog.h"
#include "video/screenshot.h"
#include "video/vram_viewer.h"

GB_MainWindow main_window;

namespace {

void OnLoadRom(GtkAction *, gpointer) { GB_LoadRomAction(); }

void EndRunFromMenu(uint32_t save) {
  if (!run.rom_running) return;
  GB_RequestEnd(save);
  run.rom_running = 0;
}

void OnExitRom(GtkAction *, gpointer) { EndRunFromMenu(1); }
void OnExitRomNoSave(GtkAction *, gpointer) { EndRunFromMenu(0); }
void OnTogglePause(GtkAction *, gpointer) { GB_TogglePause(); }

void OnScreenshot(GtkAction *, gpointer) {
  if (run.rom_running) GB_Screenshot();
}

void OnQuit(GtkAction *, gpointer) { GB_RequestExit(0); }
void OnGbPalette(GtkAction *, gpointer) { GB_PaletteDialog(); }
void OnToggleSound(GtkAction *, gpointer) { GB_SoundToggleMute(); }
void OnStep(GtkAction *, gpointer) { GB_DebuggerStep(); }
void OnShowIoWindow(GtkAction *, gpointer) { GB_IoWindowOpen(main_window.window); }
void OnShowVram(GtkAction *, gpointer) { GB_VramViewerOpen(main_window.window); }
void OnAbout(GtkAction *, gpointer) { GB_AboutDialog(); }

void OnToggleMessages(GtkToggleAction *action, gpointer) {
  settings.debug_msg_enable = gtk_toggle_action_get_active(action) ? 1 : 0;
}

void OnToggleBootRom(GtkToggleAction *action, gpointer) {
  settings.load_boot_rom = gtk_toggle_action_get_active(action) ? 1 : 0;
}

// The serial device is plugged in at once; the hardware choice waits for
// the next load, since the running game's model is fixed at power-on.
void OnSerialChanged(GtkRadioAction *, GtkRadioAction *current, gpointer) {
  settings.serial_device = static_cast<SerialDevice>(gtk_radio_action_get_current_value(current));
  if (run.rom_running) GB_SerialPlug(settings.serial_device);
}

void OnHardwareChanged(GtkRadioAction *, GtkRadioAction *current, gpointer) {
  settings.hardware_type = static_cast<HardwareModel>(gtk_radio_action_get_current_value(current));
}

gboolean OnMainDelete(GtkWidget *, GdkEvent *, gpointer) {
  GB_RequestExit(0);
  return TRUE;
}

// Set once the exit handler runs; a dialog it shows runs the main loop, in
// which a second request to exit must not call exit() again.
bool exiting = false;
// The status a termination signal asked for (128 + its number), else 0.
std::atomic<int> exit_signal_status{0};
// How far the saving of the way out has come; read by the watcher thread of
// frontend/exit_watch_gtk.cpp, which saves in the main thread's stead only
// when nobody has begun to.
std::atomic<int> exit_stage{GB_EXIT_NOT_STARTED};

const GtkActionEntry kActions[] = {
    {"FileMenu", nullptr, "_File", nullptr, nullptr, nullptr},
    {"OptionsMenu", nullptr, "_Options", nullptr, nullptr, nullptr},
    {"Hardware", nullptr, "_Hardware", nullptr, nullptr, nullptr},
    {"SerialPort", nullptr, "_Serial Port", nullptr, nullptr, nullptr},
    {"DebugMenu", nullptr, "_Debug", nullptr, nullptr, nullptr},
    {"HelpMenu", nullptr, "_Help", nullptr, nullptr, nullptr},
    {"LoadROM", GTK_STOCK_OPEN, "_Load ROM", "<control>L", nullptr, G_CALLBACK(OnLoadRom)},
    {"ExitROM", nullptr, "_Exit ROM and save", "<control>E", nullptr, G_CALLBACK(OnExitRom)},
    {"ExitROMNoSave", nullptr, "Exit ROM", nullptr, nullptr, G_CALLBACK(OnExitRomNoSave)},
    {"TogglePause", nullptr, "_Toggle Pause", "P", nullptr, G_CALLBACK(OnTogglePause)},
    {"Screenshot", nullptr, "_Screenshot", "S", nullptr, G_CALLBACK(OnScreenshot)},
    {"Quit", GTK_STOCK_QUIT, "_Quit", "<control>Q", nullptr, G_CALLBACK(OnQuit)},
    {"GBPalette", nullptr, "GB _Palette", nullptr, nullptr, G_CALLBACK(OnGbPalette)},
    {"ToggleSound", nullptr, "_Mute Sound", "M", nullptr, G_CALLBACK(OnToggleSound)},
    {"DBStep", nullptr, "_Step", "F7", nullptr, G_CALLBACK(OnStep)},
    {"DBShowIOWin", nullptr, "_IO Regs Window", "F11", nullptr, G_CALLBACK(OnShowIoWindow)},
    {"DBShowVRAM", nullptr, "_VRAM Viewer", "F12", nullptr, G_CALLBACK(OnShowVram)},
    {"About", nullptr, "_About", nullptr, nullptr, G_CALLBACK(OnAbout)},
};

GtkToggleActionEntry kToggleActions[] = {
    {"DBToggleMsgs", nullptr, "Debug _messages", nullptr, nullptr,
     G_CALLBACK(OnToggleMessages), FALSE},
    {"ToggleBootROM", nullptr, "Load from _boot ROM", nullptr, nullptr,
     G_CALLBACK(OnToggleBootRom), FALSE},
};

const GtkRadioActionEntry kSerialActions[] = {
    {"SERNone", nullptr, "No device", nullptr, nullptr, SERIAL_NONE},
    {"SERPrinter", nullptr, "GB Printer", nullptr, nullptr, SERIAL_GBPRINTER},
};

const GtkRadioActionEntry kHardwareActions[] = {
    {"HWAuto", nullptr, "Automatic", nullptr, nullptr, HW_AUTO},
    {"HWGB", nullptr, "GameBoy", nullptr, nullptr, HW_GB},
    {"HWGBP", nullptr, "GameBoy Pocket/Light", nullptr, nullptr, HW_GBP},
    {"HWSGB", nullptr, "Super GameBoy", nullptr, nullptr, HW_SGB},
    {"HWSGB2", nullptr, "Super GameBoy 2", nullptr, nullptr, HW_SGB2},
    {"HWGBC", nullptr, "GameBoy Color", nullptr, nullptr, HW_GBC},
    {"HWGBA", nullptr, "GameBoy Advance", nullptr, nullptr, HW_GBA},
};

const char kMenuDescription[] =
    "<ui>"
    "  <menubar name='MenuBar'>"
    "    <menu action='FileMenu'>"
    "      <menuitem action='LoadROM'/>"
    "      <menuitem action='ExitROM'/>"
    "      <menuitem action='ExitROMNoSave'/>"
    "      <placeholder name='FileRun'/>"
    "      <separator/>"
    "      <menuitem action='TogglePause'/>"
    "      <menuitem action='Screenshot'/>"
    "      <separator/>"
    "      <menuitem action='Quit'/>"
    "    </menu>"
    "    <menu action='OptionsMenu'>"
    "      <menuitem action='ToggleSound'/>"
    "      <menuitem action='GBPalette'/>"
    "      <menu action='Hardware'>"
    "        <menuitem action='HWAuto'/>"
    "        <menuitem action='HWGB'/>"
    "        <menuitem action='HWGBP'/>"
    "        <menuitem action='HWSGB'/>"
    "        <menuitem action='HWSGB2'/>"
    "        <menuitem action='HWGBC'/>"
    "        <menuitem action='HWGBA'/>"
    "      </menu>"
    "      <menu action='SerialPort'>"
    "        <menuitem action='SERNone'/>"
    "        <menuitem action='SERPrinter'/>"
    "      </menu>"
    "      <menuitem action='ToggleBootROM'/>"
    "    </menu>"
    "    <menu action='DebugMenu'>"
    "      <menuitem action='DBToggleMsgs'/>"
    "      <menuitem action='DBStep'/>"
    "      <placeholder name='DebugRun'/>"
    "      <menuitem action='DBShowIOWin'/>"
    "      <menuitem action='DBShowVRAM'/>"
    "    </menu>"
    "    <menu action='HelpMenu'>"
    "      <menuitem action='About'/>"
    "    </menu>"
    "  </menubar>"
    "</ui>";

template <typename T, size_t N>
constexpr guint Count(const T (&)[N]) {
  return N;
}

}  // namespace

GtkWidget *GB_MainWindowCreate() {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_size_request(window, 460, 420);
  gtk_window_move(GTK_WINDOW(window), 50, 50);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(window), 0);
  gtk_window_set_title(GTK_WINDOW(window), "Tovaki - Debugger");
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "delete_event", G_CALLBACK(OnMainDelete), nullptr);
  main_window.window = window;
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_widget_destroyed), &main_window.window);

  GtkActionGroup *actions = gtk_action_group_new("Actions");
  gtk_action_group_add_actions(actions, kActions, Count(kActions), nullptr);
  kToggleActions[0].is_active = settings.debug_msg_enable ? TRUE : FALSE;
  kToggleActions[1].is_active = settings.load_boot_rom ? TRUE : FALSE;
  gtk_action_group_add_toggle_actions(actions, kToggleActions, Count(kToggleActions), nullptr);
  gtk_action_group_add_radio_actions(actions, kSerialActions, Count(kSerialActions),
                                     settings.serial_device, G_CALLBACK(OnSerialChanged),
                                     nullptr);
  gtk_action_group_add_radio_actions(actions, kHardwareActions, Count(kHardwareActions),
                                     settings.hardware_type, G_CALLBACK(OnHardwareChanged),
                                     nullptr);

  GtkUIManager *manager = gtk_ui_manager_new();
  gtk_ui_manager_insert_action_group(manager, actions, 0);
  g_object_unref(actions);
  gtk_window_add_accel_group(GTK_WINDOW(window), gtk_ui_manager_get_accel_group(manager));
  GError *error = nullptr;
  if (!gtk_ui_manager_add_ui_from_string(manager, kMenuDescription, -1, &error)) {
    GB_ErrorMsg("building menus failed: %s", error->message);
    g_error_free(error);
  }
  GB_StateMenuInstall(manager);
  GB_DebugMenuAdd(manager);

  GtkWidget *box = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  main_window.box = box;
  main_window.menu_bar = gtk_ui_manager_get_widget(manager, "/MenuBar");
  if (main_window.menu_bar) {
    gtk_box_pack_start(GTK_BOX(box), main_window.menu_bar, FALSE, FALSE, 0);
    g_signal_connect(main_window.menu_bar, "destroy", G_CALLBACK(gtk_widget_destroyed),
                     &main_window.menu_bar);
  }
  g_signal_connect(box, "destroy", G_CALLBACK(gtk_widget_destroyed), &main_window.box);
  g_object_unref(manager);
  gtk_widget_realize(window);
  gtk_widget_show_all(window);
  return window;
}

void GB_LoadRomAction() {
  if (run.rom_running) return;
  if (!GB_ChooseRom()) return;
  GB_StartPendingRun();
}

void GB_RequestExit(int status) {
  if (status > 128) {
    // A program told to terminate waits for nobody: from now on messages go
    // to the console and standard error, and a dialog already up (the exit
    // handler's own, say) is closed so that the way out goes on.
    exit_signal_status = status;
    GB_HostSetReportMode(GB_REPORT_NO_WAIT);
    GB_HostCloseDialogs();
  }
  if (exiting) return;
  std::exit(status);
}

void GB_ExitHandler() {
  exiting = true;
  int stage = GB_EXIT_NOT_STARTED;
  if (!exit_stage.compare_exchange_strong(stage, GB_EXIT_SAVING)) {
    // The watcher thread is saving in this thread's stead and ends the
    // program itself.
    for (;;) g_usleep(G_USEC_PER_SEC);
  }
  char error[4200];
  // Told once: in a dialog, or on the console and standard error when the
  // program was told to terminate.
  if (!GB_WriteSettings(error, sizeof error)) GB_ErrorMsg("%s", error);
  if (GB_RunActive()) {
    // A run whose end was already asked for keeps the choice made then.
    uint32_t save = run.rom_running ? 1 : run.end_save;
    GB_RequestEnd(save);
    run.rom_running = 0;
    GB_EndRun(save);
  }
  exit_stage = GB_EXIT_SAVED;
  std::free(run.program_dir);
  run.program_dir = nullptr;
  if (gtk_main_level() > 0) gtk_main_quit();
  // Tests call the handler without exiting.
  exiting = false;
  exit_stage = GB_EXIT_NOT_STARTED;
}

void GB_ExitSaveWithoutDisplay() {
  char error[4200];
  if (!GB_WriteSettings(error, sizeof error)) std::fprintf(stderr, "tovaki: %s\n", error);
  if (GB_RunActive() && (run.rom_running || run.end_save)) {
    GB_SaveBatteryRam();
    GB_SaveClock();
  }
}

int GB_ExitStage() { return exit_stage.load(); }

bool GB_ExitClaimSaving() {
  int stage = GB_EXIT_NOT_STARTED;
  return exit_stage.compare_exchange_strong(stage, GB_EXIT_SAVING_ELSEWHERE);
}

int GB_ExitSignalStatus() { return exit_signal_status.load(); }

void GB_AboutDialog() {
  static const gchar *authors[] = {"The Tovaki developers", nullptr};
  gtk_show_about_dialog(
      main_window.window ? GTK_WINDOW(main_window.window) : nullptr, "program-name", "Tovaki",
      "comments",
      "An emulator of the Game Boy family: GB, Pocket, Super Game Boy, Color and Advance "
      "running Color games.",
      "version", TOVAKI_VERSION, "authors", authors, "copyright", "Copyright \xc2\xa9 The Tovaki developers",
      // The notice of the LICENSE file at the top of the source tree
      // (GPL-2.0-or-later), wrapped to the dialog's width. No web site.
      "license",
      "This program is free software; you can redistribute it and/or modify it under the terms "
      "of the GNU General Public License as published by the Free Software Foundation; either "
      "version 2 of the License, or (at your option) any later version.\n\n"
      "This program is distributed in the hope that it will be useful, but WITHOUT ANY "
      "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
      "PARTICULAR PURPOSE. See the GNU General Public License for more details.",
      "wrap-license", TRUE,
      // Last: setting the name or version retitles the dialog.
      "title", "Tovaki - About", nullptr);
}
