// The I/O register window: fifteen framed text views in a homogeneous
// table, filled by the debugger snapshot and never by the running game.
#include "debugger/io_window.h"

#include <gtk/gtk.h>

#include "core/run.h"
#include "frontend/tool_window.h"

GB_IoWindow io_window;

namespace {

void ApplyTag(GtkTextBuffer *buffer, const char *tag) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_apply_tag_by_name(buffer, tag, &start, &end);
}

// Tags always cover the whole text; the plain frames are not centred.
void SetText(int index, const char *text) {
  GtkTextBuffer *buffer = io_window.buffers[index];
  gtk_text_buffer_set_text(buffer, text, -1);
  ApplyTag(buffer, "monospace");
  if (GB_IoFrames()[index].kind == IO_FRAME_REGISTER) ApplyTag(buffer, "center");
  ApplyTag(buffer, "small");
}

GtkWidget *NewFrame(int index) {
  const GB_IoFrame &layout = GB_IoFrames()[index];
  GtkWidget *frame = gtk_frame_new(layout.title);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  GtkWidget *view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_container_add(GTK_CONTAINER(frame), view);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_create_tag(buffer, "monospace", "family", "monospace", nullptr);
  if (layout.kind == IO_FRAME_REGISTER)
    gtk_text_buffer_create_tag(buffer, "center", "justification", GTK_JUSTIFY_CENTER, nullptr);
  gtk_text_buffer_create_tag(buffer, "small", "scale", 0.8333333333333, nullptr);
  io_window.buffers[index] = buffer;
  SetText(index, layout.initial_text);
  return frame;
}

// However the window goes (its close button, or destroyed with the
// program), the buffers go with it.
void OnDestroy(GtkWidget *window, gpointer) {
  if (window != io_window.window) return;
  io_window.io_window_open = 0;
  io_window.window = nullptr;
  for (GtkTextBuffer *&buffer : io_window.buffers) buffer = nullptr;
}

gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer) {
  io_window.io_window_open = 0;
  return FALSE;  // let the window be destroyed
}

}  // namespace

void GB_IoWindowOpen(GtkWidget *parent) {
  if (io_window.io_window_open) return;
  io_window.io_window_open = 1;
  GtkWidget *window = GB_ToolWindowNew(parent, "Tovaki - I/O Registers", 475, 280, 450, 50);
  // 475 x 280 is only where it starts: the window is resizable and never
  // smaller than its frames need, so every line of every frame shows in
  // whatever font the desktop uses.
  gtk_widget_set_size_request(window, -1, -1);
  gtk_window_set_default_size(GTK_WINDOW(window), 475, 280);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  io_window.window = window;
  g_signal_connect(window, "delete_event", G_CALLBACK(OnDelete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), nullptr);

  GtkWidget *table = gtk_table_new(IO_TABLE_ROWS, IO_TABLE_COLUMNS, TRUE);
  for (int i = 0; i < IO_FRAME_COUNT; i++) {
    const GB_IoFrame &layout = GB_IoFrames()[i];
    gtk_table_attach_defaults(GTK_TABLE(table), NewFrame(i), layout.left, layout.right,
                              layout.top, layout.bottom);
  }
  gtk_container_add(GTK_CONTAINER(window), table);
  gtk_widget_realize(window);
  gtk_widget_show_all(window);
  // A window opened during a run shows the machine at once.
  if (run.rom_running) GB_IoWindowRefresh();
}

void GB_IoWindowRefresh() {
  if (!io_window.io_window_open || !io_window.window) return;
  for (int i = 0; i < IO_FRAME_COUNT; i++) {
    char text[IO_TEXT_SIZE];
    GB_IoFrameText(i, text, sizeof text);
    SetText(i, text);
  }
}
