// The monochrome renderer (GB, GBP):
// background, window and sprites shaded through BGP/OBP0/OBP1 and the four
// monochrome shades.
#include <cstring>

#include "memory/bus.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

namespace {

// Colours of the monochrome pixel codes for the registers as they are now.
void BuildMonoTable(uint16_t *table) {
  const uint8_t *io = mem.io_mem;
  const uint32_t registers[3] = {io[REG_BGP], io[REG_OBP0], io[REG_OBP1]};
  for (uint32_t source = 0; source < 3; source++)
    for (uint32_t c = 0; c < 4; c++)
      table[source * 4 + c] = palette.mono_shades[(registers[source] >> (2 * c)) & 3];
  table[PIXEL_BLANK] = palette.mono_shades[0];
}

}  // namespace

void GB_RenderLineMono(uint32_t line) {
  if (!GB_RenderLineBegin(line)) return;
  uint16_t *cells = screen.ScreenBuffer[screen.screen_draw_index][line];
  if (!lcd.lcd_enabled) {
    for (int x = 0; x < 160; x++) cells[x] = 0x7FFF;
  } else {
    uint8_t codes[160];
    GB_RenderBackgroundMono(line, codes);
    if (mem.io_mem[REG_LCDC] & 0x02) GB_RenderSpritesMono(line, codes);
    uint16_t table[16] = {};
    BuildMonoTable(table);
    GB_RenderPaintLine16(cells, codes, table);
  }
  GB_RenderLineEnd(line);
}
