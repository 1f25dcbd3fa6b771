// Input recordings: what a run from power-on depends on besides the ROM
// (model, boot ROM, seed, battery RAM and clock as loaded, the monochrome
// shades, the serial device), then every input keyed by frame number, with
// a machine-state hash every 60 frames so that a replay that drifts is
// caught. Both programs record (--record) and replay (--replay); the
// desktop also from the File menu.
//
// The file, little-endian:
//   "TVKINPUT", format version, ROM size, ROM CRC32, model (0-5), flags
//   (1: a boot ROM ran, 2: the cartridge clock followed emulated time),
//   boot ROM CRC32, seed, the four monochrome shades (16 bits each),
//   serial device, battery RAM size and bytes, clock size (0 or 24) and the
//   six clock fields; then events, each a 32-bit frame number, a kind byte
//   and its payload, frame numbers never falling, ending with REPLAY_END.
//
// An event at frame F happens before the F-th call of the frame runner
// (frames counted from 0 at power-on), in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/mbc.h"

enum GB_ReplayKind : uint8_t {
  REPLAY_JOYPAD = 1,         // 1 byte: the held keys (JOY_* bits 0-7)
  REPLAY_CLOCK_TICK = 2,     // one second of the MBC3 clock
  REPLAY_DEVICE = 3,         // 1 byte: the SerialDevice plugged
  REPLAY_FAST_FORWARD = 4,   // 1 byte: 0 off, 1 on
  REPLAY_DEBUG_STEPS = 5,    // 4 bytes: single steps made by the debugger
  REPLAY_STATE_HASH = 6,     // 8 bytes: the machine-state hash
  REPLAY_END = 7,            // the frame number is the number of frames run
};

enum : uint32_t {
  REPLAY_VERSION = 1,
  REPLAY_FLAG_BOOT_ROM = 1,
  REPLAY_FLAG_RTC_EMULATED = 2,
  REPLAY_HASH_PERIOD = 60,
  REPLAY_MAX_STEPS = 10000000,
};

struct GB_ReplayEvent {
  uint32_t frame;
  uint8_t kind;
  uint32_t value;  // keys, device, on/off, step count
  uint64_t hash;   // REPLAY_STATE_HASH
};

struct GB_ReplayHeader {
  uint32_t version;
  uint32_t rom_size, rom_crc;
  uint32_t model;
  uint32_t flags;
  uint32_t boot_crc;
  uint32_t seed;
  uint16_t mono_shades[4];
  uint32_t serial_device;
  std::vector<uint8_t> battery;  // the cartridge RAM as loaded (battery carts)
  bool has_clock;
  GB_RtcClock clock;             // the clock as loaded
};

struct GB_ReplayFile {
  GB_ReplayHeader header;
  std::vector<GB_ReplayEvent> events;  // the end event last
};

// The CRC32 (reflected, polynomial EDB88320) of a byte range.
uint32_t GB_ReplayCrc32(const uint8_t *data, size_t size);

// Checks and decodes a whole recording. Every size, count and value is
// checked before it is used; on failure the reason goes to `error` and
// false is returned.
bool GB_ReplayParse(const uint8_t *data, size_t size, GB_ReplayFile *out, char *error,
                    int error_size);
// The file's bytes for a recording (the recorder writes the same bytes as
// it goes).
std::vector<uint8_t> GB_ReplayFormatHeader(const GB_ReplayHeader &header);
void GB_ReplayFormatEvent(const GB_ReplayEvent &event, std::vector<uint8_t> *out);

// The hash of the machine state the recording checks.
uint64_t GB_ReplayStateHash();

// --- recording and replaying a run -----------------------------------------
// Both take the run just powered on (GB_PrepareRun / GB_PrepareReplayRun)
// and are driven by the frame loop: GB_ReplayFrameStart before each call of
// the frame runner, GB_ReplayFrameEnd after it.

// The header of the run that was just powered on, whose image as read from
// the file had `rom_size` bytes with CRC32 `rom_crc`.
GB_ReplayHeader GB_ReplayHeaderOfRun(uint32_t rom_size, uint32_t rom_crc);
// Starts writing `path` with `header`. False with the reason on failure.
bool GB_RecordStart(const char *path, const GB_ReplayHeader &header, char *error,
                    int error_size);
// Writes the end event and closes the file; false with the reason when a
// write failed on the way.
bool GB_RecordStop(char *error, int error_size);
bool GB_Recording();

// Checks a parsed recording against the ROM about to run: size and CRC32.
bool GB_ReplayCheckRom(const GB_ReplayFile &file, const uint8_t *rom, uint32_t rom_size,
                       char *error, int error_size);
// GB_PrepareRun for a replay: the model, boot ROM, serial device and seed
// are the recording's, the battery RAM and clock come from it instead of
// the save files. Takes `image` in every case. Returns 1 on success, 0
// when the cartridge or its boot ROM does not match, with the reason.
int GB_PrepareReplayRun(uint8_t *image, uint32_t size, const char *path,
                        const GB_ReplayFile &file, char *error, int error_size);
// The recording's seed as the next run's (GB_PrepareReplayRun sets it too).
void GB_ReplayApplySeed(const GB_ReplayFile &file);
// Takes over a parsed recording for the run just prepared.
void GB_ReplayStart(const GB_ReplayFile &file);
void GB_ReplayStop();
bool GB_Replaying();
// The frames the replay runs (the end event's frame).
uint32_t GB_ReplayFrames();
// 0 while in step; the frame of the hash that differed once out of sync
// (the replay has then stopped).
uint32_t GB_ReplayOutOfSyncFrame();
bool GB_ReplayOutOfSync();

// Before a frame: the recorder writes what changed (keys, fast forward,
// device, clock ticks) and, every 60 frames, the hash; the player applies
// the events of this frame and checks the hash. Returns false when the
// replay went out of sync here (the message "Replay out of sync at frame N"
// has then been shown).
bool GB_ReplayFrameStart();
void GB_ReplayFrameEnd();
// The debugger made `count` single steps (recording: written as an event;
// its inputs first).
void GB_ReplayDebugSteps(uint32_t count);
// The frame number the next frame has.
uint32_t GB_ReplayFrameNumber();

