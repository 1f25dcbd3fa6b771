// Monochrome shades and the Color palette memory.
#pragma once

#include <cstdint>

struct GB_Palette {
  uint16_t mono_shades[4];        // shade 0 (lightest) .. 3 (darkest)
  uint32_t bg_palette_ram[64];    // one byte of palette memory per entry
  uint32_t obj_palette_ram[64];
  // Counts changes of the palette memories, so that the Color renderer can
  // keep its colour table between lines. Code that writes the arrays above
  // directly adds 1.
  uint32_t palette_version;
};
extern GB_Palette palette;

void GB_SetMonoPalette(uint32_t red, uint32_t green, uint32_t blue);
uint32_t GB_MonoShade(uint32_t n);
uint32_t GB_BgPaletteColor(uint32_t palette_index, uint32_t colour);
uint32_t GB_ObjPaletteColor(uint32_t palette_index, uint32_t colour);
// Power-on on Color hardware: background memory all FF, sprite memory
// pseudo-random.
void GB_PalettePowerOn();

// --- internal: FF68-FF6B, called by the I/O register file (cgb_mode) ----
void GB_PaletteIndexWrite(uint32_t address, uint32_t value);  // BCPS/OCPS
void GB_PaletteDataWrite(uint32_t address, uint32_t value);   // BCPD/OCPD
uint32_t GB_PaletteDataRead(uint32_t address);
