// Placeholder until the module lands.
#include "video/palette.h"
GB_Palette palette;
void GB_SetMonoPalette(uint32_t, uint32_t, uint32_t) {}
uint32_t GB_MonoShade(uint32_t) { return 0; }
uint32_t GB_BgPaletteColor(uint32_t, uint32_t) { return 0; }
uint32_t GB_ObjPaletteColor(uint32_t, uint32_t) { return 0; }
void GB_PalettePowerOn() {}
void GB_PaletteIndexWrite(uint32_t, uint32_t) {}
void GB_PaletteDataWrite(uint32_t, uint32_t) {}
uint32_t GB_PaletteDataRead(uint32_t) { return 0xFF; }
