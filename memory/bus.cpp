// The memory map. Most regions are a direct array access; the banked
// regions go through a window pointer that the bank controller (ROM,
// cartridge RAM) or the I/O register file (VBK, SVBK) moves. Nothing here
// models access timing: the LCD controller never blocks VRAM or OAM.
#include "memory/bus.h"

#include <cstdlib>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/messages.h"
#include "memory/io.h"
#include "memory/mbc.h"
#include "video/lcd.h"

GB_Memory mem;
GB_BusWatch bus_watch = {0, 0, 0, 0x80, 0xFE00, 0};

// The boot ROM covers 0000-00FF on every model; the Color boot ROM (and
// the GBA's, which has the same 0x900-byte layout) also covers 0200-08FF,
// leaving the cartridge header (0100-01FF) visible so it can check and
// show the logo. The loader pads the image to 0x900 bytes, so both ranges
// are always inside it.
static uint32_t BootOverlayRead(uint32_t address) {
  if (address < 0x100 ||
      (address >= 0x200 && address < 0x900 && machine.model >= HW_GBC))
    return mem.boot_rom[address];
  return mem.rom0_window[address];
}

// Upper page FE00-FFFF: OAM, the unusable area, I/O, high RAM and IE.
static uint32_t HighPageRead(uint32_t address) {
  if (address >= 0xFF80) return mem.io_mem[address & 0xFF];
  if (address >= 0xFF00) return GB_IoRead(address);
  if (address < 0xFEA0) return mem.oam[address - 0xFE00];
  // FEA0-FEFF: the Color console answers FF, the others (GBA included) 00.
  return machine.model == HW_GBC ? 0xFF : 0x00;
}

static void HighPageWrite(uint32_t address, uint32_t value) {
  if (address >= 0xFF80) {
    mem.io_mem[address & 0xFF] = static_cast<uint8_t>(value);
    // A new IE may complete a pending STAT condition, and enable an
    // interrupt that is already requested.
    if (address == 0xFFFF) {
      GB_ClockRecheck();
      GB_LcdCheckStat();
    }
  } else if (address >= 0xFF00) {
    GB_IoWrite(address, value);
  } else if (address < 0xFEA0) {
    mem.oam[address - 0xFE00] = static_cast<uint8_t>(value);
  }
}

// Watchpoints. An access is reported only from branches that the plain run
// never takes: the pages whose fast-path entry the watch masks removed, and
// the high page once arming has raised `high_split`. So without a watch the
// full dispatch costs what it always did.
// 0000-EFFF while armed (only pages without a fast-path entry come here):
// the same access as the plain dispatch below, then reported. Out of line,
// and reached by a tail call, so that the plain dispatch keeps its code.
[[gnu::noinline]] static uint32_t WatchedLowRead(uint32_t address) {
  uint32_t value;
  if (address < 0x4000)
    value = address < 0x100 && mem.boot_rom_mapped ? BootOverlayRead(address) : mem.rom0_window[address];
  else if (address < 0x8000)
    value = mem.rom_window[address - 0x4000];
  else if (address < 0xA000)
    value = mem.vram_window[address - 0x8000];
  else if (address < 0xC000)
    value = GB_MbcRead(address);
  else if (address < 0xD000 || address >= 0xE000)
    value = mem.wram0[address & 0x0FFF];
  else
    value = mem.wram_window[address - 0xD000];
  GB_WatchNote(address, value, false);
  return value;
}

[[gnu::noinline]] static void WatchedLowWrite(uint32_t address, uint32_t value) {
  GB_WatchNote(address, value & 0xFF, true);
  if (address < 0x8000 || (address >= 0xA000 && address < 0xC000))
    GB_MbcWrite(address, value);
  else if (address < 0xA000)
    mem.vram_window[address - 0x8000] = static_cast<uint8_t>(value);
  else if (address < 0xD000 || address >= 0xE000)
    mem.wram0[address & 0x0FFF] = static_cast<uint8_t>(value);
  else
    mem.wram_window[address - 0xD000] = static_cast<uint8_t>(value);
}

// F000-FFFF while armed: the access is made by the plain dispatch (with the
// split lowered for it, so it does not come back here), then reported.
[[gnu::noinline]] static uint32_t WatchedHighRead(uint32_t address) {
  bus_watch.high_split = 0xFE00;
  const uint32_t value = GB_MemReadSlow(address);
  bus_watch.high_split = 0x10000;
  GB_WatchNote(address, value, false);
  return value;
}

[[gnu::noinline]] static void WatchedHighWrite(uint32_t address, uint32_t value) {
  GB_WatchNote(address, value & 0xFF, true);
  bus_watch.high_split = 0xFE00;
  GB_MemWriteSlow(address, value);
  bus_watch.high_split = 0x10000;
}

// A caller passed an address above FFFF: name the caller, then act on the
// low 16 bits. The ROM bank helps find the code that did it.
static uint32_t BadAddressRead(uint32_t address) {
  GB_DebugMsg("Read address %04x\nPC: %04x\nROM: %d", address, cpu.pc,
              static_cast<int>(mbc.rom_bank));
  return GB_IoRead(address & 0xFFFF);
}

uint32_t GB_MemReadSlow(uint32_t address) {
  switch (address >> 12) {
    case 0x0:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      if (mem.boot_rom_mapped) return BootOverlayRead(address);
      return mem.rom0_window[address];
    case 0x1: case 0x2: case 0x3:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      return mem.rom0_window[address];
    case 0x4: case 0x5: case 0x6: case 0x7:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      return mem.rom_window[address - 0x4000];
    case 0x8: case 0x9:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      return mem.vram_window[address - 0x8000];
    case 0xA: case 0xB:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      return GB_MbcRead(address);
    case 0xC:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      return mem.wram0[address - 0xC000];
    case 0xD:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      return mem.wram_window[address - 0xD000];
    case 0xE:
      if (bus_watch.armed) [[unlikely]] return WatchedLowRead(address);
      return mem.wram0[address - 0xE000];
    case 0xF:
      if (address < bus_watch.high_split) {
        if (bus_watch.high_split != 0xFE00) [[unlikely]] return WatchedHighRead(address);
        return mem.wram_window[address - 0xF000];
      }
      return HighPageRead(address);
    default:
      return BadAddressRead(address);
  }
}

namespace {
void MarkWritten(uint32_t address);
}  // namespace

void GB_MemWriteSlow(uint32_t address, uint32_t value) {
  if (address > 0xFFFF) {
    GB_DebugMsg("Wrote address %04x\nPC: %04x\nROM: %d", address, cpu.pc,
                static_cast<int>(mbc.rom_bank));
    address &= 0xFFFF;
  }
  // Video RAM, work RAM and its echo up to FDFF.
  if (bus_dirty.on && address >= 0x8000 && address < 0xFE00 &&
      (address < 0xA000 || address >= 0xC000)) [[unlikely]]
    MarkWritten(address);
  switch (address >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
    case 0x4: case 0x5: case 0x6: case 0x7:
    case 0xA: case 0xB:
      if (bus_watch.armed) [[unlikely]] {
        WatchedLowWrite(address, value);
        break;
      }
      GB_MbcWrite(address, value);
      break;
    case 0x8: case 0x9:
      if (bus_watch.armed) [[unlikely]] {
        WatchedLowWrite(address, value);
        break;
      }
      mem.vram_window[address - 0x8000] = static_cast<uint8_t>(value);
      break;
    case 0xC:
      if (bus_watch.armed) [[unlikely]] {
        WatchedLowWrite(address, value);
        break;
      }
      mem.wram0[address - 0xC000] = static_cast<uint8_t>(value);
      break;
    case 0xD:
      if (bus_watch.armed) [[unlikely]] {
        WatchedLowWrite(address, value);
        break;
      }
      mem.wram_window[address - 0xD000] = static_cast<uint8_t>(value);
      break;
    case 0xE:
      if (bus_watch.armed) [[unlikely]] {
        WatchedLowWrite(address, value);
        break;
      }
      mem.wram0[address - 0xE000] = static_cast<uint8_t>(value);
      break;
    default:  // 0xF
      if (address < bus_watch.high_split) {
        if (bus_watch.high_split != 0xFE00) [[unlikely]] {
          WatchedHighWrite(address, value);
          break;
        }
        mem.wram_window[address - 0xF000] = static_cast<uint8_t>(value);
      } else {
        HighPageWrite(address, value);
      }
      break;
  }
}

void GB_MemWrite16(uint32_t address, uint32_t value) {
  GB_MemWrite(address, value & 0xFF);
  GB_MemWrite((address + 1) & 0xFFFF, (value >> 8) & 0xFF);
}

// The page entries are biased by each page's start (see GB_Memory), so the
// fast paths add the whole address: every page of one window gets the
// window's address less the window's start. Before a cartridge is in,
// every page takes the full path.
namespace {

inline bool PagesMapped() { return mem.rom_data && mem.rom0_window; }

inline uintptr_t Biased(const uint8_t *window, uintptr_t start) {
  return window && PagesMapped() ? reinterpret_cast<uintptr_t>(window) - start : 0;
}

// The block of mem.vram (0-3) at page 8 or 9, and the work RAM bank at
// page D: what the windows map now.
uint32_t VramBlock(uint32_t page) {
  return static_cast<uint32_t>((mem.vram_window - mem.vram) >> 12) + (page - 0x8);
}
uint32_t WramBank() {
  for (uint32_t i = 1; i < 8; i++)
    if (mem.wram_banks[i] && mem.wram_window == mem.wram_banks[i]) return i;
  return 1;
}

// A page whose block is clean while tracking has no fast write entry.
inline uintptr_t Tracked(bool dirty, uintptr_t entry) {
  return !bus_dirty.on || dirty ? entry : 0;
}

// A page the debugger watches takes the full path whatever it maps.
inline void SetRead(uint32_t page, uintptr_t entry) {
  mem.read_pages[page] = (bus_watch.read_slow >> page) & 1 ? 0 : entry;
}
inline void SetWrite(uint32_t page, uintptr_t entry) {
  mem.write_pages[page] = (bus_watch.write_slow >> page) & 1 ? 0 : entry;
}

}  // namespace

void GB_BusRefreshRomPages() {
  // Page 0 holds the boot ROM overlay while it is mapped.
  const uintptr_t rom0 = Biased(mem.rom0_window, 0);
  SetRead(0x0, mem.boot_rom_mapped ? 0 : rom0);
  for (uint32_t i = 1; i < 4; i++) SetRead(i, rom0);
  GB_BusRefreshRomBankPages();
}

void GB_BusRefreshRomBankPages() {
  const uintptr_t rom = Biased(mem.rom_window, 0x4000);
  for (uint32_t i = 4; i < 8; i++) SetRead(i, rom);
}

void GB_BusRefreshVramPages() {
  const uintptr_t vram = Biased(mem.vram_window, 0x8000);
  for (uint32_t i = 0x8; i <= 0x9; i++) {
    SetRead(i, vram);
    SetWrite(i, Tracked(vram && (bus_dirty.vram >> VramBlock(i)) & 1, vram));
  }
}

void GB_BusRefreshWramPages() {
  const uintptr_t wram = Biased(mem.wram_window, 0xD000);
  SetRead(0xD, wram);
  SetWrite(0xD, Tracked(wram && (bus_dirty.wram >> WramBank()) & 1, wram));
}

namespace {

// Work RAM bank 0 and its echo at E000-EFFF.
void RefreshWram0Pages() {
  const bool dirty = bus_dirty.wram & 1;
  SetRead(0xC, Biased(mem.wram0, 0xC000));
  SetWrite(0xC, Tracked(dirty, Biased(mem.wram0, 0xC000)));
  SetRead(0xE, Biased(mem.wram0, 0xE000));
  SetWrite(0xE, Tracked(dirty, Biased(mem.wram0, 0xE000)));
}

// A write of the full dispatch to video or work RAM: its block is marked,
// and its pages get their fast entries back.
[[gnu::noinline]] void MarkWritten(uint32_t address) {
  if (!mem.vram_window || !mem.wram_window) return;  // no cartridge: nothing is tracked
  if (address < 0xA000) {
    const uint32_t bit = 1u << VramBlock(address >> 12);
    if (bus_dirty.vram & bit) return;
    bus_dirty.vram |= bit;
    GB_BusRefreshVramPages();
  } else if ((address & 0x1000) == 0) {  // C000-CFFF, E000-EFFF
    if (bus_dirty.wram & 1) return;
    bus_dirty.wram |= 1;
    RefreshWram0Pages();
  } else {  // D000-DFFF, F000-FDFF
    const uint32_t bit = 1u << WramBank();
    if (bus_dirty.wram & bit) return;
    bus_dirty.wram |= bit;
    GB_BusRefreshWramPages();
  }
}

}  // namespace

void GB_BusRefreshPages() {
  bus_dirty.vram = bus_dirty.wram = ~0u;  // whatever the windows were moved for
  for (uint32_t i = 0; i < 16; i++) mem.read_pages[i] = mem.write_pages[i] = 0;
  GB_BusRefreshRomPages();
  GB_BusRefreshVramPages();
  GB_BusRefreshWramPages();
  RefreshWram0Pages();
}

GB_BusDirty bus_dirty;

void GB_BusDirtyStart(bool on) {
  bus_dirty.on = on ? 1 : 0;
  GB_BusDirtyAll();
}

namespace {

void SetDirty(uint32_t blocks) {
  bus_dirty.vram = bus_dirty.wram = blocks;
  GB_BusRefreshVramPages();
  GB_BusRefreshWramPages();
  RefreshWram0Pages();
}

}  // namespace

void GB_BusDirtyAll() { SetDirty(~0u); }

void GB_BusDirtyClear() { SetDirty(0); }

GB_Random random_state;
static uint32_t random_seed = 1;

void GB_SetRandomSeed(uint32_t seed) { random_seed = seed; }
uint32_t GB_RandomSeed() { return random_seed; }

void GB_RandomReset() {
  GB_Random &g = random_state;
  // Seed 0 would make every word 0; it is taken as 1.
  const uint32_t seed = random_seed ? random_seed : 1;
  g.words[0] = seed;
  // Park and Miller's minimal standard generator, by Schrage's method so
  // that nothing overflows 32 bits: each word is 16807 times the last,
  // modulo 2^31 - 1.
  int32_t word = static_cast<int32_t>(seed);
  for (int i = 1; i < 31; i++) {
    const int32_t high = word / 127773, low = word % 127773;
    word = 16807 * low - 2836 * high;
    if (word < 0) word += 2147483647;
    g.words[i] = static_cast<uint32_t>(word);
  }
  g.front = 3;
  g.rear = 0;
  // The first 310 sums only mix the seed in.
  for (int i = 0; i < 310; i++) GB_RandomNext();
}

uint32_t GB_RandomNext() {
  GB_Random &g = random_state;
  // The indices come from saved states too: reduced, they can never leave
  // the table.
  const uint32_t front = g.front % 31, rear = g.rear % 31;
  g.words[front] += g.words[rear];
  const uint32_t value = g.words[front] >> 1;
  g.front = front == 30 ? 0 : front + 1;
  g.rear = rear == 30 ? 0 : rear + 1;
  return value;
}

void GB_FillRandom(uint8_t *data, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i++) data[i] = static_cast<uint8_t>(GB_RandomNext() & 0xFF);
}
