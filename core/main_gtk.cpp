// The desktop program's entry: toolkits, settings, the main window, and a
// run for a ROM named on the command line.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/frame_loop.h"
#include "core/run.h"
#include "debugger/debugger.h"
#include "frontend/exit_watch.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "frontend/version.h"
#include "memory/bus.h"

namespace {

constexpr const char kUsage[] =
    "Usage: tovaki [ROM]\n"
    "Starts the Game Boy emulator, playing ROM at once when it is named.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "A ROM whose name starts with '-' is named as ./-NAME.\n"
    "\n"
    "Settings are kept in Tovaki.ini beside the program; battery RAM and the\n"
    "cartridge clock in ROM.sav and ROM.rtc beside the ROM.\n";

// The informational options, answered before any window is opened (they
// need no display). Returns -1 when the program is to start normally.
int AnswerInfoOption(int argc, char **argv) {
  if (argc < 2) return -1;
  const char *arg = argv[1];
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(arg, "--version") == 0) {
    std::fputs("Tovaki " TOVAKI_VERSION "\n", stdout);
    return 0;
  }
  // Anything else that looks like an option is a mistake rather than a ROM
  // (a ROM whose name starts with '-' is named as ./-name).
  if (arg[0] == '-' && arg[1] != '\0') {
    std::fprintf(stderr, "tovaki: unknown option %s\nTry 'tovaki --help'.\n", arg);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (int status = AnswerInfoOption(argc, argv); status >= 0) return status;
  // Fresh memory differs from session to session, as on the hardware.
  GB_SetRandomSeed(static_cast<uint32_t>(std::time(nullptr)));
  gtk_init(&argc, &argv);

  bool start_rom = false;
  if (argc >= 1) {
    GB_SetProgramDirFromExe(argv[0]);
    run.rom_running = 0;
    if (argc >= 2) {
      std::free(run.pending_rom_path);
      run.pending_rom_path = strdup(argv[1]);
      start_rom = true;
    }
  }
  std::atexit(GB_ExitHandler);
  // A termination signal ends the program as "Quit" does, even when the
  // main thread is stuck; so does a lost X connection, with status 1.
  GB_ExitWatchStart();
  GB_ReadSettings();

  GtkWidget *window = GB_MainWindowCreate();
  GB_DebuggerCreate(window, main_window.box);
  gtk_widget_set_size_request(window, 460, 420);

  if (start_rom) GB_StartPendingRun();
  gtk_main();
  return 0;
}
