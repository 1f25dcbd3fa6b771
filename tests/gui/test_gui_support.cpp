// Shared set-up of the desktop tests (no tests of its own): GTK is
// initialised once for the process and a dialog closer runs all the time,
// so no modal dialog can block a test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame_loop.h"
#include "core/run.h"
#include "frontend/console.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/video_window.h"

// Last: Xlib's macros (None, Bool, Status) clash with names used above.
#include <SDL.h>
#include <SDL_syswm.h>

namespace {

// Shared by the timer callback, which writes to it, and the tests, which reach it through
// Dialogs(). Both run on the GTK main loop's thread, so no lock is needed.
DialogCloser closer;
guint closer_source = 0;

std::string WidgetLabel(GtkWidget *widget) {
  if (GTK_IS_BUTTON(widget)) {
    const gchar *label = gtk_button_get_label(GTK_BUTTON(widget));
    return label ? label : "";
  }
  return "";
}

// Runs on every tick of the timer, also inside the nested main loop of a modal dialog. A dialog
// stays among the toplevels until it is destroyed, so the "seen" mark on the widget itself keeps a
// later tick from recording it twice. Returning TRUE keeps the timer installed.
gboolean CloseDialogs(gpointer) {
  GList *windows = gtk_window_list_toplevels();
  for (GList *item = windows; item; item = item->next) {
    GtkWidget *widget = GTK_WIDGET(item->data);
    if (!GTK_IS_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
    GtkDialog *dialog = GTK_DIALOG(widget);
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
      if (g_object_get_data(G_OBJECT(widget), "seen")) continue;
      g_object_set_data(G_OBJECT(widget), "seen", GINT_TO_POINTER(1));
      SeenMessage seen;
      gchar *text = nullptr;
      // The text comes back as a copy, which has to be freed here; the message type is written
      // straight into the record.
      g_object_get(widget, "text", &text, "message-type", &seen.type, nullptr);
      seen.text = text ? text : "";
      g_free(text);
      seen.modal = gtk_window_get_modal(GTK_WINDOW(widget));
      seen.parent = gtk_window_get_transient_for(GTK_WINDOW(widget));
      GList *buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(dialog)));
      for (GList *b = buttons; b; b = b->next) seen.buttons.push_back(WidgetLabel(GTK_WIDGET(b->data)));
      g_list_free(buttons);
      // The console text is captured while the message is still up, so a test can check what had
      // been printed before it appeared.
      seen.console = GB_ConsoleText();
      closer.messages.push_back(seen);
      // Answered only after everything has been copied, since the response may destroy the dialog
      // and its labels.
      gtk_dialog_response(dialog, GTK_RESPONSE_CLOSE);
      continue;
    }
    if (!g_object_get_data(G_OBJECT(widget), "seen")) {
      g_object_set_data(G_OBJECT(widget), "seen", GINT_TO_POINTER(1));
      const gchar *title = gtk_window_get_title(GTK_WINDOW(widget));
      closer.dialog_titles.push_back(title ? title : "");
    }
    // A hook is called again on every tick while the dialog is visible, until it returns true and
    // is dropped. If the dialog is still up on the next tick, the branch below cancels it. An
    // about dialog is left open when no hook is set.
    if (closer.on_dialog) {
      if (closer.on_dialog(dialog)) closer.on_dialog = nullptr;
    } else if (!GTK_IS_ABOUT_DIALOG(widget)) {
      gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(windows);
  return TRUE;
}

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The toolkit's own settings (the file chooser's location mode, recent
    // files) come from a folder of this run, not from the user's, which
    // other programs change. The data folder (recent files, the fallback
    // folder of saves) is the one the test support gives every process.
    const std::string config = TestNewDir("gtk-config");
    ASSERT_FALSE(config.empty());
    // Has to come before gtk_init_check: GLib looks up the configuration folder once and keeps the
    // answer.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // rfind with position 0 can only match at the start, so a result of 0 means that the save
    // folder's path begins with XDG_DATA_HOME.
    ASSERT_EQ(TestSaveFolder().rfind(std::getenv("XDG_DATA_HOME"), 0), 0u)
        << "XDG_DATA_HOME is not the test's own data folder";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display (run under tests/with_xvfb.sh)";
    closer_source = g_timeout_add(5, CloseDialogs, nullptr);
  }
  void TearDown() override {
    if (closer_source) g_source_remove(closer_source);
  }
};

// The variable exists only for its initialiser, which registers the environment before main runs
// the tests. GoogleTest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment *const gtk_environment =
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Walks the menu depth first, each item before its submenu. An item "A" whose submenu holds "B"
// and a separator gives "A", "A/B", "A/-". Hidden separators are left out but hidden items are
// not; an item without an action appears as "?".
void CollectPaths(GtkWidget *shell, const std::string &prefix, std::vector<std::string> *out) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList *item = children; item; item = item->next) {
    GtkWidget *child = GTK_WIDGET(item->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
      if (gtk_widget_get_visible(child)) out->push_back(prefix + "-");
      continue;
    }
    if (!GTK_IS_MENU_ITEM(child)) continue;
    GtkAction *action = gtk_activatable_get_related_action(GTK_ACTIVATABLE(child));
    std::string name = action ? gtk_action_get_name(action) : "?";
    out->push_back(prefix + name);
    GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child));
    if (submenu) CollectPaths(submenu, prefix + name + "/", out);
  }
  g_list_free(children);
}

// Depth first, and the first match wins; the loop condition also stops the search once a submenu
// has produced one. The action is borrowed from its menu item, so the caller must not unref it.
GtkAction *FindActionBelow(GtkWidget *shell, const char *name) {
  GtkAction *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList *item = children; item && !found; item = item->next) {
    GtkWidget *child = GTK_WIDGET(item->data);
    if (!GTK_IS_MENU_ITEM(child)) continue;
    GtkAction *action = gtk_activatable_get_related_action(GTK_ACTIVATABLE(child));
    if (action && std::strcmp(gtk_action_get_name(action), name) == 0) {
      found = action;
      break;
    }
    GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child));
    if (submenu) found = FindActionBelow(submenu, name);
  }
  g_list_free(children);
  return found;
}

}  // namespace

DialogCloser &Dialogs() { return closer; }

// Handles events for at least ms milliseconds, with one pass even for 0. The short sleeps let
// timers such as the 5 ms dialog closer come due, and the last loop handles what became ready
// during the final sleep.
void PumpEvents(int ms) {
  gint64 until = g_get_monotonic_time() + ms * 1000;
  do {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(2000);
  } while (g_get_monotonic_time() < until);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Hidden windows do not count here, whereas CountToplevels includes them. With several matches the
// last one listed is returned.
GtkWidget *FindToplevel(const char *title) {
  GtkWidget *found = nullptr;
  GList *windows = gtk_window_list_toplevels();
  for (GList *item = windows; item; item = item->next) {
    GtkWindow *window = GTK_WINDOW(item->data);
    const gchar *t = gtk_window_get_title(window);
    if (t && std::strcmp(t, title) == 0 && gtk_widget_get_visible(GTK_WIDGET(window)))
      found = GTK_WIDGET(window);
  }
  g_list_free(windows);
  return found;
}

std::vector<std::string> MenuPaths(GtkWidget *shell) {
  std::vector<std::string> paths;
  CollectPaths(shell, "", &paths);
  return paths;
}

GtkAction *FindAction(const char *name) {
  return main_window.menu_bar ? FindActionBelow(main_window.menu_bar, name) : nullptr;
}

// Uses a second X connection, so that the request comes from a client other than SDL. Returns
// false, with nothing destroyed, when SDL has no X11 window or the display cannot be opened.
bool DestroyVideoWindowFromOutside() {
  SDL_SysWMinfo info;
  // SDL_GetWMInfo checks this version and fails if it is not filled in.
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) return false;
  Display *other = XOpenDisplay(nullptr);
  if (!other) return false;
  XDestroyWindow(other, info.info.x11.wmwindow);
  // Waits until the server has carried out the request, so the window is gone when the function
  // returns.
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

// Widget pointers taken from the old window are invalid afterwards. The first pump finishes the
// destruction before the new window is built, the second lets that one be shown and laid out.
GtkWidget *RecreateMainWindow() {
  if (main_window.window) gtk_widget_destroy(main_window.window);
  PumpEvents(10);
  GtkWidget *window = GB_MainWindowCreate();
  PumpEvents(30);
  return window;
}

// dir must end in a slash, since the name is simply appended. The boot ROM is switched off after
// the defaults, which would otherwise overwrite it, and the closer is cleared last to drop dialogs
// seen during the set-up.
void StartFreshDesktop(const std::string &dir) {
  GB_SetProgramDir((dir + "tovaki").c_str());
  GB_SettingsDefaults();
  settings.load_boot_rom = 0;
  RecreateMainWindow();
  Dialogs().Clear();
}

void EndDesktopRun() {
  if (GB_RunActive()) GB_EndRun(0);
  run.rom_running = 0;
  // The path must come from malloc. Clearing the pointer makes a second call harmless.
  std::free(run.pending_rom_path);
  run.pending_rom_path = nullptr;
  Dialogs().Clear();
}

std::string BufferText(GtkTextBuffer *buffer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string result = text;
  g_free(text);
  return result;
}

// Splits at each newline and keeps what follows the last one: "a\nb\n" gives "a", "b" and "", and
// an empty buffer gives one empty line.
std::vector<std::string> LinesOf(GtkTextBuffer *buffer) {
  std::vector<std::string> lines;
  const std::string text = BufferText(buffer);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// Returns each unbroken stretch of text under the tag: with "bc" and "e" tagged in "abcde" the
// result is "bc", "e". An unknown tag gives an empty list, as an unused one does. Characters are
// narrowed to one byte, so the text is expected to be ASCII.
std::vector<std::string> TaggedRuns(GtkTextBuffer *buffer, const char *name) {
  std::vector<std::string> runs;
  GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name);
  if (!tag) return runs;
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(buffer, &iter);
  std::string current;
  bool inside = false;
  while (!gtk_text_iter_is_end(&iter)) {
    const bool tagged = gtk_text_iter_has_tag(&iter, tag);
    if (tagged) current += static_cast<char>(gtk_text_iter_get_char(&iter));
    if (!tagged && inside) {
      runs.push_back(current);
      current.clear();
    }
    inside = tagged;
    gtk_text_iter_forward_char(&iter);
  }
  // A stretch that reaches the end of the buffer has no untagged character after it to close it.
  if (inside) runs.push_back(current);
  return runs;
}

int CountToplevels(const char *title) {
  int count = 0;
  GList *windows = gtk_window_list_toplevels();
  for (GList *item = windows; item; item = item->next) {
    const gchar *t = gtk_window_get_title(GTK_WINDOW(item->data));
    if (t && std::strcmp(t, title) == 0) count++;
  }
  g_list_free(windows);
  return count;
}

// Sends a delete event through GTK, so the window's own delete handlers run, as they would not
// with a plain gtk_widget_destroy. The window must be realized.
void CloseLikeUser(GtkWidget *window) {
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  gtk_main_do_event(event);
  gdk_event_free(event);
  PumpEvents(20);
}

// Builds the expected text for comparison with the overload that measures a real window. That one
// appends its deviations, so a resizable window reads "fixed size, button presses, resizable".
std::string ToolWindowGeometry(GtkWidget *parent, int width, int height, int x, int y) {
  char text[160];
  std::snprintf(text, sizeof text, "parent %p, %dx%d at %d,%d, fixed size, button presses",
                static_cast<void *>(parent), width, height, x, y);
  return text;
}

std::string TableShape(guint rows, guint columns) {
  return "table " + std::to_string(rows) + " x " + std::to_string(columns) + ", homogeneous";
}

// Describes a real table in the same words as the overload above, so a 56 by 95 homogeneous one
// equals TableShape(56, 95).
std::string TableShape(GtkWidget *widget) {
  if (!GTK_IS_TABLE(widget)) return "not a table";
  guint rows = 0, columns = 0;
  g_object_get(widget, "n-rows", &rows, "n-columns", &columns, nullptr);
  std::string text = "table " + std::to_string(rows) + " x " + std::to_string(columns);
  return text + (gtk_table_get_homogeneous(GTK_TABLE(widget)) ? ", homogeneous" : "");
}

std::string ToolWindowGeometry(GtkWidget *window) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(window, &allocation);
  gint x = 0, y = 0;
  // The position is that of the window manager's frame, if there is one, not of the client area.
  gdk_window_get_root_origin(gtk_widget_get_window(window), &x, &y);
  std::string text = ToolWindowGeometry(
      GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(window))), allocation.width,
      allocation.height, x, y);
  if (gtk_window_get_resizable(GTK_WINDOW(window))) text += ", resizable";
  if (!(gtk_widget_get_events(window) & GDK_BUTTON_PRESS_MASK)) text += ", no button presses";
  return text;
}

// A pixel of the video window's surface, read through its own pixel format.
TestRgb GuiScreenPixel(int x, int y) {
  SDL_Surface *s = video_window.video_screen;
  if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
  const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + y * s->pitch +
                     x * s->format->BytesPerPixel;
  Uint32 value = 0;
  // Copies only the pixel's own bytes, 2 at 16 bits, and the rest of value stays 0. On a
  // little-endian machine they land in the low end, where SDL_GetRGB expects them.
  std::memcpy(&value, p, s->format->BytesPerPixel);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  Uint8 r, g, b;
  SDL_GetRGB(value, s->format, &r, &g, &b);
  return {r, g, b};
}

// Only queues the event; the array of SDL_GetKeyState is not changed. A failed push ends this
// function alone, and the calling test goes on.
void PushVideoKey(int key, bool down) {
  SDL_Event event = {};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.type = event.type;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = static_cast<SDLKey>(key);
  ASSERT_EQ(SDL_PushEvent(&event), 0);
}
