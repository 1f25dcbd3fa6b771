// Scanline renderers and the screen buffer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "memory/bus.h"

enum { SCREEN_WIDTH = 160, SCREEN_HEIGHT = 144, SCREEN_CELLS_X = 256,
       SCREEN_CELLS_Y = 224 };

// Two frames of 224 rows by 256 cells; a cell is a 15-bit colour (red bits
// 0-4, green 5-9, blue 10-14). The game picture is the top-left 160 x 144
// (the whole 256 x 224 is the Super Game Boy picture with its border).
struct GB_Screen {
  uint16_t ScreenBuffer[2][SCREEN_CELLS_Y][SCREEN_CELLS_X];
  uint32_t screen_draw_index;  // frame being drawn; the other is complete
  // The video window shows the mean of both frames (set per model by the
  // cartridge loader: on for GB, GBP, GBC).
  uint32_t frame_blending;
  // Renderer state shared with the SGB renderer.
  int32_t window_line;       // the window's own line counter this frame
  uint32_t window_y_seen;    // 1 once LY has equalled WY in this frame
  uint32_t last_line;        // line last handed to a renderer (frame start)
  uint8_t bg_color0[160];    // 1 where the line's bg/window colour is 0
  uint8_t bg_priority[160];  // Color: map attribute bit 7 per column
  // Bit k set once frame k may have been written since the rewind ring
  // last took a snapshot: bookkeeping of the host, not machine state.
  uint32_t frames_written;
};
extern GB_Screen screen;

void GB_RenderLineMono(uint32_t line);
void GB_RenderLineColor(uint32_t line);
void GB_RenderLineMonoOnColor(uint32_t line);
// Draws nothing: used where no picture is wanted.
void GB_RenderLineNone(uint32_t line);
// Clears both frames to 0 (black).
void GB_ScreenClear();
// Power-on: both frames black, drawing into frame 0, the line state of a
// frame that has just ended.
void GB_ScreenReset();

// --- internal: the line pipeline, shared by the renderers (and SGB) ------
//
// A line is built as 160 pixel codes, then turned into colours through a
// lookup table of the renderer. Monochrome codes: bits 0-1 the colour
// number, bits 2-3 where it comes from (BGP, OBP0, OBP1), or PIXEL_BLANK
// for a background pixel blanked by LCDC bit 0, which takes no palette
// register and shows the lightest shade. (The Color renderer paints its
// cells directly.)
enum : uint8_t {
  PIXEL_BGP = 0x00,
  PIXEL_OBP0 = 0x04,
  PIXEL_OBP1 = 0x08,
  PIXEL_BLANK = 0x0C,  // colour number 0: sprites are in front of it
};

// Frame steps before drawing: false for a skipped frame or a line past
// 143 (nothing is drawn). At the start of every frame it sets the window
// line counter to 0; on every line, drawn or not, it compares LY with WY
// for the window (below).
bool GB_RenderLineBegin(uint32_t line);

// The window's share of a line, the one window rule of every renderer.
struct GB_WindowSpan {
  uint32_t x;       // first screen column the window covers
  uint32_t column;  // window column shown at screen column x
  uint32_t row;     // window row shown on this line
};
// Whether the window covers part of `line`; if so fills `span` and counts
// the line. The window shows where LCDC bit 5 is set, WX is at most 166
// and LY has equalled WY on some line of this frame so far: the hardware
// compares the two once a line and remembers a match until the frame ends,
// so a WY moved below the current line afterwards does not hide the
// window, and one moved above it without passing LY does not show it
// before the next frame. The window keeps its own line counter: it starts
// at 0 each frame and advances only on lines that show window pixels, so
// a window switched on (or moved into view) mid-frame starts with its
// row 0, and one switched off for some lines resumes with the row after
// the last one shown. A renderer calls it once per line it draws, and only
// where it draws the window (not where the background enable bit blanks
// it).
bool GB_RenderWindowSpan(uint32_t line, GB_WindowSpan *span);
// Flips screen_draw_index after line 143.
void GB_RenderLineEnd(uint32_t line);
// Background and window of `line` under the monochrome rules. Sets
// bg_color0 and advances window_line when a window pixel was drawn.
// With LCDC bit 0 clear both are blank: every pixel is PIXEL_BLANK.
void GB_RenderBackgroundMono(uint32_t line, uint8_t *codes);
// Sprites of `line` over `codes` under the monochrome rules.
void GB_RenderSpritesMono(uint32_t line, uint8_t *codes);
// Which of two overlapping sprites is on top.
enum GB_SpriteOrder : uint32_t {
  SPRITE_ORDER_OAM = 0,  // Color mode: the lower OAM index
  SPRITE_ORDER_X = 1,    // monochrome: the smaller X, then the lower index
};
// OAM indices of the up to 10 sprites covering `line` (the first ten in
// OAM order, whatever their X), listed from the one on top down.
int GB_RenderSelectSprites(uint32_t line, uint32_t height, GB_SpriteOrder order,
                           uint8_t *chosen);

// Tile rows are decoded eight pixels at a time: each table entry spreads
// the bits of a plane byte over the eight bytes of a 64-bit word, pixel 0
// (the leftmost) in the lowest byte. Entries 0-255 take bit 7 as the
// leftmost pixel, entries 256-511 (horizontal flip) bit 0.
static_assert(std::endian::native == std::endian::little,
              "tile row decoding stores words as little-endian bytes");
constexpr std::array<uint64_t, 512> GB_MakeTileSpread() {
  std::array<uint64_t, 512> table{};
  for (uint32_t b = 0; b < 512; b++)
    for (uint32_t pixel = 0; pixel < 8; pixel++) {
      uint32_t bit = b >= 256 ? pixel : 7 - pixel;
      if ((b >> bit) & 1) table[b] |= uint64_t{1} << (8 * pixel);
    }
  return table;
}
inline constexpr std::array<uint64_t, 512> tile_spread = GB_MakeTileSpread();

// The eight colour numbers (0-3) of a tile row, one a byte, leftmost first.
inline uint64_t GB_TileRowPixels(uint32_t low, uint32_t high, bool flip) {
  const uint64_t *spread = tile_spread.data() + (flip ? 256 : 0);
  return spread[low & 0xFF] | (spread[high & 0xFF] << 1);
}

// The eight colour numbers of `sprite`'s row on `line`, leftmost first,
// with both flips applied: 8x16 sprites use an even tile pair, and the
// tile data comes from video RAM bank `bank` (Color attribute bit 3).
inline uint64_t GB_SpriteRowPixels(const uint8_t *sprite, uint32_t line, uint32_t height,
                                   uint32_t bank) {
  uint32_t attr = sprite[3];
  uint32_t tile = height == 16 ? sprite[2] & 0xFE : sprite[2];
  uint32_t r = line + 16 - sprite[0];
  if (attr & 0x40) r = height - 1 - r;
  uint32_t data = bank * 0x2000 + tile * 16 + 2 * r;
  return GB_TileRowPixels(mem.vram[data], mem.vram[data + 1], attr & 0x20);
}

// bg_color0 from a line of background codes: 1 where the colour number
// (bits 0-1) is 0, eight columns at a time.
inline void GB_RenderMarkColor0(const uint8_t *codes) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  for (int x = 0; x < 160; x += 8) {
    uint64_t word;
    std::memcpy(&word, codes + x, 8);
    uint64_t flags = ((word | (word >> 1)) & ones) ^ ones;
    std::memcpy(screen.bg_color0 + x, &flags, 8);
  }
}

// Eight columns of a line's byte arrays as one word, leftmost lowest.
inline uint64_t GB_Load8(const uint8_t *bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}
inline void GB_Store8(uint8_t *bytes, uint64_t word) { std::memcpy(bytes, &word, 8); }
// 0xFF in each byte whose flag (0 or 1) is set.
inline uint64_t GB_FlagMask(uint64_t flags) { return flags * 0xFF; }
// 0xFF in each byte of a sprite row (GB_SpriteRowPixels) that is opaque.
inline uint64_t GB_OpaqueMask(uint64_t pixels) {
  return GB_FlagMask((pixels | (pixels >> 1)) & 0x0101010101010101ull);
}

// Turns a line of pixel codes into colours through the renderer's table.
inline void GB_RenderPaintLine(uint16_t *cells, const uint8_t *codes,
                               const uint16_t *table) {
#pragma GCC unroll 16
  for (int x = 0; x < 160; x++) cells[x] = table[codes[x]];
}

// The same for codes below 16 and a table of 16 colours, two cells per
// lookup: `pairs` is indexed by two neighbouring codes read as one
// little-endian 16-bit word (left code + 256 x right code) and holds both
// colours, the left one in the low half. It is made again whenever the
// table differs from the copy it was made from.
struct GB_PaintPairs {
  uint16_t table[16];
  bool made;
  uint32_t pairs[15 * 256 + 16];
};
extern GB_PaintPairs paint_pairs;
void GB_RenderMakePaintPairs(const uint16_t *table);
inline void GB_RenderPaintLine16(uint16_t *cells, const uint8_t *codes, const uint16_t *table) {
  if (!paint_pairs.made || std::memcmp(paint_pairs.table, table, sizeof paint_pairs.table) != 0)
    GB_RenderMakePaintPairs(table);
  const uint32_t *pairs = paint_pairs.pairs;
#pragma GCC unroll 16
  for (int x = 0; x < 160; x += 2) {
    uint16_t two;
    std::memcpy(&two, codes + x, 2);
    std::memcpy(cells + x, pairs + two, 4);
  }
}
