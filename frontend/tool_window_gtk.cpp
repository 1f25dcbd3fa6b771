// Top-level windows of the debugging tools.
#include "frontend/tool_window.h"

#include <gtk/gtk.h>

GtkWidget *GB_ToolWindowNew(GtkWidget *parent, const char *title, int width, int height, int x,
                            int y) {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
  gtk_widget_set_size_request(window, width, height);
  gtk_window_move(GTK_WINDOW(window), x, y);
  // GTK gives a window that cannot be resized its requested size, so the size request above fixes
  // the dimensions.
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), title);
  // Without this mask, clicks on the window's bare area might not be delivered.
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  return window;
}
