// Monochrome shades and the Color palette memory with its index/data
// registers (BCPS/BCPD for the background, OCPS/OCPD for sprites).
#include "video/palette.h"

#include <cstdlib>

#include "core/machine.h"
#include "memory/bus.h"

// The shades of the base colour white (components 31, 21, 10, 0).
GB_Palette palette = {{0x7FFF, 0x56B5, 0x294A, 0x0000}, {}, {}, 0};

void GB_SetMonoPalette(uint32_t red, uint32_t green, uint32_t blue) {
  // Shade 0 is the base colour (8 bits to 5), shades 1 and 2 about two
  // thirds and one third of it, shade 3 black.
  static const uint32_t divisors[3] = {8, 12, 24};
  for (int shade = 0; shade < 3; shade++) {
    uint32_t d = divisors[shade];
    palette.mono_shades[shade] =
        static_cast<uint16_t>((red & 0xFF) / d + 32 * ((green & 0xFF) / d) +
                              1024 * ((blue & 0xFF) / d));
  }
  palette.mono_shades[3] = 0;
}

uint32_t GB_MonoShade(uint32_t n) { return palette.mono_shades[n & 3]; }

uint32_t GB_BgPaletteColor(uint32_t palette_index, uint32_t colour) {
  uint32_t entry = (8 * (palette_index & 7) + 2 * (colour & 3));
  return (palette.bg_palette_ram[entry] & 0xFF) |
         ((palette.bg_palette_ram[entry + 1] & 0xFF) << 8);
}

uint32_t GB_ObjPaletteColor(uint32_t palette_index, uint32_t colour) {
  uint32_t entry = (8 * (palette_index & 7) + 2 * (colour & 3));
  return (palette.obj_palette_ram[entry] & 0xFF) |
         ((palette.obj_palette_ram[entry + 1] & 0xFF) << 8);
}

void GB_PalettePowerOn() {
  // Background memory comes up white; sprite memory holds whatever the
  // cells settled to. The generator is drawn once per entry, in this order.
  for (int i = 0; i < 64; i++) {
    palette.bg_palette_ram[i] = 0xFF;
    palette.obj_palette_ram[i] = GB_RandomNext() & 0xFF;
  }
  palette.palette_version++;
}

namespace {

// FF68/FF69 address the background memory, FF6A/FF6B the sprite memory.
inline uint32_t *PaletteMemory(uint32_t address) {
  return (address & 0xFF) < REG_OCPS ? palette.bg_palette_ram : palette.obj_palette_ram;
}

inline uint8_t &IndexRegister(uint32_t address) {
  return mem.io_mem[(address & 0xFF) < REG_OCPS ? REG_BCPS : REG_OCPS];
}

}  // namespace

void GB_PaletteIndexWrite(uint32_t address, uint32_t value) {
  if (!machine.cgb_mode) return;
  IndexRegister(address) = static_cast<uint8_t>(value | 0x40);  // bit 6 reads 1
}

void GB_PaletteDataWrite(uint32_t address, uint32_t value) {
  if (!machine.cgb_mode) return;
  uint8_t &index = IndexRegister(address);
  PaletteMemory(address)[index & 0x3F] = value & 0xFF;
  palette.palette_version++;
  mem.io_mem[(address & 0xFF) < REG_OCPS ? REG_BCPD : REG_OCPD] =
      static_cast<uint8_t>(value);
  // Auto-increment wraps from entry 63 to 0 and keeps itself switched on.
  if (index & 0x80) index = static_cast<uint8_t>(((index + 1) & 0x3F) | 0xC0);
}

uint32_t GB_PaletteDataRead(uint32_t address) {
  if (!machine.cgb_mode) return 0xFF;
  // Reading never moves the index.
  return PaletteMemory(address)[IndexRegister(address) & 0x3F] & 0xFF;
}
