// The I/O register file FF00-FF7F. Each register is a byte of io_mem; a
// read applies the register's fixed-one bits (unused bits read 1 on the
// hardware) or asks the owning block for a live value, and a write stores
// the byte and starts whatever the register controls.
#include "memory/io.h"

#include "core/interrupts.h"
#include "core/machine.h"
#include "core/run.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "memory/dma.h"
#include "serial/serial.h"
#include "sgb/sgb.h"
#include "sound/sound.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

// Bits that read as 1 whatever was stored, for the sound registers
// FF10-FF26 (FF for the write-only ones and the gaps FF15 and FF1F). NR52
// holds the power switch in bit 7 and the channels' status in bits 0-3.
static const uint8_t sound_read_or[0x17] = {
    0x80, 0x3F, 0x00, 0xFF, 0xBF,  // NR10-NR14
    0xFF, 0x3F, 0x00, 0xFF, 0xBF,  // (FF15), NR21-NR24
    0x7F, 0xFF, 0x9F, 0xFF, 0xBF,  // NR30-NR34
    0xFF, 0xFF, 0x00, 0x00, 0xBF,  // (FF1F), NR41-NR44
    0x00, 0x00, 0x70,              // NR50, NR51, NR52
};

// The joypad matrix: P1 bit 5 low selects the buttons, bit 4 low the
// directions; a held key pulls its line low.
static uint32_t JoypadRead() {
  if (machine.sgb_mode) {
    uint32_t value;
    if (GB_SgbP1Read(&value)) return value;
  }
  uint32_t p1 = mem.io_mem[REG_P1];
  uint32_t held = GB_GetJoypad();
  uint32_t keys = 0;
  if ((p1 & 0x20) == 0) keys |= held & 0x0F;
  if ((p1 & 0x10) == 0) {
    if (held & JOY_RIGHT) keys |= 0x01;
    if (held & JOY_LEFT) keys |= 0x02;
    if (held & JOY_UP) keys |= 0x04;
    if (held & JOY_DOWN) keys |= 0x08;
  }
  uint32_t result = (p1 & 0xF0) | 0xC0 | (~keys & 0x0F);
  mem.io_mem[REG_P1] = static_cast<uint8_t>(result);
  return result;
}

// FF50: the boot ROM hands over to the cartridge. The Color boot ROM marks
// a monochrome cartridge in FF6C bit 0 before it leaves; the console then
// stays in its compatibility mode for the rest of the run.
static void BootRomSwitch() {
  mem.boot_rom_mapped = 0;
  GB_BusRefreshPages();
  if (machine.cgb_mode && (mem.io_mem[REG_OPRI] & 1)) GB_EnterMonoCompat();
}

uint32_t GB_IoRead(uint32_t address) {
  if (address < 0xFF00 || address > 0xFF7F) return 0xFF;
  uint32_t reg = address & 0xFF;
  const uint8_t *io = mem.io_mem;
  if (reg >= REG_NR10 && reg <= REG_NR52) return io[reg] | sound_read_or[reg - REG_NR10];
  if (reg >= 0x30 && reg <= 0x3F) return GB_SoundWaveRead(address);
  bool color = machine.cgb_mode != 0;
  switch (reg) {
    case REG_P1: return JoypadRead();
    case REG_SB: return io[reg];
    case REG_SC: return io[reg] | (color ? 0x7C : 0x7E);
    case REG_DIV: return GB_DivRead();
    case REG_TIMA: return GB_TimaRead();
    case REG_TMA: return io[reg];
    case REG_TAC: return io[reg] | 0xF8;
    case REG_IF: return io[reg];
    case REG_LCDC: return io[reg];
    case REG_STAT: return GB_StatRead();
    case REG_SCY:
    case REG_SCX: return io[reg];
    case REG_LY: return GB_LyRead();
    case REG_LYC:
    case REG_DMA:
    case REG_BGP:
    case REG_OBP0:
    case REG_OBP1:
    case REG_WY:
    case REG_WX: return io[reg];
    case REG_KEY1: return color ? GB_Key1Read() : 0xFF;
    case REG_BOOT: return 0xFF;
    case REG_VBK:
    case REG_HDMA1:
    case REG_HDMA2:
    case REG_HDMA3:
    case REG_HDMA4:
    case REG_HDMA5:
    case REG_RP:
    case REG_BCPS:
    case REG_OCPS:
    case REG_SVBK:
    case 0x74: return color ? io[reg] : 0xFF;
    case REG_BCPD:
    case REG_OCPD: return color ? GB_PaletteDataRead(address) : 0xFF;
    case REG_OPRI: return color ? (io[reg] | 0xFE) : 0xFF;
    case 0x72:
    case 0x73: return 0xFF;
    case 0x75: return io[reg] | 0x8F;
    case 0x76:
    case 0x77: return 0x00;
    default: return 0xFF;
  }
}

void GB_IoWrite(uint32_t address, uint32_t value) {
  if (address < 0xFF00 || address > 0xFF7F) return;
  uint32_t reg = address & 0xFF;
  uint8_t *io = mem.io_mem;
  uint8_t byte = static_cast<uint8_t>(value);
  if (reg >= REG_NR10 && reg <= REG_NR52) {
    // The sound block stores the byte: while its power is off most writes
    // are lost.
    GB_SoundWrite(address, byte);
    return;
  }
  if (reg >= 0x30 && reg <= 0x3F) {
    GB_SoundWaveWrite(address, byte);
    return;
  }
  bool color = machine.cgb_mode != 0;
  switch (reg) {
    case REG_P1:
      if (machine.sgb_mode) GB_SgbP1Write(value);
      // Another selection may make a held key request JOY at the next step.
      if (machine.model <= HW_SGB2 && ((io[reg] ^ byte) & 0x30)) GB_ClockRecheck();
      io[reg] = byte & 0xF0;
      break;
    case REG_SB: io[reg] = byte; break;
    case REG_SC: GB_SerialControlWrite(value); break;
    case REG_DIV: GB_DivWrite(); break;
    case REG_TIMA: GB_TimaWrite(value); break;
    case REG_TMA: io[reg] = byte; break;
    case REG_TAC: GB_TacWrite(value); break;
    case REG_IF: GB_IfWrite(value); break;
    case REG_LCDC: GB_LcdcWrite(value); break;
    case REG_STAT: GB_StatWrite(value); break;
    case REG_SCY:
    case REG_SCX: io[reg] = byte; break;
    case REG_LY: break;
    case REG_LYC: GB_LycWrite(value); break;
    case REG_DMA: GB_OamDmaWrite(value); break;
    case REG_BGP:
    case REG_OBP0:
    case REG_OBP1:
    case REG_WY:
    case REG_WX: io[reg] = byte; break;
    case REG_KEY1:
      if (color) GB_Key1Write(value);
      break;
    case REG_VBK:
      if (!color) break;
      io[reg] = byte | 0xFE;
      mem.vram_window = mem.vram + (value & 1) * 0x2000;
      GB_BusRefreshVramPages();
      break;
    case REG_BOOT: BootRomSwitch(); break;
    case REG_HDMA1:
    case REG_HDMA2:
    case REG_HDMA3:
    case REG_HDMA4:
    case REG_HDMA5:
      if (color) GB_HdmaRegisterWrite(address, value);
      break;
    case REG_RP:
      // Infrared port: not emulated; the register keeps its fixed bits.
      if (color) io[reg] |= 0x3C;
      break;
    case REG_BCPS:
    case REG_OCPS:
      if (color) GB_PaletteIndexWrite(address, value);
      break;
    case REG_BCPD:
    case REG_OCPD:
      if (color) GB_PaletteDataWrite(address, value);
      break;
    case REG_OPRI:
      if (color) io[reg] = byte | 0xFE;
      break;
    case REG_SVBK: {
      if (!color) break;
      uint32_t bank = value & 7;
      if (bank == 0) bank = 1;
      io[reg] = static_cast<uint8_t>(bank | 0xF8);
      mem.wram_window = mem.wram_banks[bank];
      GB_BusRefreshWramPages();
      break;
    }
    case 0x72:
    case 0x73: io[reg] = byte; break;
    case 0x74:
      if (color) io[reg] = byte;
      break;
    case 0x75: io[reg] = byte | 0x8F; break;
    default: break;
  }
}
