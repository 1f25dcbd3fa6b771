// The pictures and texts of the VRAM viewer: tiles of both video RAM banks,
// a background map, the 40 sprites and the 16 Color palettes, drawn into
// RGB images, and the details of a clicked tile, map entry, sprite or
// colour. Everything here only reads emulated memory (video RAM, OAM, the
// I/O bytes LCDC, BGP, OBP0, OBP1 and the palette memory), directly and
// never through the bus; it works with or without a running game. The
// window itself is video/vram_viewer_gtk.cpp.
#pragma once

#include <cstdint>

typedef struct _GdkPixbuf GdkPixbuf;

// The selections of the viewer's pages.
struct GB_VramView {
  uint32_t viewer_tile;         // 0-383, shown zoomed on the Tiles page
  uint32_t viewer_tile_bank;    // 0 or 1
  uint32_t viewer_map_select;   // 0: map at 9800, 1: at 9C00
  uint32_t viewer_tile_select;  // 0: tile data at 8000 (unsigned), 1: 8800 (signed)
  uint32_t viewer_sprite;       // 0-39, shown zoomed on the Sprites page
};
extern GB_VramView vram_view;

// Image sizes.
enum : int {
  VRAM_TILES_W = 128, VRAM_TILES_H = 192,
  VRAM_TILE_ZOOM_W = 64, VRAM_TILE_ZOOM_H = 64,
  VRAM_MAP_W = 256, VRAM_MAP_H = 256,
  VRAM_SPRITES_W = 256, VRAM_SPRITES_H = 256,
  VRAM_SPRITE_ZOOM_W = 64, VRAM_SPRITE_ZOOM_H = 128,
  VRAM_PALETTES_W = 112, VRAM_PALETTES_H = 224,
  VRAM_TEXT_SIZE = 128,  // room for any text box's text
};

// The four greys for colour numbers 0-3 wherever no palette applies; the
// GB Printer's pictures use the same four (serial/printer.cpp, its own copy).
extern const uint8_t viewer_greys[4][3];

// The text boxes' texts before the first click.
extern const char *const vram_tiles_initial_text;
extern const char *const vram_maps_initial_text;
extern const char *const vram_sprites_initial_text;
extern const char *const vram_palettes_initial_text;

// All selections back to 0 (a newly opened viewer).
void GB_VramViewReset();
// A new RGB image without alpha of the given size (the caller unrefs it).
GdkPixbuf *GB_VramNewImage(int width, int height);

// Drawing; each fills the whole image, which must be at least the size
// named above.
void GB_VramDrawTiles(GdkPixbuf *image, uint32_t bank);   // 384 tiles, 16 a row
void GB_VramDrawTileZoom(GdkPixbuf *image);               // viewer_tile, 8 x 8 blocks
void GB_VramDrawMap(GdkPixbuf *image);                    // the selected map and tile data
void GB_VramDrawSprites(GdkPixbuf *image);                // all 40 at twice their size
void GB_VramDrawSpriteZoom(GdkPixbuf *image);             // viewer_sprite at 8 times
void GB_VramDrawPalettes(GdkPixbuf *image, int sprites);  // background (0) or sprite (1)

// Clicks at (x, y) in an image's event box: each writes the text box's new
// text and, on the Tiles and Sprites pages, moves the selection (the
// caller then redraws that page). Any coordinates are safe: they are
// limited to the image's grid.
void GB_VramTileClick(uint32_t bank, int x, int y, char *text, int size);
void GB_VramMapClick(int x, int y, char *text, int size);
void GB_VramSpriteClick(int x, int y, char *text, int size);
void GB_VramPaletteClick(int sprites, int x, int y, char *text, int size);

// True when sprite n of OAM lies at least partly on the screen (its
// overview picture is drawn without the red hatch).
bool GB_VramSpriteOnScreen(uint32_t n);
