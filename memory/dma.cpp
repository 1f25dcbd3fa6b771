// OAM DMA and the Color DMA engine: general-purpose transfers (all blocks
// at once after a start-up delay) and HBlank transfers (one 16-byte block
// per horizontal blank). All copies go through the bus.
#include "memory/dma.h"

#include "core/machine.h"
#include "memory/bus.h"
#include "video/lcd.h"

GB_Dma dma = {0, 0, -1};

namespace {

inline uint8_t &Reg(uint32_t offset) { return mem.io_mem[offset]; }

// Copies one 16-byte block and stores the advanced addresses back into the
// registers. Returns nothing; the count in CTRL is updated here.
void CopyBlock() {
  uint32_t source = (Reg(REG_HDMA1) << 8) | Reg(REG_HDMA2);
  uint32_t destination = ((Reg(REG_HDMA3) << 8) | Reg(REG_HDMA4)) + 0x8000;
  bus_watch.by_dma++;  // tells a watchpoint hit who made the access
  for (int i = 0; i < 16; i++) {
    GB_MemWrite(destination, GB_MemRead(source));
    source = (source + 1) & 0xFFFF;
    destination++;
  }
  bus_watch.by_dma--;
  Reg(REG_HDMA2) = static_cast<uint8_t>(source);
  Reg(REG_HDMA1) = static_cast<uint8_t>(source >> 8);
  Reg(REG_HDMA4) = static_cast<uint8_t>(destination);
  // A destination that reached A000 wraps to the start of video RAM.
  Reg(REG_HDMA3) = static_cast<uint8_t>((destination >> 8) & 0x1F);
  if (Reg(REG_HDMA5) == 0) {
    Reg(REG_HDMA5) = 0xFF;
    dma.hdma_mode = 0;
    dma.hdma_block_done = 0;
  } else {
    Reg(REG_HDMA5) = static_cast<uint8_t>((Reg(REG_HDMA5) - 1) & 0x7F);
  }
}

}  // namespace

void GB_DmaReset() {
  dma.hdma_mode = 0;
  dma.hdma_block_done = 0;
  dma.gdma_delay = -1;
}

void GB_OamDmaWrite(uint32_t value) {
  value &= 0xFF;
  Reg(REG_DMA) = static_cast<uint8_t>(value);
  // Source pages F2-FF (the end of the echo area, OAM, I/O) copy nothing.
  if (value > 0xF1) return;
  uint32_t source = value << 8;
  if (bus_watch.armed) [[unlikely]] {
    // The debugger watches: the copy's reads come through the bus, its
    // writes into OAM are reported here.
    bus_watch.by_dma++;
    for (uint32_t i = 0; i < 160; i++) {
      mem.oam[i] = static_cast<uint8_t>(GB_MemRead(source + i));
      GB_WatchNote(0xFE00 + i, mem.oam[i], true);
    }
    bus_watch.by_dma--;
    return;
  }
  for (uint32_t i = 0; i < 160; i++)
    mem.oam[i] = static_cast<uint8_t>(GB_MemRead(source + i));
}

void GB_HdmaRegisterWrite(uint32_t address, uint32_t value) {
  uint32_t reg = address & 0xFF;
  value &= 0xFF;
  if (reg == REG_HDMA5) {
    GB_ClockRecheck();  // the next steps belong to the transfer
    GB_LcdSettle();     // an HBlank transfer looks at the mode from now on
    if (dma.hdma_mode != 0) {
      if (!(value & 0x80)) {
        dma.hdma_mode = 0;
        Reg(REG_HDMA5) = static_cast<uint8_t>(value | 0x80);
      } else {
        // A new count for the running transfer; its next block clears bit 7.
        Reg(REG_HDMA5) = static_cast<uint8_t>(value);
      }
    } else if (!(value & 0x80)) {
      dma.hdma_mode = 1;
      dma.gdma_delay = 28;
      Reg(REG_HDMA5) = static_cast<uint8_t>(value);
    } else {
      dma.hdma_mode = 2;
      dma.hdma_block_done = 0;
      Reg(REG_HDMA5) = static_cast<uint8_t>(value & 0x7F);
    }
    return;
  }
  // The address registers are frozen while a transfer runs.
  if (dma.hdma_mode != 0) return;
  switch (reg) {
    case REG_HDMA1: Reg(reg) = static_cast<uint8_t>(value); break;
    case REG_HDMA2: Reg(reg) = static_cast<uint8_t>(value & 0xF0); break;
    case REG_HDMA3: Reg(reg) = static_cast<uint8_t>(value & 0x1F); break;
    case REG_HDMA4: Reg(reg) = static_cast<uint8_t>(value & 0xF0); break;
    default: break;
  }
}

bool GB_DmaQuiet() {
  if (!machine.cgb_mode) return true;
  switch (dma.hdma_mode) {
    case 0: return true;
    case 2:
      // An HBlank transfer waits for mode 0 (one block each) and then for
      // the next line; with the LCD off it waits for ever.
      if (!lcd.lcd_enabled) return true;
      return (lcd.lcd_mode != 0) != (dma.hdma_block_done != 0);
    default: return false;
  }
}

int GB_DmaStep() {
  switch (dma.hdma_mode) {
    case 2:
      // A locked CPU is taken to pause the transfer as HALT does (unverified).
      if (!lcd.lcd_enabled || cpu.cpu_state == CPU_HALTED || cpu.cpu_state == CPU_LOCKED)
        return DMA_NONE;
      if (lcd.lcd_mode != 0) {
        dma.hdma_block_done = 0;
        return DMA_NONE;
      }
      if (dma.hdma_block_done) return DMA_NONE;
      dma.hdma_block_done = 1;
      CopyBlock();
      return DMA_BLOCK;
    case 1:
      if (dma.gdma_delay > 0) {
        dma.gdma_delay--;
        return DMA_WAIT;
      }
      CopyBlock();
      if (dma.gdma_delay == 0) {
        dma.gdma_delay = -1;
        return DMA_FIRST_BLOCK;
      }
      return DMA_BLOCK;
    default:
      return DMA_NONE;
  }
}
