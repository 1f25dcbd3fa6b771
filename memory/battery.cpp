// Battery-backed cartridge RAM and the MBC3 clock, kept in raw files
// beside the ROM. A save first writes "<file>.tmp" and only renames it over
// the old file when every byte and the close succeeded, so a full disk or a
// write error never destroys the previous save.
#include "memory/battery.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "frontend/messages.h"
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

// Writes the blocks in order to "<path>.tmp", then renames it to path.
bool WriteFileSafely(const std::string &path, const uint8_t *const *blocks,
                     const uint32_t *sizes, int count) {
  std::string temp = path + ".tmp";
  FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; i++)
    ok = std::fwrite(blocks[i], 1, sizes[i], file) == sizes[i];
  ok = (std::fclose(file) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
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
  const uint8_t *blocks[16];
  uint32_t sizes[16];
  int count = 0;
  if (mbc.mbc_type == MBC_2) {
    blocks[0] = mem.cart_ram_banks[0];
    sizes[0] = kMbc2RamSize;
    count = 1;
  } else {
    for (uint32_t i = 0; i < cart.ram_bank_count && i < 16; i++, count++) {
      blocks[count] = mem.cart_ram_banks[i];
      sizes[count] = kRamBankSize;
    }
  }
  std::string path = std::string(cart.rom_base_name) + ".sav";
  if (!WriteFileSafely(path, blocks, sizes, count)) GB_ErrorMsg("Couldn't save ram.");
}

void GB_LoadBatteryRam() {
  if (!HasBatteryRam()) return;
  std::string path = std::string(cart.rom_base_name) + ".sav";
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  // A shorter file fills the RAM as far as it reaches.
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
  PutLe32(data + 24, static_cast<uint32_t>(static_cast<int32_t>(now)));
  const uint8_t *blocks[1] = {data};
  const uint32_t sizes[1] = {kClockFileSize};
  std::string path = std::string(cart.rom_base_name) + ".rtc";
  if (!WriteFileSafely(path, blocks, sizes, 1)) GB_ErrorMsg("Couldn't save rtc.");
}

void GB_LoadClock() { GB_LoadClockAt(static_cast<int64_t>(std::time(nullptr))); }

void GB_LoadClockAt(int64_t now) {
  if (!cart.has_rtc || !cart.rom_base_name) return;
  std::string path = std::string(cart.rom_base_name) + ".rtc";
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  uint8_t data[kClockFileSize];
  size_t got = std::fread(data, 1, kClockFileSize, file);
  std::fclose(file);
  // A truncated file has no trustworthy time stamp: keep the clock as is.
  if (got < kClockFileSize) return;
  GB_RtcClock clock;
  clock.seconds = GetLe32(data);
  clock.minutes = GetLe32(data + 4);
  clock.hours = GetLe32(data + 8);
  clock.days = GetLe32(data + 12);
  clock.day_carry = GetLe32(data + 16);
  clock.halt = GetLe32(data + 20);
  int64_t stamp = static_cast<int32_t>(GetLe32(data + 24));
  if (!clock.halt) {
    // A stamp in the future means the host clock was set back: no time
    // is known to have passed.
    int64_t elapsed = now - stamp;
    if (elapsed < 0) elapsed = 0;
    CatchUp(clock, elapsed);
  }
  GB_RtcSetLive(clock);
}
