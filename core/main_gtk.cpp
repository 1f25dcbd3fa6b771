// The desktop program's entry: toolkits, settings, the main window, and a
// run for a ROM named on the command line.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/frame_loop.h"
#include "core/run.h"
#include "debugger/debugger.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"

int main(int argc, char **argv) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  gtk_init(&argc, &argv);

  bool start_rom = false;
  if (argc >= 1) {
    GB_SetProgramDir(argv[0]);
    run.rom_running = 0;
    if (argc >= 2) {
      std::free(run.pending_rom_path);
      run.pending_rom_path = strdup(argv[1]);
      start_rom = true;
    }
  }
  std::atexit(GB_ExitHandler);
  GB_ReadSettings();

  GtkWidget *window = GB_MainWindowCreate();
  GB_DebuggerCreate(window, main_window.box);
  gtk_widget_set_size_request(window, 460, 420);

  if (start_rom) GB_StartPendingRun();
  gtk_main();
  return 0;
}
