// The Color renderer: background and window with the map attributes of
// video RAM bank 1 (palette, tile bank, flips, priority), sprites with their
// own palette and bank, all coloured from Color palette memory.
#include <array>
#include <cstring>

#include "memory/bus.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

namespace {

// Colours of the pixel codes: background palettes take codes 0-31, sprite
// palettes 32-63, the same layout as the palette memories (two bytes a
// colour).
struct {
  uint16_t colours[64];
  uint32_t version;  // palette_version the colours were taken at
} color_table = {{}, ~0u};

// Map attribute bits as whole words: the palette number in bits 2-4 of all
// eight pixel codes, and the priority flag in all eight bytes.
constexpr std::array<uint64_t, 8> MakePaletteWords() {
  std::array<uint64_t, 8> words{};
  for (uint32_t p = 0; p < 8; p++) words[p] = p * 0x0404040404040404ull;
  return words;
}
constexpr std::array<uint64_t, 8> palette_words = MakePaletteWords();

// As the monochrome map decoder, with the attribute byte of each map entry:
// codes carry the palette, `priority` the attribute's bit 7 per pixel.
void DecodeColorMapRow(uint32_t lcdc, uint32_t row_offset, uint32_t column,
                       uint32_t tile_row, int tiles, uint8_t *out,
                       uint8_t *priority) {
  // Tile data: unsigned numbers from 0x8000, or signed numbers around
  // 0x9000, as (n XOR flip) * 16 + base.
  const uint32_t tile_xor = (lcdc & 0x10) ? 0x00 : 0x80;
  const uint32_t tile_base = (lcdc & 0x10) ? 0x0000 : 0x0800;
  // Row offset by attribute bits 3 (bank 1) and 6 (vertical flip).
  const uint32_t row_offsets[4] = {2 * tile_row, 0x2000 + 2 * tile_row, 2 * (7 - tile_row),
                                   0x2000 + 2 * (7 - tile_row)};
  const uint8_t *vram = mem.vram;
  for (int t = 0; t < tiles; t++) {
    uint32_t map = row_offset + ((column + t) & 31);
    uint32_t attr = vram[0x2000 + map];
    uint32_t data = tile_base + (vram[map] ^ tile_xor) * 16 +
                    row_offsets[((attr >> 3) & 1) | ((attr >> 5) & 2)];
    uint64_t pixels = GB_TileRowPixels(vram[data], vram[data + 1], attr & 0x20) |
                      palette_words[attr & 7];
    uint64_t behind = (attr >> 7) * 0x0101010101010101ull;
    std::memcpy(out + 8 * t, &pixels, 8);
    std::memcpy(priority + 8 * t, &behind, 8);
  }
}

void DrawBackground(uint32_t line, uint8_t *codes) {
  const uint8_t *io = mem.io_mem;
  uint32_t lcdc = io[REG_LCDC];
  GB_WindowSpan window;
  bool window_on = GB_RenderWindowSpan(line, &window);
  uint32_t window_x = window_on ? window.x : 160;
  uint8_t row[22 * 8], priority[22 * 8];

  if (window_x > 0) {
    uint32_t y = (line + io[REG_SCY]) & 255;
    uint32_t scx = io[REG_SCX];
    int tiles = static_cast<int>(((scx & 7) + window_x + 7) / 8);
    DecodeColorMapRow(lcdc, ((lcdc & 0x08) ? 0x1C00 : 0x1800) + (y >> 3) * 32, scx >> 3,
                      y & 7, tiles, row, priority);
    std::memcpy(codes, row + (scx & 7), window_x);
    std::memcpy(screen.bg_priority, priority + (scx & 7), window_x);
  }
  if (window_on) {
    uint32_t column = window.column;
    int tiles = static_cast<int>(((column & 7) + (160 - window_x) + 7) / 8);
    DecodeColorMapRow(lcdc, ((lcdc & 0x40) ? 0x1C00 : 0x1800) + ((window.row >> 3) & 31) * 32,
                      column >> 3, window.row & 7, tiles, row, priority);
    std::memcpy(codes + window_x, row + (column & 7), 160 - window_x);
    std::memcpy(screen.bg_priority + window_x, priority + (column & 7), 160 - window_x);
  }
  for (int x = 0; x < 160; x++) screen.bg_color0[x] = (codes[x] & 3) == 0;
}

void DrawSprites(uint32_t line, uint8_t *codes) {
  uint32_t lcdc = mem.io_mem[REG_LCDC];
  uint32_t height = (lcdc & 0x04) ? 16 : 8;
  // With LCDC bit 0 clear, Color hardware puts every sprite in front.
  bool master_priority = lcdc & 0x01;
  uint8_t chosen[10];
  int count = GB_RenderSelectSprites(line, height, chosen);
  for (int k = count - 1; k >= 0; k--) {
    const uint8_t *sprite = &mem.oam[4 * chosen[k]];
    uint32_t attr = sprite[3];
    uint64_t pixels = GB_SpriteRowPixels(sprite, line, height, (attr >> 3) & 1);
    uint8_t base = static_cast<uint8_t>(PIXEL_COLOR_OBJ | ((attr & 7) << 2));
    bool sprite_behind = attr & 0x80;
    int x0 = static_cast<int>(sprite[1]) - 8;
    for (int j = 0; j < 8; j++, pixels >>= 8) {
      uint32_t c = pixels & 3;
      int x = x0 + j;
      if (c == 0 || x < 0 || x > 159) continue;
      if (master_priority && !screen.bg_color0[x] &&
          (sprite_behind || screen.bg_priority[x]))
        continue;
      codes[x] = static_cast<uint8_t>(base | c);
    }
  }
}

}  // namespace

void GB_RenderLineColor(uint32_t line) {
  if (!GB_RenderLineBegin(line)) return;
  uint16_t *cells = screen.ScreenBuffer[screen.screen_draw_index][line];
  if (!lcd.lcd_enabled) {
    for (int x = 0; x < 160; x++) cells[x] = 0x7FFF;
  } else {
    uint8_t codes[160];
    DrawBackground(line, codes);
    if (mem.io_mem[REG_LCDC] & 0x02) DrawSprites(line, codes);
    // The colour table follows the palette memory: it is rebuilt whenever
    // the memory changed (every write bumps palette_version).
    if (color_table.version != palette.palette_version) {
      const uint32_t *bg = palette.bg_palette_ram, *obj = palette.obj_palette_ram;
      for (uint32_t i = 0; i < 32; i++) {
        color_table.colours[i] = static_cast<uint16_t>(bg[2 * i] | (bg[2 * i + 1] << 8));
        color_table.colours[32 + i] =
            static_cast<uint16_t>(obj[2 * i] | (obj[2 * i + 1] << 8));
      }
      color_table.version = palette.palette_version;
    }
    GB_RenderPaintLine(cells, codes, color_table.colours);
  }
  GB_RenderLineEnd(line);
}
