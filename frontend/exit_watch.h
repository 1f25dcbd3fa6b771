// The ways out that the main loop cannot take itself (desktop): termination
// signals, handled even while the main thread is stuck, and the loss of the
// X server's connection.
#pragma once

// Installs the handlers of SIGTERM, SIGINT and SIGHUP and of a lost X
// connection, and starts the watcher thread. Called once by main after the
// toolkit is up and before SDL starts (SDL then leaves these signals alone).
void GB_ExitWatchStart();
// Ends the program without calling into the display: saves the settings,
// battery RAM and clock unless the exit handler already has (or is at it),
// prints `reason` as one line on standard error and exits with `status`.
[[noreturn]] void GB_ExitWithoutDisplay(int status, const char *reason);
