// Memory bank controllers and the MBC3 real-time clock.
//
// Bank numbers are reduced with AND (count - 1); both counts are powers of
// two. A cartridge without RAM never enables it, so its unreduced RAM bank
// number never reaches memory; the exceptions check for the empty window
// themselves (an MBC3 clock cartridge enables its clock, a cartridge
// without a controller has no enable).
#include "memory/mbc.h"

#include <atomic>
#include <mutex>

#include "core/host.h"
#include "memory/bus.h"
#include "memory/cartridge.h"

GB_Mbc mbc;
uint32_t cart_ram_dirty = ~0u;

namespace {
std::atomic<bool> rtc_deferred{false};
std::atomic<uint32_t> rtc_deferred_ticks{0};
}  // namespace

namespace {
int rtc_forced_source = -1;
}  // namespace

bool GB_RtcEmulatedTime() {
  return rtc_forced_source < 0 ? GB_HostRtcInEmulatedTime() : rtc_forced_source != 0;
}

void GB_RtcForceEmulatedTime(int emulated) { rtc_forced_source = emulated; }

void GB_RtcWallSecond() {
  if (rtc_deferred.load(std::memory_order_acquire))
    rtc_deferred_ticks.fetch_add(1, std::memory_order_acq_rel);
  else
    GB_RtcTick();
}

void GB_RtcDeferTicks(bool defer) {
  rtc_deferred_ticks.store(0, std::memory_order_release);
  rtc_deferred.store(defer, std::memory_order_release);
}

uint32_t GB_RtcTakeDeferredTicks() {
  return rtc_deferred_ticks.exchange(0, std::memory_order_acq_rel);
}

// The one-second tick runs on the host's timer thread; every access to the
// two clock records, from either thread, holds this lock.
static std::mutex rtc_mutex;

static void SetRomBank(uint32_t bank) {
  mbc.rom_bank = bank & (cart.rom_bank_count - 1);
  mem.rom_window = mem.rom_bank_table[mbc.rom_bank];
  GB_BusRefreshRomBankPages();
}

// Selects a RAM bank (never an MBC3 clock register). Without cartridge RAM
// the number is kept as written and there is no block to show: the window
// is emptied rather than indexed with an unreduced number.
static void SetRamBank(uint32_t bank) {
  if (cart.ram_bank_count == 0) {
    mbc.ram_bank = bank;
    mem.cart_ram_window = nullptr;
    return;
  }
  mbc.ram_bank = bank & (cart.ram_bank_count - 1);
  mbc.ram_window_bank = mbc.ram_bank;
  mem.cart_ram_window = mem.cart_ram_banks[mbc.ram_bank];
}

// The enable also opens the MBC3 clock registers, so a clock cartridge
// without RAM (type 0F) can be enabled too.
static void RamEnableWrite(uint32_t value) {
  bool present = cart.ram_bank_count != 0 || cart.has_rtc;
  mbc.ram_enable = ((value & 0x0F) == 0x0A && present) ? 1 : 0;
}

// The MBC1's 2-bit register always gives ROM bank bits 5-6 at 4000-7FFF.
// The mode bit only decides where else it applies, at every access: in
// mode 1 it also selects the RAM bank and the bank shown at 0000-3FFF
// (bank bits 5-6 alone, which the mask leaves 0 below 1 MB of ROM); in
// mode 0 both are bank 0. So a mode switch re-applies the stored bits and
// loses nothing.
// On a multicart the 5-bit register's bit 4 goes nowhere and the 2-bit
// register lands on bank bits 4-5: each 256 KiB game sees its own bank 0 at
// 0000-3FFF in mode 1, and writing 0x10 maps bank 0 of a game at 4000.
static void Mbc1Apply() {
  uint32_t high = mbc.bank_high;
  uint32_t shift = mbc.mbc1_multicart ? 4 : 5;
  uint32_t low = mbc.mbc1_multicart ? (mbc.bank_low & 0x0F) : mbc.bank_low;
  mbc.rom_bank = ((high << shift) | low) & (cart.rom_bank_count - 1);
  mem.rom_window = mem.rom_bank_table[mbc.rom_bank];
  uint32_t rom0 = mbc.mbc_mode ? (high << shift) & (cart.rom_bank_count - 1) : 0;
  mem.rom0_window = mem.rom_bank_table[rom0];
  SetRamBank(mbc.mbc_mode ? high : 0);
  GB_BusRefreshRomPages();
}

// MBC1 and HuC1 share the same register layout.
static void Mbc1Write(uint32_t address, uint32_t value) {
  switch (address >> 13) {
    case 0:
      RamEnableWrite(value);
      return;
    case 1:
      // Zero is replaced before the mask: on a 2-bank ROM, 0x02 maps bank 0.
      mbc.bank_low = (value & 0x1F) ? (value & 0x1F) : 1;
      break;
    case 2:
      mbc.bank_high = value & 3;
      break;
    default:
      mbc.mbc_mode = value & 1;
      break;
  }
  Mbc1Apply();
}

static void Mbc2Write(uint32_t address, uint32_t value) {
  if (address >= 0x4000) return;
  // Address bit 8 tells the RAM enable (clear) from the ROM bank register
  // (set), anywhere in 0000-3FFF. The bank is 4 bits, 0 taken as 1 before
  // the mask.
  if ((address & 0x100) == 0) {
    RamEnableWrite(value);
  } else {
    uint32_t bank = value & 0x0F;
    SetRomBank(bank ? bank : 1);
  }
}

static void Mbc3Write(uint32_t address, uint32_t value) {
  switch (address >> 13) {
    case 0:
      RamEnableWrite(value);
      break;
    case 1:
      SetRomBank(value);
      if (mbc.rom_bank == 0) SetRomBank(1);
      break;
    case 2: {
      uint32_t r = value & 0x0F;
      if (r <= 3) {
        SetRamBank(r);
        mbc.mbc_mode = 1;
      } else if (r >= 8 && r <= 12) {
        // A clock register: the RAM window stays where it was.
        mbc.ram_bank = r;
        mbc.mbc_mode = 0;
      }
      break;
    }
    default:
      // Every write of 1 latches; the controller does not wait for a 0 first.
      if (value == 1) {
        std::lock_guard<std::mutex> lock(rtc_mutex);
        mbc.rtc_latched = mbc.rtc_live;
      }
      break;
  }
}

static void Mbc5Write(uint32_t address, uint32_t value) {
  if (address < 0x2000) {
    RamEnableWrite(value);
  } else if (address < 0x3000) {
    SetRomBank((mbc.rom_bank & 0xFF00) | value);
  } else if (address < 0x4000) {
    SetRomBank((mbc.rom_bank & 0xFF) | (value << 8));
  } else if (address < 0x6000) {
    // The rumble cartridge drives its motor with bit 3; only bits 0-2 select.
    SetRamBank(mbc.mbc_type == MBC_5_RUMBLE ? (value & 7) : value);
  }
}

static void RtcRegisterWrite(uint32_t value) {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  GB_RtcClock &live = mbc.rtc_live;
  switch (mbc.ram_bank) {
    case 8: live.seconds = value; break;
    case 9: live.minutes = value; break;
    case 10: live.hours = value; break;
    case 11: live.days = (live.days & 0x100) | value; break;
    case 12:
      live.days = (live.days & 0xFF) | ((value & 1) << 8);
      live.day_carry = (value >> 7) & 1;
      live.halt = (value >> 6) & 1;
      // The halt bit shows at once, without a new latch.
      mbc.rtc_latched.halt = live.halt;
      break;
    default: break;
  }
}

static uint32_t RtcRegisterRead() {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  const GB_RtcClock &latched = mbc.rtc_latched;
  switch (mbc.ram_bank) {
    case 8: return latched.seconds & 0xFF;
    case 9: return latched.minutes & 0xFF;
    case 10: return latched.hours & 0xFF;
    case 11: return latched.days & 0xFF;
    case 12:
      return ((latched.days >> 8) | (latched.halt << 6) | (latched.day_carry << 7)) &
             0xFF;
    default: return 0xFF;
  }
}

void GB_MbcWrite(uint32_t address, uint32_t value) {
  if (address < 0x8000) {
    switch (mbc.mbc_type) {
      case MBC_1:
      case MBC_HUC1: Mbc1Write(address, value); break;
      case MBC_2: Mbc2Write(address, value); break;
      case MBC_3: Mbc3Write(address, value); break;
      case MBC_5:
      case MBC_5_RUMBLE: Mbc5Write(address, value); break;
      default: break;
    }
    return;
  }
  uint32_t offset = address - 0xA000;
  // Every RAM write marks the block in the window (a clock register write
  // marks one too, which costs the rewind ring nothing but a compare).
  cart_ram_dirty |= 1u << (mbc.ram_window_bank & 15);
  // A cartridge without a controller (types 08 and 09) has its RAM always
  // connected.
  if (mbc.mbc_type == MBC_NONE) {
    if (mem.cart_ram_window) mem.cart_ram_window[offset] = static_cast<uint8_t>(value);
    return;
  }
  if (!mbc.ram_enable) return;
  switch (mbc.mbc_type) {
    case MBC_1:
    case MBC_5:
    case MBC_5_RUMBLE:
    case MBC_HUC1:
      mem.cart_ram_window[offset] = static_cast<uint8_t>(value);
      break;
    case MBC_2:
      // 512 four-bit cells, mirrored over the whole area; the upper half of
      // each byte does not exist.
      mem.cart_ram_window[offset & 0x1FF] = static_cast<uint8_t>(value & 0x0F);
      break;
    case MBC_3:
      if (mbc.mbc_mode == 0)
        RtcRegisterWrite(value);
      else if (mem.cart_ram_window)  // a clock cartridge may have no RAM
        mem.cart_ram_window[offset] = static_cast<uint8_t>(value);
      break;
    default: break;
  }
}

uint32_t GB_MbcRead(uint32_t address) {
  uint32_t offset = address - 0xA000;
  switch (mbc.mbc_type) {
    case MBC_NONE:
      return mem.cart_ram_window ? mem.cart_ram_window[offset] : 0xFF;
    case MBC_1:
    case MBC_5:
    case MBC_5_RUMBLE:
    case MBC_HUC1:
      if (!mbc.ram_enable) return 0xFF;
      return mem.cart_ram_window[offset];
    case MBC_2:
      // The missing upper four bits read 1.
      if (!mbc.ram_enable) return 0xFF;
      return mem.cart_ram_window[offset & 0x1FF] | 0xF0;
    case MBC_3:
      if (!mbc.ram_enable) return 0xFF;
      if (mbc.mbc_mode == 0) return RtcRegisterRead();
      return mem.cart_ram_window ? mem.cart_ram_window[offset] : 0xFF;
    default:
      return 0xFF;
  }
}

// Each field counts to its limit and then carries. A field above its range
// (a game may write any byte) drops by range - 1 and still carries, so
// seconds 200 become 141 and add a minute.
void GB_RtcTick() {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  GB_RtcClock &live = mbc.rtc_live;
  if (!cart.has_rtc || live.halt) return;
  if (live.seconds + 1 <= 59) { live.seconds++; return; }
  live.seconds -= 59;
  if (live.minutes + 1 <= 59) { live.minutes++; return; }
  live.minutes -= 59;
  if (live.hours + 1 <= 23) { live.hours++; return; }
  live.hours -= 23;
  if (live.days + 1 <= 511) { live.days++; return; }
  live.days -= 511;
  live.day_carry = 1;
}

[[gnu::cold]] void GB_RtcCountClocks(uint32_t clocks) {
  mbc.rtc_clock += clocks;
  while (mbc.rtc_clock >= RTC_CLOCKS_PER_SECOND) {
    mbc.rtc_clock -= RTC_CLOCKS_PER_SECOND;
    GB_RtcTick();
  }
}

GB_RtcClock GB_RtcGetLive() {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  return mbc.rtc_live;
}

void GB_RtcSetLive(const GB_RtcClock &clock) {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  mbc.rtc_live = clock;
}

void GB_RtcClearLatched() {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  mbc.rtc_latched = GB_RtcClock{};
}

void GB_RtcSetLatched(const GB_RtcClock &clock) {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  mbc.rtc_latched = clock;
}

GB_RtcClock GB_RtcGetLatched() {
  std::lock_guard<std::mutex> lock(rtc_mutex);
  return mbc.rtc_latched;
}
