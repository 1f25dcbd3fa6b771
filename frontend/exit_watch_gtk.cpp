// Termination signals and the loss of the X server.
//
// A signal handler may do almost nothing, so it only notes the signal and
// writes a byte into a pipe. A watcher thread reads the pipe and asks the
// main loop to end the program as "Quit" does (with the signal's status,
// saving everything). That normally takes a few milliseconds. Should the
// main thread not have ended the program a second after the signal, it is
// stuck, typically inside Xlib waiting for a server that no longer answers
// (stopped, or going away at the same moment); the watcher then saves in its
// stead, without touching the display, and ends the program.
//
// When the X connection is lost, Xlib calls its I/O error handler and ends
// the program as soon as the handler returns; the toolkit's handler would
// run the exit handler from there, whose teardown calls into the dead
// connection again. Ours saves without the display and leaves at once.
#include "frontend/exit_watch.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "frontend/host_desktop.h"
#include "frontend/main_window.h"

namespace {

// Plain values only: the watcher may still be waiting while static objects
// are destroyed at exit.
struct ExitWatch {
  int pipe_read = -1;
  int pipe_write = -1;
  std::atomic<int> signal_number{0};     // the first signal received
  std::atomic<bool> leaving{false};      // GB_ExitWithoutDisplay has begun
};
ExitWatch exit_watch;

// How long the main thread has to end the program after a signal, and how
// much longer while its exit handler is still saving.
constexpr int kAnswerMs = 900;
constexpr int kSavingMs = 3000;

void OnSignal(int number) {
  const int saved_errno = errno;
  int none = 0;
  exit_watch.signal_number.compare_exchange_strong(none, number);
  const char byte = static_cast<char>(number);
  ssize_t written = write(exit_watch.pipe_write, &byte, 1);
  (void)written;  // a full pipe already holds a byte for the watcher
  errno = saved_errno;
}

gboolean ExitOnMainLoop(gpointer number) {
  GB_RequestExit(128 + GPOINTER_TO_INT(number));
  return G_SOURCE_REMOVE;
}

void Watch() {
  char byte;
  for (;;) {
    ssize_t got = read(exit_watch.pipe_read, &byte, 1);
    if (got == 1) break;
    if (got < 0 && errno == EINTR) continue;
    return;  // the pipe is gone: nothing more to watch
  }
  const int number = exit_watch.signal_number.load();
  g_main_context_invoke(nullptr, ExitOnMainLoop, GINT_TO_POINTER(number));
  // The process ends during this wait when the main thread answers.
  int waited = 0;
  for (;;) {
    g_usleep(50 * 1000);
    waited += 50;
    const int stage = GB_ExitStage();
    if (waited < kAnswerMs) continue;
    if (stage == GB_EXIT_SAVING && waited < kAnswerMs + kSavingMs) continue;
    if (stage == GB_EXIT_SAVED && waited < kAnswerMs + kSavingMs) continue;
    break;
  }
  char reason[128];
  std::snprintf(reason, sizeof reason,
                "terminated by signal %d while the display did not answer, exiting after saving",
                number);
  GB_ExitWithoutDisplay(128 + number, reason);
}

int OnXConnectionLost(Display *display) {
  char reason[256];
  const char *name = display ? DisplayString(display) : nullptr;
  std::snprintf(reason, sizeof reason, "lost the connection to the X server %s, exiting after saving",
                name ? name : "");
  const int signal_status = GB_ExitSignalStatus();
  GB_ExitWithoutDisplay(signal_status ? signal_status : 1, reason);
}

}  // namespace

void GB_ExitWithoutDisplay(int status, const char *reason) {
  // A second caller (the other thread, or a display call made while
  // saving) only waits: the first one ends the program.
  if (exit_watch.leaving.exchange(true)) {
    for (;;) pause();
  }
  GB_HostSetReportMode(GB_REPORT_NO_DISPLAY);
  if (GB_ExitClaimSaving()) GB_ExitSaveWithoutDisplay();
  std::fprintf(stderr, "tovaki: %s\n", reason);
  std::fflush(stderr);
  _exit(status);
}

void GB_ExitWatchStart() {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("tovaki: pipe");
    std::exit(1);
  }
  exit_watch.pipe_read = fds[0];
  exit_watch.pipe_write = fds[1];
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
  std::thread(Watch).detach();
  // Replaces the toolkit's handler; SDL's, installed when its window
  // opens, passes the loss on to this one.
  XSetIOErrorHandler(OnXConnectionLost);
}
