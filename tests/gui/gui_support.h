// Helpers of the in-process desktop tests: GTK set-up, a dialog closer that
// answers modal dialogs while the code under test waits in gtk_dialog_run,
// and event pumping.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

// What the closer saw of one message dialog.
struct SeenMessage {
  GtkMessageType type;
  std::string text;
  bool modal;
  GtkWindow *parent;
  std::vector<std::string> buttons;
  std::string console;  // the console's text while the dialog was up
};

// Answers dialogs from a timeout of the GTK main loop. Message dialogs are
// recorded and closed; other dialogs are handed to `on_dialog` (which
// returns true once it has answered), or cancelled when it is unset.
struct DialogCloser {
  std::vector<SeenMessage> messages;
  std::vector<std::string> dialog_titles;  // every other dialog seen
  std::function<bool(GtkDialog *)> on_dialog;
  void Clear() {
    messages.clear();
    dialog_titles.clear();
    on_dialog = nullptr;
  }
};
DialogCloser &Dialogs();

// Runs pending GTK events (and lets X settle) for about `ms` milliseconds.
void PumpEvents(int ms = 50);
// The visible top-level window with this title, or null.
GtkWidget *FindToplevel(const char *title);
// Every menu item below `shell` as "Menu/Sub/Action" paths, separators as
// "Menu/-", in menu order.
std::vector<std::string> MenuPaths(GtkWidget *shell);
// The action behind a menu item of the main window's menu bar, by name.
GtkAction *FindAction(const char *name);
// Destroys the SDL video window through a connection of its own, as another
// X client (a window manager, `xdotool windowclose`) would. False when there
// is no X11 video window.
bool DestroyVideoWindowFromOutside();
// Creates the main window afresh (destroying an earlier one).
GtkWidget *RecreateMainWindow();
// A desktop as it starts with the program in `dir` (ending in "/"): the
// default settings without the boot ROM, a fresh main window, no dialogs
// seen yet.
void StartFreshDesktop(const std::string &dir);
// Ends the run the test made, if any, and forgets what it left pending and
// the dialogs it saw.
void EndDesktopRun();
// The whole text of a text buffer.
std::string BufferText(GtkTextBuffer *buffer);
// Its lines (the last one even when empty).
std::vector<std::string> LinesOf(GtkTextBuffer *buffer);
// The text that carries the named tag, one string per run of tagged
// characters.
std::vector<std::string> TaggedRuns(GtkTextBuffer *buffer, const char *name);
// How many top-level windows carry this title (shown or not).
int CountToplevels(const char *title);
// Closes a window as its close button does (a delete event).
void CloseLikeUser(GtkWidget *window);
// What the debugging tools' windows promise, as one comparable text:
// parent, fixed size, place, not resizable, button-press events. The first
// form describes a window; the second what is expected of one.
std::string ToolWindowGeometry(GtkWidget *window);
std::string ToolWindowGeometry(GtkWidget *parent, int width, int height, int x, int y);
// A widget as a table of the tools' layouts: rows, columns, homogeneous.
// The first form describes a widget; the second what is expected of one.
std::string TableShape(GtkWidget *widget);
std::string TableShape(guint rows, guint columns);

// Puts a key press (or release) of the SDL key code `key` into SDL's event
// queue, as the video window would get it from the X server.
void PushVideoKey(int key, bool down = true);
// A pixel of the video window's surface, read through its own pixel format
// (TestRgb: tests/test_support.h).
struct TestRgb;
TestRgb GuiScreenPixel(int x, int y);
