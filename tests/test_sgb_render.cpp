// The SGB picture: border tiles (palettes, flips, all four planes), the
// overlay of the tiles reaching into the game window, the masks, and the
// game picture coloured through the attribute file, checked cell by cell.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/run.h"
#include "memory/bus.h"
#include "sgb/sgb.h"
#include "tests/sgb_test_support.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

namespace {

using Frame = uint16_t[224][256];

// Border tile `t` from a rule giving each pixel's colour number (0-15), in
// the SNES layout: planes 0/1 at bytes 2r/2r+1, planes 2/3 at 16+2r/17+2r.
void PutBorderTile(uint32_t t, const std::function<uint32_t(int px, int r)> &colour) {
  uint8_t *tile = sgb.sgb_border_tiles + 32 * t;
  std::memset(tile, 0, 32);
  for (int r = 0; r < 8; r++)
    for (int px = 0; px < 8; px++) {
      uint32_t c = colour(px, r);
      const int offsets[4] = {2 * r, 2 * r + 1, 16 + 2 * r, 17 + 2 * r};
      for (int plane = 0; plane < 4; plane++)
        if ((c >> plane) & 1) tile[offsets[plane]] |= uint8_t(0x80 >> px);
    }
}

// Distinct colours: palette p, colour c is 0x0400 p + 0x20 c + 1.
uint16_t Colour(uint32_t p, uint32_t c) { return uint16_t(0x400 * p + 0x20 * c + 1); }

// A game tile of one colour number at tile index t (data at 0x8000).
void SolidTile(uint32_t t, uint32_t c) {
  for (int r = 0; r < 8; r++) {
    mem.vram[16 * t + 2 * r] = (c & 1) ? 0xFF : 0;
    mem.vram[16 * t + 2 * r + 1] = (c & 2) ? 0xFF : 0;
  }
}

class SgbRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SgbStart());
    std::memset(mem.vram, 0, sizeof mem.vram);
    std::memset(mem.oam, 0, sizeof mem.oam);
    uint8_t *io = mem.io_mem;
    io[REG_LCDC] = 0x93;  // background, sprites, tiles at 8000, map 9800
    io[REG_SCX] = io[REG_SCY] = io[REG_WY] = io[REG_WX] = 0;
    io[REG_BGP] = 0xE4;
    io[REG_OBP0] = 0xE4;
    io[REG_OBP1] = 0x1B;
    for (uint32_t p = 0; p < 8; p++)
      for (uint32_t c = 0; c < 16; c++) sgb.sgb_palettes[p][c] = Colour(p, c);
    sgb.sgb_version++;
    run.frame_skip_index = 0;
    screen.screen_draw_index = 0;
    GB_ScreenClear();
  }
  void TearDown() override { TestEnd(); }

  // Draws lines 0-143 into frame `screen_draw_index`, which then flips;
  // returns the frame drawn.
  const Frame &RenderFrame() {
    uint32_t drawn = screen.screen_draw_index;
    for (uint32_t line = 0; line < 144; line++) GB_SgbRenderLine(line);
    return screen.ScreenBuffer[drawn];
  }
  static uint16_t Game(const Frame &f, int x, int y) { return f[40 + y][48 + x]; }
};

}  // namespace

// Palette fields 0-3 mean palettes 4-7; 4-7 are taken as they are. Colour
// number 0 of a border tile outside the window is drawn too.
TEST_F(SgbRender, BorderPaletteField) {
  PutBorderTile(1, [](int px, int r) { return uint32_t(px == r ? 5 : 0); });
  const uint32_t fields[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (uint32_t tx = 0; tx < 8; tx++) sgb.sgb_border_map[tx] = uint16_t(1 | fields[tx] << 10);
  sgb.sgb_border_map[8] = uint16_t(1 | 1 << 10 | 0x2300);  // bits 8, 9, 13 ignored
  GB_SgbDrawBorder();
  for (uint32_t tx = 0; tx < 9; tx++) {
    uint32_t p = tx == 8 ? 5 : (fields[tx] | 4);
    for (int f = 0; f < 2; f++) {
      EXPECT_EQ(screen.ScreenBuffer[f][3][8 * tx + 3], Colour(p, 5)) << tx;
      EXPECT_EQ(screen.ScreenBuffer[f][3][8 * tx + 4], Colour(p, 0)) << tx;
    }
  }
}

// Bit 14 mirrors the tile left to right, bit 15 top to bottom, both
// together turn it by 180 degrees.
TEST_F(SgbRender, BorderFlips) {
  auto colour = [](int px, int r) { return uint32_t((px + 3 * r) % 15 + 1); };
  PutBorderTile(7, colour);
  const uint16_t flips[4] = {0x0000, 0x4000, 0x8000, 0xC000};
  for (int i = 0; i < 4; i++) sgb.sgb_border_map[32 * 2 + i] = uint16_t(7 | flips[i]);
  GB_SgbDrawBorder();
  for (int i = 0; i < 4; i++)
    for (int r = 0; r < 8; r++)
      for (int px = 0; px < 8; px++) {
        int sx = (flips[i] & 0x4000) ? 7 - px : px, sr = (flips[i] & 0x8000) ? 7 - r : r;
        ASSERT_EQ(screen.ScreenBuffer[1][16 + r][8 * i + px], Colour(4, colour(sx, sr)))
            << "flip " << flips[i] << " pixel " << px << "," << r;
      }
}

// Every plane counts: colour 10 has only planes 1 and 3 set, yet it is
// opaque in the overlay; colour 0 lets the game picture show through.
TEST_F(SgbRender, OverlayPlanesOneAndThree) {
  PutBorderTile(2, [](int px, int r) { return uint32_t(px == 2 && r == 1 ? 10 : px == 5 && r == 1 ? 8 : 0); });
  sgb.sgb_border_map[32 * 10 + 10] = 2 | 2 << 10;  // palette 6, in the window
  GB_SgbDrawBorder();
  const Frame &f = RenderFrame();
  EXPECT_EQ(f[81][82], Colour(6, 10));
  EXPECT_EQ(f[81][85], Colour(6, 8));
  EXPECT_EQ(f[81][83], Colour(0, 0));  // the game's colour 0, not the border's
  EXPECT_EQ(screen.ScreenBuffer[1][81][82], Colour(6, 10));  // both frames
}

// The tile at (6, 4), just above the window, is drawn whole by the border
// and again, opaque pixels only, over every frame drawn without a mask.
TEST_F(SgbRender, OverlayAtSixFour) {
  PutBorderTile(3, [](int px, int r) { return uint32_t(px < 4 ? 0 : r + 1); });
  sgb.sgb_border_map[32 * 4 + 6] = 3;
  GB_SgbDrawBorder();
  EXPECT_EQ(screen.ScreenBuffer[0][33][49], Colour(4, 0));
  EXPECT_EQ(screen.ScreenBuffer[0][33][53], Colour(4, 2));
  const struct {
    uint32_t mask;
    bool overlay;
  } cases[] = {{0, true}, {2, false}, {3, false}, {1, false}, {0x17, true}};
  for (const auto &c : cases) {
    for (auto &frame : screen.ScreenBuffer)
      for (int y = 32; y < 40; y++)
        for (int x = 48; x < 56; x++) frame[y][x] = 0x1234;
    sgb.sgb_mask = c.mask;
    RenderFrame();
    for (int f = 0; f < 2; f++) {
      EXPECT_EQ(screen.ScreenBuffer[f][33][49], 0x1234) << c.mask;
      EXPECT_EQ(screen.ScreenBuffer[f][38][53], c.overlay ? Colour(4, 7) : 0x1234) << c.mask;
    }
  }
}

TEST_F(SgbRender, Masks) {
  SolidTile(1, 2);
  std::memset(mem.vram + 0x1800, 1, 0x400);
  sgb.sgb_border_map[0] = 0;
  GB_SgbDrawBorder();
  const Frame &first = RenderFrame();
  ASSERT_EQ(Game(first, 0, 0), Colour(0, 2));
  const struct {
    uint32_t mask;
    uint16_t game;  // the game window of the frame drawn next
  } cases[] = {{2, 0}, {3, Colour(0, 0)}, {0, Colour(0, 2)}};
  for (const auto &c : cases) {
    const Frame &f = RenderFrame();  // fills the frame not drawn last
    sgb.sgb_mask = c.mask;
    const Frame &g = RenderFrame();
    ASSERT_NE(&f, &g);
    for (int y : {0, 77, 143})
      for (int x : {0, 80, 159}) EXPECT_EQ(Game(g, x, y), c.game) << c.mask;
    EXPECT_EQ(g[10][10], Colour(4, 0)) << "the border stays";
    EXPECT_EQ(g[39][48], Colour(4, 0));
    sgb.sgb_mask = 0;
  }
  // Freeze: nothing is drawn, the frames still flip, so the picture
  // alternates between the last two frames drawn.
  RenderFrame();
  screen.ScreenBuffer[0][40][48] = 0x0AAA;
  screen.ScreenBuffer[1][40][48] = 0x0BBB;
  sgb.sgb_mask = 1;
  uint32_t index = screen.screen_draw_index;
  const Frame &frozen = RenderFrame();
  EXPECT_EQ(screen.screen_draw_index, index ^ 1);
  EXPECT_EQ(Game(frozen, 0, 0), index ? 0x0BBB : 0x0AAA);
  EXPECT_EQ(screen.ScreenBuffer[index ^ 1][40][48], index ? 0x0AAA : 0x0BBB);
}

// With the LCD off the game window is white and the overlay still drawn.
TEST_F(SgbRender, LcdOff) {
  PutBorderTile(4, [](int px, int r) { return uint32_t(px == 0 && r == 0 ? 9 : 0); });
  sgb.sgb_border_map[32 * 12 + 12] = 4;
  GB_SgbDrawBorder();
  SolidTile(0, 3);
  lcd.lcd_enabled = 0;
  const Frame &f = RenderFrame();
  EXPECT_EQ(Game(f, 0, 0), 0x7FFF);
  EXPECT_EQ(Game(f, 159, 143), 0x7FFF);
  EXPECT_EQ(f[96][96], Colour(4, 9));
  EXPECT_EQ(Game(f, 49, 57), 0x7FFF);
}

// Background pixels take the palette of their cell, the shade through BGP;
// sprites too take the palette of the cell they land in, through OBP0/1.
TEST_F(SgbRender, GameColours) {
  SolidTile(1, 1);
  SolidTile(2, 3);
  std::memset(mem.vram + 0x1800, 1, 0x400);
  mem.io_mem[REG_BGP] = 0x1B;  // colour 1 -> shade 2
  // Attribute cells (0, 0) palette 1 and (1, 0) palette 2, (2, 1) palette 3.
  sgb.sgb_attr_files[4][0][0] = 1;
  sgb.sgb_attr_files[4][0][1] = 2;
  sgb.sgb_attr_files[4][1][2] = 3;
  sgb.sgb_attr_index = 4;
  // A sprite 8 wide at game x 4-11 on rows 0-7, straddling cells 0 and 1;
  // another with OBP1 (colour 3 -> shade 0).
  uint8_t sprites[8] = {16, 12, 2, 0x00, 24, 8 + 16, 2, 0x10};
  std::memcpy(mem.oam, sprites, sizeof sprites);
  const Frame &f = RenderFrame();
  EXPECT_EQ(Game(f, 0, 0), Colour(1, 2));
  EXPECT_EQ(Game(f, 3, 7), Colour(1, 2));
  for (int x = 4; x < 8; x++) EXPECT_EQ(Game(f, x, 3), Colour(1, 3)) << x;
  for (int x = 8; x < 12; x++) EXPECT_EQ(Game(f, x, 3), Colour(2, 3)) << x;
  EXPECT_EQ(Game(f, 12, 3), Colour(2, 2));
  EXPECT_EQ(Game(f, 16, 8), Colour(3, 0));  // OBP1 sprite in cell (2, 1)
  EXPECT_EQ(Game(f, 15, 8), Colour(0, 2));  // background left of it, cell (1, 1)
  EXPECT_EQ(Game(f, 30, 30), Colour(0, 2));
  // LCDC bit 0 clear: background and window are blank, the lightest
  // shade whatever BGP says, which the SGB colours with the cell's
  // palette; sprites stay.
  mem.io_mem[REG_LCDC] = 0xB2;
  const Frame &blank = RenderFrame();
  EXPECT_EQ(Game(blank, 0, 0), Colour(1, 0));
  EXPECT_EQ(Game(blank, 30, 30), Colour(0, 0));
  EXPECT_EQ(Game(blank, 16, 8), Colour(3, 0));
  EXPECT_EQ(Game(blank, 4, 3), Colour(1, 3));
}

// The game lines follow the monochrome renderer's rules exactly (they are
// the same code): with the SGB palettes set to the monochrome shades and one
// palette for the whole screen, scenes with scrolling, a window that starts
// mid-frame, LCDC bit 0 off and eleven-sprite lines look the same.
TEST_F(SgbRender, SameRulesAsMonochrome) {
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return uint8_t(seed >> 16);
  };
  for (int i = 0; i < 0x2000; i++) mem.vram[i] = next();
  for (int i = 0; i < 160; i++) mem.oam[i] = next();
  for (int i = 0; i < 11; i++) {
    mem.oam[4 * i] = 60;
    mem.oam[4 * i + 1] = uint8_t(8 + 6 * i);
  }
  for (uint32_t p = 0; p < 4; p++)
    for (uint32_t c = 0; c < 4; c++) sgb.sgb_palettes[p][c] = palette.mono_shades[c];
  sgb.sgb_version++;
  const uint8_t scenes[][5] = {
      // LCDC, SCX, SCY, WX, WY
      {0xE3, 13, 200, 30, 50}, {0xF7, 0, 0, 7, 0}, {0xB6, 99, 3, 100, 140},
      {0xE2, 5, 5, 3, 20},     {0xD3, 1, 2, 170, 10}, {0x83, 7, 7, 7, 7},
  };
  for (const auto &s : scenes) {
    uint8_t *io = mem.io_mem;
    io[REG_LCDC] = s[0];
    io[REG_SCX] = s[1];
    io[REG_SCY] = s[2];
    io[REG_WX] = s[3];
    io[REG_WY] = s[4];
    static Frame sgb_frame;
    screen.screen_draw_index = 0;
    std::memcpy(sgb_frame, RenderFrame(), sizeof sgb_frame);
    int32_t sgb_window_line = screen.window_line;
    screen.screen_draw_index = 0;
    for (uint32_t line = 0; line < 144; line++) GB_RenderLineMono(line);
    EXPECT_EQ(screen.window_line, sgb_window_line);
    for (int y = 0; y < 144; y++)
      for (int x = 0; x < 160; x++)
        ASSERT_EQ(Game(sgb_frame, x, y), screen.ScreenBuffer[0][y][x])
            << "LCDC " << int(s[0]) << " at " << x << "," << y;
  }
}

// A skipped frame draws nothing and does not flip.
TEST_F(SgbRender, SkippedFrame) {
  SolidTile(0, 3);
  run.frame_skip_index = 1;
  RenderFrame();
  EXPECT_EQ(screen.screen_draw_index, 0u);
  EXPECT_EQ(Game(screen.ScreenBuffer[0], 0, 0), 0);
  GB_SgbRenderLine(150);  // past the screen: nothing either
  run.frame_skip_index = 0;
  GB_SgbRenderLine(144);
  EXPECT_EQ(screen.screen_draw_index, 0u);
}

// The renderer keeps its colour tables between lines: they must follow the
// registers, every command that changes palettes or attributes, and
// OBJ_TRN's new border colours in the overlay (not outside the window).
TEST_F(SgbRender, PictureFollowsCommandsAndRegisters) {
  SolidTile(1, 2);
  std::memset(mem.vram + 0x1800, 1, 0x400);
  PutBorderTile(5, [](int px, int r) { return uint32_t(px == 1 && r == 1 ? 3 : 0); });
  sgb.sgb_border_map[32 * 8 + 8] = 5;  // in the window
  sgb.sgb_border_map[0] = 5;           // outside it
  GB_SgbDrawBorder();
  EXPECT_EQ(Game(RenderFrame(), 5, 5), Colour(0, 2));
  mem.io_mem[REG_BGP] = 0xD8;  // colour 2 -> shade 1
  EXPECT_EQ(Game(RenderFrame(), 5, 5), Colour(0, 1));
  SgbSend(SgbCommand(0x00, 1, {0, 0, 0x11, 0x01, 0x22, 0x02, 0x33, 0x03}));  // PAL01
  EXPECT_EQ(Game(RenderFrame(), 5, 5), 0x0111);
  // ATTR_DIV: rows 0-2 palette 1 (its colours 1-3 are 0 after PAL01), row 3
  // palette 2, the rest palette 3; one cell of row 4 then differs (ATTR_CHR).
  SgbSend(SgbCommand(0x06, 1, {0x40 | 0x04 | 0x20 | 0x03, 3}));
  SgbSend(SgbCommand(0x07, 1, {7, 4, 1, 0, 0, 0x00}));
  const Frame &f = RenderFrame();
  EXPECT_EQ(Game(f, 5, 5), 0u);
  EXPECT_EQ(Game(f, 5, 25), Colour(2, 1));
  EXPECT_EQ(Game(f, 5, 35), Colour(3, 1));
  EXPECT_EQ(Game(f, 57, 35), 0x0111);  // cell (7, 4): palette 0
  // OBJ_TRN: palette 4 from stored palettes 0-3 (the monochrome shades).
  SgbSend(SgbCommand(0x18, 1, {0x02, 0, 0, 4, 0, 8, 0, 12, 0}));
  RenderFrame();
  EXPECT_EQ(screen.ScreenBuffer[0][40 + 25][48 + 17], GB_MonoShade(3));
  EXPECT_EQ(screen.ScreenBuffer[0][1][1], Colour(4, 3));  // outside: not redrawn
}
