#include "frontend/input_dialogs.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/frame_loop.h"
#include "core/run.h"
#include "frontend/main_window.h"
#include "frontend/messages.h"
#include "frontend/run_inputs.h"

namespace {

// The chosen file in the file system's encoding, or "" when cancelled.
std::string ChooseFile(const char *title, bool save) {
  GtkWindow *parent = main_window.window ? GTK_WINDOW(main_window.window) : nullptr;
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      title, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, save ? GTK_STOCK_SAVE : GTK_STOCK_OPEN,
      GTK_RESPONSE_ACCEPT, nullptr);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  std::string chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) chosen = name;
    g_free(name);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

// A recording holds a run from power-on: the game starts again, its
// battery RAM saved first so that the new run loads what the old one left.
void RestartRom() {
  const std::string rom = GB_InputsRomPath();
  if (GB_RunActive()) GB_EndRun(1);
  std::free(run.pending_rom_path);
  run.pending_rom_path = strdup(rom.c_str());
  GB_StartPendingRun();
}

bool HaveRom() {
  if (*GB_InputsRomPath()) return true;
  GB_ErrorMsg("Load a ROM first: input is recorded and replayed from its power-on.");
  return false;
}

}  // namespace

void GB_RecordInputAction() {
  if (!HaveRom()) return;
  const std::string path = ChooseFile("Record Input", true);
  if (path.empty()) return;
  GB_InputsRequestRecord(path.c_str());
  RestartRom();
}

void GB_ReplayInputAction() {
  if (!HaveRom()) return;
  const std::string path = ChooseFile("Replay Input", false);
  if (path.empty()) return;
  GB_InputsRequestReplay(path.c_str());
  RestartRom();
}
