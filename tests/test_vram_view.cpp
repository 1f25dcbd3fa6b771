// The VRAM viewer's pictures and click texts, without the window: tiles of
// both banks, a map with Color attributes, sprites with the off-screen
// hatch, palettes in the three colour modes, and the texts of clicks
// (including coordinates far outside the images).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/machine.h"
#include "memory/bus.h"
#include "tests/test_support.h"
#include "video/palette.h"
#include "video/vram_view.h"

namespace {

using Rgb = TestRgb;

// Rows are addressed through the rowstride, because gdk-pixbuf may pad them, and columns through
// the channel count. Only the first three bytes are compared, so an alpha channel makes no
// difference.
Rgb PixelOf(GdkPixbuf *image, int x, int y) {
  const guchar *p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                    x * gdk_pixbuf_get_n_channels(image);
  return {p[0], p[1], p[2]};
}

// In order these are shades 0 to 3 of the monochrome display, so tests can index them by shade.
// Colours from palette memory come out differently: there full intensity is 248, not 255. Red is
// what the off-screen hatch uses.
const Rgb kWhite = {255, 255, 255}, kLight = {168, 168, 168}, kDark = {80, 80, 80},
          kBlack = {0, 0, 0}, kRed = {255, 0, 0};

// Sets a 15-bit colour in a palette memory (entries 8p + 2c, low first).
void SetColor(uint32_t *ram, int p, int c, uint32_t value) {
  // Each entry of the array holds one byte of palette memory although its type is wider, so the
  // colour is split in two. Palette 5, colour 2 with 0x7C00 puts 0x00 in entry 44 and 0x7C in
  // entry 45.
  ram[8 * p + 2 * c] = value & 0xFF;
  ram[8 * p + 2 * c + 1] = value >> 8;
  // The bytes above are stored straight into the array, not through a register write, so the
  // version has to be raised by hand with them.
  palette.palette_version++;
}

// Keeps the memory and modes the tests change, and puts them back.
class VramView : public ::testing::Test {
 protected:
  // Any earlier run is ended first, so that what is saved and cleared here is not in use by it.
  // The copies must be taken before the memory is zeroed, or TearDown would put back zeros.
  void SetUp() override {
    TestEnd();
    std::memcpy(vram_, mem.vram, sizeof vram_);
    std::memcpy(oam_, mem.oam, sizeof oam_);
    std::memcpy(io_, mem.io_mem, sizeof io_);
    palette_ = palette;
    machine_ = machine;
    std::memset(mem.vram, 0, sizeof mem.vram);
    std::memset(mem.oam, 0, sizeof mem.oam);
    machine.cgb_mode = 0;
    machine.dmg_compat = 0;
    // Bit 2 is clear here, which means 8 x 8 sprites; tests that need 8 x 16 ones write 0x95
    // instead.
    mem.io_mem[REG_LCDC] = 0x91;
    // The viewer's selections are not among the things TearDown restores, so a test must not rely
    // on what an earlier one selected.
    GB_VramViewReset();
  }
  // GoogleTest calls this after a failed assertion too, so the globals are put back and the
  // pictures released however the test ended.
  void TearDown() override {
    std::memcpy(mem.vram, vram_, sizeof vram_);
    std::memcpy(mem.oam, oam_, sizeof oam_);
    std::memcpy(mem.io_mem, io_, sizeof io_);
    palette = palette_;
    machine = machine_;
    for (GdkPixbuf *image : images_) g_object_unref(image);
  }
  // The fixture keeps the reference and drops it in TearDown; a test must not unref the picture
  // itself. The fill gives (18,52,86), which equals none of the expected colours, so a pixel the
  // drawing missed fails its comparison.
  GdkPixbuf *Image(int w, int h) {
    GdkPixbuf *image = GB_VramNewImage(w, h);
    gdk_pixbuf_fill(image, 0x12345600);  // anything the drawing must cover
    images_.push_back(image);
    return image;
  }
  // One tile row: colour numbers of the 8 pixels, left first.
  static void SetTileRow(uint32_t offset, int row, const int (&colours)[8]) {
    // Bit 0 of each colour number goes to the first byte and bit 1 to the second, with the
    // leftmost pixel in bit 7. The ramp 0 1 2 3 3 2 1 0 becomes 0x5A and 0x3C.
    uint8_t low = 0, high = 0;
    for (int x = 0; x < 8; x++) {
      low |= static_cast<uint8_t>((colours[x] & 1) << (7 - x));
      high |= static_cast<uint8_t>(((colours[x] >> 1) & 1) << (7 - x));
    }
    mem.vram[offset + 2 * row] = low;
    mem.vram[offset + 2 * row + 1] = high;
  }
  // Takes the raw OAM values, Y before X as they lie in memory: Y 16, X 8 is the top left corner
  // of the screen.
  void SetSprite(int n, int y, int x, int tile, int attr) {
    mem.oam[4 * n] = static_cast<uint8_t>(y);
    mem.oam[4 * n + 1] = static_cast<uint8_t>(x);
    mem.oam[4 * n + 2] = static_cast<uint8_t>(tile);
    mem.oam[4 * n + 3] = static_cast<uint8_t>(attr);
  }
  // Fits click functions that take just a position and a buffer. Tile and palette clicks have one
  // more argument and are called directly.
  std::string Text(void (*click)(int, int, char *, int), int x, int y) {
    char text[VRAM_TEXT_SIZE];
    click(x, y, text, sizeof text);
    return text;
  }

  // The sizes of these arrays set the length of the copies in both directions, so they must match
  // the memories they stand for; 0x4000 covers both VRAM banks.
  uint8_t vram_[0x4000], oam_[160], io_[256];
  GB_Palette palette_;
  GB_Machine machine_;
  std::vector<GdkPixbuf *> images_;
};

// The ramp reads the same from either end, so it cannot reveal a mirrored row; the uneven rows
// used beside it do that.
const int kRamp[8] = {0, 1, 2, 3, 3, 2, 1, 0};

}  // namespace

TEST_F(VramView, TilesOfBothBanksInGreys) {
  SetTileRow(0x0000, 0, kRamp);                 // bank 0, tile 0, row 0
  SetTileRow(300 * 16, 7, {3, 3, 0, 0, 1, 1, 2, 2});  // bank 0, tile 300, row 7
  // The last tile, at row 23, column 15 of the grid: its row 2 is at y = 23 * 8 + 2 = 186, and its
  // pixels run from x = 120 to 127.
  SetTileRow(0x2000 + 383 * 16, 2, {2, 0, 0, 0, 0, 0, 0, 3});  // bank 1, tile 383
  GdkPixbuf *bank0 = Image(VRAM_TILES_W, VRAM_TILES_H);
  GdkPixbuf *bank1 = Image(VRAM_TILES_W, VRAM_TILES_H);
  GB_VramDrawTiles(bank0, 0);
  GB_VramDrawTiles(bank1, 1);
  const struct {
    GdkPixbuf *image;
    int x, y;
    Rgb colour;
  } cases[] = {
      {bank0, 0, 0, kWhite}, {bank0, 1, 0, kLight}, {bank0, 2, 0, kDark}, {bank0, 3, 0, kBlack},
      {bank0, 4, 0, kBlack}, {bank0, 7, 0, kWhite}, {bank0, 0, 1, kWhite},
      // Tile 300 is row 18, column 12 of the 16-wide grid.
      {bank0, 96, 151, kBlack}, {bank0, 100, 151, kLight}, {bank0, 103, 151, kDark},
      {bank0, 96, 150, kWhite},
      {bank1, 120, 186, kDark}, {bank1, 127, 186, kBlack}, {bank1, 0, 0, kWhite},
      {bank1, 96, 151, kWhite},  // bank 1 has its own tile 300
  };
  for (const auto &c : cases)
    EXPECT_EQ(PixelOf(c.image, c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST_F(VramView, TileClicksSelectAndReport) {
  // The tile grid has a 4-pixel margin for clicks: (100,150) gives column 96 / 8 = 12 and row 146
  // / 8 = 18, hence tile 18 * 16 + 12 = 300. The number in brackets is its low byte, 44. Positions
  // outside, up to the largest int, are held to the nearest tile.
  const struct {
    uint32_t bank;
    int x, y;
    const char *text;
  } cases[] = {
      {0, 100, 150, "Bank: 0\nTile: 300(44)\nAddr: 0x92c0"},
      {1, 107, 155, "Bank: 1\nTile: 300(44)\nAddr: 0x92c0"},
      {0, 0, 0, "Bank: 0\nTile: 0(0)\nAddr: 0x8000"},
      {0, -50, -7, "Bank: 0\nTile: 0(0)\nAddr: 0x8000"},
      {1, 11, 4, "Bank: 1\nTile: 0(0)\nAddr: 0x8000"},
      {1, 12, 12, "Bank: 1\nTile: 17(17)\nAddr: 0x8110"},
      {0, 4 + 15 * 8, 4 + 15 * 8, "Bank: 0\nTile: 255(255)\nAddr: 0x8ff0"},
      {0, 4, 4 + 16 * 8, "Bank: 0\nTile: 256(0)\nAddr: 0x9000"},
      {0, 5000, 1 << 30, "Bank: 0\nTile: 383(127)\nAddr: 0x97f0"},
      {1, 2147483647, 2147483647, "Bank: 1\nTile: 383(127)\nAddr: 0x97f0"},
  };
  for (const auto &c : cases) {
    char text[VRAM_TEXT_SIZE];
    GB_VramTileClick(c.bank, c.x, c.y, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.x << "," << c.y;
    EXPECT_EQ(vram_view.viewer_tile_bank, c.bank);
  }
  // The zoom shows the selected tile in 8 x 8 blocks.
  SetTileRow(0x2000 + 17 * 16, 1, kRamp);
  char text[VRAM_TEXT_SIZE];
  // The click also stores the selection the zoom draws from: (12 - 4) / 8 is 1 both ways, so tile
  // 17 of bank 1.
  GB_VramTileClick(1, 12, 12, text, sizeof text);
  GdkPixbuf *zoom = Image(VRAM_TILE_ZOOM_W, VRAM_TILE_ZOOM_H);
  GB_VramDrawTileZoom(zoom);
  for (int x = 0; x < 64; x++) {
    const Rgb greys[4] = {kWhite, kLight, kDark, kBlack};
    EXPECT_EQ(PixelOf(zoom, x, 8), greys[kRamp[x / 8]]) << x;
    EXPECT_EQ(PixelOf(zoom, x, 15), greys[kRamp[x / 8]]) << x;
    EXPECT_EQ(PixelOf(zoom, x, 16), kWhite) << x;
  }
}

TEST_F(VramView, MapWithColorAttributesAndBothBases) {
  // Map 9C00, entry (column 3, row 2) = tile 0x80, which is 8800 with the
  // unsigned base and 8800 too (-128 around 9000) with the signed one.
  // Its attribute: bank 1, H and V flip, palette 5, priority.
  const uint32_t entry = 0x1C00 + 2 * 32 + 3;
  mem.vram[entry] = 0x80;
  // A map entry's attribute sits at the same offset in bank 1 as its tile number in bank 0.
  mem.vram[0x2000 + entry] = 0x08 | 0x20 | 0x40 | 0x80 | 5;
  SetTileRow(0x2000 + 0x800, 0, {1, 0, 0, 0, 0, 0, 0, 2});  // bank 1 tile at 8800
  SetTileRow(0x0800, 0, {3, 3, 3, 3, 3, 3, 3, 3});           // bank 0: must not show
  SetColor(palette.bg_palette_ram, 5, 0, 0x0000);
  SetColor(palette.bg_palette_ram, 5, 1, 0x001F);   // red
  // Five-bit components are drawn times 8, so a full 31 gives 248.
  SetColor(palette.bg_palette_ram, 5, 2, 0x7C00);   // blue
  SetColor(palette.bg_palette_ram, 0, 0, 0x03E0);   // green: the other entries
  machine.cgb_mode = 1;
  vram_view.viewer_map_select = 1;
  GdkPixbuf *map = Image(VRAM_MAP_W, VRAM_MAP_H);
  GB_VramDrawMap(map);
  // Row 0 of the tile, flipped both ways, is the bottom row, right to left.
  EXPECT_EQ(PixelOf(map, 24, 23), Rgb({0, 0, 248}));
  EXPECT_EQ(PixelOf(map, 31, 23), Rgb({248, 0, 0}));
  EXPECT_EQ(PixelOf(map, 28, 23), kBlack);
  EXPECT_EQ(PixelOf(map, 24, 16), kBlack);
  EXPECT_EQ(PixelOf(map, 0, 0), Rgb({0, 248, 0}));
  // Map clicks have no margin: x = 31 is column 3 and y = 17 is row 2.
  EXPECT_EQ(Text(GB_VramMapClick, 3 * 8 + 7, 2 * 8 + 1),
            "Pos: 3,2\nAddr: 0x9c43\nTile: 128 (1)\nFlip: HV\nPal: 5\nPrio: 1");

  // The signed base: tile 0x80 is -128, at 9000 - 0x800 = 8800 as well;
  // tile 0x00 of the other entries is at 9000.
  SetTileRow(0x1000, 0, {2, 2, 2, 2, 2, 2, 2, 2});
  SetColor(palette.bg_palette_ram, 0, 2, 0x7FFF);
  // Tile 0 of the other entries now comes from 9000 instead of 8000, so they turn from colour 0 to
  // colour 2, while tile 0x80 must look as before.
  vram_view.viewer_tile_select = 1;
  GB_VramDrawMap(map);
  EXPECT_EQ(PixelOf(map, 31, 23), Rgb({248, 0, 0}));
  EXPECT_EQ(PixelOf(map, 0, 0), Rgb({248, 248, 248}));
  machine.cgb_mode = 0;  // monochrome: colour numbers in greys, no attributes
  GB_VramDrawMap(map);
  EXPECT_EQ(PixelOf(map, 0, 0), kDark);
  EXPECT_EQ(PixelOf(map, 24, 16), kBlack);  // bank 0 tile at 8800, unflipped
  // The attribute byte is still in bank 1, but in monochrome the text must report bank 0, no
  // flips, palette 0 and no priority.
  EXPECT_EQ(Text(GB_VramMapClick, 3 * 8, 2 * 8 + 1),
            "Pos: 3,2\nAddr: 0x9c43\nTile: 128 (0)\nFlip: --\nPal: 0\nPrio: 0");
}

TEST_F(VramView, MapClickTextsAndLimits) {
  machine.cgb_mode = 1;
  const struct {
    uint32_t attr;
    const char *flip;
  } flips[] = {{0x00, "--"}, {0x20, "H-"}, {0x40, "-V"}, {0x60, "HV"}};
  for (const auto &f : flips) {
    mem.vram[0x2000 + 0x1800] = static_cast<uint8_t>(f.attr);
    EXPECT_EQ(Text(GB_VramMapClick, 0, 0),
              std::string("Pos: 0,0\nAddr: 0x9800\nTile: 0 (0)\nFlip: ") + f.flip +
                  "\nPal: 0\nPrio: 0");
  }
  // The last entry of the 9800 map, at 9BFF. 0xC7 is the 199 expected from the click below.
  mem.vram[0x1800 + 32 * 31 + 31] = 0xC7;
  // Each coordinate is limited on its own: x goes to column 31 while y goes to row 0.
  EXPECT_EQ(Text(GB_VramMapClick, 100000, -100000),
            "Pos: 31,0\nAddr: 0x981f\nTile: 0 (0)\nFlip: --\nPal: 0\nPrio: 0");
  EXPECT_EQ(Text(GB_VramMapClick, 255, 256),
            "Pos: 31,31\nAddr: 0x9bff\nTile: 199 (0)\nFlip: --\nPal: 0\nPrio: 0");
}

TEST_F(VramView, SpritesOnScreenAndTheRedHatch) {
  // These are the values on either side of each edge. OAM Y is the top line plus 16, so an 8-high
  // sprite at Y 8 ends just above the screen and at Y 9 shows one line; a 16-high one already
  // shows at Y 1. X works likewise with 8: 1 to 167 is visible, and 168 starts at column 160.
  const struct {
    int y, x;
    bool tall;
    bool on_screen;
  } cases[] = {
      {16, 8, false, true},  {16, 0, false, false}, {16, 1, false, true},
      {16, 167, false, true}, {16, 168, false, false}, {8, 8, false, false},
      {9, 8, false, true},   {159, 8, false, true}, {160, 8, false, false},
      {0, 8, true, false},   {1, 8, true, true},    {159, 8, true, true},
      {160, 8, true, false}, {0, 0, false, false},
  };
  // One picture serves all the cases, so each drawing must also wipe the hatch left by the one
  // before.
  GdkPixbuf *overview = Image(VRAM_SPRITES_W, VRAM_SPRITES_H);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "Y " << c.y << " X " << c.x << (c.tall ? " 8x16" : ""));
    mem.io_mem[REG_LCDC] = c.tall ? 0x95 : 0x91;
    SetSprite(9, c.y, c.x, 0, 0);  // column 1, row 1: corner (40, 62)
    EXPECT_EQ(GB_VramSpriteOnScreen(9), c.on_screen);
    GB_VramDrawSprites(overview);
    // The overview draws sprites at double size.
    int height = c.tall ? 32 : 16;
    for (int v = 0; v < height; v++)
      for (int u = 0; u < 16; u++) {
        // Tile 0 is all colour 0, transparent: the checkerboard shows.
        int x = 40 + u, y = 62 + v;
        // The checkerboard has 4-pixel squares counted from the picture's corner, not the
        // sprite's.
        int g = ((x ^ y) & 4) ? 192 : 128;
        // The hatch counts from the sprite's own corner: red where u and v agree in their low two
        // bits, as at u = 5, v = 1. The corner's y, 62, is no multiple of 4, so counting from the
        // picture would shift the lines.
        Rgb expected = !c.on_screen && ((u ^ v) & 3) == 0 ? kRed : Rgb{g, g, g};
        ASSERT_EQ(PixelOf(overview, x, y), expected) << u << "," << v;
      }
    // Just below a short sprite, nothing is drawn.
    EXPECT_NE(PixelOf(overview, 40, 62 + height), kRed);
  }
}

TEST_F(VramView, SpriteColoursFlipsAndZoom) {
  // Sprite 3: tile 2 (8 high) / tiles 2-3 (16 high), X flip, OBP1.
  SetTileRow(2 * 16, 0, {1, 2, 3, 0, 0, 0, 0, 0});
  SetTileRow(3 * 16, 7, {0, 0, 0, 0, 0, 0, 0, 3});  // row 15 of a tall sprite
  // Solid colour 3 in bank 1: it must stay hidden in monochrome, where the sprite's bank bit is
  // ignored, and appear once Color mode is on.
  SetTileRow(0x2000 + 2 * 16, 0, {3, 3, 3, 3, 3, 3, 3, 3});
  SetSprite(3, 16, 8, 3, 0x20 | 0x10 | 0x08 | 6);  // tile 3 & FE = 2 when tall
  mem.io_mem[REG_OBP0] = 0x00;
  mem.io_mem[REG_OBP1] = 0x1B;  // colours 1, 2, 3 -> shades 2, 1, 0
  mem.io_mem[REG_LCDC] = 0x95;
  GdkPixbuf *overview = Image(VRAM_SPRITES_W, VRAM_SPRITES_H);
  GB_VramDrawSprites(overview);
  // Cells are 32 pixels wide, the first sprite's corner being at (8,10). With double size and X
  // flip, x0 + 15 shows tile column 0 and x0 + 0 shows column 7.
  const int x0 = 8 + 32 * 3, y0 = 10;
  EXPECT_EQ(PixelOf(overview, x0 + 15, y0), kDark);  // colour 1, flipped to the right
  EXPECT_EQ(PixelOf(overview, x0 + 14, y0 + 1), kDark);
  EXPECT_EQ(PixelOf(overview, x0 + 13, y0), kLight);
  EXPECT_EQ(PixelOf(overview, x0 + 11, y0), kWhite);  // colour 3
  EXPECT_EQ(PixelOf(overview, x0 + 0, y0 + 30), kWhite);  // row 15, column 7 flipped
  EXPECT_EQ(PixelOf(overview, x0 + 9, y0), Rgb({128, 128, 128}));  // transparent

  // Color: palette 6 and the tile in bank 1.
  machine.cgb_mode = 1;
  SetColor(palette.obj_palette_ram, 6, 3, 0x03FF);  // yellow
  GB_VramDrawSprites(overview);
  EXPECT_EQ(PixelOf(overview, x0 + 15, y0), Rgb({248, 248, 0}));
  EXPECT_EQ(PixelOf(overview, x0 + 0, y0 + 30), Rgb({128, 128, 128}) /* bank 1 row 15 empty */);

  // The zoom: 8 x 8 blocks, the whole 64 x 128 for a tall sprite.
  vram_view.viewer_sprite = 3;
  GdkPixbuf *zoom = Image(VRAM_SPRITE_ZOOM_W, VRAM_SPRITE_ZOOM_H);
  GB_VramDrawSpriteZoom(zoom);
  for (int y = 0; y < 128; y++) {
    int g = ((56 ^ y) & 4) ? 192 : 128;
    // Only tile row 0 has pixels in bank 1. The rest is transparent and shows the checkerboard,
    // which is not enlarged with the tile.
    EXPECT_EQ(PixelOf(zoom, 56, y), y < 8 ? Rgb({248, 248, 0}) : Rgb({g, g, g})) << y;
  }
  // An 8-high one fills the top half; the bottom half is the checkerboard.
  machine.cgb_mode = 0;
  mem.io_mem[REG_LCDC] = 0x91;
  // Colour 1 with shade 0 is drawn white, whereas colour 0 is transparent whatever the palette
  // says; the checks below tell the two apart.
  SetSprite(3, 16, 8, 2, 0x40);  // V flip, OBP0 (all shade 0)
  GB_VramDrawSpriteZoom(zoom);
  EXPECT_EQ(PixelOf(zoom, 0, 56), kWhite);  // row 0 flipped to row 7
  EXPECT_EQ(PixelOf(zoom, 0, 0), Rgb({128, 128, 128}));
  EXPECT_EQ(PixelOf(zoom, 4, 64 + 4), Rgb({128, 128, 128}));
  EXPECT_EQ(PixelOf(zoom, 4, 64), Rgb({192, 192, 192}));
}

TEST_F(VramView, SpriteClickTexts) {
  SetSprite(0, 16, 8, 0x42, 0x00);
  // Flags 0xFB read differently by mode: monochrome takes bit 4 as palette 1 and reports bank 0,
  // Color takes the low three bits as palette 3 and bit 3 as bank 1.
  SetSprite(13, 0x99, 0xA8, 0x7F, 0xF0 | 0x08 | 3);
  SetSprite(39, 1, 2, 3, 0x20);
  // Eight sprites make a row of 32 x 52 cells, so column 5, row 1 is sprite 13. Clicks at exactly
  // x = 160, y = 52 still belong to the cell before, sprite 4; one pixel further on both axes
  // gives 13.
  const struct {
    uint32_t cgb;
    int x, y;
    const char *text;
  } cases[] = {
      {0, 0, 0, "Number: 0\nTile: 66(0)\nPal: 0\nPos: 8,16\nAttr: ---"},
      {0, 32 * 5 + 1, 52 + 1, "Number: 13\nTile: 127(0)\nPal: 1\nPos: 168,153\nAttr: HVP"},
      {1, 32 * 5 + 1, 52 + 1, "Number: 13\nTile: 127(1)\nPal: 3\nPos: 168,153\nAttr: HVP"},
      {0, 32 * 5, 52, "Number: 4\nTile: 0(0)\nPal: 0\nPos: 0,0\nAttr: ---"},
      {1, 100000, 100000, "Number: 39\nTile: 3(0)\nPal: 0\nPos: 2,1\nAttr: H--"},
      {1, -5, -5, "Number: 0\nTile: 66(0)\nPal: 0\nPos: 8,16\nAttr: ---"},
  };
  for (const auto &c : cases) {
    machine.cgb_mode = c.cgb;
    char text[VRAM_TEXT_SIZE];
    GB_VramSpriteClick(c.x, c.y, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
  // The last click, at negative coordinates, must also have moved the selection back from sprite
  // 39.
  EXPECT_EQ(vram_view.viewer_sprite, 0u);
}

TEST_F(VramView, PalettesInColorCompatibilityAndMonochrome) {
  for (int p = 0; p < 8; p++)
    for (int c = 0; c < 4; c++) {
      // Each of the 32 entries gets its own intensity, 0 to 31, so a mixed-up palette or colour
      // index shows. Sprites count downwards in blue, which also tells the two memories apart.
      SetColor(palette.bg_palette_ram, p, c, static_cast<uint32_t>(p * 4 + c));  // reds
      SetColor(palette.obj_palette_ram, p, c, static_cast<uint32_t>((31 - p * 4 - c) << 10));  // blues
    }
  mem.io_mem[REG_BGP] = 0xE4;   // 0 1 2 3
  mem.io_mem[REG_OBP0] = 0x1B;  // 3 2 1 0
  mem.io_mem[REG_OBP1] = 0xFF;  // 3 3 3 3
  GdkPixbuf *bg = Image(VRAM_PALETTES_W, VRAM_PALETTES_H);
  GdkPixbuf *spr = Image(VRAM_PALETTES_W, VRAM_PALETTES_H);
  const Rgb greys[4] = {kWhite, kLight, kDark, kBlack};
  enum Mode { COLOR, COMPAT, MONO };
  for (Mode mode : {COLOR, COMPAT, MONO}) {
    SCOPED_TRACE(mode);
    machine.cgb_mode = mode == COLOR;
    machine.dmg_compat = mode == COMPAT;
    GB_VramDrawPalettes(bg, 0);
    GB_VramDrawPalettes(spr, 1);
    for (int p = 0; p < 8; p++)
      for (int c = 0; c < 4; c++) {
        // Squares without a palette stay black: outside Color mode that is all but one background
        // and two sprite palettes.
        Rgb want_bg = kBlack, want_spr = kBlack;
        if (mode == COLOR) {
          want_bg = {(p * 4 + c) * 8, 0, 0};
          want_spr = {0, 0, (31 - p * 4 - c) * 8};
        } else {
          // The shades the registers above select: BGP keeps the colour number, OBP0 reverses it
          // and OBP1 gives 3 throughout.
          int bg_shade = c, spr_shade = p == 0 ? 3 - c : 3;
          // Compatibility mode looks up twice: the register turns the colour into a shade, and the
          // shade picks the entry in palette memory. Sprite palette 1 gives shade 3, so blue (31 -
          // 4 - 3) * 8 = 192.
          if (mode == COMPAT) {
            if (p == 0) want_bg = {bg_shade * 8, 0, 0};
            if (p < 2) want_spr = {0, 0, (31 - p * 4 - spr_shade) * 8};
          } else {
            if (p == 0) want_bg = greys[bg_shade];
            if (p < 2) want_spr = greys[spr_shade];
          }
        }
        // Every pixel of the 28 x 28 square.
        for (int y = p * 28; y < p * 28 + 28; y++)
          for (int x = c * 28; x < c * 28 + 28; x++) {
            ASSERT_EQ(PixelOf(bg, x, y), want_bg) << p << "," << c;
            ASSERT_EQ(PixelOf(spr, x, y), want_spr) << p << "," << c;
          }
      }
  }
}

TEST_F(VramView, PaletteClickTexts) {
  SetColor(palette.obj_palette_ram, 7, 3, 0x7FFF);
  // Three different components, so that a swapped order would show in the text.
  SetColor(palette.bg_palette_ram, 2, 1, 3 | (17 << 5) | (30 << 10));
  mem.io_mem[REG_BGP] = 0x0C;  // colour 1 -> shade 3
  // Squares are 28 pixels each way and the four columns end at x = 111, so 112 and 150 are both
  // held to colour 3. Rows 27 and 28 lie on either side of the border between palettes 0 and 1.
  const struct {
    uint32_t cgb;
    int sprites, x, y;
    const char *text;
  } cases[] = {
      // Every row of a 28-pixel square gives its own palette, the first
      // and the last alike.
      {1, 0, 28, 2 * 28, "Type: Bg\n\nPalette: 2\nColor: 1\n\nRed: 3\nGreen: 17\nBlue: 30"},
      {1, 0, 55, 3 * 28 - 1, "Type: Bg\n\nPalette: 2\nColor: 1\n\nRed: 3\nGreen: 17\nBlue: 30"},
      {1, 1, 150, 400, "Type: Spr\n\nPalette: 7\nColor: 3\n\nRed: 31\nGreen: 31\nBlue: 31"},
      {1, 1, 112, 7 * 28, "Type: Spr\n\nPalette: 7\nColor: 3\n\nRed: 31\nGreen: 31\nBlue: 31"},
      {0, 0, 0, 0, "Type: Bg\n\nPalette: 0\nColor: 0\n\nRed: 31\nGreen: 31\nBlue: 31"},
      {0, 0, 30, -1, "Type: Bg\n\nPalette: 0\nColor: 1\n\nRed: 0\nGreen: 0\nBlue: 0"},
      {0, 0, -30, -100, "Type: Bg\n\nPalette: 0\nColor: 0\n\nRed: 31\nGreen: 31\nBlue: 31"},
      {0, 1, 0, 26, "Type: Spr\n\nPalette: 0\nColor: 0\n\nRed: 31\nGreen: 31\nBlue: 31"},
      {0, 1, 0, 27, "Type: Spr\n\nPalette: 0\nColor: 0\n\nRed: 31\nGreen: 31\nBlue: 31"},
      {0, 1, 0, 28, "Type: Spr\n\nPalette: 1\nColor: 0\n\nRed: 31\nGreen: 31\nBlue: 31"},
      {0, 0, 27, 27, "Type: Bg\n\nPalette: 0\nColor: 0\n\nRed: 31\nGreen: 31\nBlue: 31"},
  };
  mem.io_mem[REG_OBP0] = 0;
  mem.io_mem[REG_OBP1] = 0;
  for (const auto &c : cases) {
    machine.cgb_mode = c.cgb;
    char text[VRAM_TEXT_SIZE];
    GB_VramPaletteClick(c.sprites, c.x, c.y, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.x << "," << c.y;
  }
  // The greys' values over 8.
  mem.io_mem[REG_BGP] = 0xE4;
  machine.cgb_mode = 0;
  // The text gives five-bit values, rounded down: 255, 168, 80 and 0 become 31, 21, 10 and 0.
  const char *const greys[4] = {"Red: 31\nGreen: 31\nBlue: 31", "Red: 21\nGreen: 21\nBlue: 21",
                                "Red: 10\nGreen: 10\nBlue: 10", "Red: 0\nGreen: 0\nBlue: 0"};
  for (int c = 0; c < 4; c++) {
    char text[VRAM_TEXT_SIZE];
    GB_VramPaletteClick(0, c * 28 + 3, 3, text, sizeof text);
    EXPECT_NE(std::string(text).find(greys[c]), std::string::npos) << text;
  }
}

TEST_F(VramView, DrawingAndClickingReadOnly) {
  // Patterned bytes give the drawing varied tiles, attributes and sprite positions to work
  // through. The snapshot must come after this filling, or the filling itself would count as a
  // change.
  for (size_t i = 0; i < sizeof mem.vram; i++) mem.vram[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < sizeof mem.oam; i++) mem.oam[i] = static_cast<uint8_t>(i * 13 + 1);
  machine.cgb_mode = 1;
  std::vector<uint8_t> before = TestMachineState();
  GdkPixbuf *tiles = Image(VRAM_TILES_W, VRAM_TILES_H);
  GdkPixbuf *map = Image(VRAM_MAP_W, VRAM_MAP_H);
  GdkPixbuf *sprites = Image(VRAM_SPRITES_W, VRAM_SPRITES_H);
  GdkPixbuf *pal = Image(VRAM_PALETTES_W, VRAM_PALETTES_H);
  char text[VRAM_TEXT_SIZE];
  // Bit 0 picks the map, the tile bank and the palette type, bit 1 the tile base, so four rounds
  // cover each map with each base.
  for (uint32_t select = 0; select < 4; select++) {
    vram_view.viewer_map_select = select & 1;
    vram_view.viewer_tile_select = select >> 1;
    GB_VramDrawTiles(tiles, select & 1);
    GB_VramDrawMap(map);
    GB_VramDrawSprites(sprites);
    GB_VramDrawPalettes(pal, select & 1);
    GB_VramTileClick(select & 1, 50, 50, text, sizeof text);
    GB_VramMapClick(50, 50, text, sizeof text);
    GB_VramSpriteClick(50, 50, text, sizeof text);
    GB_VramPaletteClick(select & 1, 50, 50, text, sizeof text);
  }
  EXPECT_EQ(TestMachineState(), before);
}
