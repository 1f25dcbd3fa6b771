/*
 * Records the inputs that drive a run into a file and plays such a file back frame by frame. One
 * shared `replay` state serves both directions, and starting either stops the other. The frame
 * loop brackets a frame with GB_ReplayFrameStart and GB_ReplayFrameEnd: recording turns changed
 * inputs into events stamped with the frame number, and replaying feeds the events of that number
 * back into the machine. Stored state hashes are computed again on replay, and the first
 * difference ends it. A replay goes through GB_ReplayParse, GB_ReplayCheckRom and
 * GB_PrepareReplayRun before GB_ReplayStart.
 */
#include "frontend/replay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/host.h"
#include "core/machine.h"
#include "core/run.h"
#include "core/state.h"
#include "core/timer.h"
#include "frontend/messages.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "serial/serial.h"
#include "video/palette.h"

namespace {

constexpr char kMagic[8] = {'T', 'V', 'K', 'I', 'N', 'P', 'U', 'T'};
// 8 magic bytes, seven 32-bit fields, four 16-bit shades, the serial device and the battery size:
// 8 + 28 + 8 + 4 + 4 = 52. GB_ReplayParse tests the size against this once and then reads those
// fields unchecked, so a field added there must be counted here.
constexpr size_t kFixedHeader = 52;  // up to the battery RAM's bytes
constexpr uint32_t kRamBank = 0x2000;
constexpr uint32_t kMaxBattery = 16 * kRamBank;
// Section tags with the first letter in the lowest byte, as GB_ReplayStateHash reads them from the
// state image.
constexpr uint32_t kSoundOutputTag = 'S' | 'O' << 8 | 'U' << 16 | 'T' << 24;
constexpr uint32_t kSoundTag = 'S' | 'N' << 8 | 'D' << 16 | ' ' << 24;

struct ReplayRun {
  // Recording.
  FILE *file;
  // Set by the first failed write and kept until the next GB_RecordStart; write_errno holds the
  // reason for GB_RecordStop to report.
  bool write_failed;
  int write_errno;
  // The values last written to the file; RecordChanges writes an event only when the current one
  // differs.
  uint32_t last_keys, last_fast_forward, last_device;
  // Replaying.
  bool replaying;
  uint32_t keys;  // the recorded keys held now
  GB_ReplayFile recording;
  // Index into recording.events; everything before it has been applied.
  size_t next_event;
  uint32_t out_of_sync_frame;  // frame + 1 of the hash that differed
  // Both.
  uint32_t frame;
};
ReplayRun replay;

// Writes the lowest byte first by shifting, so the file does not depend on the host's byte order.
void Put32(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t> *out, uint64_t v) {
  for (int i = 0; i < 8; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A reader that refuses to step past the end.
struct Reader {
  const uint8_t *p, *end;
  // Compares `n` with the bytes left instead of forming p + n, which could point beyond the buffer
  // for a large size taken from the file.
  bool Has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
  bool U8(uint32_t *v) {
    if (!Has(1)) return false;
    *v = *p++;
    return true;
  }
  bool U32(uint32_t *v) {
    if (!Has(4)) return false;
    *v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    p += 4;
    return true;
  }
  bool U64(uint64_t *v) {
    uint32_t lo, hi;
    // Asks for all eight bytes first, so a cut-off value does not move the reader by half.
    if (!Has(8) || !U32(&lo) || !U32(&hi)) return false;
    *v = lo | (static_cast<uint64_t>(hi) << 32);
    return true;
  }
};

bool Fail(char *error, int error_size, const char *text) {
  std::snprintf(error, static_cast<size_t>(error_size), "%s", text);
  return false;
}

// 64-bit FNV-1a: XOR the byte in, then multiply. Its results are stored in recordings, so changing
// a constant or the order makes existing ones go out of sync.
struct Fnv {
  uint64_t value = 0xcbf29ce484222325ull;
  void Bytes(const void *data, size_t size) {
    const uint8_t *b = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; i++) {
      value ^= b[i];
      value *= 0x100000001b3ull;
    }
  }
  void Word(uint32_t w) { Bytes(&w, 4); }
};

void WriteBytes(const std::vector<uint8_t> &bytes) {
  // Nothing more is written after a failure, which keeps the first error's reason and avoids a
  // file with a hole in the middle.
  if (!replay.file || replay.write_failed) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), replay.file) != bytes.size()) {
    replay.write_failed = true;
    replay.write_errno = errno ? errno : EIO;
  }
}

void WriteEvent(uint8_t kind, uint32_t value, uint64_t hash = 0) {
  std::vector<uint8_t> bytes;
  GB_ReplayFormatEvent(GB_ReplayEvent{replay.frame, kind, value, hash}, &bytes);
  WriteBytes(bytes);
}

// The recorder's part of a frame start or debugger step: what changed since
// the last one.
void RecordChanges() {
  // Only the state at this moment counts: a key held for 100 frames gives one event when it goes
  // down and one when it is let go, and a press and release between two calls gives none.
  const uint32_t keys = run.joypad_state & 0xFF;
  if (keys != replay.last_keys) {
    WriteEvent(REPLAY_JOYPAD, keys);
    replay.last_keys = keys;
  }
  const uint32_t fast = run.fast_forward ? 1 : 0;
  if (fast != replay.last_fast_forward) {
    WriteEvent(REPLAY_FAST_FORWARD, fast);
    replay.last_fast_forward = fast;
  }
  const uint32_t device = static_cast<uint32_t>(serial.serial_plugged);
  if (device != replay.last_device) {
    WriteEvent(REPLAY_DEVICE, device);
    replay.last_device = device;
  }
  // The waiting seconds are applied here, one event each, so that a tick lands on a frame
  // boundary, the only place where a replay can repeat it.
  for (uint32_t ticks = GB_RtcTakeDeferredTicks(); ticks; ticks--) {
    GB_RtcTick();
    WriteEvent(REPLAY_CLOCK_TICK, 0);
  }
}

}  // namespace

uint32_t GB_ReplayCrc32(const uint8_t *data, size_t size) { return GB_Crc32(data, size); }

// Must stay in step with the reading order in GB_ReplayParse. With 8 KiB of battery RAM and a
// clock the result is 52 + 8192 + 4 + 24 = 8272 bytes; with neither it is 56.
std::vector<uint8_t> GB_ReplayFormatHeader(const GB_ReplayHeader &h) {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  Put32(&out, h.version);
  Put32(&out, h.rom_size);
  Put32(&out, h.rom_crc);
  Put32(&out, h.model);
  Put32(&out, h.flags);
  Put32(&out, h.boot_crc);
  Put32(&out, h.seed);
  for (uint16_t shade : h.mono_shades) {
    out.push_back(static_cast<uint8_t>(shade));
    out.push_back(static_cast<uint8_t>(shade >> 8));
  }
  Put32(&out, h.serial_device);
  Put32(&out, static_cast<uint32_t>(h.battery.size()));
  out.insert(out.end(), h.battery.begin(), h.battery.end());
  Put32(&out, h.has_clock ? 24 : 0);
  if (h.has_clock)
    for (uint32_t field : {h.clock.seconds, h.clock.minutes, h.clock.hours, h.clock.days,
                           h.clock.day_carry, h.clock.halt})
      Put32(&out, field);
  return out;
}

// Five bytes of frame and kind, then the payload. Keys 0x11 at frame 300 become 2C 01 00 00 01 11;
// a step count makes 9 bytes in all, a hash 13, a clock tick or the end just 5.
void GB_ReplayFormatEvent(const GB_ReplayEvent &e, std::vector<uint8_t> *out) {
  Put32(out, e.frame);
  out->push_back(e.kind);
  switch (e.kind) {
    case REPLAY_JOYPAD:
    case REPLAY_DEVICE:
    case REPLAY_FAST_FORWARD:
      out->push_back(static_cast<uint8_t>(e.value));
      break;
    case REPLAY_DEBUG_STEPS:
      Put32(out, e.value);
      break;
    case REPLAY_STATE_HASH:
      Put64(out, e.hash);
      break;
    default:
      break;
  }
}

// Reads front to back and stops at the first bad value, so after a failure `out` may be partly
// filled and is not to be used.
bool GB_ReplayParse(const uint8_t *data, size_t size, GB_ReplayFile *out, char *error,
                    int error_size) {
  *out = GB_ReplayFile{};
  GB_ReplayHeader &h = out->header;
  Reader r{data, data + size};
  if (size < kFixedHeader || std::memcmp(data, kMagic, 8) != 0)
    return Fail(error, error_size, "not an input recording");
  r.p += 8;
  uint32_t battery_size = 0, clock_size = 0;
  r.U32(&h.version);
  if (h.version == 0 || h.version > REPLAY_VERSION)
    return Fail(error, error_size, "recorded by a newer version");
  r.U32(&h.rom_size);
  r.U32(&h.rom_crc);
  r.U32(&h.model);
  r.U32(&h.flags);
  r.U32(&h.boot_crc);
  r.U32(&h.seed);
  for (uint16_t &shade : h.mono_shades) {
    shade = static_cast<uint16_t>(r.p[0] | (r.p[1] << 8));
    r.p += 2;
  }
  r.U32(&h.serial_device);
  r.U32(&battery_size);
  if (h.rom_size == 0) return Fail(error, error_size, "no ROM size");
  if (h.model > HW_GBA) return Fail(error, error_size, "unknown hardware model");
  if (h.flags & ~(REPLAY_FLAG_BOOT_ROM | REPLAY_FLAG_RTC_EMULATED))
    return Fail(error, error_size, "unknown flags");
  // Recordings made here leave the checksum 0 when no boot ROM ran.
  if (!(h.flags & REPLAY_FLAG_BOOT_ROM) && h.boot_crc != 0)
    return Fail(error, error_size, "boot ROM checksum without a boot ROM");
  // ORing the four shades lets one test catch bit 15 set in any of them.
  if ((h.mono_shades[0] | h.mono_shades[1] | h.mono_shades[2] | h.mono_shades[3]) & 0x8000)
    return Fail(error, error_size, "bad monochrome colours");
  if (h.serial_device > SERIAL_GBPRINTER) return Fail(error, error_size, "unknown serial device");
  // Whole 8 KiB banks, at most 16: 0x2000 and 0x20000 pass, 0x3000 does not. GB_PrepareReplayRun
  // copies bank by bank and relies on this.
  if (battery_size > kMaxBattery || battery_size % kRamBank != 0)
    return Fail(error, error_size, "bad battery RAM size");
  if (!r.Has(battery_size)) return Fail(error, error_size, "truncated battery RAM");
  h.battery.assign(r.p, r.p + battery_size);
  r.p += battery_size;
  if (!r.U32(&clock_size)) return Fail(error, error_size, "truncated header");
  if (clock_size != 0 && clock_size != 24) return Fail(error, error_size, "bad clock size");
  h.has_clock = clock_size == 24;
  if (h.has_clock) {
    uint32_t f[6];
    for (uint32_t &field : f)
      if (!r.U32(&field)) return Fail(error, error_size, "truncated clock");
    // The limits are field widths of 6, 6, 5, 9, 1 and 1 bits, not calendar limits, so 63 seconds
    // is accepted.
    if (f[0] > 63 || f[1] > 63 || f[2] > 31 || f[3] > 511 || f[4] > 1 || f[5] > 1)
      return Fail(error, error_size, "bad clock fields");
    h.clock = GB_RtcClock{f[0], f[1], f[2], f[3], f[4], f[5]};
  }

  uint32_t last_frame = 0;
  // Each turn consumes at least five bytes or fails, so the loop ends even when no end event
  // comes.
  for (;;) {
    GB_ReplayEvent e{};
    uint32_t kind = 0;
    if (!r.U32(&e.frame) || !r.U8(&kind)) return Fail(error, error_size, "truncated events");
    // Equal frame numbers are allowed; a falling one would never match the counter in
    // GB_ReplayFrameStart and would hold up every event after it.
    if (e.frame < last_frame) return Fail(error, error_size, "events out of order");
    last_frame = e.frame;
    e.kind = static_cast<uint8_t>(kind);
    bool ok = true;
    switch (kind) {
      case REPLAY_JOYPAD:
        ok = r.U8(&e.value);
        break;
      case REPLAY_DEVICE:
        ok = r.U8(&e.value);
        if (ok && e.value > SERIAL_GBPRINTER) return Fail(error, error_size, "unknown device");
        break;
      case REPLAY_FAST_FORWARD:
        ok = r.U8(&e.value);
        if (ok && e.value > 1) return Fail(error, error_size, "bad fast-forward event");
        break;
      case REPLAY_DEBUG_STEPS:
        ok = r.U32(&e.value);
        // GB_ReplayDebugSteps splits larger counts and never writes 0.
        if (ok && (e.value == 0 || e.value > REPLAY_MAX_STEPS))
          return Fail(error, error_size, "bad step count");
        break;
      case REPLAY_STATE_HASH:
        ok = r.U64(&e.hash);
        // Frame 120 passes, 130 does not: the recorder writes hashes only at multiples of 60.
        if (ok && e.frame % REPLAY_HASH_PERIOD != 0)
          return Fail(error, error_size, "state hash off its frame");
        break;
      case REPLAY_CLOCK_TICK:
      case REPLAY_END:
        break;
      default:
        return Fail(error, error_size, "unknown event");
    }
    if (!ok) return Fail(error, error_size, "truncated events");
    // The end event is stored too, since GB_ReplayFrames takes the length from the last event.
    out->events.push_back(e);
    if (kind == REPLAY_END) break;
  }
  if (r.p != r.end) return Fail(error, error_size, "data after the end");
  return true;
}

uint64_t GB_ReplayStateHash() {
  // The registry's image without its header, its checksum and the sound:
  // the desktop's sample period follows the ring's fill, which the audio
  // thread drains at its own pace, so the ring, the sample clock and the
  // channels' waveform positions (moved on at each output sample) of a
  // desktop run need not repeat. The game sees none of them. Nor does it see
  // where the clocks were last handed out, which the sample events decide:
  // the counters are brought up to date first, as any tool does.
  GB_ClockSync();
  // Static so that the buffer's memory is reused between hashes; the function must therefore not
  // run on two threads at once.
  static std::vector<uint8_t> image;
  image.resize(GB_StateSize());
  const size_t size = GB_StateCaptureUntimed(image.data(), image.size());
  Fnv h;
  size_t at = STATE_HEADER_SIZE;
  // Walks sections made of a 12-byte head, with the tag at 0 and the payload length at 8, followed
  // by the payload. The head is hashed along with the payload.
  while (at + 12 <= size) {
    uint32_t tag, length;
    std::memcpy(&tag, image.data() + at, 4);
    std::memcpy(&length, image.data() + at + 8, 4);
    // The loop condition keeps this subtraction from wrapping. With size 100 and `at` 40 there are
    // 48 payload bytes left, so a length of 50 ends the walk.
    if (length > size - at - 12) break;
    if (tag != kSoundOutputTag && tag != kSoundTag) h.Bytes(image.data() + at, 12 + length);
    at += 12 + length;
  }
  return h.value;
}

// Battery RAM and clock are read from the live machine, so this has to run before the first frame
// changes them.
GB_ReplayHeader GB_ReplayHeaderOfRun(uint32_t rom_size, uint32_t rom_crc) {
  GB_ReplayHeader h{};
  h.version = REPLAY_VERSION;
  h.rom_size = rom_size;
  h.rom_crc = rom_crc;
  h.model = static_cast<uint32_t>(machine.model);
  if (cart.boot_rom_loaded && mem.boot_rom) {
    h.flags |= REPLAY_FLAG_BOOT_ROM;
    h.boot_crc = GB_ReplayCrc32(mem.boot_rom, mem.boot_rom_size);
  }
  if (mbc.rtc_emulated) h.flags |= REPLAY_FLAG_RTC_EMULATED;
  h.seed = GB_RandomSeed();
  std::memcpy(h.mono_shades, palette.mono_shades, sizeof h.mono_shades);
  h.serial_device = static_cast<uint32_t>(serial.serial_plugged);
  if (cart.has_battery)
    for (uint32_t bank = 0; bank < cart.ram_bank_count && bank < 16; bank++)
      if (mem.cart_ram_banks[bank])
        h.battery.insert(h.battery.end(), mem.cart_ram_banks[bank],
                         mem.cart_ram_banks[bank] + kRamBank);
  if (cart.has_rtc) {
    h.has_clock = true;
    h.clock = GB_RtcGetLive();
  }
  return h;
}

bool GB_RecordStart(const char *path, const GB_ReplayHeader &header, char *error,
                    int error_size) {
  // Both stops switch the deferring of clock ticks off, so they must come before the
  // GB_RtcDeferTicks call below.
  GB_RecordStop(nullptr, 0);
  GB_ReplayStop();
  replay.file = std::fopen(path, "wb");
  if (!replay.file) {
    std::snprintf(error, static_cast<size_t>(error_size), "%s", std::strerror(errno));
    return false;
  }
  replay.write_failed = false;
  replay.frame = 0;
  // Keys or fast forward already on at the start thus differ from 0 and are written at the first
  // frame. The device starts from the header, which already carries it.
  replay.last_keys = 0;
  replay.last_fast_forward = 0;
  replay.last_device = header.serial_device;
  GB_RtcDeferTicks(!(header.flags & REPLAY_FLAG_RTC_EMULATED));
  // A failed write does not show in the return value here; it is kept and reported by
  // GB_RecordStop.
  WriteBytes(GB_ReplayFormatHeader(header));
  return true;
}

bool GB_Recording() { return replay.file != nullptr; }

// Returns true at once when nothing is being recorded, so the start functions can call it
// unconditionally. `error` may be null.
bool GB_RecordStop(char *error, int error_size) {
  if (!replay.file) return true;
  WriteEvent(REPLAY_END, 0);
  // Buffered bytes may reach the disk only now, so a full disk can first show up here.
  const bool flushed = std::fflush(replay.file) == 0;
  if (!flushed && !replay.write_failed) {
    replay.write_failed = true;
    replay.write_errno = errno ? errno : EIO;
  }
  std::fclose(replay.file);
  replay.file = nullptr;
  GB_RtcDeferTicks(false);
  if (replay.write_failed) {
    if (error) std::snprintf(error, static_cast<size_t>(error_size), "%s",
                             std::strerror(replay.write_errno));
    return false;
  }
  return true;
}

bool GB_ReplayCheckRom(const GB_ReplayFile &file, const uint8_t *rom, uint32_t rom_size,
                       char *error, int error_size) {
  // The size is compared first, so the CRC is computed only for an image of the right length.
  if (file.header.rom_size != rom_size || file.header.rom_crc != GB_ReplayCrc32(rom, rom_size))
    return Fail(error, error_size, "recorded with another ROM");
  return true;
}

void GB_ReplayApplySeed(const GB_ReplayFile &file) { GB_SetRandomSeed(file.header.seed); }

int GB_PrepareReplayRun(uint8_t *image, uint32_t size, const char *path,
                        const GB_ReplayFile &file, char *error, int error_size) {
  const GB_ReplayHeader &h = file.header;
  GB_ReplayApplySeed(file);
  if (!GB_LoadCartridge(image, size, static_cast<int>(h.model),
                        (h.flags & REPLAY_FLAG_BOOT_ROM) ? 1 : 0)) {
    // After a rejected load the image is still this function's to free; after a successful one,
    // failures go through `refuse`, which unloads the cartridge instead.
    std::free(image);
    return Fail(error, error_size, "the cartridge was rejected");
  }
  auto refuse = [&](const char *why) {
    GB_UnloadCartridge();
    return Fail(error, error_size, why);
  };
  if (h.flags & REPLAY_FLAG_BOOT_ROM) {
    if (!cart.boot_rom_loaded || GB_ReplayCrc32(mem.boot_rom, mem.boot_rom_size) != h.boot_crc)
      return refuse("the recorded boot ROM is not installed");
  }
  // The loaded model is compared again because the load was only asked for the recorded one.
  if (static_cast<uint32_t>(machine.model) != h.model) return refuse("another hardware model");
  const uint32_t ram_bytes = cart.has_battery ? cart.ram_bank_count * kRamBank : 0;
  // Must match exactly, since the copy below indexes the cartridge's banks by the recording's
  // size: four banks need 0x8000 bytes, and a cartridge without a battery needs none.
  if (h.battery.size() != ram_bytes) return refuse("battery RAM of another size");
  if (h.has_clock != (cart.has_rtc != 0)) return refuse("clock data does not fit the cartridge");
  GB_SetRomBaseName(path);
  // Battery RAM and clock are put in place before GB_PowerOn, so the machine starts with the
  // recorded contents.
  for (uint32_t bank = 0; bank * kRamBank < h.battery.size(); bank++)
    if (mem.cart_ram_banks[bank])
      std::memcpy(mem.cart_ram_banks[bank], h.battery.data() + bank * kRamBank, kRamBank);
  if (h.has_clock) GB_RtcSetLive(h.clock);
  serial.serial_plugged = SERIAL_NONE;
  // The clock's seconds as they were recorded: from emulated time, or only
  // from the recorded ticks (set before the timer thread starts).
  GB_RtcForceEmulatedTime((h.flags & REPLAY_FLAG_RTC_EMULATED) ? 1 : 0);
  GB_PowerOn(static_cast<SerialDevice>(h.serial_device));
  // Back to -1 once the machine is on, so the forced choice does not carry over to a later run.
  GB_RtcForceEmulatedTime(-1);
  std::memcpy(palette.mono_shades, h.mono_shades, sizeof palette.mono_shades);
  // The version is stepped together with the shades to mark the palette as changed.
  palette.palette_version++;
  return 1;
}

void GB_ReplayStart(const GB_ReplayFile &file) {
  GB_RecordStop(nullptr, 0);
  replay.recording = file;
  replay.replaying = true;
  replay.next_event = 0;
  replay.keys = 0;
  replay.out_of_sync_frame = 0;
  replay.frame = 0;
  // Must follow GB_RecordStop, which switches deferring off when it closes a recording.
  GB_RtcDeferTicks(true);
}

// Leaves out_of_sync_frame alone so that the result can still be asked for afterwards. With the
// events gone, GB_ReplayFrames returns 0 from here on.
void GB_ReplayStop() {
  replay.replaying = false;
  replay.recording = GB_ReplayFile{};
  if (!replay.file) GB_RtcDeferTicks(false);
}

bool GB_Replaying() { return replay.replaying; }

uint32_t GB_ReplayFrames() {
  return replay.recording.events.empty() ? 0 : replay.recording.events.back().frame;
}

uint32_t GB_ReplayOutOfSyncFrame() {
  // Stored plus one, so a difference at frame 0 is kept as 1 and is not taken for being in step.
  // This function returns 0 in both cases; GB_ReplayOutOfSync tells them apart.
  return replay.out_of_sync_frame ? replay.out_of_sync_frame - 1 : 0;
}
bool GB_ReplayOutOfSync() { return replay.out_of_sync_frame != 0; }

uint32_t GB_ReplayFrameNumber() { return replay.frame; }

bool GB_ReplayFrameStart() {
  if (replay.file) {
    RecordChanges();
    // Written after the frame's inputs, frame 0 included. The replay applies events in file order
    // and so hashes at the same point.
    if (replay.frame % REPLAY_HASH_PERIOD == 0)
      WriteEvent(REPLAY_STATE_HASH, 0, GB_ReplayStateHash());
    return true;
  }
  if (!replay.replaying) return true;
  GB_RtcTakeDeferredTicks();  // the recording has the seconds
  // The recorded keys, whatever the keyboard holds (the desktop polls it
  // before every frame).
  if ((GB_GetJoypad() & 0xFF) != replay.keys) GB_SetJoypad((GB_GetJoypad() & ~0xFFu) | replay.keys);
  const auto &events = replay.recording.events;
  // The test for equality works because the counter starts at 0 and rises by one per frame, so no
  // event's number is skipped.
  while (replay.next_event < events.size() && events[replay.next_event].frame == replay.frame) {
    const GB_ReplayEvent &e = events[replay.next_event++];
    switch (e.kind) {
      case REPLAY_JOYPAD:
        replay.keys = e.value;
        // Replaces only the low eight bits: a joypad value of 0x103 with recorded keys 0x10
        // becomes 0x110.
        GB_SetJoypad((GB_GetJoypad() & ~0xFFu) | e.value);
        break;
      case REPLAY_CLOCK_TICK:
        if (cart.has_rtc) GB_RtcTick();
        break;
      case REPLAY_DEVICE:
        GB_SerialPlug(static_cast<SerialDevice>(e.value));
        break;
      case REPLAY_FAST_FORWARD:
        run.fast_forward = e.value;
        break;
      case REPLAY_DEBUG_STEPS:
        GB_RunSteps(e.value);
        break;
      case REPLAY_STATE_HASH:
        if (GB_ReplayStateHash() != e.hash) {
          replay.out_of_sync_frame = replay.frame + 1;
          // Empties the list that `events` and `e` refer to, so neither may be used afterwards;
          // the message takes its number from out_of_sync_frame.
          GB_ReplayStop();
          GB_ErrorMsg("Replay out of sync at frame %u", GB_ReplayOutOfSyncFrame());
          return false;
        }
        break;
      case REPLAY_END:
        // With the end event at 600, frames 0 to 599 ran under the replay; frame 600 goes on with
        // live input. The return is needed because the event list is now empty.
        GB_ReplayStop();
        return true;
    }
  }
  return true;
}

// Counts whether or not a recording or replay is active; the start functions set the counter back
// to 0.
void GB_ReplayFrameEnd() { replay.frame++; }

void GB_ReplayDebugSteps(uint32_t count) {
  if (!replay.file || count == 0) return;
  // Puts input changes ahead of the steps in the file, so a replay makes the steps with the same
  // keys and device.
  RecordChanges();
  while (count) {
    // Keeps each event within what GB_ReplayParse accepts: 25,000,000 steps become 10,000,000,
    // 10,000,000 and 5,000,000, all with the same frame number.
    const uint32_t n = count < REPLAY_MAX_STEPS ? count : REPLAY_MAX_STEPS;
    WriteEvent(REPLAY_DEBUG_STEPS, n);
    count -= n;
  }
}

