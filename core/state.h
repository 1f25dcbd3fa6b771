// The machine's state in one place: a registry of sections over the module
// records, each section a list of the fixed-width fields that are saved.
// What is derived from them (the bus windows and page tables, the line
// renderer, the serial hooks, the SGB overlay, the renderers' caches, the
// clock horizon) is not saved; GB_StateRebuild makes it again after a
// restore. Capturing reads the machine and changes nothing in it.
//
// An image (in memory or in a state file, the same bytes) is a header, the
// sections and a CRC32:
//   header (64 bytes, little-endian): magic "TOVAKIst", format version,
//     header size, model, flags (STATE_FLAG_*), ROM size, ROM CRC32, the
//     title (16 bytes, NUL-padded), cartridge RAM size, section count, and
//     the wall time of the save (seconds since the epoch; 0 when the
//     cartridge clock counts emulated time, so that such images repeat);
//   sections: tag (4 characters), version, size, then `size` bytes;
//   CRC32 of everything before it.
// A section of an older version may be shorter: its missing fields read 0.
// Sections of unknown tags are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

struct GB_RewindSpan;

enum : uint32_t {
  STATE_FORMAT_VERSION = 1,
  STATE_HEADER_SIZE = 64,
  STATE_SLOT_COUNT = 9,
};

enum : uint32_t {
  STATE_FLAG_SGB = 0x01,       // Super Game Boy mode
  STATE_FLAG_RTC = 0x02,       // the cartridge has the MBC3 clock
  STATE_FLAG_PRINTER = 0x04,   // the GB Printer is plugged in
  STATE_FLAG_BOOT_ROM = 0x08,  // the run started with a boot ROM
};

// --- public ---------------------------------------------------------------
// Bytes of an image of the machine as it is now (0 without a cartridge).
size_t GB_StateSize();
// Writes the image into `buffer`; returns its size, or 0 when no cartridge
// is loaded or `size` is smaller than GB_StateSize().
size_t GB_StateCapture(uint8_t *buffer, size_t size);
// The same without the time of the save: restoring it leaves the cartridge
// clock as it was then (rewind and step back), where a state file's clock
// catches up on the wall time since.
size_t GB_StateCaptureUntimed(uint8_t *buffer, size_t size);
// Writes the checksum of an image kept without it (a rewind snapshot)
// before it is restored.
void GB_StateSeal(uint8_t *image, size_t size);
// Brings the LCD and the sound up to date, as every capture does first
// (the LCD may draw a line, the sound write samples): whoever looks at the
// machine to say what a capture will find unchanged calls it before.
void GB_StateSettle();
// The untimed image without its checksum (left 0) handed to the rewind
// ring as its newest snapshot, tagged `tag`,
// with the ranges `clean` declared unchanged since the ring's newest (see
// core/rewind.h). False when nothing was pushed or the push was refused.
bool GB_StateCaptureRewind(uint64_t tag, const GB_RewindSpan *clean, int clean_count);
// Puts the machine in the state of the image. Everything is checked first
// (header, checksum, every section's size, every index and count); a
// refused image leaves the machine exactly as it was, and `why` (at most
// `why_size` bytes) says what is wrong. Returns true when restored.
bool GB_StateRestore(const uint8_t *image, size_t size, char *why, size_t why_size);
// 64-bit FNV-1a hash of the saved fields (the image without its header and
// checksum): equal for machines that will behave alike from here on.
uint64_t GB_StateHash();

// State files: "<rom base name>.ss1" ... ".ss9" (slot 1-9). Both return
// true on success; otherwise `why` says why. A refused load leaves the
// machine as it was.
bool GB_StateSaveFile(const char *path, char *why, size_t why_size);
bool GB_StateLoadFile(const char *path, char *why, size_t why_size);
// The file of slot 1-9 of the running cartridge, written into `path`;
// false when there is no cartridge or the name does not fit.
bool GB_StateSlotPath(int slot, char *path, size_t path_size);
// The slot commands of the keys and menus: save or load slot 1-9 and put
// "State 3 saved" / "State 3 loaded" or the reason into `message`.
bool GB_StateSaveSlot(int slot, char *message, size_t message_size);
bool GB_StateLoadSlot(int slot, char *message, size_t message_size);
// When slot 1-9 was last written (seconds since the epoch); false while it
// is empty.
bool GB_StateSlotTime(int slot, int64_t *when);

// --- internal ---------------------------------------------------------------
// Makes the derived parts from the saved ones: bus windows and pages, the
// line renderer, the serial hooks, the SGB overlay; bumps the renderers'
// cache versions; asks the next CPU step to look at the counters.
void GB_StateRebuild();
// CRC32 (the one of zip and PNG) of `size` bytes, continuing `crc`.
uint32_t GB_Crc32(const uint8_t *data, size_t size, uint32_t crc = 0);
