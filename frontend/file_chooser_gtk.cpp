// The "Load ROM" file chooser.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/run.h"
#include "frontend/file_chooser.h"
#include "frontend/main_window.h"
#include "frontend/recent_roms.h"

int GB_ChooseRom() { return GB_ChooseRomTitled("Load ROM"); }

// Blocks in gtk_dialog_run, which runs a nested main loop, until the user answers.
int GB_ChooseRomTitled(const char *title) {
  GtkWindow *parent = main_window.window ? GTK_WINDOW(main_window.window) : nullptr;
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      title, parent, GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
      GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter *filter = gtk_file_filter_new();
  // The patterns are case-sensitive, so each letter is given in both cases: "*.[gG][bB]" matches
  // "game.gb" as well as "GAME.GB".
  for (const char *pattern : {"*.[gG][bB]", "*.[sS][gG][bB]", "*.[gG][bB][cC]", "*.[cC][gG][bB]"})
    gtk_file_filter_add_pattern(filter, pattern);
  gtk_file_filter_set_name(filter, "GameBoy ROM images (*.gb/sgb/gbc/cgb)");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  // Makes the narrow filter the one selected at the start; the other two are only offered.
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
  // Beside it: the other names ROMs come under, archives, and everything.
  GtkFileFilter *wider = gtk_file_filter_new();
  for (const char *pattern : {"*.[gG][bB]", "*.[gG][bB][cC]", "*.[sS][gG][bB]", "*.[cC][gG][bB]",
                              "*.[bB][iI][nN]", "*.[zZ][iI][pP]"})
    gtk_file_filter_add_pattern(wider, pattern);
  gtk_file_filter_set_name(wider, "ROM images and archives (*.gb/gbc/sgb/bin/zip)");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), wider);
  GtkFileFilter *all = gtk_file_filter_new();
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_filter_set_name(all, "All files");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  char folder[4096];
  // An empty folder name means there is none to suggest, and the chooser keeps its own starting
  // folder.
  if (*GB_RecentRomsFolder(folder, sizeof folder))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);

  int accepted = 0;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The name in the file system's encoding, as fopen wants it.
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // Null when the choice has no local file name; that counts as not accepted and keeps the old
    // pending path.
    if (name) {
      // The pending path is released with free, so it is stored as a strdup copy, while GLib's
      // string goes back through g_free.
      std::free(run.pending_rom_path);
      run.pending_rom_path = strdup(name);
      g_free(name);
      accepted = 1;
    }
  }
  gtk_widget_destroy(dialog);
  return accepted;
}
