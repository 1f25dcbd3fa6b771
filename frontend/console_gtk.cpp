// The console window "Tovaki - Console": a read-only log that the cartridge
// loader writes its header report into.
#include <gtk/gtk.h>

#include "frontend/console.h"
#include "frontend/main_window.h"
#include "frontend/messages.h"

namespace {

// The console is open exactly while its window exists.
struct Console {
  GtkWidget *window;
  GtkTextBuffer *buffer;  // valid only while open
};
Console console;

// However the window goes (its close button included), its buffer goes
// with it.
void OnConsoleDestroy(GtkWidget *window, gpointer) {
  if (window != console.window) return;
  console.window = nullptr;
  console.buffer = nullptr;
}

}  // namespace

void GB_ConsoleOpen() {
  GB_ConsoleCleared();
  if (console.window) {
    gtk_text_buffer_set_text(console.buffer, "", -1);
    return;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_size_request(window, 350, 300);
  if (main_window.window)
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main_window.window));
  gtk_window_move(GTK_WINDOW(window), 550, 350);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), "Tovaki - Console");
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "destroy", G_CALLBACK(OnConsoleDestroy), nullptr);

  GtkWidget *box = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkWidget *view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_CHAR);
  gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);

  console.window = window;
  console.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_widget_realize(window);
  gtk_widget_show_all(window);
}

void GB_ConsoleAppend(const char *text) {
  if (!console.window) return;
  // The loader prints the cartridge title, which is raw ROM bytes; the
  // text buffer takes only UTF-8.
  gchar *valid = g_utf8_make_valid(text, -1);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(console.buffer, &end);
  gtk_text_buffer_insert(console.buffer, &end, valid, -1);
  g_free(valid);
}

bool GB_ConsoleIsOpen() { return console.window != nullptr; }

std::string GB_ConsoleText() {
  if (!console.window) return "";
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(console.buffer, &start, &end);
  gchar *text = gtk_text_buffer_get_text(console.buffer, &start, &end, FALSE);
  std::string copy = text;
  g_free(text);
  return copy;
}
