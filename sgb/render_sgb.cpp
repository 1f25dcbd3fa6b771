// The Super Game Boy picture: a 256 x 224 frame of SNES-style border tiles
// with the 160 x 144 game picture in a window at (48, 40), coloured through
// the attribute file and the SGB palettes instead of the monochrome shades.
//
// The game lines are built by the monochrome line pipeline (video/render.h:
// the window line counter, background, window and sprite rules are the
// monochrome renderer's own code) and only painted differently: each 8-pixel
// cell takes the colours of the palette its attribute names. The border is
// composed when a command changes it, not per frame; per frame only the
// opaque pixels of the border tiles reaching into the game window are laid
// over the picture.
#include <cstring>

#include "memory/bus.h"
#include "sgb/sgb.h"
#include "video/lcd.h"
#include "video/render.h"

namespace {

static_assert(PIXEL_BLANK < 16 && PIXEL_OBP1 + 3 < 16, "monochrome pixel codes fit in 4 bits");

// What the game lines are painted with, rebuilt only when a command (or a
// register) may have changed it: the colour tables of the four game
// palettes for the pixel codes of the line pipeline (codes 0-15), laid
// end to end; for every row of cells the palette number of each pixel
// column in bits 4-5, to be ORed into the codes so that they index those
// tables, or the one palette of a row whose cells all share it (-1
// otherwise); and the colours of the overlay pixels.
struct {
  uint16_t tables[4][16];
  uint8_t palette_bits[SGB_ATTR_ROWS][SCREEN_WIDTH];
  int8_t row_palette[SGB_ATTR_ROWS];
  uint16_t overlay_colours[SGB_OVERLAY_MAX];  // of sgb_overlay_cell
  uint32_t registers;  // BGP | OBP0 << 8 | OBP1 << 16 the tables were built for
  uint32_t version;    // sgb_version all of it was built at
  bool valid;
} sgb_render;

void BuildColourTables(uint32_t registers) {
  for (uint32_t q = 0; q < 4; q++) {
    uint16_t *table = sgb_render.tables[q];
    for (uint32_t source = 0; source < 3; source++)
      for (uint32_t c = 0; c < 4; c++) {
        uint32_t shade = (registers >> (8 * source + 2 * c)) & 3;
        table[source * 4 + c] = sgb.sgb_palettes[q][shade] & 0x7FFF;
      }
    table[PIXEL_BLANK] = sgb.sgb_palettes[q][0] & 0x7FFF;  // the lightest shade
  }
  sgb_render.registers = registers;
}

void BuildAfterCommand() {
  const auto &file = sgb.sgb_attr_files[sgb.sgb_attr_index];
  for (uint32_t y = 0; y < SGB_ATTR_ROWS; y++) {
    sgb_render.row_palette[y] = static_cast<int8_t>(file[y][0] & 3);
    for (uint32_t x = 0; x < SCREEN_WIDTH; x++) {
      uint32_t p = file[y][x / 8] & 3;
      sgb_render.palette_bits[y][x] = static_cast<uint8_t>(p << 4);
      if (static_cast<int32_t>(p) != sgb_render.row_palette[y]) sgb_render.row_palette[y] = -1;
    }
  }
  const uint16_t *colours = &sgb.sgb_palettes[0][0];
  for (uint32_t i = 0; i < sgb.sgb_overlay_count; i++)
    sgb_render.overlay_colours[i] = colours[sgb.sgb_overlay_colour[i]] & 0x7FFF;
  sgb_render.version = sgb.sgb_version;
}

// Brings the tables up to date for the line about to be painted.
void PrepareLine() {
  const uint8_t *io = mem.io_mem;
  uint32_t registers = io[REG_BGP] | (io[REG_OBP0] << 8) | (io[REG_OBP1] << 16);
  if (sgb_render.valid && sgb_render.version == sgb.sgb_version &&
      sgb_render.registers == registers) [[likely]]
    return;
  if (!sgb_render.valid || sgb_render.version != sgb.sgb_version) BuildAfterCommand();
  BuildColourTables(registers);
  sgb_render.valid = true;
}

// The colour numbers (0-15) of row r of the border tile a map entry names,
// leftmost pixel first, with both flips; *palette gets its palette (4-7).
uint64_t BorderTileRow(uint32_t entry, uint32_t r, uint32_t *palette) {
  *palette = ((entry >> 10) & 7) | 4;  // fields 0-3 mean palettes 4-7
  if (entry & 0x8000) r = 7 - r;
  const uint8_t *row = sgb.sgb_border_tiles + 32 * (entry & 0xFF) + 2 * r;
  const uint64_t *spread = tile_spread.data() + ((entry & 0x4000) ? 256 : 0);
  return spread[row[0]] | (spread[row[1]] << 1) | (spread[row[16]] << 2) |
         (spread[row[17]] << 3);
}

bool InGameWindow(uint32_t tx, uint32_t ty) {
  return tx >= 6 && tx <= 25 && ty >= 5 && ty <= 22;
}

// The overlay's colours follow the border palettes (OBJ_TRN changes them
// without a redraw); they are looked up again only after a command.
void DrawOverlay() {
  PrepareLine();  // the LCD may have been off all frame
  uint16_t *frame0 = &screen.ScreenBuffer[0][0][0], *frame1 = &screen.ScreenBuffer[1][0][0];
  screen.frames_written = 3;
  for (uint32_t i = 0; i < sgb.sgb_overlay_count; i++) {
    uint32_t cell = sgb.sgb_overlay_cell[i];
    frame0[cell] = frame1[cell] = sgb_render.overlay_colours[i];
  }
  // The colours were looked up after the last command: the palettes now.
  std::memcpy(sgb.sgb_overlay_palettes, sgb.sgb_palettes[4], sizeof sgb.sgb_overlay_palettes);
}

// The barrier makes the painter read the codes back from memory a byte at a
// time rather than pick them out of the vector registers of this loop, which
// would cost about one instruction a pixel more.
inline void AddPaletteBits(uint8_t *codes, const uint8_t *bits) {
  for (int x = 0; x < SCREEN_WIDTH; x++) codes[x] |= bits[x];
  asm volatile("" : : "r"(codes) : "memory");
}

void FillGameLine(uint16_t *cells, uint16_t colour) {
  for (int x = 0; x < SCREEN_WIDTH; x++) cells[x] = colour;
}

}  // namespace

namespace {

// The border's pixels outside the game window into both frames (with
// `paint`), and the overlay list.
void ComposeBorder(bool paint) {
  if (paint) screen.frames_written = 3;
  sgb.sgb_overlay_count = 0;
  sgb_render.valid = false;  // the overlay's colours are looked up afresh
  for (uint32_t ty = 0; ty < 28; ty++)
    for (uint32_t tx = 0; tx < 32; tx++) {
      uint32_t entry = sgb.sgb_border_map[32 * ty + tx];
      bool window = InGameWindow(tx, ty);
      // Tiles at positions 6-25 x 4-22 reach into the game window (or lie
      // just above it): their opaque pixels are redrawn over every frame.
      bool overlay = tx >= 6 && tx <= 25 && ty >= 4 && ty <= 22;
      for (uint32_t r = 0; r < 8; r++) {
        uint32_t palette;
        const uint64_t pixels = BorderTileRow(entry, r, &palette);
        const uint16_t *colours = sgb.sgb_palettes[palette];
        uint32_t y = 8 * ty + r, x0 = 8 * tx;
        if (paint && !window) {
          uint16_t *row0 = &screen.ScreenBuffer[0][y][x0], *row1 = &screen.ScreenBuffer[1][y][x0];
          for (uint32_t px = 0; px < 8; px++) {
            uint16_t colour = colours[(pixels >> (8 * px)) & 0xFF] & 0x7FFF;
            row0[px] = row1[px] = colour;
          }
        }
        if (overlay && pixels != 0)
          for (uint32_t px = 0; px < 8; px++) {
            uint32_t c = (pixels >> (8 * px)) & 0xFF;
            if (c == 0) continue;
            sgb.sgb_overlay_cell[sgb.sgb_overlay_count] = static_cast<uint16_t>(256 * y + x0 + px);
            sgb.sgb_overlay_colour[sgb.sgb_overlay_count++] = static_cast<uint8_t>(16 * palette + c);
          }
      }
    }
}

}  // namespace

void GB_SgbDrawBorder() { ComposeBorder(true); }

void GB_SgbComposeOverlay() {
  // Until the first border command the overlay is empty.
  if (sgb.sgb_border_drawn)
    ComposeBorder(false);
  else
    sgb.sgb_overlay_count = 0;
  sgb_render.valid = false;
}

void GB_SgbRenderLine(uint32_t line) {
  if (!GB_RenderLineBegin(line)) return;
  uint16_t *cells =
      &screen.ScreenBuffer[screen.screen_draw_index][SGB_WINDOW_Y + line][SGB_WINDOW_X];
  switch (sgb.sgb_mask) {
    case 1: break;  // freeze: each frame keeps the picture last drawn into it
    case 2: FillGameLine(cells, 0); break;
    case 3: FillGameLine(cells, sgb.sgb_palettes[0][0] & 0x7FFF); break;
    default:
      if (!lcd.lcd_enabled) {
        FillGameLine(cells, 0x7FFF);
      } else {
        uint8_t codes[SCREEN_WIDTH];
        GB_RenderBackgroundMono(line, codes);
        if (mem.io_mem[REG_LCDC] & 0x02) GB_RenderSpritesMono(line, codes);
        // Each pixel takes the palette of the attribute cell it lies in,
        // sprite pixels too; a row of cells of one palette needs no bits.
        PrepareLine();
        const uint16_t *table = &sgb_render.tables[0][0];
        int32_t row_palette = sgb_render.row_palette[line / 8];
        if (row_palette < 0)
          AddPaletteBits(codes, sgb_render.palette_bits[line / 8]);
        else
          table += 16 * row_palette;
        GB_RenderPaintLine(cells, codes, table);
      }
      if (line == 143) DrawOverlay();
      break;
  }
  GB_RenderLineEnd(line);
}
