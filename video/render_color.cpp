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

// Colours from the palette memories, rebuilt whenever they changed (every
// write bumps palette_version). The background is drawn two pixels at a
// time: `pairs` holds, per palette, the colours of a pixel pair whose
// colour numbers are c0 (left) and c1 as one word, c0 in the low half.
struct {
  uint32_t pairs[8][16];  // index c0 * 4 + c1
  uint16_t objects[32];   // sprite palette * 4 + colour number
  uint32_t object_pairs[8][16];  // as `pairs`, for the sprite palettes
  uint32_t version;       // palette_version the colours were taken at
} color_table = {{}, {}, {}, ~0u};

void RefreshColours() {
  if (color_table.version == palette.palette_version) return;
  const uint32_t *bg = palette.bg_palette_ram, *obj = palette.obj_palette_ram;
  for (uint32_t p = 0; p < 8; p++) {
    uint32_t colours[4];
    for (uint32_t c = 0; c < 4; c++) colours[c] = bg[8 * p + 2 * c] | (bg[8 * p + 2 * c + 1] << 8);
    for (uint32_t c0 = 0; c0 < 4; c0++)
      for (uint32_t c1 = 0; c1 < 4; c1++)
        color_table.pairs[p][c0 * 4 + c1] = colours[c0] | (colours[c1] << 16);
  }
  for (uint32_t i = 0; i < 32; i++)
    color_table.objects[i] = static_cast<uint16_t>(obj[2 * i] | (obj[2 * i + 1] << 8));
  for (uint32_t p = 0; p < 8; p++)
    for (uint32_t c0 = 0; c0 < 4; c0++)
      for (uint32_t c1 = 0; c1 < 4; c1++)
        color_table.object_pairs[p][c0 * 4 + c1] =
            color_table.objects[4 * p + c0] | (uint32_t{color_table.objects[4 * p + c1]} << 16);
  color_table.version = palette.palette_version;
}

// The two plane bytes of a tile row interleaved, low plane in the even
// bits: then each nibble, from the top, is the colour pair of pixels 0-1,
// 2-3, 4-5 and 6-7. Entries 0-255 spread bit i to bit 2i (bit 7, the
// leftmost pixel, on top), entries 256-511 (horizontal flip) to 2 (7 - i).
constexpr std::array<uint16_t, 512> MakePairSpread() {
  std::array<uint16_t, 512> table{};
  for (uint32_t b = 0; b < 512; b++)
    for (uint32_t i = 0; i < 8; i++) {
      uint32_t position = b >= 256 ? 2 * (7 - i) : 2 * i;
      if ((b >> i) & 1) table[b] = static_cast<uint16_t>(table[b] | (1u << position));
    }
  return table;
}
constexpr std::array<uint16_t, 512> pair_spread = MakePairSpread();

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Decodes `tiles` consecutive tiles of one map row (8 cells a tile) into
// `cells`, starting at map column `column`, wrapping at 32, with the map
// attributes of video RAM bank 1 (palette, tile bank, flips, priority).
// `row_offset` is the map row's offset in video RAM. With `flags`, the colour-0 flags and
// the attribute's priority bit of every pixel go to color0 and priority.
template <bool flags>
void DecodeColorMapRow(uint32_t lcdc, uint32_t row_offset, uint32_t column, uint32_t tile_row,
                       int tiles, uint16_t *cells, uint8_t *color0, uint8_t *priority) {
  // Tile data: unsigned numbers from 0x8000, or signed numbers around
  // 0x9000, as (n XOR flip) * 16 + base.
  const uint32_t tile_xor = (lcdc & 0x10) ? 0x00 : 0x80;
  const uint32_t tile_base = (lcdc & 0x10) ? 0x0000 : 0x0800;
  // Row offset by attribute bits 3 (bank 1) and 6 (vertical flip).
  const uint32_t row_offsets[4] = {2 * tile_row, 0x2000 + 2 * tile_row, 2 * (7 - tile_row),
                                   0x2000 + 2 * (7 - tile_row)};
  const uint8_t *vram = mem.vram;
  // Runs of one tile with one attribute (blank space, above all) decode
  // once: the key is the map entry with its attribute.
  uint32_t last_key = ~0u;
  uint64_t left = 0, right = 0, zero = 0, behind = 0;
  for (int t = 0; t < tiles; t++) {
    uint32_t map = row_offset + ((column + t) & 31);
    uint32_t attr = vram[0x2000 + map];
    uint32_t key = vram[map] | (attr << 8);
    if (key == last_key) {
      std::memcpy(cells + 8 * t, &left, 8);
      std::memcpy(cells + 8 * t + 4, &right, 8);
      if constexpr (flags) {
        std::memcpy(color0 + 8 * t, &zero, 8);
        std::memcpy(priority + 8 * t, &behind, 8);
      }
      continue;
    }
    last_key = key;
    uint32_t data = tile_base + (vram[map] ^ tile_xor) * 16 +
                    row_offsets[((attr >> 3) & 1) | ((attr >> 5) & 2)];
    uint32_t low = vram[data], high = vram[data + 1];
    uint32_t flip = (attr & 0x20) << 3;  // 256 for the flipped half
    uint32_t pairs_of_row = pair_spread[flip + low] | (pair_spread[flip + high] << 1);
    const uint32_t *pairs = color_table.pairs[attr & 7];
    left = pairs[pairs_of_row >> 12] | (uint64_t{pairs[(pairs_of_row >> 8) & 15]} << 32);
    right = pairs[(pairs_of_row >> 4) & 15] | (uint64_t{pairs[pairs_of_row & 15]} << 32);
    std::memcpy(cells + 8 * t, &left, 8);
    std::memcpy(cells + 8 * t + 4, &right, 8);
    if constexpr (flags) {
      const uint64_t *spread = tile_spread.data() + flip;
      zero = (spread[low] | spread[high]) ^ kOnes;
      behind = (attr >> 7) * kOnes;
      std::memcpy(color0 + 8 * t, &zero, 8);
      std::memcpy(priority + 8 * t, &behind, 8);
    }
  }
}

// Background and window of `line` into `cells`; with `flags` also
// bg_color0 and bg_priority for the sprites.
template <bool flags>
void DrawBackground(uint32_t line, uint16_t *cells) {
  const uint8_t *io = mem.io_mem;
  uint32_t lcdc = io[REG_LCDC];
  GB_WindowSpan window;
  bool window_on = GB_RenderWindowSpan(line, &window);
  uint32_t window_x = window_on ? window.x : 160;
  uint16_t row[22 * 8];
  uint8_t color0[22 * 8], priority[22 * 8];

  if (window_x > 0) {
    uint32_t y = (line + io[REG_SCY]) & 255;
    uint32_t scx = io[REG_SCX];
    int tiles = static_cast<int>(((scx & 7) + window_x + 7) / 8);
    const uint32_t map_row = ((lcdc & 0x08) ? 0x1C00 : 0x1800) + (y >> 3) * 32;
    if (!flags && (scx & 7) == 0) {
      // Whole tiles from column 0: straight into the line, at most 160
      // cells (any beyond window_x are the window's, drawn next).
      DecodeColorMapRow<false>(lcdc, map_row, scx >> 3, y & 7, tiles, cells, nullptr, nullptr);
    } else {
      DecodeColorMapRow<flags>(lcdc, map_row, scx >> 3, y & 7, tiles, row, color0, priority);
      std::memcpy(cells, row + (scx & 7), 2 * window_x);
    }
    if constexpr (flags) {
      std::memcpy(screen.bg_color0, color0 + (scx & 7), window_x);
      std::memcpy(screen.bg_priority, priority + (scx & 7), window_x);
    }
  }
  if (window_on) {
    uint32_t column = window.column;
    int tiles = static_cast<int>(((column & 7) + (160 - window_x) + 7) / 8);
    DecodeColorMapRow<flags>(lcdc,
                             ((lcdc & 0x40) ? 0x1C00 : 0x1800) + ((window.row >> 3) & 31) * 32,
                             column >> 3, window.row & 7, tiles, row, color0, priority);
    std::memcpy(cells + window_x, row + (column & 7), 2 * (160 - window_x));
    if constexpr (flags) {
      std::memcpy(screen.bg_color0 + window_x, color0 + (column & 7), 160 - window_x);
      std::memcpy(screen.bg_priority + window_x, priority + (column & 7), 160 - window_x);
    }
  }
}

// Four byte masks (0 or 0xFF) widened to four 16-bit cell masks.
inline uint64_t WidenMask(uint32_t bytes) {
  uint64_t mask = bytes;
  mask = (mask | (mask << 16)) & 0x0000FFFF0000FFFFull;
  mask = (mask | (mask << 8)) & 0x00FF00FF00FF00FFull;
  return mask | (mask << 8);
}

// `chosen` lists the sprites from the one on top down (in Color mode the
// lower OAM index is on top, whatever the X positions).
void DrawSprites(uint32_t line, uint16_t *cells, const uint8_t *chosen, int count,
                 uint32_t height) {
  // With LCDC bit 0 clear, Color hardware puts every sprite in front.
  bool master_priority = mem.io_mem[REG_LCDC] & 0x01;
  // The first opaque sprite pixel at a column wins it, and only then do its
  // attribute bit 7 and the map attribute's bit 7 decide whether the
  // background shows there instead: a sprite behind the background hides
  // the sprites under it as well.
  // `taken` is 0xFF where a sprite has won the column.
  uint8_t taken[160] = {};
  for (int k = 0; k < count; k++) {
    const uint8_t *sprite = &mem.oam[4 * chosen[k]];
    uint32_t attr = sprite[3];
    uint64_t pixels = GB_SpriteRowPixels(sprite, line, height, (attr >> 3) & 1);
    if (!pixels) continue;
    const uint16_t *colours = color_table.objects + (attr & 7) * 4;
    bool sprite_behind = attr & 0x80;
    int x0 = static_cast<int>(sprite[1]) - 8;
    if (x0 >= 0 && x0 <= 152) [[likely]] {
      // Wholly on the screen: the columns it wins and shows at once, then
      // only those are painted.
      uint64_t opaque = GB_OpaqueMask(pixels);
      uint64_t claimed = GB_Load8(taken + x0);
      GB_Store8(taken + x0, claimed | opaque);
      uint64_t shown = opaque & ~claimed;
      if (master_priority) {
        uint64_t behind_colour = ~GB_FlagMask(GB_Load8(screen.bg_color0 + x0));
        if (!sprite_behind) behind_colour &= GB_FlagMask(GB_Load8(screen.bg_priority + x0));
        shown &= ~behind_colour;
      }
      // The sprite's eight colours as two words of four cells, from the
      // pair table by the colour numbers of pixels 2i and 2i + 1.
      const uint32_t *pairs = color_table.object_pairs[attr & 7];
      constexpr uint64_t kLaneLow = 0x0003000300030003ull;
      uint64_t index = ((pixels & kLaneLow) << 2) | ((pixels >> 8) & kLaneLow);
      uint64_t left = pairs[index & 15] | (uint64_t{pairs[(index >> 16) & 15]} << 32);
      uint64_t right = pairs[(index >> 32) & 15] | (uint64_t{pairs[index >> 48]} << 32);
      uint64_t left_mask = WidenMask(static_cast<uint32_t>(shown));
      uint64_t right_mask = WidenMask(static_cast<uint32_t>(shown >> 32));
      uint64_t old_left, old_right;
      std::memcpy(&old_left, cells + x0, 8);
      std::memcpy(&old_right, cells + x0 + 4, 8);
      old_left = (old_left & ~left_mask) | (left & left_mask);
      old_right = (old_right & ~right_mask) | (right & right_mask);
      std::memcpy(cells + x0, &old_left, 8);
      std::memcpy(cells + x0 + 4, &old_right, 8);
      continue;
    }
    for (int j = 0; j < 8; j++, pixels >>= 8) {
      uint32_t c = pixels & 3;
      int x = x0 + j;
      if (c == 0 || x < 0 || x > 159 || taken[x]) continue;
      taken[x] = 0xFF;
      if (master_priority && !screen.bg_color0[x] &&
          (sprite_behind || screen.bg_priority[x]))
        continue;
      cells[x] = colours[c];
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
    RefreshColours();
    uint32_t lcdc = mem.io_mem[REG_LCDC];
    uint32_t height = (lcdc & 0x04) ? 16 : 8;
    uint8_t chosen[10];
    int count = (lcdc & 0x02) ? GB_RenderSelectSprites(line, height, SPRITE_ORDER_OAM, chosen) : 0;
    // The colour-0 and priority flags only matter under sprites.
    if (count == 0) {
      DrawBackground<false>(line, cells);
    } else {
      DrawBackground<true>(line, cells);
      DrawSprites(line, cells, chosen, count, height);
    }
  }
  GB_RenderLineEnd(line);
}
