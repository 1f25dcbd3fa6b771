// The host seam: the few desktop services the emulation core needs.
//
// The core never includes a toolkit header. Everything it wants from the
// desktop goes through the functions below, which are implemented twice and
// chosen at link time:
//   core/host_headless.cpp      - tests, benchmarks, tovaki-headless
//   frontend/host_desktop_gtk.cpp - the desktop program (GTK dialogs, SDL)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum GB_MessageKind { GB_MESSAGE_WARNING = 0, GB_MESSAGE_ERROR = 1 };

// Shows an already formatted message. The desktop runs a modal dialog and
// returns when the user closed it; headless writes it to standard error.
void GB_HostShowMessage(GB_MessageKind kind, const char *text);

// Whether debug messages are shown (the "Debug messages" setting); while
// not, the machine does not even format them.
bool GB_HostDebugMessagesEnabled();

// Appends already formatted text to the console log (the loader's report).
void GB_HostConsoleAppend(const char *text);

// Files, by name: the machine reads and writes whole files only through
// these. (Both hosts share one implementation, frontend/host_files.cpp.)
// Reads the whole file into `data` when it is a regular file (a pipe or a
// device is refused at once, never waited on) of at most `max_size` bytes.
// Returns 0, or an errno: ENOENT missing, EINVAL not a regular file, EFBIG
// larger than `max_size`, or the error of the read.
int GB_HostReadFile(const char *path, size_t max_size, std::vector<uint8_t> *data);
// Replaces the file as a whole, so that a failed or interrupted write
// leaves the old file as it was. Returns 0 or the errno of the failed step.
int GB_HostWriteFile(const char *path, const uint8_t *data, size_t size);
// The same from pieces written one after the other.
struct GB_HostBlock {
  const uint8_t *data;
  size_t size;
};
int GB_HostWriteBlocks(const char *path, const GB_HostBlock *blocks, int count);
// Opens the file for reading when it is a regular file, else null with
// errno set (ENOENT missing, EINVAL not a regular file); the caller closes
// it. For files read piece by piece (battery RAM, clock).
FILE *GB_HostOpenFile(const char *path);
bool GB_HostFileExists(const char *path);
// A save file of the cartridge whose ROM path without its extension is
// `rom_base_name`, named by `extension` (".ss3"): written beside the ROM,
// or, when that folder cannot take it (read-only, full), in the user's
// fallback folder of saves. Returns 0 with the path written in `written`,
// or the errno of the write beside the ROM when neither place took it.
int GB_HostWriteSave(const char *rom_base_name, const char *extension, const uint8_t *data,
                     size_t size, std::string *written);
// The file such a save is read from: the one beside the ROM, or the one in
// the fallback folder when only it exists or it was written later; "" when
// there is none.
std::string GB_HostSaveToRead(const char *rom_base_name, const char *extension);
// The file's last change, in seconds since the epoch; false when absent.
bool GB_HostFileTime(const char *path, int64_t *when);

// Stores a page the GB Printer printed (packed RGB, 3 bytes a pixel, rows
// top to bottom) as the next free "printer<n>.png" in the picture folder,
// trying *number first (it grows past pages that exist). Returns true, or
// false with the reason in `error`.
bool GB_HostStorePrintedPage(const uint8_t *rgb, int width, int height, uint32_t *number,
                             char *error, int error_size);

// Milliseconds since an arbitrary start (SDL_GetTicks on the desktop).
uint32_t GB_HostTicks();

// Starts the one-second timer: `tick` is called once a second, by the
// desktop from its main loop between frames (the emulation thread), by the
// headless host on a thread of its own. Returns 0 on success; otherwise
// writes the reason into `error` (at most `error_size` bytes) and returns 1.
int GB_HostStartSecondTimer(void (*tick)(), char *error, int error_size);
void GB_HostStopSecondTimer();
// Whether the cartridge clock counts emulated time (a second every 4194304
// clocks, so that runs repeat exactly: headless) instead of the one-second
// timer's wall-clock seconds (the desktop).
bool GB_HostRtcInEmulatedTime();

// Sets the video window's caption (ignored headless). May be called from
// any thread; another thread's caption is shown by the main thread.
void GB_HostSetCaption(const char *text);

// Audio device: `frequency` Hz, signed 16-bit little-endian stereo, blocks
// of `samples` frames; `fill` runs on the audio thread with the audio lock
// held and is handed `bytes` bytes to fill (already silent). Open returns
// GB_AUDIO_OK, or the stage that failed with the reason in `error`.
enum GB_AudioStatus { GB_AUDIO_OK = 0, GB_AUDIO_INIT_FAILED = 1, GB_AUDIO_OPEN_FAILED = 2 };
int GB_HostAudioOpen(int frequency, int samples,
                     void (*fill)(uint8_t *stream, int bytes), char *error,
                     int error_size);
// Closes the device and shuts the audio subsystem down.
void GB_HostAudioClose();
// Held around every change of data the audio thread reads.
void GB_HostAudioLock();
void GB_HostAudioUnlock();
// A device without a thread of its own (headless) plays in emulated time:
// the sound clock keeps the block phase, which is part of the machine and
// saved with it, and calls GB_HostAudioPlayBlock on the emulation thread
// each time a block's worth of emulated time has passed. False on the
// desktop (SDL's thread plays in real time) and while the device is closed.
bool GB_HostAudioPaced();
void GB_HostAudioPlayBlock();

// --- Headless only: knobs for tests and the runner ------------------------
// Console text goes to standard error when set (the runner); tests leave it
// off and read the captured text instead.
void GB_HeadlessSetConsoleEcho(bool echo);
// Everything appended to the console / shown as a message since the last
// clear. Only the headless host records this.
const char *GB_HeadlessConsoleText();
const char *GB_HeadlessMessages();
void GB_HeadlessClearRecords();
// Audio: by default the device plays in emulated time on the emulation
// thread (reproducible). `sink` (may be null) receives every block played,
// silent ones included (the runner's --wav); set it before the device
// opens. With `device_thread` set, the next open instead starts a thread
// that pulls blocks at the device's real pace, as SDL's audio thread does
// (the sink then runs on that thread). `fail_stage` (GB_AudioStatus) makes the
// next opens fail at that stage with `reason`; GB_AUDIO_OK restores them.
void GB_HeadlessSetAudioSink(void (*sink)(const uint8_t *block, int bytes));
void GB_HeadlessSetAudioThread(bool device_thread);
void GB_HeadlessFailAudio(int fail_stage, const char *reason);
// Blocks the device has played since it was last opened.
uint32_t GB_HeadlessAudioBlocks();
