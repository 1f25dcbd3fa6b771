// The screen buffer and the parts of the line pipeline that the monochrome
// renderers (and the SGB renderer) share: the frame steps, the window line
// counter, background/window decoding and sprite selection and drawing.
#include "video/render.h"

#include <cstring>

#include "core/run.h"
#include "memory/bus.h"
#include "video/lcd.h"

GB_Screen screen;
GB_PaintPairs paint_pairs;

void GB_RenderMakePaintPairs(const uint16_t *table) {
  std::memcpy(paint_pairs.table, table, sizeof paint_pairs.table);
  for (uint32_t right = 0; right < 16; right++)
    for (uint32_t left = 0; left < 16; left++)
      paint_pairs.pairs[right * 256 + left] = table[left] | (uint32_t{table[right]} << 16);
  paint_pairs.made = true;
}

void GB_RenderLineNone(uint32_t) {}

void GB_ScreenClear() {
  std::memset(screen.ScreenBuffer, 0, sizeof screen.ScreenBuffer);
  screen.frames_written = 3;
}

void GB_ScreenReset() {
  GB_ScreenClear();
  screen.screen_draw_index = 0;
  screen.window_line = 0;
  screen.window_y_seen = 0;
  screen.last_line = 153;
  std::memset(screen.bg_color0, 0, sizeof screen.bg_color0);
  std::memset(screen.bg_priority, 0, sizeof screen.bg_priority);
}

bool GB_RenderLineBegin(uint32_t line) {
  // A frame starts at line 0, or at the first line after the LCD was
  // switched on (that frame does not draw line 0): the line number then
  // does not follow the last one. Skipped frames count too, so the counter
  // is right whichever frame is drawn next.
  uint32_t wy = mem.io_mem[REG_WY];
  if (line <= screen.last_line) {
    screen.window_line = 0;
    // In the frame after the LCD is switched on, LY stood at 0 until now.
    screen.window_y_seen = wy == 0;
  }
  screen.last_line = line;
  // The hardware compares LY with WY once a line, whether or not the
  // window is on, and keeps a match until the frame ends.
  if (wy == line) screen.window_y_seen = 1;
  if (GB_IsFrameSkipped() || line > 143) return false;
  screen.frames_written |= 1u << screen.screen_draw_index;
  return true;
}

bool GB_RenderWindowSpan(uint32_t, GB_WindowSpan *span) {
  const uint8_t *io = mem.io_mem;
  uint32_t wx = io[REG_WX];
  if (!(io[REG_LCDC] & 0x20) || !screen.window_y_seen || wx > 166) return false;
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
  if (!(lcdc & 0x01)) {
    // LCDC bit 0 clear on the monochrome models (and on Color hardware
    // running a monochrome cartridge) blanks background and window alike:
    // the lightest shade whatever BGP says, with every sprite in front.
    // The window counts no line here, as none of it is shown.
    std::memset(codes, PIXEL_BLANK, 160);
    std::memset(screen.bg_color0, 1, sizeof screen.bg_color0);
    return;
  }
  GB_WindowSpan window;
  bool window_on = GB_RenderWindowSpan(line, &window);
  uint32_t window_x = window_on ? window.x : 160;
  uint8_t row[22 * 8];

  if (window_x > 0) {
    uint32_t y = (line + io[REG_SCY]) & 255;
    uint32_t scx = io[REG_SCX];
    int tiles = static_cast<int>(((scx & 7) + window_x + 7) / 8);
    DecodeMapRow(lcdc, ((lcdc & 0x08) ? 0x1C00 : 0x1800) + (y >> 3) * 32, scx >> 3, y & 7,
                 tiles, row);
    std::memcpy(codes, row + (scx & 7), window_x);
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

// Puts a line's list (at most 10, in OAM order) in monochrome priority
// order: ascending X, equal X keeping OAM order.
void SortByX(uint8_t *list, int count) {
  for (int i = 1; i < count; i++) {
    uint8_t index = list[i];
    uint8_t x = mem.oam[4 * index + 1];
    int j = i;
    for (; j > 0 && mem.oam[4 * list[j - 1] + 1] > x; j--) list[j] = list[j - 1];
    list[j] = index;
  }
}

// The sprites of every visible line, worked out once for the OAM, the
// sprite height and the priority order they were taken for: games change
// OAM about once a frame, so most lines find their list ready. A copy of
// OAM tells whether it still holds, whoever wrote OAM (the bus, DMA, tools).
struct SpriteLists {
  uint8_t oam[160];
  uint32_t height;  // 0: never built
  uint32_t order;   // GB_SpriteOrder
  uint8_t count[SCREEN_HEIGHT];
  uint8_t index[SCREEN_HEIGHT][11];  // the 11th entry takes the sprites past ten
};
SpriteLists sprite_lists;

[[gnu::noinline]] void BuildSpriteLists(uint32_t height, GB_SpriteOrder order) {
  SpriteLists &s = sprite_lists;
  std::memcpy(s.oam, mem.oam, sizeof s.oam);
  s.height = height;
  s.order = order;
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
      uint32_t count = s.count[line];
      s.index[line][count] = static_cast<uint8_t>(i);
      s.count[line] = static_cast<uint8_t>(count + (count < 10));
    }
  }
  if (order == SPRITE_ORDER_X)
    for (uint32_t line = 0; line < SCREEN_HEIGHT; line++) SortByX(s.index[line], s.count[line]);
}

}  // namespace

namespace {

[[gnu::noinline]] int SelectSpritesPastScreen(uint32_t line, uint32_t height,
                                               GB_SpriteOrder order, uint8_t *chosen) {
  int count = 0;
  // Sprite rows are compared with line + 16 so that Y needs no sign.
  uint32_t y = line + 16;
  for (uint32_t i = 0; i < 40 && count < 10; i++) {
    uint32_t top = mem.oam[4 * i];
    if (y >= top && y < top + height) chosen[count++] = static_cast<uint8_t>(i);
  }
  if (order == SPRITE_ORDER_X) SortByX(chosen, count);
  return count;
}

}  // namespace

int GB_RenderSelectSprites(uint32_t line, uint32_t height, GB_SpriteOrder order,
                           uint8_t *chosen) {
  if (line >= SCREEN_HEIGHT) [[unlikely]]
    return SelectSpritesPastScreen(line, height, order, chosen);
  if (sprite_lists.height != height || sprite_lists.order != order ||
      std::memcmp(sprite_lists.oam, mem.oam, sizeof sprite_lists.oam) != 0)
    BuildSpriteLists(height, order);
  const int count = sprite_lists.count[line];
  std::memcpy(chosen, sprite_lists.index[line], 10);
  return count;
}

void GB_RenderSpritesMono(uint32_t line, uint8_t *codes) {
  uint32_t lcdc = mem.io_mem[REG_LCDC];
  uint32_t height = (lcdc & 0x04) ? 16 : 8;
  uint8_t chosen[10];
  int count = GB_RenderSelectSprites(line, height, SPRITE_ORDER_X, chosen);
  if (count == 0) return;
  // The sprites are taken from the one on top down, and the first opaque
  // pixel at a column wins it, whether it is then shown or not: on the
  // hardware the sprites are merged among themselves first, and only the
  // winner's attribute bit 7 decides against the background. A sprite hidden
  // behind a non-zero background pixel therefore also hides the sprites
  // under it there. (With LCDC bit 0 clear bg_color0 is 1 everywhere.)
  // `taken` is 0xFF where a sprite has won the column.
  uint8_t taken[160] = {};
  for (int k = 0; k < count; k++) {
    const uint8_t *sprite = &mem.oam[4 * chosen[k]];
    uint32_t attr = sprite[3];
    uint64_t pixels = GB_SpriteRowPixels(sprite, line, height, 0);
    if (!pixels) continue;
    uint8_t base = (attr & 0x10) ? PIXEL_OBP1 : PIXEL_OBP0;
    bool behind = attr & 0x80;
    int x0 = static_cast<int>(sprite[1]) - 8;
    if (x0 >= 0 && x0 <= 152) [[likely]] {
      // Wholly on the screen: the eight columns at once.
      uint64_t opaque = GB_OpaqueMask(pixels);
      uint64_t claimed = GB_Load8(taken + x0);
      GB_Store8(taken + x0, claimed | opaque);
      uint64_t shown = opaque & ~claimed;
      if (behind) shown &= GB_FlagMask(GB_Load8(screen.bg_color0 + x0));
      uint64_t sprite_codes = pixels | base * 0x0101010101010101ull;
      GB_Store8(codes + x0, (GB_Load8(codes + x0) & ~shown) | (sprite_codes & shown));
      continue;
    }
    for (int j = 0; j < 8; j++, pixels >>= 8) {
      uint32_t c = pixels & 3;
      int x = x0 + j;
      if (c == 0 || x < 0 || x > 159 || taken[x]) continue;
      taken[x] = 0xFF;
      if (behind && !screen.bg_color0[x]) continue;
      codes[x] = static_cast<uint8_t>(base | c);
    }
  }
}
