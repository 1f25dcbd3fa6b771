// The "GB palette" dialog: a colour chosen here tints the four monochrome
// shades (from the next line drawn on).
#include <gtk/gtk.h>

#include "frontend/main_window.h"
#include "video/palette.h"
#include "video/palette_dialog.h"

// The shades start as those of white, so the dialog starts there too: OK
// without a choice keeps the picture as it is.
GB_PaletteDialogState palette_dialog = {0xFFFF, 0xFFFF, 0xFFFF};

void GB_PaletteDialog() {
  GtkWidget *dialog = gtk_color_selection_dialog_new("GB palette");
  if (main_window.window)
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(main_window.window));
  GtkColorSelection *selection = GTK_COLOR_SELECTION(
      gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog)));
  GdkColor base = {0, palette_dialog.red, palette_dialog.green, palette_dialog.blue};
  gtk_color_selection_set_previous_color(selection, &base);
  gtk_color_selection_set_current_color(selection, &base);
  gtk_color_selection_set_has_palette(selection, TRUE);

  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
    gtk_color_selection_get_current_color(selection, &base);
    palette_dialog = {base.red, base.green, base.blue};
    GB_SetMonoPalette(base.red >> 8, base.green >> 8, base.blue >> 8);
  }
  gtk_widget_destroy(dialog);
}
