// The main window: title, geometry, the menu tree with every action's
// label, stock icon and accelerator, and the items bound to settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/cpu.h"
#include "core/run.h"
#include "debugger/debugger.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/screenshot.h"

namespace {

// Gives the accelerator that the global accel map holds for the action's path, in GTK's own
// spelling. No path, no map entry and an entry with key 0 all come back as "", so a table can
// write "" for an action without a shortcut.
std::string AcceleratorOf(GtkAction *action) {
  const gchar *path = gtk_action_get_accel_path(action);
  GtkAccelKey key;
  if (!path || !gtk_accel_map_lookup_entry(path, &key) || key.accel_key == 0) return "";
  gchar *name = gtk_accelerator_name(key.accel_key, key.accel_mods);
  std::string text = name;
  g_free(name);
  return text;
}

// Parses an accelerator and writes it out again, so that the spelling used in a test table, such
// as "<control>L", becomes the one AcceleratorOf gets from gtk_accelerator_name. Without this the
// two could differ in letter case or in the modifier's name.
std::string Normalised(const char *accelerator) {
  // Kept apart from the parser so that "no accelerator" is the same "" that AcceleratorOf returns.
  if (!*accelerator) return "";
  guint key;
  GdkModifierType mods;
  gtk_accelerator_parse(accelerator, &key, &mods);
  gchar *name = gtk_accelerator_name(key, mods);
  std::string text = name;
  g_free(name);
  return text;
}

std::string StockOf(GtkAction *action) {
  gchar *stock = nullptr;
  // Reading the property this way hands over a newly allocated string, or null when the action has
  // no stock icon; hence the g_free below, which accepts null too.
  g_object_get(action, "stock-id", &stock, nullptr);
  std::string text = stock ? stock : "";
  g_free(stock);
  return text;
}

// Walks the widget tree depth first and adds each text view before looking at its children, so the
// order of the result follows the order in which the containers list them.
void CollectTextViews(GtkWidget *widget, std::vector<GtkWidget *> *views) {
  if (GTK_IS_TEXT_VIEW(widget)) views->push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *item = children; item; item = item->next)
      CollectTextViews(GTK_WIDGET(item->data), views);
    // Frees only the list that GTK allocated for the call; the widgets still belong to their
    // container.
    g_list_free(children);
  }
}

// What of a text view's text lies outside what the window shows: the lines
// below its visible bottom and the characters past its sides, as text for
// the failure message (empty when everything can be seen).
std::string HiddenText(GtkWidget *view, GtkWidget *window) {
  GtkAllocation own, whole;
  gtk_widget_get_allocation(view, &own);
  gtk_widget_get_allocation(window, &whole);
  // The part of the view that lies inside the window.
  gint left = 0, top = 0;
  gtk_widget_translate_coordinates(view, window, 0, 0, &left, &top);
  // The view may reach past the window's right edge, and then only the part up to the edge counts:
  // in a window 700 wide, a view 300 wide that starts at 500 has 200 visible.
  int visible_width = std::min(own.width, whole.width - left);
  int visible_height = std::min(own.height, whole.height - top);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  std::string hidden;
  GtkTextIter line;
  gtk_text_buffer_get_start_iter(buffer, &line);
  do {
    gint y = 0, height = 0;
    // The range is in buffer coordinates, with y counted from the top of the text. A line counts
    // as hidden as soon as its lower edge, y + height, passes the visible height, even if its
    // upper part still shows.
    gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(view), &line, &y, &height);
    GtkTextIter end = line;
    // On an iterator already at a line end, gtk_text_iter_forward_to_line_end would run on to the
    // end of the next line, so a blank line has to be left where it is.
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    GdkRectangle first, last;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &line, &first);
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &end, &last);
    if (y + height > visible_height || first.x < 0 || last.x > visible_width) {
      gchar *text = gtk_text_iter_get_text(&line, &end);
      // The brackets make a hidden blank line show up too, as "[] "; otherwise the result could
      // stay empty and pass for "everything seen".
      hidden += std::string("[") + text + "] ";
      g_free(text);
    }
  } while (gtk_text_iter_forward_line(&line));
  return hidden;
}

}  // namespace

// The panes hold more than 460 x 420 can show (the CPU flags, the stack's
// last lines, the last memory rows). The window opens at that size but can
// be made larger, the panes growing with it, until every line is seen.
TEST(MainWindow, ResizesSoEveryPaneLineCanBeSeen) {
  // The last argument 0 keeps an audio driver already set in the environment; the dummy driver is
  // only the fallback.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
  GtkWidget *window = RecreateMainWindow();
  GB_DebuggerCreate(window, main_window.box);
  gtk_widget_set_size_request(window, 460, 420);  // as main does
  // Sizes are settled while the main loop runs, so events are pumped before an allocation is read.
  PumpEvents(100);
  GtkAllocation allocation;
  gtk_widget_get_allocation(window, &allocation);
  EXPECT_EQ(allocation.width, 460);
  EXPECT_EQ(allocation.height, 420);
  EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(window)));

  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  GB_DebuggerStep();  // every pane shows a snapshot
  std::vector<GtkWidget *> views;
  CollectTextViews(debugger_window.panes, &views);
  // An ASSERT, because the loop below would pass without checking anything if no view had been
  // found.
  ASSERT_EQ(views.size(), 4u);

  // Made larger, the window keeps the size it was given and the panes
  // follow it: nothing they wrote stays hidden.
  gtk_window_resize(GTK_WINDOW(window), 700, 800);
  // The resize is only a request to the window system; the new size and the panes' new layout
  // arrive as events.
  PumpEvents(300);
  gtk_widget_get_allocation(window, &allocation);
  EXPECT_EQ(allocation.width, 700);
  EXPECT_EQ(allocation.height, 800);
  // CPU, stack, disassembly, memory.
  for (size_t i = 0; i < views.size(); i++)
    EXPECT_EQ(HiddenText(views[i], window), "") << "pane " << i;
  TestEnd();
}

TEST(MainWindow, TitleGeometryAndBox) {
  GtkWidget *window = RecreateMainWindow();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Tovaki - Debugger");
  EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(window)));
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)), 0u);
  EXPECT_TRUE(gtk_widget_get_events(window) & GDK_BUTTON_PRESS_MASK);
  GtkAllocation allocation;
  gtk_widget_get_allocation(window, &allocation);
  EXPECT_EQ(allocation.width, 460);
  EXPECT_EQ(allocation.height, 420);
  gint x = 0, y = 0;
  // The root origin is that of the window manager's frame if there is one, not of the area inside
  // it.
  gdk_window_get_root_origin(gtk_widget_get_window(window), &x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  ASSERT_TRUE(GTK_IS_VBOX(main_window.box));
  GList *children = gtk_container_get_children(GTK_CONTAINER(main_window.box));
  // Stops the test before children->data is read through a null list, which is what GTK returns
  // for an empty container.
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(children->data, main_window.menu_bar);
  EXPECT_TRUE(GTK_IS_MENU_BAR(main_window.menu_bar));
  g_list_free(children);
}

TEST(MainWindow, MenuTreeInOrder) {
  RecreateMainWindow();
  // Each submenu's entries follow directly after the submenu itself. The paths use action names,
  // not labels, and a separator appears as "-", so FileMenu has the same path "FileMenu/-" twice.
  const std::vector<std::string> expected = {
      "FileMenu", "FileMenu/LoadROM", "FileMenu/ExitROM", "FileMenu/ExitROMNoSave",
      "FileMenu/ReloadROM", "FileMenu/ResetROM",
      "FileMenu/-", "FileMenu/TogglePause", "FileMenu/Screenshot",
      "FileMenu/SaveStateMenu", "FileMenu/SaveStateMenu/SaveState1",
      "FileMenu/SaveStateMenu/SaveState2", "FileMenu/SaveStateMenu/SaveState3",
      "FileMenu/SaveStateMenu/SaveState4", "FileMenu/SaveStateMenu/SaveState5",
      "FileMenu/SaveStateMenu/SaveState6", "FileMenu/SaveStateMenu/SaveState7",
      "FileMenu/SaveStateMenu/SaveState8", "FileMenu/SaveStateMenu/SaveState9",
      "FileMenu/LoadStateMenu", "FileMenu/LoadStateMenu/LoadState1",
      "FileMenu/LoadStateMenu/LoadState2", "FileMenu/LoadStateMenu/LoadState3",
      "FileMenu/LoadStateMenu/LoadState4", "FileMenu/LoadStateMenu/LoadState5",
      "FileMenu/LoadStateMenu/LoadState6", "FileMenu/LoadStateMenu/LoadState7",
      "FileMenu/LoadStateMenu/LoadState8", "FileMenu/LoadStateMenu/LoadState9",
      "FileMenu/-", "FileMenu/Quit",
      "OptionsMenu", "OptionsMenu/ToggleSound", "OptionsMenu/GBPalette",
      "OptionsMenu/Hardware", "OptionsMenu/Hardware/HWAuto", "OptionsMenu/Hardware/HWGB",
      "OptionsMenu/Hardware/HWGBP", "OptionsMenu/Hardware/HWSGB",
      "OptionsMenu/Hardware/HWSGB2", "OptionsMenu/Hardware/HWGBC",
      "OptionsMenu/Hardware/HWGBA",
      "OptionsMenu/SerialPort", "OptionsMenu/SerialPort/SERNone",
      "OptionsMenu/SerialPort/SERPrinter",
      "OptionsMenu/ToggleBootROM",
      "DebugMenu", "DebugMenu/DBToggleMsgs", "DebugMenu/DBStep", "DebugMenu/DBContinue",
      "DebugMenu/DBBreak", "DebugMenu/DBStepOver", "DebugMenu/DBStepOut",
      "DebugMenu/DBRunToCursor", "DebugMenu/DBBreakpoints", "DebugMenu/DBShowIOWin",
      "DebugMenu/DBShowVRAM",
      "HelpMenu", "HelpMenu/About"};
  // Menus may end in a hidden tear-off item; only visible entries count.
  std::vector<std::string> seen;
  for (const std::string &path : MenuPaths(main_window.menu_bar))
    if (path.find('?') == std::string::npos) seen.push_back(path);
  // Comparing the whole vectors makes a missing, an added and a moved entry fail alike. A new menu
  // item therefore needs its path at the right place in the list above.
  EXPECT_EQ(seen, expected);
}

TEST(MainWindow, ActionLabelsIconsAndAccelerators) {
  RecreateMainWindow();
  // An empty stock or accelerator states that the action must have none; it does not skip the
  // check.
  const struct {
    const char *name, *label, *stock, *accelerator;
  } actions[] = {
      {"FileMenu", "_File", "", ""},
      {"OptionsMenu", "_Options", "", ""},
      {"Hardware", "_Hardware", "", ""},
      {"SerialPort", "_Serial Port", "", ""},
      {"DebugMenu", "_Debug", "", ""},
      {"HelpMenu", "_Help", "", ""},
      {"LoadROM", "_Load ROM", "gtk-open", "<control>L"},
      {"ExitROM", "_Exit ROM and save", "", "<control>E"},
      {"ExitROMNoSave", "Exit ROM", "", ""},
      {"TogglePause", "_Toggle Pause", "", "P"},
      {"Screenshot", "_Screenshot", "", "S"},
      {"Quit", "_Quit", "gtk-quit", "<control>Q"},
      {"GBPalette", "GB _Palette", "", ""},
      {"ToggleSound", "_Mute Sound", "", "M"},
      {"DBStep", "_Step", "", "F7"},
      {"DBShowIOWin", "_IO Regs Window", "", "F11"},
      {"DBShowVRAM", "_VRAM Viewer", "", "F12"},
      {"About", "_About", "", ""},
      {"DBToggleMsgs", "Debug _messages", "", ""},
      {"ToggleBootROM", "Load from _boot ROM", "", ""},
      {"HWAuto", "Automatic", "", ""},
      {"HWGB", "GameBoy", "", ""},
      {"HWGBP", "GameBoy Pocket/Light", "", ""},
      {"HWSGB", "Super GameBoy", "", ""},
      {"HWSGB2", "Super GameBoy 2", "", ""},
      {"HWGBC", "GameBoy Color", "", ""},
      {"HWGBA", "GameBoy Advance", "", ""},
      {"SERNone", "No device", "", ""},
      {"SERPrinter", "GB Printer", "", ""},
  };
  for (const auto &a : actions) {
    SCOPED_TRACE(a.name);
    GtkAction *action = FindAction(a.name);
    ASSERT_NE(action, nullptr);
    EXPECT_STREQ(gtk_action_get_label(action), a.label);
    EXPECT_EQ(StockOf(action), a.stock);
    EXPECT_EQ(AcceleratorOf(action), Normalised(a.accelerator));
    // This path is the key under which the accel map stores the shortcut, and AcceleratorOf looks
    // it up there. It contains the action's name, so renaming an action changes its key as well.
    EXPECT_EQ(std::string(gtk_action_get_accel_path(action)),
              std::string("<Actions>/Actions/") + a.name);
  }
  // The accelerators reach the window without a modifier for P, S and M.
  uint32_t paused = run.paused;
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(main_window.window), GDK_KEY_p,
                                        static_cast<GdkModifierType>(0)));
  // The flag is 0 or 1, so 1 - paused is the opposite state. The second key press brings the old
  // value back, which also leaves the shared run state as it was found.
  EXPECT_EQ(run.paused, 1 - paused);
  gtk_accel_groups_activate(G_OBJECT(main_window.window), GDK_KEY_p, static_cast<GdkModifierType>(0));
  EXPECT_EQ(run.paused, paused);
}

TEST(MainWindow, TogglesAndRadiosFollowTheSettings) {
  const struct {
    GB_Settings settings;
    const char *hardware_item, *serial_item;
  } cases[] = {
      {{0, HW_AUTO, SERIAL_NONE, 1}, "HWAuto", "SERNone"},
      {{1, HW_SGB2, SERIAL_GBPRINTER, 0}, "HWSGB2", "SERPrinter"},
      {{1, HW_GBA, SERIAL_NONE, 1}, "HWGBA", "SERNone"},
  };
  for (const auto &c : cases) {
    // The settings have to be in place before the window is built, since the test expects the
    // fresh menu items to show them without any activation.
    settings = c.settings;
    RecreateMainWindow();
    SCOPED_TRACE(c.hardware_item);
    EXPECT_EQ(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(FindAction("DBToggleMsgs"))),
              c.settings.debug_msg_enable != 0);
    EXPECT_EQ(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(FindAction("ToggleBootROM"))),
              c.settings.load_boot_rom != 0);
    EXPECT_TRUE(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(FindAction(c.hardware_item))));
    EXPECT_TRUE(gtk_toggle_action_get_active(GTK_TOGGLE_ACTION(FindAction(c.serial_item))));
  }
  // The settings are global, and the last row would otherwise leave HW_GBA behind for later tests.
  GB_SettingsDefaults();
}

TEST(MainWindow, ItemsChangeTheSettings) {
  // The values expected below need a known start: messages off and boot ROM loading on, so that
  // one activation gives 1 for the first and 0 for the second.
  GB_SettingsDefaults();
  RecreateMainWindow();
  gtk_action_activate(FindAction("DBToggleMsgs"));
  EXPECT_EQ(settings.debug_msg_enable, 1u);
  gtk_action_activate(FindAction("DBToggleMsgs"));
  EXPECT_EQ(settings.debug_msg_enable, 0u);
  gtk_action_activate(FindAction("ToggleBootROM"));
  EXPECT_EQ(settings.load_boot_rom, 0u);

  // HWAuto stands last so that it is picked while HWGBA is active. Activating a radio item that is
  // already active changes nothing and would prove nothing.
  const struct {
    const char *item;
    int value;
  } hardware[] = {{"HWGB", HW_GB},     {"HWGBP", HW_GBP}, {"HWSGB", HW_SGB}, {"HWSGB2", HW_SGB2},
                  {"HWGBC", HW_GBC},   {"HWGBA", HW_GBA}, {"HWAuto", HW_AUTO}};
  for (const auto &h : hardware) {
    gtk_action_activate(FindAction(h.item));
    EXPECT_EQ(settings.hardware_type, h.value) << h.item;
  }
  gtk_action_activate(FindAction("SERPrinter"));
  EXPECT_EQ(settings.serial_device, SERIAL_GBPRINTER);
  gtk_action_activate(FindAction("SERNone"));
  EXPECT_EQ(settings.serial_device, SERIAL_NONE);
  GB_SettingsDefaults();
}

// Without a run there is nothing to end, picture or step: no end request,
// no screenshot file, no CPU step, no dialog.
TEST(MainWindow, RunCommandsDoNothingWithoutARun) {
  RecreateMainWindow();
  // The log of dialogs is shared between tests; it must start empty for the two empty() checks at
  // the end to speak about this test alone.
  Dialogs().Clear();
  std::string dir = TestTempDir() + "norun/";
  mkdir(dir.c_str(), 0755);
  // The folder is created beforehand so that a missing folder cannot be the reason why no picture
  // is written.
  mkdir((dir + "screenshots").c_str(), 0755);
  GB_SetProgramDir((dir + "tovaki").c_str());
  const uint32_t number = GB_ScreenshotNumber();
  run.rom_running = 0;
  run.end_requested = 0;
  run.paused = 0;
  // A recognisable value: if DBStep executed an instruction, the program counter would move away
  // from it.
  cpu.pc = 0x1234;
  for (const char *name : {"ExitROM", "ExitROMNoSave", "Screenshot", "DBStep", "DBShowIOWin",
                           "DBShowVRAM", "ToggleSound"})
    gtk_action_activate(FindAction(name));
  PumpEvents(20);
  EXPECT_EQ(run.end_requested, 0u);
  EXPECT_EQ(run.rom_running, 0u);
  EXPECT_EQ(run.paused, 0u);
  EXPECT_EQ(cpu.pc, 0x1234u);
  EXPECT_EQ(GB_ScreenshotNumber(), number);
  EXPECT_FALSE(TestFileExists(dir + "screenshots/screenshot" + std::to_string(number) + ".png"));
  EXPECT_TRUE(Dialogs().messages.empty());
  EXPECT_TRUE(Dialogs().dialog_titles.empty());
  // The program directory set above is heap memory held by the global run state. It is freed and
  // then cleared, so that nothing later reads or frees the old pointer.
  std::free(run.program_dir);
  run.program_dir = nullptr;
}

TEST(MainWindow, AboutDialog) {
  RecreateMainWindow();
  gtk_action_activate(FindAction("About"));
  PumpEvents(50);
  GtkWidget *about = FindToplevel("Tovaki - About");
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(GTK_IS_ABOUT_DIALOG(about));
  EXPECT_STREQ(gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(about)), "Tovaki");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), GTK_WINDOW(main_window.window));
  GtkAboutDialog *dialog = GTK_ABOUT_DIALOG(about);
  // The licence is the one of the LICENSE file, wrapped; no web address.
  EXPECT_TRUE(gtk_about_dialog_get_wrap_license(dialog));
  EXPECT_EQ(gtk_about_dialog_get_website(dialog), nullptr);
  const std::string license = TestReadText(std::string(TOVAKI_SOURCE_DIR) + "/LICENSE");
  ASSERT_FALSE(license.empty()) << "no LICENSE at the top of the tree";
  EXPECT_NE(license.find("\nSPDX-License-Identifier: GPL-2.0-or-later\n"), std::string::npos);
  EXPECT_NE(license.find("GNU GENERAL PUBLIC LICENSE\n                       Version 2"),
            std::string::npos);
  // Compared word by word: the file is wrapped at 80 columns.
  auto words = [](const std::string &text) {
    std::string out;
    bool space = false;
    for (char ch : text) {
      if (ch == ' ' || ch == '\n') {
        // Only remembers that a gap was seen. Before the first word out is still empty, so leading
        // blanks leave no trace, and a gap at the end is never written because no character
        // follows it.
        space = !out.empty();
        continue;
      }
      if (space) out += ' ';
      space = false;
      out += ch;
    }
    return out;
  };
  const std::string notice = words(gtk_about_dialog_get_license(dialog));
  EXPECT_NE(notice.find("either version 2 of the License, or (at your option) any later version."),
            std::string::npos)
      << notice;
  // Both sides have gone through words, so different line breaks do not matter. An empty notice
  // would be found in any text, but the check before this one already fails for it.
  EXPECT_NE(words(license).find(notice), std::string::npos) << "the dialog's notice is not the file's";
  EXPECT_NE(license.find(gtk_about_dialog_get_copyright(dialog) + std::strlen("Copyright \xc2\xa9 ")),
            std::string::npos);
  gtk_widget_destroy(about);
}
