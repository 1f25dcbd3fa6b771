// The memory map. Most regions are a direct array access; the banked
// regions go through a window pointer that the bank controller (ROM,
// cartridge RAM) or the I/O register file (VBK, SVBK) moves. Nothing here
// models access timing: the LCD controller never blocks VRAM or OAM.
#include "memory/bus.h"

#include <cstdlib>

#include "core/cpu.h"
#include "core/machine.h"
#include "frontend/messages.h"
#include "memory/io.h"
#include "memory/mbc.h"
#include "video/lcd.h"

GB_Memory mem;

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
      if (mem.boot_rom_mapped) return BootOverlayRead(address);
      return mem.rom0_window[address];
    case 0x1: case 0x2: case 0x3:
      return mem.rom0_window[address];
    case 0x4: case 0x5: case 0x6: case 0x7:
      return mem.rom_window[address - 0x4000];
    case 0x8: case 0x9:
      return mem.vram_window[address - 0x8000];
    case 0xA: case 0xB:
      return GB_MbcRead(address);
    case 0xC:
      return mem.wram0[address - 0xC000];
    case 0xD:
      return mem.wram_window[address - 0xD000];
    case 0xE:
      return mem.wram0[address - 0xE000];
    case 0xF:
      if (address < 0xFE00) return mem.wram_window[address - 0xF000];
      return HighPageRead(address);
    default:
      return BadAddressRead(address);
  }
}

void GB_MemWriteSlow(uint32_t address, uint32_t value) {
  if (address > 0xFFFF) {
    GB_DebugMsg("Wrote address %04x\nPC: %04x\nROM: %d", address, cpu.pc,
                static_cast<int>(mbc.rom_bank));
    address &= 0xFFFF;
  }
  switch (address >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
    case 0x4: case 0x5: case 0x6: case 0x7:
    case 0xA: case 0xB:
      GB_MbcWrite(address, value);
      break;
    case 0x8: case 0x9:
      mem.vram_window[address - 0x8000] = static_cast<uint8_t>(value);
      break;
    case 0xC:
      mem.wram0[address - 0xC000] = static_cast<uint8_t>(value);
      break;
    case 0xD:
      mem.wram_window[address - 0xD000] = static_cast<uint8_t>(value);
      break;
    case 0xE:
      mem.wram0[address - 0xE000] = static_cast<uint8_t>(value);
      break;
    default:  // 0xF
      if (address < 0xFE00)
        mem.wram_window[address - 0xF000] = static_cast<uint8_t>(value);
      else
        HighPageWrite(address, value);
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

}  // namespace

void GB_BusRefreshRomPages() {
  // Page 0 holds the boot ROM overlay while it is mapped.
  const uintptr_t rom0 = Biased(mem.rom0_window, 0);
  mem.read_pages[0x0] = mem.boot_rom_mapped ? 0 : rom0;
  for (uint32_t i = 1; i < 4; i++) mem.read_pages[i] = rom0;
  GB_BusRefreshRomBankPages();
}

void GB_BusRefreshRomBankPages() {
  const uintptr_t rom = Biased(mem.rom_window, 0x4000);
  for (uint32_t i = 4; i < 8; i++) mem.read_pages[i] = rom;
}

void GB_BusRefreshVramPages() {
  const uintptr_t vram = Biased(mem.vram_window, 0x8000);
  mem.read_pages[0x8] = mem.read_pages[0x9] = vram;
  mem.write_pages[0x8] = mem.write_pages[0x9] = vram;
}

void GB_BusRefreshWramPages() {
  const uintptr_t wram = Biased(mem.wram_window, 0xD000);
  mem.read_pages[0xD] = mem.write_pages[0xD] = wram;
}

void GB_BusRefreshPages() {
  for (uint32_t i = 0; i < 16; i++) mem.read_pages[i] = mem.write_pages[i] = 0;
  GB_BusRefreshRomPages();
  GB_BusRefreshVramPages();
  GB_BusRefreshWramPages();
  // Work RAM bank 0 and its echo at E000-EFFF.
  mem.read_pages[0xC] = mem.write_pages[0xC] = Biased(mem.wram0, 0xC000);
  mem.read_pages[0xE] = mem.write_pages[0xE] = Biased(mem.wram0, 0xE000);
}

void GB_FillRandom(uint8_t *data, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i++)
    data[i] = static_cast<uint8_t>(std::rand() & 0xFF);
}
