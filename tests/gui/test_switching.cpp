// Switching games: "Load ROM" greyed while a game runs, File > "Switch
// ROM…", File > "Recent ROMs", files dropped on the main window, and a ROM
// inside a zip archive.
#include <gtest/gtest.h>
// After GoogleTest, whose own None the X headers would otherwise take.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_loop.h"
#include "core/run.h"
#include "frontend/console.h"
#include "frontend/main_window.h"
#include "frontend/menus_extra.h"
#include "frontend/recent_roms.h"
#include "frontend/settings.h"
#include "frontend/settings_extra.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "tools/cart_builder.h"

namespace {

// MBC1 with battery RAM: writes `mark` to A000, then loops. The title tells
// the runs apart in the console.
std::vector<uint8_t> MarkingCart(const char *title, uint8_t mark) {
  CartHeader header;
  header.title = title;
  header.type = 0x03;
  header.ram_size_code = 0x02;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x3E, 0x0A, 0xEA, 0x00, 0x00,   // ld a,0A; ld (0000),a
                         0x3E, mark, 0xEA, 0x00, 0xA0,   // ld a,mark; ld (A000),a
                         0x18, 0xFE});                   // jr -2
  CartFinish(rom);
  return rom;
}

// The menu's items as "label" or "label (greyed)".
std::vector<std::string> RecentItems() {
  std::vector<std::string> items;
  GtkWidget *menu = GB_RecentMenu();
  if (!menu) return items;
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *c = children; c; c = c->next) {
    GtkWidget *item = GTK_WIDGET(c->data);
    std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (!gtk_widget_get_sensitive(item)) label += " (greyed)";
    items.push_back(label);
  }
  g_list_free(children);
  return items;
}

GtkWidget *RecentItem(int index) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(GB_RecentMenu()));
  GtkWidget *item = GTK_WIDGET(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return item;
}

class Switching : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestNewDir("switch");
    GB_ExtraSettingsDefaults();
    StartFreshDesktop(dir_);
  }
  void TearDown() override {
    EndDesktopRun();
    GB_ExtraSettingsDefaults();
  }
  std::string Write(const std::vector<uint8_t> &rom, const std::string &name) {
    std::string path = dir_ + name;
    EXPECT_TRUE(CartWrite(rom, path));
    return path;
  }
  void RunFrames(int frames) {
    for (int done = 0, calls = 0; done < frames && calls < 100000; calls++) {
      uint32_t before = run.last_frame_ticks;
      if (!GB_FrameLoop(nullptr)) break;
      if (run.last_frame_ticks != before) done++;
    }
  }
  // Answers the next file chooser with `path`.
  void ChooseNext(const std::string &path) {
    Dialogs().on_dialog = [path, named = false](GtkDialog *dialog) mutable {
      if (!GTK_IS_FILE_CHOOSER(dialog)) return false;
      GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
      if (!named) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
        named = true;
        return false;
      }
      gchar *name = gtk_file_chooser_get_filename(chooser);
      bool ready = name && path == name;
      g_free(name);
      // The chooser refuses an answer while it is still loading the folder;
      // asked again at the next turn until the dialog is gone (the caller
      // then clears this).
      if (ready) gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
      return false;
    };
  }
  std::string dir_;
};

TEST_F(Switching, LoadRomIsGreyedWhileAGameRuns) {
  GtkAction *load = FindAction("LoadROM");
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(gtk_action_get_sensitive(load));
  ASSERT_EQ(GB_SwitchToRom(Write(MarkingCart("FIRST", 0x11), "first.gb").c_str()), 1);
  EXPECT_FALSE(gtk_action_get_sensitive(load));
  gtk_action_activate(FindAction("ExitROM"));
  RunFrames(1);  // the end is carried out by the frame loop
  EXPECT_FALSE(GB_RunActive());
  EXPECT_TRUE(gtk_action_get_sensitive(load));
}

TEST_F(Switching, SwitchRomEndsTheRunningGameWithSavingAndStartsTheChosenOne) {
  const std::string first = Write(MarkingCart("FIRST", 0x11), "first.gb");
  const std::string second = Write(MarkingCart("SECOND", 0x22), "second.gb");
  ASSERT_EQ(GB_SwitchToRom(first.c_str()), 1);
  RunFrames(3);
  // The chooser opens in the folder of the game last loaded, with its filters.
  std::string folder;
  std::vector<std::string> filters;
  int tries = 0;
  Dialogs().on_dialog = [&](GtkDialog *dialog) {
    if (!GTK_IS_FILE_CHOOSER(dialog)) return false;
    // The chooser takes its folder in a moment of its own.
    gchar *current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    folder = current ? std::string(current) + "/" : "";
    g_free(current);
    if (folder.empty() && ++tries < 200) return false;
    GSList *list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    for (GSList *f = list; f; f = f->next)
      filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    g_slist_free(list);
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    return true;
  };
  gtk_action_activate(FindAction("SwitchROM"));
  EXPECT_EQ(folder, dir_);
  EXPECT_EQ(filters, (std::vector<std::string>{"GameBoy ROM images (*.gb/sgb/gbc/cgb)",
                                               "ROM images and archives (*.gb/gbc/sgb/bin/zip)",
                                               "All files"}));
  // Cancelled: the game goes on.
  EXPECT_EQ(run.rom_running, 1u);
  EXPECT_FALSE(TestFileExists(dir_ + "first.sav"));

  ChooseNext(second);
  gtk_action_activate(FindAction("SwitchROM"));
  Dialogs().on_dialog = nullptr;
  ASSERT_TRUE(GB_RunActive());
  EXPECT_EQ(run.rom_running, 1u);
  const std::string save = TestReadText(dir_ + "first.sav");
  ASSERT_EQ(save.size(), 8192u) << "the first game was not saved";
  EXPECT_EQ(static_cast<uint8_t>(save[0]), 0x11);
  EXPECT_NE(GB_ConsoleText().find("SECOND"), std::string::npos);
  RunFrames(3);
  GB_EndRun(1);
  EXPECT_EQ(static_cast<uint8_t>(TestReadText(dir_ + "second.sav")[0]), 0x22);
}

TEST_F(Switching, RecentRomsAfterThreeLoadsAndARestart) {
  const std::string a = Write(MarkingCart("A", 1), "a.gb");
  const std::string b = Write(MarkingCart("B", 2), "b.gb");
  const std::string c = Write(MarkingCart("C", 3), "c.gb");
  for (const std::string &path : {a, b, c, b}) {
    ASSERT_EQ(GB_SwitchToRom(path.c_str()), 1);
    RunFrames(1);
  }
  GB_EndRun(1);
  EXPECT_EQ(RecentItems(), (std::vector<std::string>{b, c, a}));

  // Written at exit, read at the next start; a file gone since is greyed.
  GB_ExitHandler();
  GB_ExtraSettingsDefaults();
  std::remove(c.c_str());
  GB_SetProgramDir((dir_ + "tovaki").c_str());
  GB_ReadExtraSettings();
  RecreateMainWindow();
  EXPECT_EQ(RecentItems(), (std::vector<std::string>{b, c + " (greyed)", a}));

  // Choosing one while a game runs ends that game with saving first.
  ASSERT_EQ(GB_SwitchToRom(b.c_str()), 1);
  RunFrames(3);
  gtk_menu_item_activate(GTK_MENU_ITEM(RecentItem(2)));
  ASSERT_TRUE(GB_RunActive());
  EXPECT_NE(GB_ConsoleText().find("Game title: A\n"), std::string::npos) << GB_ConsoleText();
  EXPECT_EQ(static_cast<uint8_t>(TestReadText(dir_ + "b.sav")[0]), 2);
  EXPECT_EQ(RecentItems(), (std::vector<std::string>{a, b, c + " (greyed)"}));

  // Ten at most, the oldest dropping out.
  for (int i = 0; i < 12; i++) GB_RecentRomsAdd((dir_ + "n" + std::to_string(i) + ".gb").c_str());
  GB_RecentMenuRebuild();
  ASSERT_EQ(RecentItems().size(), 10u);
  EXPECT_EQ(RecentItems()[0], dir_ + "n11.gb (greyed)");
  EXPECT_EQ(RecentItems()[9], dir_ + "n2.gb (greyed)");
}

TEST_F(Switching, FileDroppedOnTheMainWindowIsLoaded) {
  const std::string first = Write(MarkingCart("FIRST", 0x11), "first.gb");
  const std::string dropped = Write(MarkingCart("DROPPED", 0x33), "dropped file.gb");
  ASSERT_EQ(GB_SwitchToRom(first.c_str()), 1);
  RunFrames(2);
  // What a file manager sends: a URI list, the name escaped.
  gchar *uri = g_filename_to_uri(dropped.c_str(), nullptr, nullptr);
  const std::string list = std::string("# from a test\r\n") + uri + "\r\n";
  g_free(uri);
  char *first_file = GB_FirstDroppedFile(list.c_str());
  EXPECT_EQ(std::string(first_file ? first_file : ""), dropped);
  g_free(first_file);
  EXPECT_EQ(GB_FirstDroppedFile("http://example.org/x.gb\r\n"), nullptr);

  GtkSelectionData data = {};
  data.target = gdk_atom_intern("text/uri-list", FALSE);
  data.type = data.target;
  data.format = 8;
  data.data = reinterpret_cast<guchar *>(const_cast<char *>(list.c_str()));
  data.length = static_cast<gint>(list.size());
  GdkDragContext *context = GDK_DRAG_CONTEXT(g_object_new(GDK_TYPE_DRAG_CONTEXT, nullptr));
  g_signal_emit_by_name(main_window.window, "drag-data-received", context, 10, 10, &data, 0u,
                        GDK_CURRENT_TIME);
  // The switch waits for the drop to be over: a few turns of the main loop
  // (which, with a game running, always has its frame loop to call).
  for (int i = 0; i < 20; i++) gtk_main_iteration_do(FALSE);
  g_object_unref(context);
  EXPECT_NE(GB_ConsoleText().find("DROPPED"), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(TestReadText(dir_ + "first.sav")[0]), 0x11);
  ASSERT_GT(recent_roms.count, 0);
  EXPECT_EQ(std::string(recent_roms.paths[0]), dropped);
}

// A small drag source of its own X connection, as a file manager is: it
// enters the video window, moves, drops, hands over the file list when
// asked and waits for the window to say it is finished.
TEST_F(Switching, FileDroppedOnTheVideoWindowIsLoaded) {
  const std::string first = Write(MarkingCart("FIRST", 0x11), "first.gb");
  const std::string dropped = Write(MarkingCart("ONVIDEO", 0x55), "on video.gb");
  ASSERT_EQ(GB_SwitchToRom(first.c_str()), 1);
  RunFrames(2);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_GT(SDL_GetWMInfo(&info), 0);
  const Window video = info.info.x11.wmwindow;

  Display *x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  auto atom = [x](const char *name) { return XInternAtom(x, name, False); };
  // The window says it takes drops.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *value = nullptr;
  ASSERT_EQ(XGetWindowProperty(x, video, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format,
                               &count, &after, &value),
            Success);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(*reinterpret_cast<long *>(value), 5);
  XFree(value);

  const Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x, atom("XdndSelection"), source, CurrentTime);
  auto send = [&](const char *message, long l1, long l2, long l3, long l4) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = video;
    e.xclient.message_type = atom(message);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x, video, False, NoEventMask, &e);
    XFlush(x);
  };
  gchar *uri = g_filename_to_uri(dropped.c_str(), nullptr, nullptr);
  const std::string list = std::string(uri) + "\r\n";
  g_free(uri);
  // Waits for a message from the window, serving the selection meanwhile;
  // the game's frame loop takes the window's events.
  auto await = [&](const char *message, XClientMessageEvent *got) {
    for (int i = 0; i < 2000; i++) {
      while (XPending(x)) {
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent &r = e.xselectionrequest;
          XChangeProperty(x, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char *>(list.data()),
                          static_cast<int>(list.size()));
          XEvent n = {};
          n.xselection.type = SelectionNotify;
          n.xselection.requestor = r.requestor;
          n.xselection.selection = r.selection;
          n.xselection.target = r.target;
          n.xselection.property = r.property;
          n.xselection.time = r.time;
          XSendEvent(x, r.requestor, False, NoEventMask, &n);
          XFlush(x);
        } else if (e.type == ClientMessage && e.xclient.message_type == atom(message)) {
          *got = e.xclient;
          return true;
        }
      }
      GB_FrameLoop(nullptr);
    }
    return false;
  };
  send("XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
  send("XdndPosition", 0, (20 << 16) | 20, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
  XClientMessageEvent reply = {};
  ASSERT_TRUE(await("XdndStatus", &reply));
  EXPECT_EQ(static_cast<Window>(reply.data.l[0]), video);
  EXPECT_EQ(reply.data.l[1] & 1, 1) << "the drop is accepted";
  send("XdndDrop", 0, CurrentTime, 0, 0);
  ASSERT_TRUE(await("XdndFinished", &reply));
  EXPECT_EQ(reply.data.l[1] & 1, 1);
  XDestroyWindow(x, source);
  XCloseDisplay(x);

  for (int i = 0; i < 20; i++) gtk_main_iteration_do(FALSE);
  EXPECT_NE(GB_ConsoleText().find("ONVIDEO"), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(TestReadText(dir_ + "first.sav")[0]), 0x11);
  ASSERT_GT(recent_roms.count, 0);
  EXPECT_EQ(std::string(recent_roms.paths[0]), dropped);
}

TEST_F(Switching, RomInsideAZipRunsAndSavesUnderTheArchivesName) {
  const std::string path = dir_ + "game.zip";
  const std::vector<uint8_t> rom = MarkingCart("ZIPPED", 0x44);
  {
    int error = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    static const char readme[] = "not a rom";
    zip_source_t *text = zip_source_buffer(archive, readme, sizeof readme - 1, 0);
    ASSERT_GE(zip_file_add(archive, "readme.txt", text, 0), 0);
    zip_source_t *image = zip_source_buffer(archive, rom.data(), rom.size(), 0);
    ASSERT_GE(zip_file_add(archive, "Some Game.GB", image, 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
  }
  ASSERT_EQ(GB_SwitchToRom(path.c_str()), 1) << (Dialogs().messages.empty() ? "" : Dialogs().messages[0].text);
  EXPECT_NE(GB_ConsoleText().find("ZIPPED"), std::string::npos);
  RunFrames(3);
  GB_EndRun(1);
  EXPECT_EQ(static_cast<uint8_t>(TestReadText(dir_ + "game.sav")[0]), 0x44);
  EXPECT_EQ(std::string(recent_roms.paths[0]), path);
}

}  // namespace
