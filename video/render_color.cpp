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

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Colours from the palette memories. A tile row is decoded four pixels at
// a time: `bg_quads[256 p + i]` holds the colours of palette p for four pixels
// whose colour numbers are the four bit pairs of i (the top pair the
// leftmost pixel), as four cells of one word, the leftmost in the low bits.
// A palette's words are made again when a write (which bumps
// palette_version) left its memory other than the copy they came from.
// The fixed tables of a tile row's decoding live in the same record, so
// that one register reaches them all in the decoding loop.
struct ColorTables {
  uint64_t bg_quads[8 * 256];  // one array: a map attribute picks its row by an offset
  // The two plane bytes of a tile row interleaved, low plane in the even
  // bits: then each nibble, from the top, is the colour pair of pixels 0-1,
  // 2-3, 4-5 and 6-7, and each byte indexes a palette's four-cell words.
  // Entries 0-255 spread bit i to bit 2i (bit 7, the leftmost pixel, on
  // top), entries 256-511 (horizontal flip) to 2 (7 - i).
  uint16_t pair_spread[512];
  uint16_t pair_spread_high[512];  // the same, one bit up: the high plane's
  uint64_t zero_spread[512];  // colour-0 flags of a row from low | high
  // What a map attribute selects, worked out once for each of its values.
  struct AttributeInfo {
    uint64_t priority;  // bit 7 as eight flags
    uint32_t quads;     // first of its palette's words (bits 0-2) in bg_quads
    uint32_t flip;      // 256 with bit 5 (horizontal flip): the tables' flipped half
    uint32_t row;       // its tile row's entry in the decoder's rows (bank, vertical flip)
  } attributes[256];
  uint64_t obj_quads[8][256];
  uint32_t bg_seen[64];   // palette memory the words were made from
  uint32_t obj_seen[64];
  uint32_t version;       // palette_version at the last check
  bool made;              // 0 until the first line draws
};
ColorTables color_table;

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

// The four-cell words of one palette from its four colours.
void MakeQuads(const uint32_t (&pairs)[16], uint64_t *quads) {
  for (uint32_t high = 0; high < 16; high++)
    for (uint32_t low = 0; low < 16; low++)
      quads[high * 16 + low] = pairs[high] | (uint64_t{pairs[low]} << 32);
}

void RefreshColours() {
  if (color_table.version == palette.palette_version && color_table.made) return;
  color_table.version = palette.palette_version;
  if (!color_table.made) {
    std::memcpy(color_table.pair_spread, pair_spread.data(), sizeof color_table.pair_spread);
    for (uint32_t b = 0; b < 512; b++)
      color_table.pair_spread_high[b] = static_cast<uint16_t>(pair_spread[b] << 1);
    for (uint32_t b = 0; b < 512; b++) color_table.zero_spread[b] = tile_spread[b] ^ kOnes;
    for (uint32_t attr = 0; attr < 256; attr++)
      color_table.attributes[attr] = {(attr >> 7) * kOnes, (attr & 7) * 256, (attr & 0x20) << 3,
                                      (attr >> 3) & 9};
  }
  const uint32_t *bg = palette.bg_palette_ram, *obj = palette.obj_palette_ram;
  for (uint32_t p = 0; p < 8; p++) {
    if (color_table.made && std::memcmp(color_table.bg_seen + 8 * p, bg + 8 * p, 32) == 0)
      continue;
    std::memcpy(color_table.bg_seen + 8 * p, bg + 8 * p, 32);
    uint32_t colours[4], pairs[16];
    for (uint32_t c = 0; c < 4; c++) colours[c] = bg[8 * p + 2 * c] | (bg[8 * p + 2 * c + 1] << 8);
    for (uint32_t c0 = 0; c0 < 4; c0++)
      for (uint32_t c1 = 0; c1 < 4; c1++) pairs[c0 * 4 + c1] = colours[c0] | (colours[c1] << 16);
    MakeQuads(pairs, color_table.bg_quads + 256 * p);
  }
  for (uint32_t p = 0; p < 8; p++) {
    if (color_table.made && std::memcmp(color_table.obj_seen + 8 * p, obj + 8 * p, 32) == 0)
      continue;
    std::memcpy(color_table.obj_seen + 8 * p, obj + 8 * p, 32);
    uint32_t colours[4], pairs[16];
    for (uint32_t c = 0; c < 4; c++)
      colours[c] = static_cast<uint16_t>(obj[8 * p + 2 * c] | (obj[8 * p + 2 * c + 1] << 8));
    for (uint32_t c0 = 0; c0 < 4; c0++)
      for (uint32_t c1 = 0; c1 < 4; c1++) pairs[c0 * 4 + c1] = colours[c0] | (colours[c1] << 16);
    MakeQuads(pairs, color_table.obj_quads[p]);
  }
  color_table.made = true;
}

// Bit j set where pixel j (0 the leftmost) of a plane byte is set: entries
// 0-255 reverse the byte (bit 7 is the leftmost pixel), entries 256-511
// (horizontal flip) keep it.
constexpr std::array<uint8_t, 512> MakePixelBits() {
  std::array<uint8_t, 512> table{};
  for (uint32_t b = 0; b < 512; b++)
    for (uint32_t pixel = 0; pixel < 8; pixel++) {
      uint32_t bit = b >= 256 ? pixel : 7 - pixel;
      if ((b >> bit) & 1) table[b] = static_cast<uint8_t>(table[b] | (1u << pixel));
    }
  return table;
}
constexpr std::array<uint8_t, 512> pixel_bits = MakePixelBits();

// 0xFFFF in cell i of a four-cell word where bit i is set.
constexpr std::array<uint64_t, 16> MakeCellMasks() {
  std::array<uint64_t, 16> table{};
  for (uint32_t bits = 0; bits < 16; bits++)
    for (uint32_t i = 0; i < 4; i++)
      if ((bits >> i) & 1) table[bits] |= uint64_t{0xFFFF} << (16 * i);
  return table;
}
constexpr std::array<uint64_t, 16> cell_masks = MakeCellMasks();

// Eight flags of 0 or 1 (one a byte) as eight bits, byte i to bit i: the
// product moves each byte's bit 0 to bit 56 + i with no carries.
inline uint32_t GatherFlags(uint64_t flags) {
  return static_cast<uint32_t>((flags * 0x0102040810204080ull) >> 56);
}

// The line is built in buffers wider than the screen: screen column x is
// entry x + kMargin, so that tiles cut by the fine scroll and sprites cut
// by the screen edges are drawn whole, their outer columns falling into
// the margins, which are never shown.
enum { kMargin = 8, kLineCells = kMargin + 168 };
struct LineBuffers {
  uint16_t cells[kLineCells];
  uint8_t color0[kLineCells];    // 1 where the background colour is 0
  uint8_t priority[kLineCells];  // the map attribute's bit 7
};

// Decodes `tiles` consecutive tiles of one map row (8 cells a tile) into
// the line buffers from entry `at` on, starting at map column `column`,
// wrapping at 32, with the map attributes of video RAM bank 1 (palette,
// tile bank, flips, priority). `row_offset` is the map row's offset in
// video RAM; `signed_tiles` is LCDC bit 4 clear. With `flags`, the colour-0
// flags and the attribute's priority bit of every pixel are kept too.
template <bool flags, bool signed_tiles>
void DecodeColorMapRow(uint32_t row_offset, uint32_t column, uint32_t tile_row, int tiles,
                       uint16_t *line_cells, LineBuffers &buffers, size_t at) {
  // With the flags the cells go to the line buffers as well.
  uint16_t *cells = flags ? buffers.cells : line_cells;
  const uint8_t *vram = mem.vram;
  const uint8_t *map = vram + row_offset;  // the attributes 0x2000 further
  // Tile data: unsigned numbers from 0x8000, or signed numbers around
  // 0x9000, as (n XOR 0x80) * 16 + 0x0800.
  constexpr uint32_t tile_xor = signed_tiles ? 0x80 : 0x00;
  constexpr uint32_t tile_base = signed_tiles ? 0x0800 : 0x0000;
  // The row's offset by attribute bits 3 (bank 1) and 6 (vertical flip),
  // taken as (attr >> 3) & 9.
  const uint8_t *rows[10];
  rows[0] = vram + tile_base + 2 * tile_row;
  rows[1] = rows[0] + 0x2000;
  rows[8] = vram + tile_base + 2 * (7 - tile_row);
  rows[9] = rows[8] + 0x2000;
  const ColorTables &tables = color_table;
  // Runs of one tile with one attribute (blank space, above all) decode
  // once: the key is the map entry with its attribute.
  uint32_t last_key = ~0u;
  uint64_t left = 0, right = 0, zero = 0, behind = 0;
  // The row in at most two pieces, split where it wraps.
  column &= 31;
  while (tiles > 0) {
    int piece = tiles < static_cast<int>(32 - column) ? tiles : static_cast<int>(32 - column);
    tiles -= piece;
    const uint8_t *entry = map + column, *end = entry + piece;
    column = 0;
    while (entry != end) {
      uint32_t tile = entry[0], attr = entry[0x2000];
      uint32_t key = tile | (attr << 8);
      if (key != last_key) {
        last_key = key;
        const ColorTables::AttributeInfo &info = tables.attributes[attr];
        const uint8_t *data = rows[info.row] + ((tile ^ tile_xor) << 4);
        size_t low = data[0], high = data[1];
        size_t flip = info.flip;  // 256 for the flipped half
        size_t pairs = tables.pair_spread[flip + low] | tables.pair_spread_high[flip + high];
        const uint64_t *quads = tables.bg_quads + info.quads;
        left = quads[pairs >> 8];
        right = quads[pairs & 0xFF];
        if constexpr (flags) {
          zero = tables.zero_spread[flip + (low | high)];
          behind = info.priority;
        }
      } else if (end - entry >= 4) {
        // Inside a run, four map entries at a time while they repeat.
        uint32_t tiles4, attrs4;
        std::memcpy(&tiles4, entry, 4);
        std::memcpy(&attrs4, entry + 0x2000, 4);
        if (tiles4 == tile * 0x01010101u && attrs4 == attr * 0x01010101u) {
          for (int i = 0; i < 4; i++, at += 8) {
            std::memcpy(cells + at, &left, 8);
            std::memcpy(cells + at + 4, &right, 8);
            if constexpr (flags) {
              std::memcpy(buffers.color0 + at, &zero, 8);
              std::memcpy(buffers.priority + at, &behind, 8);
            }
          }
          entry += 4;
          continue;
        }
      }
      std::memcpy(cells + at, &left, 8);
      std::memcpy(cells + at + 4, &right, 8);
      if constexpr (flags) {
        std::memcpy(buffers.color0 + at, &zero, 8);
        std::memcpy(buffers.priority + at, &behind, 8);
      }
      entry++;
      at += 8;
    }
  }
}

template <bool flags>
void DecodeColorMapRow(uint32_t lcdc, uint32_t row_offset, uint32_t column, uint32_t tile_row,
                       int tiles, uint16_t *cells, LineBuffers &buffers, size_t at) {
  if (lcdc & 0x10)
    DecodeColorMapRow<flags, false>(row_offset, column, tile_row, tiles, cells, buffers, at);
  else
    DecodeColorMapRow<flags, true>(row_offset, column, tile_row, tiles, cells, buffers, at);
}

// Background and window of `line` into the line buffers; with `flags` also
// their colour-0 and priority flags for the sprites.
// Returns whether it drew straight into `cells`, the screen's line: a
// background without the window that starts on a whole tile needs no
// buffer (without the flags).
template <bool flags>
bool DrawBackground(uint32_t line, uint16_t *cells, LineBuffers &buffers) {
  const uint8_t *io = mem.io_mem;
  uint32_t lcdc = io[REG_LCDC];
  GB_WindowSpan window;
  bool window_on = GB_RenderWindowSpan(line, &window);
  uint32_t window_x = window_on ? window.x : 160;

  if (window_x > 0) {
    uint32_t y = (line + io[REG_SCY]) & 255;
    uint32_t scx = io[REG_SCX];
    int tiles = static_cast<int>(((scx & 7) + window_x + 7) / 8);
    const uint32_t map_row = ((lcdc & 0x08) ? 0x1C00 : 0x1800) + (y >> 3) * 32;
    if (!flags && !window_on && (scx & 7) == 0) {
      DecodeColorMapRow<false>(lcdc, map_row, scx >> 3, y & 7, tiles, cells, buffers, 0);
      return true;
    }
    // The last tile may reach past window_x: the window, drawn next,
    // covers that part.
    DecodeColorMapRow<flags>(lcdc, map_row, scx >> 3, y & 7, tiles, buffers.cells, buffers,
                             kMargin - (scx & 7));
  }
  if (window_on) {
    // Where the background shows left of the window (WX 7 or more), the
    // window starts on a whole tile; further left it starts inside one.
    uint32_t column = window.column;
    int tiles = static_cast<int>(((column & 7) + (160 - window_x) + 7) / 8);
    DecodeColorMapRow<flags>(lcdc,
                             ((lcdc & 0x40) ? 0x1C00 : 0x1800) + ((window.row >> 3) & 31) * 32,
                             column >> 3, window.row & 7, tiles, buffers.cells, buffers,
                             kMargin + window_x - (column & 7));
  }
  return false;
}

// `chosen` lists the sprites from the one on top down (in Color mode the
// lower OAM index is on top, whatever the X positions). Each sprite's eight
// columns are worked on at once, as eight bits (bit j the sprite's column
// j) and two four-cell words.
void DrawSprites(uint32_t line, LineBuffers &buffers, const uint8_t *chosen, int count,
                 uint32_t height) {
  // With LCDC bit 0 clear, Color hardware puts every sprite in front.
  bool master_priority = mem.io_mem[REG_LCDC] & 0x01;
  // The first opaque sprite pixel at a column wins it, and only then do its
  // attribute bit 7 and the map attribute's bit 7 decide whether the
  // background shows there instead: a sprite behind the background hides
  // the sprites under it as well.
  // `taken` has a bit set for each line buffer entry a sprite has won.
  uint8_t taken[(kLineCells + 15) / 8] = {};
  // 8x16 sprites use an even tile pair; a vertical flip turns row r into
  // row height - 1 - r, that is r XOR (height - 1).
  const uint32_t tile_mask = height == 16 ? 0xFE : 0xFF;
  const uint32_t last_row = height - 1;
  const uint32_t y = line + 16;  // sprite rows are counted from Y - 16
  for (int k = 0; k < count; k++) {
    const uint8_t *sprite = &mem.oam[4 * chosen[k]];
    // The sprite's column 0 is screen column X - 8, entry X of the buffers.
    size_t x = sprite[1];
    if (x - 1 >= 167) continue;  // X 0 or 168 and up: wholly off the screen
    size_t attr = sprite[3];
    uint32_t r = (y - sprite[0]) ^ (last_row & (0u - ((attr >> 6) & 1)));
    const uint8_t *data = mem.vram + ((attr & 0x08) << 10) + (sprite[2] & tile_mask) * 16 + 2 * r;
    size_t low = data[0], high = data[1];
    size_t flip = (attr & 0x20) << 3;
    uint32_t opaque = pixel_bits[flip + (low | high)];
    if (!opaque) continue;
    uint8_t *claims = taken + (x >> 3);
    uint16_t claim_word;
    std::memcpy(&claim_word, claims, 2);
    uint32_t claimed = (uint32_t{claim_word} >> (x & 7)) & 0xFF;
    claim_word = static_cast<uint16_t>(claim_word | (opaque << (x & 7)));
    std::memcpy(claims, &claim_word, 2);
    uint32_t shown = opaque & ~claimed;
    if (master_priority) {
      uint32_t bg_opaque = GatherFlags(GB_Load8(buffers.color0 + x)) ^ 0xFF;
      if (!(attr & 0x80)) bg_opaque &= GatherFlags(GB_Load8(buffers.priority + x));
      shown &= ~bg_opaque;
    }
    if (!shown) continue;
    size_t pairs =
        color_table.pair_spread[flip + low] | color_table.pair_spread_high[flip + high];
    const uint64_t *quads = color_table.obj_quads[attr & 7];
    uint64_t left_mask = cell_masks[shown & 15], right_mask = cell_masks[shown >> 4];
    uint64_t old_left, old_right;
    std::memcpy(&old_left, buffers.cells + x, 8);
    std::memcpy(&old_right, buffers.cells + x + 4, 8);
    old_left = (old_left & ~left_mask) | (quads[pairs >> 8] & left_mask);
    old_right = (old_right & ~right_mask) | (quads[pairs & 0xFF] & right_mask);
    std::memcpy(buffers.cells + x, &old_left, 8);
    std::memcpy(buffers.cells + x + 4, &old_right, 8);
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
    LineBuffers buffers;
    // The colour-0 and priority flags only matter under sprites.
    bool drawn = false;  // straight into the screen's line
    if (count == 0) {
      drawn = DrawBackground<false>(line, cells, buffers);
    } else {
      // Sprites cut by the screen edges read and write the margins.
      std::memset(buffers.cells, 0, 2 * kMargin);
      std::memset(buffers.cells + kMargin + 160, 0, 2 * (kLineCells - kMargin - 160));
      std::memset(buffers.color0, 0, kMargin);
      std::memset(buffers.color0 + kMargin + 160, 0, kLineCells - kMargin - 160);
      std::memset(buffers.priority, 0, kMargin);
      std::memset(buffers.priority + kMargin + 160, 0, kLineCells - kMargin - 160);
      DrawBackground<true>(line, cells, buffers);
      std::memcpy(screen.bg_color0, buffers.color0 + kMargin, 160);
      std::memcpy(screen.bg_priority, buffers.priority + kMargin, 160);
      DrawSprites(line, buffers, chosen, count, height);
    }
    if (!drawn) std::memcpy(cells, buffers.cells + kMargin, 2 * 160);
  }
  GB_RenderLineEnd(line);
}
