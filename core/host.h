// The host seam: the few desktop services the emulation core needs.
//
// The core never includes a toolkit header. Everything it wants from the
// desktop goes through the functions below, which are implemented twice and
// chosen at link time:
//   core/host_headless.cpp      - tests, benchmarks, tovaki-headless
//   frontend/host_desktop_gtk.cpp - the desktop program (GTK dialogs, SDL)
#pragma once

#include <cstdint>

enum GB_MessageKind { GB_MESSAGE_WARNING = 0, GB_MESSAGE_ERROR = 1 };

// Shows an already formatted message. The desktop runs a modal dialog and
// returns when the user closed it; headless writes it to standard error.
void GB_HostShowMessage(GB_MessageKind kind, const char *text);

// Appends already formatted text to the console log (the loader's report).
void GB_HostConsoleAppend(const char *text);

// Milliseconds since an arbitrary start (SDL_GetTicks on the desktop).
uint32_t GB_HostTicks();

// Starts the one-second timer: `tick` is called once a second on a thread of
// the host's (not the emulation thread). Returns 0 on success; otherwise
// writes the reason into `error` (at most `error_size` bytes) and returns 1.
int GB_HostStartSecondTimer(void (*tick)(), char *error, int error_size);
void GB_HostStopSecondTimer();

// Sets the video window's caption (ignored headless). May be called from the
// timer thread.
void GB_HostSetCaption(const char *text);

// Audio device: 22050 Hz, signed 16-bit stereo; `fill` runs on the audio
// thread and is handed `bytes` bytes to fill. Open returns 0 on success.
int GB_HostAudioOpen(int frequency, int samples,
                     void (*fill)(uint8_t *stream, int bytes), char *error,
                     int error_size);
void GB_HostAudioClose();
// Held around every access to data the audio thread reads.
void GB_HostAudioLock();
void GB_HostAudioUnlock();

// --- Headless only: knobs for tests and the runner ------------------------
// Console text goes to standard error when set (the runner); tests leave it
// off and read the captured text instead.
void GB_HeadlessSetConsoleEcho(bool echo);
// Everything appended to the console / shown as a message since the last
// clear. Only the headless host records this.
const char *GB_HeadlessConsoleText();
const char *GB_HeadlessMessages();
void GB_HeadlessClearRecords();
