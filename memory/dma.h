// OAM DMA and the Color DMA engine (general-purpose and HBlank transfers).
#pragma once

#include <cstdint>

struct GB_Dma {
  uint32_t hdma_mode;        // 0 none, 1 general-purpose, 2 HBlank
  uint32_t hdma_block_done;  // HBlank block copied in this blank
  int32_t gdma_delay;        // steps before the first block; -1 idle
};
extern GB_Dma dma;

// Codes of GB_DmaStep, and what the CPU step does with them.
enum : int {
  DMA_NONE = 0,         // run an instruction
  DMA_BLOCK = 1,        // block copied: 8 clocks at either speed
  DMA_WAIT = 2,         // start-up delay: 8 >> double_speed clocks
  DMA_FIRST_BLOCK = 3,  // first block: 8 >> double_speed clocks
};

// The Color DMA engine's turn at the start of a CPU step (cgb_mode only;
// the step calls it only while a transfer runs).
int GB_DmaStep();
// True while GB_DmaStep would neither copy nor change its own state until
// the LCD changes mode, LCDC or HDMA5 is written or the CPU halts: the
// frame runner then lets steps skip it.
bool GB_DmaQuiet();
// Idle engine (power-on on Color hardware).
void GB_DmaReset();

// --- internal: register writes from the I/O register file --------------
void GB_OamDmaWrite(uint32_t value);
void GB_HdmaRegisterWrite(uint32_t address, uint32_t value);  // FF51-FF55
