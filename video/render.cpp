// The screen buffer and the parts of the line pipeline that the monochrome
// renderers (and the SGB renderer) share: the frame steps, the window line
// counter, background/window decoding and sprite selection and drawing.
#include "video/render.h"

#include <cstring>

#include "core/run.h"
#include "memory/bus.h"
#include "video/lcd.h"

GB_Screen screen;

void GB_RenderLineNone(uint32_t) {}

void GB_ScreenClear() {
  std::memset(screen.ScreenBuffer, 0, sizeof screen.ScreenBuffer);
}

bool GB_RenderLineBegin(uint32_t line) {
  // A frame starts at line 0, or at the first line after the LCD was
  // switched on (that frame does not draw line 0): the line number then
  // does not follow the last one. Skipped frames count too, so the counter
  // is right whichever frame is drawn next.
  if (line <= screen.last_line) screen.window_line = 0;
  screen.last_line = line;
  return !GB_IsFrameSkipped() && line <= 143;
}

bool GB_RenderWindowSpan(uint32_t line, GB_WindowSpan *span) {
  const uint8_t *io = mem.io_mem;
  uint32_t wx = io[REG_WX];
  if (!(io[REG_LCDC] & 0x20) || line < io[REG_WY] || wx > 166) return false;
  span->x = wx < 7 ? 0 : wx - 7;
  span->column = span->x + 7 - wx;
  span->row = static_cast<uint32_t>(screen.window_line++);
  return true;
}

void GB_RenderLineEnd(uint32_t line) {
  if (line == 143) screen.screen_draw_index ^= 1;
}

namespace {

// Offset in video RAM of a tile's data under LCDC bit 4: unsigned numbers
// from 0x8000, or signed numbers around 0x9000 (= 0x8800 + 16 (n XOR 0x80)).
inline uint32_t TileData(uint32_t lcdc, uint32_t tile) {
  return (lcdc & 0x10) ? tile * 16 : 0x0800 + (tile ^ 0x80) * 16;
}

// Decodes `tiles` consecutive tiles of one map row into `out` (8 codes a
// tile), starting at map column `column`, wrapping at 32. `row_offset` is
// the map row's offset in video RAM.
void DecodeMapRow(uint32_t lcdc, uint32_t row_offset, uint32_t column,
                  uint32_t tile_row, int tiles, uint8_t *out) {
  for (int t = 0; t < tiles; t++) {
    uint32_t map = row_offset + ((column + t) & 31);
    uint32_t data = TileData(lcdc, mem.vram[map]) + 2 * tile_row;
    uint64_t pixels = GB_TileRowPixels(mem.vram[data], mem.vram[data + 1], false);
    std::memcpy(out + 8 * t, &pixels, 8);
  }
}

}  // namespace

void GB_RenderBackgroundMono(uint32_t line, uint8_t *codes) {
  const uint8_t *io = mem.io_mem;
  uint32_t lcdc = io[REG_LCDC];
  GB_WindowSpan window;
  bool window_on = GB_RenderWindowSpan(line, &window);
  uint32_t window_x = window_on ? window.x : 160;
  uint8_t row[22 * 8];

  if (window_x > 0) {
    if (lcdc & 0x01) {
      uint32_t y = (line + io[REG_SCY]) & 255;
      uint32_t scx = io[REG_SCX];
      int tiles = static_cast<int>(((scx & 7) + window_x + 7) / 8);
      DecodeMapRow(lcdc, ((lcdc & 0x08) ? 0x1C00 : 0x1800) + (y >> 3) * 32, scx >> 3,
                   y & 7, tiles, row);
      std::memcpy(codes, row + (scx & 7), window_x);
    } else {
      std::memset(codes, PIXEL_WHITE, window_x);
    }
  }
  if (window_on) {
    uint32_t column = window.column;
    int tiles = static_cast<int>(((column & 7) + (160 - window_x) + 7) / 8);
    DecodeMapRow(lcdc, ((lcdc & 0x40) ? 0x1C00 : 0x1800) + ((window.row >> 3) & 31) * 32,
                 column >> 3, window.row & 7, tiles, row);
    std::memcpy(codes + window_x, row + (column & 7), 160 - window_x);
  }
  GB_RenderMarkColor0(codes);
}

namespace {

// The sprites of every visible line, worked out once for the OAM and the
// sprite height they were taken from: games change OAM about once a frame,
// so most lines find their list ready. A copy of OAM tells whether it
// still holds, whoever wrote OAM (the bus, DMA, tools).
struct SpriteLists {
  uint8_t oam[160];
  uint32_t height;  // 0: never built
  uint8_t count[SCREEN_HEIGHT];
  uint8_t index[SCREEN_HEIGHT][10];
};
SpriteLists sprite_lists;

void BuildSpriteLists(uint32_t height) {
  SpriteLists &s = sprite_lists;
  std::memcpy(s.oam, mem.oam, sizeof s.oam);
  s.height = height;
  std::memset(s.count, 0, sizeof s.count);
  // Walking OAM upwards keeps every list in ascending OAM order and makes
  // the first ten on a line the ones taken.
  for (uint32_t i = 0; i < 40; i++) {
    // Sprite i covers the lines Y - 16 to Y - 16 + height - 1.
    int32_t top = static_cast<int32_t>(mem.oam[4 * i]) - 16;
    int32_t first = top < 0 ? 0 : top;
    int32_t end = top + static_cast<int32_t>(height);
    if (end > SCREEN_HEIGHT) end = SCREEN_HEIGHT;
    for (int32_t line = first; line < end; line++) {
      uint8_t &count = s.count[line];
      if (count < 10) s.index[line][count++] = static_cast<uint8_t>(i);
    }
  }
}

}  // namespace

int GB_RenderSelectSprites(uint32_t line, uint32_t height, uint8_t *chosen) {
  if (line >= SCREEN_HEIGHT) {
    int count = 0;
    // Sprite rows are compared with line + 16 so that Y needs no sign.
    uint32_t y = line + 16;
    for (uint32_t i = 0; i < 40 && count < 10; i++) {
      uint32_t top = mem.oam[4 * i];
      if (y >= top && y < top + height) chosen[count++] = static_cast<uint8_t>(i);
    }
    return count;
  }
  if (sprite_lists.height != height ||
      std::memcmp(sprite_lists.oam, mem.oam, sizeof sprite_lists.oam) != 0)
    BuildSpriteLists(height);
  const int count = sprite_lists.count[line];
  std::memcpy(chosen, sprite_lists.index[line], 10);
  return count;
}

void GB_RenderSpritesMono(uint32_t line, uint8_t *codes) {
  uint32_t lcdc = mem.io_mem[REG_LCDC];
  uint32_t height = (lcdc & 0x04) ? 16 : 8;
  bool background_on = lcdc & 0x01;
  uint8_t chosen[10];
  int count = GB_RenderSelectSprites(line, height, chosen);
  // Lower OAM indices win, so they are drawn last.
  for (int k = count - 1; k >= 0; k--) {
    const uint8_t *sprite = &mem.oam[4 * chosen[k]];
    uint32_t attr = sprite[3];
    uint64_t pixels = GB_SpriteRowPixels(sprite, line, height, 0);
    uint8_t base = (attr & 0x10) ? PIXEL_OBP1 : PIXEL_OBP0;
    bool behind = (attr & 0x80) && background_on;
    int x0 = static_cast<int>(sprite[1]) - 8;
    for (int j = 0; j < 8; j++, pixels >>= 8) {
      uint32_t c = pixels & 3;
      int x = x0 + j;
      if (c == 0 || x < 0 || x > 159) continue;
      if (behind && !screen.bg_color0[x]) continue;
      codes[x] = static_cast<uint8_t>(base | c);
    }
  }
}
