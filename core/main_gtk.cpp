// The desktop program's entry: toolkits, settings, the main window, and a
// run for a ROM named on the command line.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/frame_loop.h"
#include "core/run.h"
#include "debugger/debugger.h"
#include "frontend/main_window.h"
#include "frontend/run_inputs.h"
#include "frontend/settings.h"
#include "memory/bus.h"

namespace {

// A termination signal ends the program as "Quit" does: the exit handler
// saves the settings, battery RAM and clock. GLib's signal source only
// notes the signal in the handler and runs this on the main loop, where
// any work is safe.
gboolean OnTerminationSignal(gpointer signal_number) {
  GB_RequestExit(128 + GPOINTER_TO_INT(signal_number));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char **argv) {
  // Fresh memory differs from session to session, as on the hardware.
  GB_SetRandomSeed(static_cast<uint32_t>(std::time(nullptr)));
  gtk_init(&argc, &argv);

  bool start_rom = false;
  if (argc >= 1) {
    GB_SetProgramDirFromExe(argv[0]);
    run.rom_running = 0;
    // [--record FILE | --replay FILE] [ROM]
    int rom_arg = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--record") == 0) {
      GB_InputsRequestRecord(argv[2]);
      rom_arg = 3;
    } else if (argc >= 3 && std::strcmp(argv[1], "--replay") == 0) {
      GB_InputsRequestReplay(argv[2]);
      rom_arg = 3;
    }
    if (argc > rom_arg) {
      std::free(run.pending_rom_path);
      run.pending_rom_path = strdup(argv[rom_arg]);
      start_rom = true;
    }
  }
  std::atexit(GB_ExitHandler);
  // Installed before SDL starts, which then leaves these signals alone.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal_number, OnTerminationSignal, GINT_TO_POINTER(signal_number));
  GB_ReadSettings();

  GtkWidget *window = GB_MainWindowCreate();
  GB_DebuggerCreate(window, main_window.box);
  gtk_widget_set_size_request(window, 460, 420);

  if (start_rom) GB_StartPendingRun();
  gtk_main();
  return 0;
}
