// Memory bank controllers (none, with or without plain RAM, MBC1, MBC2,
// MBC3 with clock, MBC5, MBC5 with rumble, HuC1) and the MBC3 real-time
// clock.
#pragma once

#include <cstdint>

enum : uint32_t {
  MBC_NONE = 0, MBC_1 = 1, MBC_2 = 2, MBC_3 = 3, MBC_5 = 5,
  MBC_5_RUMBLE = 9, MBC_HUC1 = 10,
};

// Fields in this order: seconds, minutes, hours, days (0-511), day carry,
// halt. The clock file stores them in the same order.
struct GB_RtcClock {
  uint32_t seconds, minutes, hours, days, day_carry, halt;
};

struct GB_Mbc {
  uint32_t mbc_type;
  uint32_t rom_bank;
  uint32_t ram_bank;     // MBC3: also clock register numbers 8-12
  uint32_t ram_enable;
  uint32_t mbc_mode;     // MBC1 banking mode; MBC3: 1 RAM mapped, 0 clock
  // MBC1 and HuC1: the two bank registers as written, 2000-3FFF (5 bits,
  // 0 taken as 1) and 4000-5FFF (2 bits); rom_bank and ram_bank are what
  // they select under the current mode.
  uint32_t bank_low;
  uint32_t bank_high;
  // The RAM block the window at A000-BFFF shows: the last RAM bank
  // selected (an MBC3 keeps it while a clock register is selected).
  uint32_t ram_window_bank;
  // MBC1 multicart ("MBC1M": 1 MB collections whose board leaves bank bit
  // 4 of the 5-bit register unconnected): the 2-bit register gives bank
  // bits 4-5 instead of 5-6. Set by the loader.
  uint32_t mbc1_multicart;
  GB_RtcClock rtc_live;     // shared with the one-second timer thread
  GB_RtcClock rtc_latched;  // shared with the one-second timer thread
  // Where the clock's seconds come from, chosen by the host at power-on:
  // the host's one-second timer (the desktop: wall time), or emulated
  // time, a second every 4194304 clocks (headless: reproducible runs).
  uint32_t rtc_emulated;
  uint32_t rtc_clock;  // emulated clocks toward the next second
};
extern GB_Mbc mbc;

enum : uint32_t { RTC_CLOCKS_PER_SECOND = 4194304 };

void GB_MbcWrite(uint32_t address, uint32_t value);
uint32_t GB_MbcRead(uint32_t address);
// One second of the cartridge clock. Runs on the timer thread, or on the
// emulation thread when the clock follows emulated time.
void GB_RtcTick();
// The clock distribution's share: the clocks (at the 4.19 MHz rate) that
// passed, counted toward the next second when the clock follows emulated
// time.
void GB_RtcCountClocks(uint32_t clocks);
inline void GB_RtcAdvance(uint32_t clocks) {
  if (mbc.rtc_emulated) [[unlikely]] GB_RtcCountClocks(clocks);
}

// The clock fields are shared with the timer thread: every access from the
// emulation thread (game reads/writes/latch, clock file load/save, power-on)
// happens under this lock. Copying helpers for the clock file and tools:
GB_RtcClock GB_RtcGetLive();
void GB_RtcSetLive(const GB_RtcClock &clock);
void GB_RtcClearLatched();
GB_RtcClock GB_RtcGetLatched();
void GB_RtcSetLatched(const GB_RtcClock &clock);
