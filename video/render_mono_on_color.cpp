// The renderer of Color hardware running a monochrome cartridge (after the
// boot ROM has handed over): monochrome tile rules, but the shades picked by
// BGP/OBP0/OBP1 index Color palette memory (background palette 0, sprite
// palettes 0 and 1) that the boot ROM filled.
#include <cstring>

#include "memory/bus.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

namespace {

void BuildMonoOnColorTable(uint16_t *table) {
  const uint8_t *io = mem.io_mem;
  for (uint32_t c = 0; c < 4; c++) {
    table[PIXEL_BGP + c] =
        static_cast<uint16_t>(GB_BgPaletteColor(0, (io[REG_BGP] >> (2 * c)) & 3));
    table[PIXEL_OBP0 + c] =
        static_cast<uint16_t>(GB_ObjPaletteColor(0, (io[REG_OBP0] >> (2 * c)) & 3));
    table[PIXEL_OBP1 + c] =
        static_cast<uint16_t>(GB_ObjPaletteColor(1, (io[REG_OBP1] >> (2 * c)) & 3));
  }
  table[PIXEL_BLANK] = static_cast<uint16_t>(GB_BgPaletteColor(0, 0));
}

}  // namespace

void GB_RenderLineMonoOnColor(uint32_t line) {
  if (!GB_RenderLineBegin(line)) return;
  uint16_t *cells = screen.ScreenBuffer[screen.screen_draw_index][line];
  if (!lcd.lcd_enabled) {
    for (int x = 0; x < 160; x++) cells[x] = 0x7FFF;
  } else {
    uint8_t codes[160];
    GB_RenderBackgroundMono(line, codes);
    if (mem.io_mem[REG_LCDC] & 0x02) GB_RenderSpritesMono(line, codes);
    uint16_t table[16] = {};
    BuildMonoOnColorTable(table);
    GB_RenderPaintLine16(cells, codes, table);
  }
  GB_RenderLineEnd(line);
}
