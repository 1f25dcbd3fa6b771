// Battery-backed cartridge RAM and the MBC3 clock, kept in raw files
// beside the ROM. A save goes through the host's safe writer: it writes a
// temporary file and only renames it over the old file when every byte and
// the close succeeded, so a full disk or a write error never destroys the
// previous save. When the ROM's folder cannot take the file (read-only, full)
// it goes to the fallback folder of frontend/save_path.h instead, so the
// player's progress is not lost. Only regular files are read: a pipe or a
// device named like a save is not waited on.
#include "memory/battery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/messages.h"
#include "frontend/save_path.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"

namespace {

constexpr uint32_t kRamBankSize = 0x2000;
// The MBC2's RAM is 512 four-bit cells; only they are saved.
constexpr uint32_t kMbc2RamSize = 512;
constexpr size_t kClockFileSize = 28;

bool HasBatteryRam() {
  return cart.loaded && cart.has_battery && cart.ram_bank_count != 0 && cart.rom_base_name;
}

// What `path` holds past `offset`, appended to `tail` (other programs add
// their own data, such as a clock, to the RAM image). Returns 0, or the
// errno of a failed read: the save must not drop what it could not copy.
// A missing file, or one that is not a regular file, has nothing to keep.
int ReadTail(const std::string &path, size_t offset, std::vector<uint8_t> *tail) {
  errno = 0;
  FILE *old = GB_HostOpenFile(path.c_str());
  if (!old) return errno == ENOENT || errno == EINVAL ? 0 : (errno ? errno : EIO);
  int error = 0;
  if (std::fseek(old, static_cast<long>(offset), SEEK_SET) != 0) error = errno ? errno : EIO;
  uint8_t piece[4096];
  while (!error) {
    size_t got = std::fread(piece, 1, sizeof piece, old);
    tail->insert(tail->end(), piece, piece + got);
    if (got < sizeof piece) {
      if (std::ferror(old)) error = errno ? errno : EIO;
      break;
    }
  }
  std::fclose(old);
  return error;
}

// Replaces `path` with the blocks, followed with `keep_tail` by the bytes
// of the old file past them (of `tail_from` when `path` does not exist yet),
// through the host's safe writer. Returns 0, or the errno of the step that
// failed.
int SaveFile(const std::string &path, std::vector<GB_HostBlock> blocks, bool keep_tail,
             const std::string &tail_from) {
  std::vector<uint8_t> tail;
  if (keep_tail) {
    size_t written = 0;
    for (const GB_HostBlock &block : blocks) written += block.size;
    struct stat info;
    const std::string &source =
        tail_from.empty() || lstat(path.c_str(), &info) == 0 ? path : tail_from;
    if (int error = ReadTail(source, written, &tail)) return error;
    if (!tail.empty()) blocks.push_back({tail.data(), tail.size()});
  }
  return GB_HostWriteBlocks(path.c_str(), blocks.data(), static_cast<int>(blocks.size()));
}

// Writes the file beside the ROM or, when that fails, in the fallback
// folder. The console says why and where, on a line of its own, before any
// dialog; the dialog (its text unchanged) only comes when the file could be
// written nowhere.
void WriteSave(const GB_SavePaths &paths, const std::vector<GB_HostBlock> &blocks,
               bool keep_tail, const char *dialog) {
  int error = SaveFile(paths.beside, blocks, keep_tail, "");
  if (!error) return;
  if (!paths.fallback.empty()) {
    int fallback_error = GB_MakeFolderFor(paths.fallback);
    if (!fallback_error) fallback_error = SaveFile(paths.fallback, blocks, keep_tail, paths.beside);
    if (!fallback_error) {
      GB_ConsoleLine("Couldn't write %s: %s; saved to %s instead\n", paths.beside.c_str(),
                     std::strerror(error), paths.fallback.c_str());
      return;
    }
    GB_ConsoleLine("Couldn't write %s: %s\n", paths.beside.c_str(), std::strerror(error));
    GB_ConsoleLine("Couldn't write %s: %s\n", paths.fallback.c_str(),
                   std::strerror(fallback_error));
  } else {
    GB_ConsoleLine("Couldn't write %s: %s\n", paths.beside.c_str(), std::strerror(error));
  }
  GB_ErrorMsg("%s", dialog);
}

// Opens the save to load (GB_SaveToRead), saying so when it is the one in
// the fallback folder; null when there is none.
FILE *OpenSave(const GB_SavePaths &paths) {
  std::string path = GB_SaveToRead(paths);
  if (path.empty()) return nullptr;
  FILE *file = GB_HostOpenFile(path.c_str());
  if (file && path != paths.beside) GB_ConsoleLine("Reading %s\n", path.c_str());
  return file;
}

void PutLe32(uint8_t *out, uint32_t value) {
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t *in) {
  return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

// Adds `elapsed` seconds to the clock, field by field. A field that
// overflows carries by adding one unit of the next field to `elapsed`.
void CatchUp(GB_RtcClock &clock, int64_t elapsed) {
  int64_t s = elapsed % 60 + clock.seconds;
  if (s <= 59) {
    clock.seconds = static_cast<uint32_t>(s);
  } else {
    clock.seconds = static_cast<uint32_t>(s - 60);
    elapsed += 60;
  }
  int64_t m = (elapsed / 60) % 60 + clock.minutes;
  if (m <= 59) {
    clock.minutes = static_cast<uint32_t>(m);
  } else {
    clock.minutes = static_cast<uint32_t>(m - 60);
    elapsed += 3600;
  }
  int64_t h = (elapsed / 3600) % 24 + clock.hours;
  if (h <= 23) {
    clock.hours = static_cast<uint32_t>(h);
  } else {
    clock.hours = static_cast<uint32_t>(h - 24);
    elapsed += 86400;
  }
  int64_t d = clock.days + elapsed / 86400;
  if (d < 512) {
    clock.days = static_cast<uint32_t>(d);
  } else {
    clock.days = static_cast<uint32_t>(d % 512);
    clock.day_carry = 1;
  }
}

}  // namespace

void GB_SaveBatteryRam() {
  if (!HasBatteryRam()) return;
  std::vector<GB_HostBlock> blocks;
  if (mbc.mbc_type == MBC_2) {
    blocks.push_back({mem.cart_ram_banks[0], kMbc2RamSize});
  } else {
    for (uint32_t i = 0; i < cart.ram_bank_count && i < 16; i++)
      blocks.push_back({mem.cart_ram_banks[i], kRamBankSize});
  }
  WriteSave(GB_SavePathsFor(cart.rom_base_name, ".sav"), blocks, true, "Couldn't save ram.");
}

void GB_LoadBatteryRam() {
  if (!HasBatteryRam()) return;
  FILE *file = OpenSave(GB_SavePathsFor(cart.rom_base_name, ".sav"));
  if (!file) return;
  // A shorter file fills the RAM as far as it reaches; a longer one keeps
  // its extra bytes for the next save.
  if (mbc.mbc_type == MBC_2) {
    // The rest of a short file keeps its power-on content.
    (void)std::fread(mem.cart_ram_banks[0], 1, kMbc2RamSize, file);
  } else {
    for (uint32_t i = 0; i < cart.ram_bank_count && i < 16; i++)
      if (std::fread(mem.cart_ram_banks[i], 1, kRamBankSize, file) < kRamBankSize) break;
  }
  std::fclose(file);
}

void GB_SaveClock() { GB_SaveClockAt(static_cast<int64_t>(std::time(nullptr))); }

void GB_SaveClockAt(int64_t now) {
  if (!cart.has_rtc || !cart.rom_base_name) return;
  GB_RtcClock clock = GB_RtcGetLive();
  uint8_t data[kClockFileSize];
  const uint32_t fields[6] = {clock.seconds, clock.minutes,   clock.hours,
                              clock.days,    clock.day_carry, clock.halt};
  for (int i = 0; i < 6; i++) PutLe32(data + 4 * i, fields[i]);
  // The stamp field holds the low 32 bits of the time; the loader reads
  // the difference with wrap-around, so it stays right past 2038.
  PutLe32(data + 24, static_cast<uint32_t>(static_cast<uint64_t>(now)));
  WriteSave(GB_SavePathsFor(cart.rom_base_name, ".rtc"), {{data, kClockFileSize}}, false,
            "Couldn't save rtc.");
}

void GB_LoadClock() { GB_LoadClockAt(static_cast<int64_t>(std::time(nullptr))); }

void GB_LoadClockAt(int64_t now) {
  // Every cartridge's clock starts at zero unless its own file says
  // otherwise: the previous cartridge's clock must not carry over.
  GB_RtcSetLive(GB_RtcClock{});
  if (!cart.has_rtc || !cart.rom_base_name) return;
  FILE *file = OpenSave(GB_SavePathsFor(cart.rom_base_name, ".rtc"));
  if (!file) return;
  uint8_t data[kClockFileSize];
  size_t got = std::fread(data, 1, kClockFileSize, file);
  std::fclose(file);
  // A truncated file has no trustworthy time stamp: the clock stays at 0.
  if (got < kClockFileSize) return;
  // Each field is limited to its register's width, as the clock chip
  // holds it: a damaged file cannot make a field count for years.
  GB_RtcClock clock;
  clock.seconds = GetLe32(data) & 0x3F;
  clock.minutes = GetLe32(data + 4) & 0x3F;
  clock.hours = GetLe32(data + 8) & 0x1F;
  clock.days = GetLe32(data + 12) & 0x1FF;
  clock.day_carry = GetLe32(data + 16) & 1;
  clock.halt = GetLe32(data + 20) & 1;
  if (!clock.halt) {
    // Wrap-around difference of the low 32 bits of both times. More than
    // 2^31 seconds means the stamp lies in the future (the host clock was
    // set back): no time is known to have passed.
    uint32_t stamp = GetLe32(data + 24);
    uint32_t elapsed = static_cast<uint32_t>(static_cast<uint64_t>(now)) - stamp;
    CatchUp(clock, elapsed > 0x80000000u ? 0 : elapsed);
  }
  GB_RtcSetLive(clock);
}

void GB_RtcCatchUp(GB_RtcClock &clock, int64_t elapsed) { CatchUp(clock, elapsed); }
