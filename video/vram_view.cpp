// The VRAM viewer's pictures and click texts. A tile is 16 bytes, two per
// row: the first byte holds bit 0 of each pixel's colour number, the second
// bit 1, the leftmost pixel in bit 7. Bank 1 of video RAM holds the second
// set of Color tiles and, at the map addresses, each map entry's attribute
// byte: bits 0-2 palette, bit 3 tile bank, bit 5 horizontal flip, bit 6
// vertical flip, bit 7 priority over sprites.
#include "video/vram_view.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

#include "core/machine.h"
#include "memory/bus.h"
#include "video/palette.h"
#include "video/screenshot.h"

GB_VramView vram_view;

const uint8_t viewer_greys[4][3] = {{255, 255, 255}, {168, 168, 168}, {80, 80, 80}, {0, 0, 0}};

const char *const vram_tiles_initial_text = "Bank:\nTile:\nAddr:";
const char *const vram_maps_initial_text = "Pos:\nAddr:\nTile:\nFlip:\nPal:\nPrio:";
const char *const vram_sprites_initial_text = "Number:\nTile:\nPal:\nPos:\nAttr:";
const char *const vram_palettes_initial_text =
    "Type:\n\nPalette:\nColor:\n\nRed:\nGreen:\nBlue:";

namespace {

constexpr uint32_t kBankSize = 0x2000;
constexpr uint32_t kTileCount = 384;
constexpr uint32_t kSpriteCount = 40;

struct Rgb {
  uint32_t red, green, blue;
};

Rgb Grey(uint32_t colour) {
  const uint8_t *g = viewer_greys[colour & 3];
  return {g[0], g[1], g[2]};
}

// A 15-bit colour: red in bits 0-4, green 5-9, blue 10-14 (bit 15 ignored).
Rgb FromColor15(uint32_t v) {
  return {(v & 0x1F) * 8, ((v >> 5) & 0x1F) * 8, ((v >> 10) & 0x1F) * 8};
}

constexpr Rgb kBlack = {0, 0, 0};
constexpr Rgb kRed = {255, 0, 0};

void Put(GdkPixbuf *image, int x, int y, Rgb c) {
  GB_PixbufSetPixel(image, x, y, c.red, c.green, c.blue);
}

void FillBlock(GdkPixbuf *image, int x, int y, int w, int h, Rgb c) {
  for (int v = 0; v < h; v++)
    for (int u = 0; u < w; u++) Put(image, x + u, y + v, c);
}

// Colour number of pixel (x, y) of the tile whose data starts at `offset`
// in video RAM (both banks: 0-3FFF). Rows 8-15 continue into the next tile,
// as 16-high sprites use them.
uint32_t TilePixel(uint32_t offset, uint32_t x, uint32_t y) {
  const uint8_t *row = mem.vram + ((offset + y * 2) & 0x3FFF);
  uint32_t bit = 7 - (x & 7);
  return ((row[0] >> bit) & 1) | (((row[1] >> bit) & 1) << 1);
}

// Grid index of a click coordinate, limited to 0..high. Computed in 64
// bits so that no coordinate can overflow.
uint32_t Cell(int coordinate, int offset, int cell, int high) {
  int64_t value = (static_cast<int64_t>(coordinate) + offset) / cell;
  return static_cast<uint32_t>(value < 0 ? 0 : value > high ? high : value);
}

// The sprite overview's and zoom's background: 4 x 4 squares.
Rgb Checker(int x, int y) {
  uint32_t g = ((x ^ y) & 4) ? 192 : 128;
  return {g, g, g};
}

struct Sprite {
  uint32_t y, x, tile, attr;
  uint32_t height;  // 8 or 16 by LCDC bit 2
};

Sprite ReadSprite(uint32_t n) {
  const uint8_t *entry = mem.oam + 4 * (n % kSpriteCount);
  Sprite s = {entry[0], entry[1], entry[2], entry[3], (mem.io_mem[REG_LCDC] & 0x04) ? 16u : 8u};
  if (s.height == 16) s.tile &= 0xFE;
  return s;
}

// Colour number and colour of pixel (u, v) of a sprite, flips applied;
// colour number 0 is transparent.
uint32_t SpritePixel(const Sprite &s, uint32_t u, uint32_t v, Rgb *colour) {
  if (s.attr & 0x20) u = 7 - u;
  if (s.attr & 0x40) v = s.height - 1 - v;
  uint32_t bank = machine.cgb_mode && (s.attr & 0x08) ? 1 : 0;
  uint32_t c = TilePixel(bank * kBankSize + s.tile * 16, u, v);
  if (machine.cgb_mode) {
    *colour = FromColor15(GB_ObjPaletteColor(s.attr & 7, c));
  } else {
    uint32_t obp = mem.io_mem[(s.attr & 0x10) ? REG_OBP1 : REG_OBP0];
    *colour = Grey((obp >> (2 * c)) & 3);
  }
  return c;
}

// Sprite n with its corner at (x0, y0), each pixel a scale x scale block,
// over whatever the image holds there.
void DrawSprite(GdkPixbuf *image, uint32_t n, int x0, int y0, int scale) {
  Sprite s = ReadSprite(n);
  for (uint32_t v = 0; v < s.height; v++)
    for (uint32_t u = 0; u < 8; u++) {
      Rgb colour;
      if (SpritePixel(s, u, v, &colour) == 0) continue;
      FillBlock(image, x0 + static_cast<int>(u) * scale, y0 + static_cast<int>(v) * scale, scale,
                scale, colour);
    }
}

// The colour of (palette p, colour c) as the Palettes page shows it.
Rgb PaletteColor(int sprites, uint32_t p, uint32_t c) {
  if (machine.cgb_mode)
    return FromColor15(sprites ? GB_ObjPaletteColor(p, c) : GB_BgPaletteColor(p, c));
  // Monochrome games use background palette 0 and sprite palettes 0 and 1,
  // picked by BGP, OBP0 and OBP1; on Color hardware from palette memory.
  uint32_t reg;
  if (!sprites && p == 0)
    reg = REG_BGP;
  else if (sprites && p < 2)
    reg = p == 0 ? REG_OBP0 : REG_OBP1;
  else
    return kBlack;
  uint32_t shade = (mem.io_mem[reg] >> (2 * c)) & 3;
  if (machine.dmg_compat)
    return FromColor15(sprites ? GB_ObjPaletteColor(p, shade) : GB_BgPaletteColor(0, shade));
  return Grey(shade);
}

}  // namespace

void GB_VramViewReset() { vram_view = GB_VramView{}; }

GdkPixbuf *GB_VramNewImage(int width, int height) {
  return gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
}

void GB_VramDrawTiles(GdkPixbuf *image, uint32_t bank) {
  const uint32_t base = (bank & 1) * kBankSize;
  for (int y = 0; y < VRAM_TILES_H; y++)
    for (int x = 0; x < VRAM_TILES_W; x++) {
      uint32_t tile = static_cast<uint32_t>((y / 8) * 16 + x / 8);
      Put(image, x, y, Grey(TilePixel(base + tile * 16, x & 7, y & 7)));
    }
}

void GB_VramDrawTileZoom(GdkPixbuf *image) {
  const uint32_t offset = (vram_view.viewer_tile_bank & 1) * kBankSize +
                          (vram_view.viewer_tile % kTileCount) * 16;
  for (int v = 0; v < 8; v++)
    for (int u = 0; u < 8; u++) FillBlock(image, u * 8, v * 8, 8, 8, Grey(TilePixel(offset, u, v)));
}

void GB_VramDrawMap(GdkPixbuf *image) {
  const uint32_t map = vram_view.viewer_map_select ? 0x1C00 : 0x1800;
  for (uint32_t row = 0; row < 32; row++)
    for (uint32_t column = 0; column < 32; column++) {
      uint32_t entry = map + row * 32 + column;
      uint32_t tile = mem.vram[entry];
      // The 8800 base numbers its tiles -128 to 127 around 9000.
      uint32_t offset = vram_view.viewer_tile_select
                            ? 0x1000 + static_cast<uint32_t>(static_cast<int8_t>(tile) * 16)
                            : tile * 16;
      uint32_t attr = machine.cgb_mode ? mem.vram[kBankSize + entry] : 0;
      if (attr & 0x08) offset += kBankSize;
      for (uint32_t v = 0; v < 8; v++)
        for (uint32_t u = 0; u < 8; u++) {
          uint32_t c = TilePixel(offset, (attr & 0x20) ? 7 - u : u, (attr & 0x40) ? 7 - v : v);
          Rgb colour = machine.cgb_mode ? FromColor15(GB_BgPaletteColor(attr & 7, c)) : Grey(c);
          Put(image, static_cast<int>(column * 8 + u), static_cast<int>(row * 8 + v), colour);
        }
    }
}

bool GB_VramSpriteOnScreen(uint32_t n) {
  Sprite s = ReadSprite(n);
  // X covers the screen columns and Y the rows Y-16 to
  // Y-16+height-1, so a sprite shows at least one pixel for X 1-167 and Y
  // 1-159 (16 high) or 9-159 (8 high). An 8-high sprite at Y 152-159 still
  // shows its top rows on lines 136-143: it counts as on screen, unhatched,
  // just as a 16-high one down to Y 159 does.
  uint32_t first_y = s.height == 16 ? 1 : 9;
  return s.x >= 1 && s.x <= 167 && s.y >= first_y && s.y <= 159;
}

void GB_VramDrawSprites(GdkPixbuf *image) {
  for (int y = 0; y < VRAM_SPRITES_H; y++)
    for (int x = 0; x < VRAM_SPRITES_W; x++) Put(image, x, y, Checker(x, y));
  for (uint32_t n = 0; n < kSpriteCount; n++) {
    int x0 = 8 + 32 * static_cast<int>(n % 8);
    int y0 = 10 + 52 * static_cast<int>(n / 8);
    DrawSprite(image, n, x0, y0, 2);
    if (GB_VramSpriteOnScreen(n)) continue;
    int height = static_cast<int>(ReadSprite(n).height) * 2;
    for (int v = 0; v < height; v++)
      for (int u = 0; u < 16; u++)
        if (((u ^ v) & 3) == 0) Put(image, x0 + u, y0 + v, kRed);
  }
}

void GB_VramDrawSpriteZoom(GdkPixbuf *image) {
  for (int y = 0; y < VRAM_SPRITE_ZOOM_H; y++)
    for (int x = 0; x < VRAM_SPRITE_ZOOM_W; x++) Put(image, x, y, Checker(x, y));
  DrawSprite(image, vram_view.viewer_sprite % kSpriteCount, 0, 0, 8);
}

void GB_VramDrawPalettes(GdkPixbuf *image, int sprites) {
  for (uint32_t p = 0; p < 8; p++)
    for (uint32_t c = 0; c < 4; c++)
      FillBlock(image, static_cast<int>(c) * 28, static_cast<int>(p) * 28, 28, 28,
                PaletteColor(sprites, p, c));
}

// The offsets (-4, -1, +1) in the clicks below are where each image sits
// inside its event box (the window places them so).

void GB_VramTileClick(uint32_t bank, int x, int y, char *text, int size) {
  bank &= 1;
  uint32_t column = Cell(x, -4, 8, 15);
  uint32_t row = Cell(y, -4, 8, 23);
  uint32_t tile = row * 16 + column;
  std::snprintf(text, static_cast<size_t>(size), "Bank: %u\nTile: %u(%u)\nAddr: 0x%04x", bank,
                tile, tile < 256 ? tile : tile - 256, 0x8000 + 16 * tile);
  vram_view.viewer_tile = tile;
  vram_view.viewer_tile_bank = bank;
}

void GB_VramMapClick(int x, int y, char *text, int size) {
  uint32_t column = Cell(x, 0, 8, 31);
  uint32_t row = Cell(y, -1, 8, 31);
  uint32_t address = (vram_view.viewer_map_select ? 0x9C00 : 0x9800) + 32 * row + column;
  uint32_t entry = address - 0x8000;
  uint32_t tile = mem.vram[entry];
  uint32_t attr = machine.cgb_mode ? mem.vram[kBankSize + entry] : 0;
  static const char *const flips[4] = {"--", "H-", "-V", "HV"};
  std::snprintf(text, static_cast<size_t>(size),
                "Pos: %u,%u\nAddr: 0x%04x\nTile: %u (%u)\nFlip: %s\nPal: %u\nPrio: %u", column,
                row, address, tile, (attr >> 3) & 1, flips[(attr >> 5) & 3], attr & 7,
                (attr >> 7) & 1);
}

void GB_VramSpriteClick(int x, int y, char *text, int size) {
  uint32_t column = Cell(x, -1, 32, 7);
  uint32_t row = Cell(y, -1, 52, 4);
  uint32_t n = row * 8 + column;
  const uint8_t *entry = mem.oam + 4 * n;
  uint32_t attr = entry[3];
  uint32_t bank = machine.cgb_mode ? (attr >> 3) & 1 : 0;
  uint32_t pal = machine.cgb_mode ? attr & 7 : (attr >> 4) & 1;
  std::snprintf(text, static_cast<size_t>(size),
                "Number: %u\nTile: %u(%u)\nPal: %u\nPos: %u,%u\nAttr: %c%c%c", n,
                static_cast<uint32_t>(entry[2]), bank, pal, static_cast<uint32_t>(entry[1]),
                static_cast<uint32_t>(entry[0]), (attr & 0x20) ? 'H' : '-',
                (attr & 0x40) ? 'V' : '-', (attr & 0x80) ? 'P' : '-');
  vram_view.viewer_sprite = n;
}

void GB_VramPaletteClick(int sprites, int x, int y, char *text, int size) {
  // The squares are 28 pixels high from the image's top row: row 27 is
  // still the first palette's.
  uint32_t p = Cell(y, 0, 28, 7);
  uint32_t c = Cell(x, 0, 28, 3);
  Rgb colour = PaletteColor(sprites, p, c);
  std::snprintf(text, static_cast<size_t>(size),
                "Type: %s\n\nPalette: %u\nColor: %u\n\nRed: %u\nGreen: %u\nBlue: %u",
                sprites ? "Spr" : "Bg", p, c, colour.red / 8, colour.green / 8, colour.blue / 8);
}
