// Scanline renderers: pictures drawn from video RAM, OAM and the registers,
// checked pixel by pixel against what each scene should show.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "core/machine.h"
#include "core/run.h"
#include "memory/bus.h"
#include "tests/test_support.h"
#include "tools/cart_builder.h"
#include "tools/sm83_asm.h"
#include "video/lcd.h"
#include "video/palette.h"
#include "video/render.h"

namespace {

using Renderer = void (*)(uint32_t);

constexpr uint16_t kWhite = 0x7FFF;
const uint16_t kShades[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};

uint8_t *Io() { return mem.io_mem; }

// Deterministic bytes for filling video RAM.
struct Lcg {
  uint32_t state;
  uint8_t Next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
};

// Colour number of pixel (px, py) of the tile whose data starts at video RAM
// offset `data`: bit 7 - px of the row's two bytes.
uint32_t TileColour(uint32_t data, uint32_t px, uint32_t py) {
  uint32_t low = mem.vram[data + 2 * py], high = mem.vram[data + 2 * py + 1];
  return ((low >> (7 - px)) & 1) | (((high >> (7 - px)) & 1) << 1);
}

uint32_t TileDataOffset(uint32_t lcdc, uint32_t tile) {
  if (lcdc & 0x10) return tile * 16;
  return static_cast<uint32_t>(0x1000 + 16 * static_cast<int8_t>(tile));
}

// A solid tile of one colour number, and tiles with a row pattern.
// Stores colour c of palette p in palette memory, as BCPD/OCPD writes
// would (the colour renderer's table notices the new version).
void PutColour(uint32_t *ram, uint32_t p, uint32_t c, uint16_t colour) {
  ram[8 * p + 2 * c] = colour & 0xFF;
  ram[8 * p + 2 * c + 1] = colour >> 8;
  palette.palette_version++;
}

void SolidTile(uint32_t offset, uint32_t colour) {
  for (int r = 0; r < 8; r++) {
    mem.vram[offset + 2 * r] = (colour & 1) ? 0xFF : 0x00;
    mem.vram[offset + 2 * r + 1] = (colour & 2) ? 0xFF : 0x00;
  }
}

class RenderTest : public ::testing::Test {
 protected:
  void Start(HardwareModel model) {
    ASSERT_TRUE(TestStart(TestLoopRom(model >= HW_GBC ? 0x80 : 0x00), model));
    std::memset(mem.vram, 0, sizeof mem.vram);
    std::memset(mem.oam, 0, sizeof mem.oam);
    Io()[REG_LCDC] = 0x91;
    Io()[REG_SCX] = Io()[REG_SCY] = Io()[REG_WX] = Io()[REG_WY] = 0;
    Io()[REG_BGP] = 0xE4;  // colour n -> shade n
    Io()[REG_OBP0] = 0xE4;
    Io()[REG_OBP1] = 0x1B;  // colour n -> shade 3 - n
    std::memcpy(palette.mono_shades, kShades, sizeof kShades);
    run.frame_skip_index = 0;
    screen.screen_draw_index = 0;
  }
  void SetUp() override { Start(HW_GB); }
  void TearDown() override {
    run.frame_skip_index = 0;
    TestEnd();
  }

  // Draws lines 0-143; `before` may change registers ahead of a line.
  void DrawFrame(Renderer renderer, const std::function<void(uint32_t)> &before = {}) {
    for (uint32_t line = 0; line < 144; line++) {
      if (before) before(line);
      renderer(line);
    }
  }
  // The last completed picture.
  uint16_t Pixel(int x, int y) {
    return screen.ScreenBuffer[screen.screen_draw_index ^ 1][y][x];
  }
  // Compares the picture with `expected(x, y)`; reports the first few
  // differences.
  void ExpectPicture(const std::function<uint16_t(int, int)> &expected,
                     const std::string &what) {
    int bad = 0;
    for (int y = 0; y < 144; y++)
      for (int x = 0; x < 160; x++)
        if (Pixel(x, y) != expected(x, y) && bad++ < 5)
          ADD_FAILURE() << what << ": pixel (" << x << "," << y << ") is " << std::hex
                        << Pixel(x, y) << ", expected " << expected(x, y);
    EXPECT_EQ(bad, 0) << what;
  }

  void FillRandomVram(uint32_t seed) {
    Lcg lcg{seed};
    for (uint32_t i = 0; i < 0x2000; i++) mem.vram[i] = lcg.Next();
  }

  void PutSprite(int index, uint8_t y, uint8_t x, uint8_t tile, uint8_t attr) {
    uint8_t *s = &mem.oam[4 * index];
    s[0] = y;
    s[1] = x;
    s[2] = tile;
    s[3] = attr;
  }
};

// Background scrolling wraps at 256 in both directions, under both tile
// data areas.
TEST_F(RenderTest, BackgroundScrollAndTileData) {
  struct Case {
    uint8_t lcdc, scx, scy;
  } cases[] = {{0x91, 0, 0},   {0x91, 3, 5},     {0x91, 250, 200}, {0x81, 255, 255},
               {0x81, 100, 7}, {0x99, 129, 131}, {0x89, 7, 250}};
  FillRandomVram(1);
  for (const Case &c : cases) {
    Io()[REG_LCDC] = c.lcdc;
    Io()[REG_SCX] = c.scx;
    Io()[REG_SCY] = c.scy;
    DrawFrame(GB_RenderLineMono);
    uint32_t map = (c.lcdc & 0x08) ? 0x1C00 : 0x1800;
    ExpectPicture(
        [&](int x, int y) {
          uint32_t bx = (x + c.scx) & 255, by = (y + c.scy) & 255;
          uint32_t tile = mem.vram[map + (by / 8) * 32 + bx / 8];
          return kShades[TileColour(TileDataOffset(c.lcdc, tile), bx & 7, by & 7)];
        },
        "lcdc " + std::to_string(c.lcdc) + " scx " + std::to_string(c.scx) + " scy " +
            std::to_string(c.scy));
  }
}

// The window at several positions, including WX below 7 and a window whose
// left edge is the last column; the window counts its own rows.
TEST_F(RenderTest, WindowPosition) {
  struct Case {
    uint8_t wx, wy, lcdc;
  } cases[] = {{7, 0, 0xF1},   {0, 0, 0xB1},  {3, 20, 0xF1}, {87, 50, 0xB1},
               {166, 0, 0xF1}, {167, 0, 0xF1}, {50, 143, 0xA1}, {10, 144, 0xF1}};
  FillRandomVram(2);
  for (const Case &c : cases) {
    Io()[REG_LCDC] = c.lcdc;
    Io()[REG_WX] = c.wx;
    Io()[REG_WY] = c.wy;
    Io()[REG_SCX] = 17;
    Io()[REG_SCY] = 33;
    DrawFrame(GB_RenderLineMono);
    uint32_t win_map = (c.lcdc & 0x40) ? 0x1C00 : 0x1800;
    uint32_t bg_map = (c.lcdc & 0x08) ? 0x1C00 : 0x1800;
    ExpectPicture(
        [&](int x, int y) {
          bool in_window = y >= c.wy && x >= c.wx - 7 && c.wx <= 166;
          uint32_t px, py, map;
          if (in_window) {
            px = x - c.wx + 7;
            py = y - c.wy;  // the window is on from its first line
            map = win_map;
          } else {
            px = (x + 17) & 255;
            py = (y + 33) & 255;
            map = bg_map;
          }
          uint32_t tile = mem.vram[map + (py / 8) * 32 + px / 8];
          return kShades[TileColour(TileDataOffset(c.lcdc, tile), px & 7, py & 7)];
        },
        "wx " + std::to_string(c.wx) + " wy " + std::to_string(c.wy));
  }
}

// The window line counter only advances on lines where the window was
// drawn: switched off for a band of lines, the window resumes with the row
// after the last one shown.
TEST_F(RenderTest, WindowLineCounterAcrossSwitchOff) {
  FillRandomVram(3);
  Io()[REG_WX] = 47;
  Io()[REG_WY] = 10;
  auto window_on = [](uint32_t line) { return !(line >= 40 && line < 70) && line != 100; };
  std::vector<int> window_row(144, -1);
  int rows = 0;
  for (uint32_t line = 0; line < 144; line++)
    if (line >= 10 && window_on(line)) window_row[line] = rows++;
  DrawFrame(GB_RenderLineMono,
            [&](uint32_t line) { Io()[REG_LCDC] = window_on(line) ? 0xF1 : 0xD1; });
  ExpectPicture(
      [&](int x, int y) {
        uint32_t px, py, map;
        if (window_row[y] >= 0 && x >= 40) {
          px = x - 40;
          py = window_row[y];
          map = 0x1C00;
        } else {
          px = x;
          py = y;
          map = 0x1800;
        }
        return kShades[TileColour(mem.vram[map + (py / 8) * 32 + px / 8] * 16, px & 7,
                                  py & 7)];
      },
      "window switched off for lines 40-69 and 100");
}

// The window line counter starts at 0 every frame and stands one further
// after line 0 only when line 0 showed window pixels.
TEST_F(RenderTest, WindowLineCounterStart) {
  struct Case {
    uint8_t lcdc, wx, wy;
    int32_t window_line;  // after line 0
  } cases[] = {{0xB1, 7, 0, 1},     {0x91, 7, 0, 0},     {0xB1, 166, 144, 0},
               {0xB1, 167, 144, 0}, {0xB1, 167, 143, 0}, {0xB1, 200, 0, 0},
               {0xB1, 166, 0, 1}};
  for (const Case &c : cases) {
    screen.window_line = 77;  // whatever the previous frame left
    Io()[REG_LCDC] = c.lcdc;
    Io()[REG_WX] = c.wx;
    Io()[REG_WY] = c.wy;
    GB_RenderLineMono(0);
    EXPECT_EQ(screen.window_line, c.window_line) << "wx " << int(c.wx) << " wy " << int(c.wy);
  }
}

// A window switched on (or moved into view) after line 0 shows its row 0
// on its first line, not the bytes before its map, under every renderer;
// the counter restarts at the next frame, also one whose line 0 is not
// drawn (the first frame after the LCD is switched on starts at line 1).
TEST_F(RenderTest, WindowShownMidFrameStartsAtRowZero) {
  struct Case {
    HardwareModel model;
    Renderer renderer;
    uint8_t lcdc;  // window on
    uint32_t map;
    uint16_t black;  // colour 3 of the renderer's background palette
  } cases[] = {{HW_GB, GB_RenderLineMono, 0xF1, 0x1C00, kShades[3]},
               {HW_GB, GB_RenderLineMono, 0xB1, 0x1800, kShades[3]},
               {HW_GBC, GB_RenderLineColor, 0xF1, 0x1C00, 0x0000},
               {HW_GBC, GB_RenderLineMonoOnColor, 0xB1, 0x1800, 0x0000}};
  for (const Case &c : cases) {
    Start(c.model);
    Io()[REG_LCDC] = c.lcdc & ~0x20;
    Io()[REG_WX] = 7;
    Io()[REG_WY] = 0;
    // Background palette 0 white to black, for the Color renderers.
    for (uint32_t n = 0; n < 4; n++) PutColour(palette.bg_palette_ram, 0, n, kShades[n]);
    SolidTile(16 * 1, 3);
    // The window map's row 0 is black; the row before the map is white
    // (tile 0), as is row 1.
    for (uint32_t x = 0; x < 32; x++) mem.vram[c.map + x] = 1;
    for (int frame = 0; frame < 2; frame++) {
      uint32_t first = frame == 0 ? 0 : 1;
      for (uint32_t line = first; line < 144; line++) {
        Io()[REG_LCDC] = line >= 40 ? c.lcdc : (c.lcdc & ~0x20);
        c.renderer(line);
      }
      for (int y : {39, 40, 47, 48}) {
        uint16_t expected = (y >= 40 && y < 48) ? c.black : kWhite;
        for (int x = 0; x < 160; x += 53)
          EXPECT_EQ(Pixel(x, y), expected)
              << "model " << c.model << " frame " << frame << " (" << x << "," << y << ")";
      }
    }
  }
}

// Sprites of 8x8 and 8x16 (odd tile numbers use the even tile on top), with
// every flip combination and both monochrome palettes.
TEST_F(RenderTest, SpriteShapesFlipsAndPalettes) {
  // Tiles 4 and 5 (one 8x16 pair) and tile 6 (a wrong pick) with a
  // different pattern in every row.
  Lcg lcg{5};
  for (uint32_t i = 4 * 16; i < 7 * 16; i++) mem.vram[i] = lcg.Next();
  struct Case {
    bool tall;
    uint8_t tile, attr;
  } cases[] = {{false, 5, 0x00}, {false, 5, 0x20}, {false, 5, 0x40}, {false, 5, 0x70},
               {true, 5, 0x00},  {true, 5, 0x40},  {true, 4, 0x60},  {true, 5, 0x10}};
  for (const Case &c : cases) {
    std::memset(mem.oam, 0, sizeof mem.oam);
    Io()[REG_LCDC] = c.tall ? 0x97 : 0x93;
    PutSprite(0, 16 + 30, 8 + 50, c.tile, c.attr);
    DrawFrame(GB_RenderLineMono);
    int height = c.tall ? 16 : 8;
    uint32_t tile = c.tall ? (c.tile & 0xFE) : c.tile;
    const uint8_t obp = (c.attr & 0x10) ? 0x1B : 0xE4;
    ExpectPicture(
        [&](int x, int y) -> uint16_t {
          int sx = x - 50, sy = y - 30;
          if (sx < 0 || sx > 7 || sy < 0 || sy >= height) return kWhite;
          if (c.attr & 0x20) sx = 7 - sx;
          if (c.attr & 0x40) sy = height - 1 - sy;
          uint32_t colour = TileColour(tile * 16 + (sy / 8) * 16, sx, sy & 7);
          if (colour == 0) return kWhite;
          return kShades[(obp >> (2 * colour)) & 3];
        },
        "tile " + std::to_string(c.tile) + " attr " + std::to_string(c.attr) +
            (c.tall ? " 8x16" : " 8x8"));
  }
}

// The three renderers with the colours made alike: palette memory holds the
// monochrome shades in every palette, so colour c of a Color palette (and
// shade c of BGP/OBP on the compatibility renderer) is kShades[c].
struct RendererCase {
  const char *name;
  HardwareModel model;
  Renderer renderer;
  bool x_order;  // overlapping sprites: the smaller X on top (else OAM index)
};
const RendererCase kRenderers[] = {{"mono", HW_GB, GB_RenderLineMono, true},
                                   {"mono on color", HW_GBC, GB_RenderLineMonoOnColor, true},
                                   {"color", HW_GBC, GB_RenderLineColor, false}};

class RendererTableTest : public RenderTest {
 protected:
  void Start(const RendererCase &r) {
    RenderTest::Start(r.model);
    for (uint32_t p = 0; p < 8; p++)
      for (uint32_t s = 0; s < 4; s++) {
        PutColour(palette.bg_palette_ram, p, s, kShades[s]);
        PutColour(palette.obj_palette_ram, p, s, kShades[s]);
      }
  }
  // Start, with tiles 1-3 solid in colours 1-3, background and sprites on.
  void StartWithSolidTiles(const RendererCase &r) {
    Start(r);
    SolidTile(16 * 1, 1);
    SolidTile(16 * 2, 2);
    SolidTile(16 * 3, 3);
    Io()[REG_LCDC] = 0x93;
  }
  // Only these sprites (X, tile, ...), in OAM order on lines 60-67.
  template <size_t N>
  void PutSpritesOnLine60(const std::vector<std::array<uint8_t, N>> &sprites) {
    std::memset(mem.oam, 0, sizeof mem.oam);
    for (size_t i = 0; i < sprites.size(); i++)
      PutSprite(static_cast<int>(i), 16 + 60, sprites[i][0], sprites[i][1], 0);
  }
};

// Ten sprites per line, chosen by OAM order whatever their X: sprites wholly
// off the screen (X = 0, X = 168) still take a place, and an eleventh one is
// not drawn even where it would be on top.
TEST_F(RendererTableTest, SpriteLimit) {
  struct Case {
    const char *name;
    std::vector<std::array<uint8_t, 3>> sprites;  // x, tile, shown
  } cases[] = {
      {"eleven in a row",
       {{8, 1, 1}, {20, 2, 1}, {32, 3, 1}, {44, 1, 1}, {56, 2, 1}, {68, 3, 1},
        {80, 1, 1}, {92, 2, 1}, {104, 3, 1}, {116, 1, 1}, {128, 2, 0}}},
      {"off-screen sprites take places",
       {{0, 1, 1}, {20, 2, 1}, {32, 3, 1}, {44, 1, 1}, {168, 2, 1}, {68, 3, 1},
        {80, 1, 1}, {92, 2, 1}, {255, 3, 1}, {116, 1, 1}, {128, 2, 0}}},
      {"the eleventh has the smallest X",
       {{20, 2, 1}, {32, 3, 1}, {44, 1, 1}, {56, 2, 1}, {68, 3, 1}, {80, 1, 1},
        {92, 2, 1}, {104, 3, 1}, {116, 1, 1}, {128, 2, 1}, {16, 3, 0}}},
  };
  for (const RendererCase &r : kRenderers) {
    StartWithSolidTiles(r);
    for (const Case &c : cases) {
      PutSpritesOnLine60(c.sprites);
      DrawFrame(r.renderer);
      ExpectPicture(
          [&](int x, int y) -> uint16_t {
            if (y < 60 || y >= 68) return kWhite;
            for (const auto &s : c.sprites) {
              int left = s[0] - 8;
              if (s[2] && x >= left && x < left + 8) return kShades[s[1]];
            }
            return kWhite;
          },
          std::string(r.name) + ": " + c.name);
    }
  }
}

// Which of two overlapping sprites is on top: on the monochrome models (and
// for a monochrome cartridge on Color hardware) the one with the smaller X,
// at equal X the lower OAM index; in Color mode the lower OAM index alone.
// A transparent pixel of the sprite on top lets the one under it show.
TEST_F(RendererTableTest, SpriteOverlapOrder) {
  struct Probe {
    int x;
    uint32_t by_x, by_index;  // shade shown when X decides, when the index does
  };
  struct Case {
    const char *name;
    std::vector<std::array<uint8_t, 2>> sprites;  // x, tile (OAM index order)
    std::vector<Probe> probes;
  } cases[] = {
      {"index 0 right of index 1", {{24, 1}, {20, 2}}, {{14, 2, 2}, {17, 2, 1}, {22, 1, 1}}},
      {"index 0 left of index 1", {{20, 1}, {24, 2}}, {{17, 1, 1}, {21, 2, 2}}},
      {"same X", {{30, 3}, {30, 1}}, {{25, 3, 3}}},
      {"same X, reverse", {{30, 1}, {30, 3}}, {{25, 1, 1}}},
      {"smallest X last of three", {{40, 1}, {36, 2}, {34, 3}}, {{31, 3, 2}, {33, 3, 1}, {37, 1, 1}}},
      // Tile 4: colour 3 on the left half, transparent on the right.
      {"top sprite transparent there", {{20, 1}, {16, 4}}, {{10, 3, 3}, {13, 1, 1}, {18, 1, 1}}},
      {"top sprite opaque there", {{18, 1}, {16, 4}}, {{9, 3, 3}, {11, 3, 1}, {13, 1, 1}}},
      {"at the left edge", {{4, 1}, {2, 2}}, {{0, 2, 1}, {3, 1, 1}}},
      {"at the right edge", {{164, 1}, {162, 2}}, {{155, 2, 2}, {157, 2, 1}}},
      {"edge sprite under one wholly on the screen", {{158, 1}, {162, 2}}, {{153, 1, 1}, {155, 1, 1}}},
  };
  for (const RendererCase &r : kRenderers) {
    StartWithSolidTiles(r);
    for (int row = 0; row < 8; row++) {
      mem.vram[16 * 4 + 2 * row] = 0xF0;
      mem.vram[16 * 4 + 2 * row + 1] = 0xF0;
    }
    for (const Case &c : cases) {
      PutSpritesOnLine60(c.sprites);
      DrawFrame(r.renderer);
      for (const Probe &p : c.probes)
        EXPECT_EQ(Pixel(p.x, 63), kShades[r.x_order ? p.by_x : p.by_index])
            << r.name << ": " << c.name << " at x " << p.x;
    }
  }
}

// Sprite priority among sprites comes first; only then does the winner's
// attribute bit 7 (or, in Color mode, the map attribute's bit 7) let a
// non-zero background pixel through. A winning sprite hidden there also
// hides the sprite under it. Background tile 1: columns 0-3 of every tile
// colour 0, 4-7 colour 2. Sprite "behind" has colour 1 and attribute bit 7
// (in the map-attribute scenes: bit 7 of the map attribute instead), sprite
// "front" colour 3, four columns to the right; they overlap where the
// background is colour 2.
TEST_F(RendererTableTest, SpriteBackgroundPriority) {
  struct Scene {
    const char *name;
    uint8_t behind_index, behind_x, front_x;
    bool map_priority;  // Color only
  } scenes[] = {
      {"behind sprite has index 0 and the smaller X", 0, 24, 28, false},
      {"behind sprite has index 1 and the smaller X", 1, 24, 28, false},
      {"map attribute priority", 0, 24, 28, true},
      {"at the right edge", 1, 160, 164, false},
      {"map attribute priority at the right edge", 0, 160, 164, true},
  };
  for (const RendererCase &r : kRenderers) {
    for (const Scene &s : scenes) {
      if (s.map_priority && r.renderer != GB_RenderLineColor) continue;
      Start(r);
      for (int row = 0; row < 8; row++) {
        mem.vram[16 + 2 * row] = 0x00;
        mem.vram[16 + 2 * row + 1] = 0x0F;
      }
      std::memset(&mem.vram[0x1800], 1, 0x400);
      if (s.map_priority) std::memset(&mem.vram[0x3800], 0x80, 0x400);
      SolidTile(16 * 2, 1);
      SolidTile(16 * 3, 3);
      Io()[REG_LCDC] = 0x93;
      uint8_t front_index = s.behind_index ^ 1;
      PutSprite(s.behind_index, 16 + 8, s.behind_x, 2, s.map_priority ? 0x00 : 0x80);
      PutSprite(front_index, 16 + 8, s.front_x, 3, 0x00);
      // Where they overlap the sprite with the smaller X wins under the X
      // rule, the lower index under the index rule.
      bool behind_wins = r.x_order ? s.behind_x < s.front_x : s.behind_index < front_index;
      DrawFrame(r.renderer);
      int left = s.behind_x - 8;
      ExpectPicture(
          [&](int x, int y) -> uint16_t {
            uint16_t bg = kShades[(x & 7) < 4 ? 0 : 2];
            if (y < 8 || y >= 16) return bg;
            if (x >= left && x < left + 4) return kShades[1];  // behind sprite over colour 0
            if (x >= left + 4 && x < left + 8) return behind_wins ? bg : kShades[3];
            if (x >= left + 8 && x < left + 12) return kShades[3];  // front sprite alone
            return bg;
          },
          std::string(r.name) + ": " + s.name);
    }
  }
}

// LCDC bit 0 clear: on the monochrome renderers background and window are
// both blank, the lightest shade whatever BGP says (it would make colour 0
// shade 1 here), with every sprite in front; in Color mode the bit leaves
// background and window drawn and only puts the sprites in front of them.
TEST_F(RendererTableTest, BackgroundEnableBit) {
  for (const RendererCase &r : kRenderers) {
    Start(r);
    SolidTile(16 * 1, 2);  // background tile, colour 2
    SolidTile(16 * 2, 1);  // window tile, colour 1
    SolidTile(16 * 3, 3);  // sprite tile, colour 3
    std::memset(&mem.vram[0x1800], 1, 0x400);
    std::memset(&mem.vram[0x1C00], 2, 0x400);
    Io()[REG_BGP] = 0xE5;   // colour 0 -> shade 1
    Io()[REG_LCDC] = 0xF2;  // window on at 9C00, sprites on, bit 0 clear
    Io()[REG_WX] = 87;
    Io()[REG_WY] = 0;
    PutSprite(0, 16 + 40, 8 + 76, 3, 0x80);  // behind the background, x 76-83
    DrawFrame(r.renderer);
    bool color = r.renderer == GB_RenderLineColor;
    ExpectPicture(
        [&](int x, int y) -> uint16_t {
          if (y >= 40 && y < 48 && x >= 76 && x < 84) return kShades[3];
          if (!color) return kShades[0];
          return x >= 80 ? kShades[1] : kShades[2];
        },
        r.name);
  }
}

// Lines blanked by LCDC bit 0 show no window, so its line counter stands
// still: shown from line 40, the window starts with its row 0.
TEST_F(RendererTableTest, WindowCountsNoBlankLines) {
  for (const RendererCase &r : kRenderers) {
    if (r.renderer == GB_RenderLineColor) continue;
    Start(r);
    SolidTile(16 * 1, 1);
    SolidTile(16 * 2, 3);
    std::memset(&mem.vram[0x1C00], 1, 0x400);
    std::memset(&mem.vram[0x1C00], 2, 32);  // window rows 0-7
    Io()[REG_WX] = 7;
    Io()[REG_WY] = 0;
    DrawFrame(r.renderer, [](uint32_t line) { Io()[REG_LCDC] = line < 40 ? 0xF0 : 0xF1; });
    ExpectPicture(
        [](int, int y) -> uint16_t {
          if (y < 40) return kWhite;
          return kShades[y < 48 ? 3 : 1];
        },
        r.name);
  }
}

// The window's vertical start: LY is compared with WY once a line and a
// match holds until the frame ends, whether or not the window was on then.
// Each scene draws two frames; the window row expected on each line (-1:
// no window) follows from when LY met WY.
TEST_F(RenderTest, WindowStartsWhereLyMetWy) {
  struct Case {
    const char *name;
    std::function<void(int frame, uint32_t line)> set;  // WY and LCDC before a line
    std::function<int(int frame, uint32_t line)> row;
  } cases[] = {
      {"WY moved below the line after the match",
       [](int, uint32_t line) { Io()[REG_WY] = line < 50 ? 10 : 100; },
       [](int, uint32_t line) { return line >= 10 ? static_cast<int>(line - 10) : -1; }},
      {"WY moved above the line without a match",
       [](int frame, uint32_t line) { Io()[REG_WY] = (frame == 0 && line < 50) ? 100 : 20; },
       [](int frame, uint32_t line) {
         return (frame == 1 && line >= 20) ? static_cast<int>(line - 20) : -1;
       }},
      {"WY set to the current line",
       [](int, uint32_t line) { Io()[REG_WY] = line < 60 ? 200 : 60; },
       [](int, uint32_t line) { return line >= 60 ? static_cast<int>(line - 60) : -1; }},
      {"match while the window is off",
       [](int, uint32_t line) {
         Io()[REG_WY] = 10;
         Io()[REG_LCDC] = line < 30 ? 0xD1 : 0xF1;
       },
       [](int, uint32_t line) { return line >= 30 ? static_cast<int>(line - 30) : -1; }},
  };
  FillRandomVram(9);
  Io()[REG_WX] = 47;
  for (const Case &c : cases) {
    Io()[REG_LCDC] = 0xF1;
    for (int frame = 0; frame < 2; frame++) {
      DrawFrame(GB_RenderLineMono, [&](uint32_t line) { c.set(frame, line); });
      ExpectPicture(
          [&](int x, int y) {
            int row = c.row(frame, static_cast<uint32_t>(y));
            uint32_t px = x, py = y, map = 0x1800;
            if (row >= 0 && x >= 40) {
              px = x - 40;
              py = static_cast<uint32_t>(row);
              map = 0x1C00;
            }
            return kShades[TileColour(mem.vram[map + (py / 8) * 32 + px / 8] * 16, px & 7,
                                      py & 7)];
          },
          std::string(c.name) + ", frame " + std::to_string(frame));
    }
  }
}

// Color map attributes: palette, tile bank, flips and the priority bit.
TEST_F(RenderTest, ColorAttributes) {
  Start(HW_GBC);
  // Palette memory: colour (p, c) = 0x100 * p + 0x10 * c + 1 (bg), + 0x2000
  // for sprite palettes.
  auto bg_colour = [](uint32_t p, uint32_t c) { return uint16_t(0x100 * p + 0x10 * c + 1); };
  auto obj_colour = [](uint32_t p, uint32_t c) {
    return uint16_t(0x2000 + 0x100 * p + 0x10 * c + 1);
  };
  for (uint32_t p = 0; p < 8; p++)
    for (uint32_t c = 0; c < 4; c++) {
      PutColour(palette.bg_palette_ram, p, c, bg_colour(p, c));
      PutColour(palette.obj_palette_ram, p, c, obj_colour(p, c));
    }
  FillRandomVram(6);                          // bank 0 tiles and map
  Lcg lcg{7};
  for (uint32_t i = 0x2000; i < 0x3800; i++) mem.vram[i] = lcg.Next();  // bank 1 tiles
  for (uint32_t i = 0x3800; i < 0x4000; i++) mem.vram[i] = lcg.Next();  // attributes
  Io()[REG_LCDC] = 0x93;
  Io()[REG_SCX] = 5;
  Io()[REG_SCY] = 3;
  // Sprites: one in front (attr palette 5, bank 1, flipped), one behind.
  PutSprite(0, 16 + 10, 8 + 30, 0x21, 0x2D);
  PutSprite(1, 16 + 70, 8 + 90, 0x42, 0x83);
  DrawFrame(GB_RenderLineColor);
  auto background = [&](int x, int y, uint32_t *colour, uint32_t *attr) {
    uint32_t bx = (x + 5) & 255, by = (y + 3) & 255;
    uint32_t map = 0x1800 + (by / 8) * 32 + bx / 8;
    *attr = mem.vram[0x2000 + map];
    uint32_t px = bx & 7, py = by & 7;
    if (*attr & 0x20) px = 7 - px;
    if (*attr & 0x40) py = 7 - py;
    *colour = TileColour(mem.vram[map] * 16 + ((*attr & 0x08) ? 0x2000 : 0), px, py);
  };
  ExpectPicture(
      [&](int x, int y) -> uint16_t {
        uint32_t c, attr;
        background(x, y, &c, &attr);
        uint16_t bg = bg_colour(attr & 7, c);
        struct S {
          int x, y;
          uint32_t tile, attr;
        } sprites[2] = {{30, 10, 0x21, 0x2D}, {90, 70, 0x42, 0x83}};
        for (const S &s : sprites) {
          int sx = x - s.x, sy = y - s.y;
          if (sx < 0 || sx > 7 || sy < 0 || sy > 7) continue;
          if (s.attr & 0x20) sx = 7 - sx;
          if (s.attr & 0x40) sy = 7 - sy;
          uint32_t sc = TileColour(s.tile * 16 + ((s.attr & 0x08) ? 0x2000 : 0), sx, sy);
          if (sc == 0) continue;
          bool hidden = c != 0 && ((s.attr & 0x80) || (attr & 0x80));
          if (!hidden) return obj_colour(s.attr & 7, sc);
        }
        return bg;
      },
      "color attributes");
}

// Color maps made of runs of one entry (lengths 1 to 9, some with the
// attribute changing inside the run), under both tile numberings, fine
// scrolls, the window and a sprite; then one background and one sprite
// colour changed between frames, which only the pixels of those palettes
// show.
TEST_F(RenderTest, ColorMapRunsAndPaletteChanges) {
  Start(HW_GBC);
  uint16_t bg[8][4], obj[8][4];
  for (uint32_t p = 0; p < 8; p++)
    for (uint32_t c = 0; c < 4; c++) {
      bg[p][c] = uint16_t(0x100 * p + 0x10 * c + 1);
      obj[p][c] = uint16_t(0x2000 + 0x100 * p + 0x10 * c + 1);
      PutColour(palette.bg_palette_ram, p, c, bg[p][c]);
      PutColour(palette.obj_palette_ram, p, c, obj[p][c]);
    }
  Lcg lcg{11};
  for (uint32_t i = 0; i < 0x1800; i++) mem.vram[i] = lcg.Next();
  for (uint32_t i = 0x2000; i < 0x3800; i++) mem.vram[i] = lcg.Next();
  // Both maps: runs of one tile; every third run changes its attribute
  // halfway.
  for (uint32_t at = 0, run = 0; at < 0x800; run++) {
    uint32_t length = 1 + run % 9;
    uint8_t tile = lcg.Next(), attr = lcg.Next();
    for (uint32_t i = 0; i < length && at < 0x800; i++, at++) {
      if (run % 3 == 0 && i == length / 2) attr = lcg.Next();
      mem.vram[0x1800 + at] = tile;
      mem.vram[0x3800 + at] = attr;
    }
  }
  struct Case {
    uint8_t scx, scy, wx, lcdc;
    bool sprite;
  } cases[] = {
      {0, 0, 200, 0x91, false},  // whole tiles, no window
      {3, 5, 200, 0x81, false},  // signed tile numbers, fine scroll
      {0, 0, 200, 0x93, true},   // the colour-0 and priority flags for a sprite
      {7, 9, 87, 0xF3, true},    // window from its own map beside the background
      {5, 2, 3, 0xE1, false},    // window over the whole line, starting inside a tile
      {1, 250, 166, 0xB3, true}, // window's one column at the right edge
  };
  for (const Case &c : cases) {
    for (int frame = 0; frame < 2; frame++) {
      if (frame == 1) {
        bg[4][2] = 0x7ABC;
        obj[2][1] = 0x1357;
        PutColour(palette.bg_palette_ram, 4, 2, bg[4][2]);
        PutColour(palette.obj_palette_ram, 2, 1, obj[2][1]);
      }
      std::memset(mem.oam, 0, sizeof mem.oam);
      if (c.sprite) PutSprite(0, 16 + 20, 8 + 40, 0x35, 0x02);
      Io()[REG_LCDC] = c.lcdc;
      Io()[REG_SCX] = c.scx;
      Io()[REG_SCY] = c.scy;
      Io()[REG_WX] = c.wx;
      Io()[REG_WY] = 0;
      DrawFrame(GB_RenderLineColor);
      ExpectPicture(
          [&](int x, int y) -> uint16_t {
            bool window = (c.lcdc & 0x20) && c.wx <= 166 && x + 7 >= c.wx;
            uint32_t mx = window ? x + 7 - c.wx : (x + c.scx) & 255;
            uint32_t my = window ? y : (y + c.scy) & 255;
            bool high_map = (c.lcdc & (window ? 0x40 : 0x08)) != 0;
            uint32_t map = (high_map ? 0x1C00 : 0x1800) + (my / 8) * 32 + mx / 8;
            uint32_t attr = mem.vram[0x2000 + map];
            uint32_t px = mx & 7, py = my & 7;
            if (attr & 0x20) px = 7 - px;
            if (attr & 0x40) py = 7 - py;
            uint32_t colour = TileColour(
                TileDataOffset(c.lcdc, mem.vram[map]) + ((attr & 0x08) ? 0x2000 : 0), px, py);
            int sx = x - 40, sy = y - 20;
            if (c.sprite && sx >= 0 && sx < 8 && sy >= 0 && sy < 8) {
              uint32_t sc = TileColour(0x35 * 16, sx, sy);
              if (sc != 0 && !(colour != 0 && (attr & 0x80))) return obj[2][sc];
            }
            return bg[attr & 7][colour];
          },
          "map runs, case lcdc " + std::to_string(c.lcdc) + " scx " + std::to_string(c.scx) +
              " frame " + std::to_string(frame));
    }
    // The next case starts from the first colours again.
    bg[4][2] = uint16_t(0x100 * 4 + 0x10 * 2 + 1);
    obj[2][1] = uint16_t(0x2000 + 0x100 * 2 + 0x10 * 1 + 1);
    PutColour(palette.bg_palette_ram, 4, 2, bg[4][2]);
    PutColour(palette.obj_palette_ram, 2, 1, obj[2][1]);
  }
}

// Palette data registers with auto-increment, written through the bus, and
// the colours a line is then drawn with.
TEST_F(RenderTest, ColorPaletteRegisters) {
  Start(HW_GBC);
  struct Case {
    uint8_t index;      // BCPS/OCPS value written
    int writes;         // data bytes written
    uint8_t index_after;
    int first_entry;    // entry of the first write
    int last_entry;     // entry of the last write
  } cases[] = {
      {0x80, 8, 0xC8, 0, 7},     // auto-increment from 0
      {0xBF, 1, 0xC0, 63, 63},   // wraps from 63 to 0, keeps bit 7
      {0xBE, 3, 0xC1, 62, 0},    // 62, 63, 0
      {0x05, 3, 0x45, 5, 5},     // no increment: the same entry every time
      {0x00, 0, 0x40, 0, 0},     // bit 6 always reads 1
  };
  for (uint32_t base : {0xFF68u, 0xFF6Au}) {
    uint32_t *ram = base == 0xFF68 ? palette.bg_palette_ram : palette.obj_palette_ram;
    for (const Case &c : cases) {
      for (int i = 0; i < 64; i++) ram[i] = 0;
      GB_MemWrite(base, c.index);
      for (int w = 0; w < c.writes; w++) GB_MemWrite(base + 1, 0x10 + w);
      EXPECT_EQ(GB_MemRead(base), c.index_after) << std::hex << base << " " << int(c.index);
      if (c.writes) {
        EXPECT_EQ(ram[c.last_entry], 0x10u + c.writes - 1) << int(c.index);
        if (c.index & 0x80) {
          EXPECT_EQ(ram[c.first_entry], 0x10u) << int(c.index);
        }
        // Reading gives the entry at the index and does not move it.
        GB_MemWrite(base, c.last_entry);
        EXPECT_EQ(GB_MemRead(base + 1), 0x10u + c.writes - 1);
        EXPECT_EQ(GB_MemRead(base), 0x40u + c.last_entry);
      }
    }
  }
  // A line drawn with background palette 0 written through the registers.
  GB_MemWrite(0xFF68, 0x80);
  for (uint32_t colour : {0x001Fu, 0x03E0u, 0x7C00u, 0x1234u}) {
    GB_MemWrite(0xFF69, colour & 0xFF);
    GB_MemWrite(0xFF69, colour >> 8);
  }
  // Tile 0 row 0: pixels of colours 0,1,2,3,0,1,2,3.
  mem.vram[0] = 0x55;
  mem.vram[1] = 0x33;
  Io()[REG_LCDC] = 0x91;
  GB_RenderLineColor(0);
  const uint16_t expected[4] = {0x001F, 0x03E0, 0x7C00, 0x1234};
  for (int x = 0; x < 8; x++)
    EXPECT_EQ(screen.ScreenBuffer[screen.screen_draw_index][0][x], expected[x & 3]) << x;
}

TEST_F(RenderTest, MonoPaletteRegistersAbsentOnGb) {
  palette.bg_palette_ram[0] = 0x12;
  GB_MemWrite(0xFF68, 0x80);
  GB_MemWrite(0xFF69, 0x77);
  EXPECT_EQ(GB_MemRead(0xFF68), 0xFFu);
  EXPECT_EQ(GB_MemRead(0xFF69), 0xFFu);
  EXPECT_EQ(palette.bg_palette_ram[0], 0x12u);
}

TEST_F(RenderTest, MonoShadesFromBaseColour) {
  struct Case {
    uint32_t r, g, b;
    uint16_t shades[4];
  } cases[] = {{255, 255, 255, {0x7FFF, 0x56B5, 0x294A, 0}},
               {255, 0, 0, {0x001F, 0x0015, 0x000A, 0}},
               {0, 0, 255, {0x7C00, 0x5400, 0x2800, 0}},
               // 120/8, 60/8, 24/8 = 15, 7, 3; /12 = 10, 5, 2; /24 = 5, 2, 1
               {120, 60, 24, {0x0CEF, 0x08AA, 0x0445, 0}}};
  for (const Case &c : cases) {
    GB_SetMonoPalette(c.r, c.g, c.b);
    for (uint32_t n = 0; n < 4; n++) EXPECT_EQ(GB_MonoShade(n), c.shades[n]) << c.r;
    EXPECT_EQ(GB_MonoShade(6), c.shades[2]);
  }
  GB_SetMonoPalette(255, 255, 255);
}

// On Color hardware, a monochrome cartridge's FF50 write (with FF6C bit 0
// set) switches to the monochrome-on-Color renderer, which takes BGP/OBP
// shades from palette memory.
TEST_F(RenderTest, MonoOnColorAfterBootSwitch) {
  Start(HW_GBC);
  // Background palette 0 and sprite palettes 0 and 1, through the registers
  // while Color mode is still on.
  const uint16_t bg[4] = {0x7FFF, 0x0421, 0x1111, 0x2222};
  const uint16_t obj0[4] = {0, 0x001F, 0x03E0, 0x7C00};
  const uint16_t obj1[4] = {0, 0x3333, 0x4444, 0x5555};
  auto load = [](uint32_t index_reg, const uint16_t *colours, uint32_t first) {
    GB_MemWrite(index_reg, 0x80 | first);
    for (int c = 0; c < 4; c++) {
      GB_MemWrite(index_reg + 1, colours[c] & 0xFF);
      GB_MemWrite(index_reg + 1, colours[c] >> 8);
    }
  };
  load(0xFF68, bg, 0);
  load(0xFF6A, obj0, 0);
  load(0xFF6A, obj1, 8);
  GB_MemWrite(0xFF6C, 0x01);
  GB_MemWrite(0xFF50, 0x01);
  ASSERT_EQ(machine.cgb_mode, 0u);
  ASSERT_EQ(lcd.line_renderer, GB_RenderLineMonoOnColor);

  SolidTile(16 * 1, 1);
  SolidTile(16 * 2, 2);
  mem.vram[0x1800] = 1;  // tile (0, 0) colour 1, the rest colour 0
  Io()[REG_BGP] = 0x1B;  // colour c -> shade 3 - c
  Io()[REG_OBP0] = 0xE4;
  Io()[REG_OBP1] = 0x1B;
  Io()[REG_LCDC] = 0x93;
  PutSprite(0, 16 + 50, 8 + 50, 2, 0x00);  // OBP0, colour 2
  PutSprite(1, 16 + 50, 8 + 70, 2, 0x10);  // OBP1, colour 2 -> shade 1
  DrawFrame(lcd.line_renderer);
  ExpectPicture(
      [&](int x, int y) -> uint16_t {
        if (y >= 50 && y < 58 && x >= 50 && x < 58) return obj0[2];
        if (y >= 50 && y < 58 && x >= 70 && x < 78) return obj1[1];
        return (x < 8 && y < 8) ? bg[2] : bg[3];
      },
      "mono on color");
}

// A cartridge whose LY=LYC handler switches the window on at line 40 and
// whose VBlank handler switches it off again; window map row 0 is black,
// the bytes before the map (and row 1) white. The first window line shows
// map row 0 under every renderer: monochrome, Color, and the compatibility
// renderer of a monochrome cartridge on Color hardware.
TEST_F(RenderTest, RomEnablesWindowFromLycHandler) {
  CartHeader header;
  struct Case {
    HardwareModel model;
    uint8_t cgb_flag;
    Renderer renderer;
  } cases[] = {{HW_GB, 0x00, GB_RenderLineMono},
               {HW_GBC, 0x80, GB_RenderLineColor},
               {HW_GBC, 0x00, GB_RenderLineMonoOnColor},
               {HW_GBA, 0x00, GB_RenderLineMonoOnColor}};
  for (const Case &c : cases) {
    header.cgb_flag = c.cgb_flag;
    auto rom = CartNew(header);
    CartPlace(rom, 0x40, {0x3E, 0xD1, 0xE0, 0x40, 0xD9});  // VBlank: window off, reti
    CartPlace(rom, 0x48, {0x3E, 0xF1, 0xE0, 0x40, 0xD9});  // STAT: window on, reti
    CartPlace(rom, 0x150,
              {0xF3,                                                        // di
               0xAF, 0xE0, 0x40,                                            // LCD off
               0x21, 0x10, 0x80, 0x06, 0x10, 0x3E, 0xFF, 0x22, 0x05, 0x20, 0xFC,  // tile 1
               0x21, 0x00, 0x9C, 0x06, 0x20, 0x3E, 0x01, 0x22, 0x05, 0x20, 0xFC,  // 9C00 row 0
               0x3E, 0x80, 0xE0, 0x68,                                      // BCPS 80
               0x21, 0x00, 0x02, 0x06, 0x08, 0x2A, 0xE0, 0x69, 0x05, 0x20, 0xFA,  // palette 0
               0x3E, 0xE4, 0xE0, 0x47,                                      // BGP E4
               0x3E, 0x28, 0xE0, 0x45,                                      // LYC 40
               0x3E, 0x40, 0xE0, 0x41,                                      // STAT: LYC source
               0x3E, 0x07, 0xE0, 0x4B,                                      // WX 7
               0xAF, 0xE0, 0x4A,                                            // WY 0
               0x3E, 0x03, 0xE0, 0xFF,                                      // IE VBlank, STAT
               0xAF, 0xE0, 0x0F,                                            // IF 0
               0x3E, 0xD1, 0xE0, 0x40,                                      // LCD on, window off
               0xFB, 0x18, 0xFE});                                          // ei; jr -2
    CartPlace(rom, 0x200, {0xFF, 0x7F, 0xB5, 0x56, 0x4A, 0x29, 0x00, 0x00});
    CartFinish(rom);
    ASSERT_TRUE(TestStart(rom, c.model));
    EXPECT_EQ(lcd.line_renderer, c.renderer) << "model " << c.model;
    TestRunFrames(4);
    ExpectPicture(
        [](int, int y) -> uint16_t { return (y >= 40 && y < 48) ? 0x0000 : kWhite; },
        "window from line 40, model " + std::to_string(c.model));
  }
}

// A monochrome cartridge on Color or GBA hardware without a boot ROM is
// handed over as the boot ROM would: monochrome mode, and the same greys
// as on the monochrome console for the background and both sprite
// palettes. A colour cartridge keeps Color mode.
TEST_F(RenderTest, MonoCartridgeOnColorWithoutBootRomDrawsGreys) {
  CartHeader header;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150,
            {0xF3, 0xAF, 0xE0, 0x40,                                      // di; LCD off
             0x21, 0x10, 0x80, 0x06, 0x10, 0x3E, 0xFF, 0x22, 0x05, 0x20, 0xFC,  // tile 1: 3
             0x21, 0x20, 0x80, 0x06, 0x08, 0x3E, 0xFF, 0x22, 0xAF, 0x22, 0x05, 0x20,
             0xF8,                                                        // tile 2: colour 1
             0x21, 0x30, 0x80, 0x06, 0x08, 0xAF, 0x22, 0x3E, 0xFF, 0x22, 0x05, 0x20,
             0xF8,                                                        // tile 3: colour 2
             0x3E, 0x01, 0xEA, 0x01, 0x98,                                // map (1,0) tile 1
             0x3E, 0x02, 0xEA, 0x02, 0x98,                                // map (2,0) tile 2
             0x3E, 0x03, 0xEA, 0x03, 0x98,                                // map (3,0) tile 3
             0x3E, 0x20, 0xEA, 0x00, 0xFE,                                // sprite 0 Y 32
             0x3E, 0x08, 0xEA, 0x01, 0xFE,                                //   X 8
             0x3E, 0x03, 0xEA, 0x02, 0xFE,                                //   tile 3, OBP0
             0x3E, 0x20, 0xEA, 0x04, 0xFE,                                // sprite 1 Y 32
             0x3E, 0x18, 0xEA, 0x05, 0xFE,                                //   X 24
             0x3E, 0x02, 0xEA, 0x06, 0xFE,                                //   tile 2
             0x3E, 0x10, 0xEA, 0x07, 0xFE,                                //   OBP1
             0x3E, 0xE4, 0xE0, 0x47,                                      // BGP E4
             0x3E, 0xE4, 0xE0, 0x48,                                      // OBP0 E4
             0x3E, 0x1B, 0xE0, 0x49,                                      // OBP1 1B
             0x3E, 0x93, 0xE0, 0x40,                                      // LCD, sprites on
             0x18, 0xFE});
  CartFinish(rom);
  auto picture = [&](HardwareModel model) {
    EXPECT_TRUE(TestStart(rom, model));
    TestRunFrames(4);
    std::vector<uint16_t> cells;
    for (int y = 0; y < 144; y++)
      for (int x = 0; x < 160; x++) cells.push_back(Pixel(x, y) & 0x7FFF);
    return cells;
  };
  std::vector<uint16_t> gb = picture(HW_GB);
  // The scene shows all four greys, sprites with both palettes included.
  EXPECT_EQ(gb[0], kShades[0]);
  EXPECT_EQ(gb[8], kShades[3]);
  EXPECT_EQ(gb[16], kShades[1]);
  EXPECT_EQ(gb[24], kShades[2]);
  EXPECT_EQ(gb[16 * 160 + 0], kShades[2]);   // sprite 0: colour 2 through OBP0
  EXPECT_EQ(gb[16 * 160 + 16], kShades[2]);  // sprite 1: colour 1 through OBP1
  for (HardwareModel model : {HW_GBC, HW_GBA}) {
    std::vector<uint16_t> cells = picture(model);
    EXPECT_EQ(machine.cgb_mode, 0u) << model;
    EXPECT_EQ(machine.dmg_compat, 1u) << model;
    int bad = 0;
    for (size_t i = 0; i < cells.size(); i++)
      if (cells[i] != gb[i] && bad++ < 5)
        ADD_FAILURE() << "model " << model << " pixel (" << i % 160 << "," << i / 160
                      << ") is " << std::hex << cells[i] << ", on GB " << gb[i];
  }
  header.cgb_flag = 0x80;
  auto color_rom = CartNew(header);
  CartFinish(color_rom);
  ASSERT_TRUE(TestStart(color_rom, HW_GBC));
  EXPECT_EQ(machine.cgb_mode, 1u);
  EXPECT_EQ(machine.dmg_compat, 0u);
  EXPECT_EQ(lcd.line_renderer, GB_RenderLineColor);
}

// A cartridge that lays out overlapping sprites through the bus, as the
// picture test ROMs do. Row 40: sprite 0 (colour 1) at columns 24-31 and
// sprite 1 (colour 3) at 20-27: on columns 24-27 the smaller X (sprite 1)
// is on top on the monochrome models and for a monochrome cartridge on
// Color hardware, the lower index (sprite 0) in Color mode. Row 80: sprite
// 2 behind the background at 24-31, over a background tile of colour 3,
// and sprite 3 (colour 2) at 28-35: sprite 2 wins 28-31 and is hidden
// there, so the background shows, not sprite 3.
TEST_F(RenderTest, RomSpritePriorityPerModel) {
  using namespace sm83;
  Program p{0x150, {}, {}, {}};
  Emit(p, {0xF3});  // di
  Emit(p, {0xAF});  // xor a
  LdhWrite(p, LCDC);
  // Clear the map rows that show the logo the boot ROM left, as games do.
  LdHl(p, 0x9900);
  Emit(p, {0xAF, 0x06, 0x40, 0x22, 0x05, 0x20, 0xFC});  // xor a; ld b,64; ld (hl+),a; dec b; jr nz
  LdHl(p, 0x300);
  LdDe(p, 0x8010);
  LdBc(p, 48);
  Call(p, "Copy");  // tiles 1-3
  LdHl(p, 0x330);
  LdDe(p, 0xFE00);
  LdBc(p, 16);
  Call(p, "Copy");  // sprites 0-3
  LdA(p, 2);
  StoreA(p, 0x9800 + 10 * 32 + 3);  // background tile of colour 3 at (24, 80)
  for (uint8_t index : {BCPS, OCPS}) {
    LdA(p, 0x80);
    LdhWrite(p, index);
    LdHl(p, 0x340);
    Emit(p, {0x06, 8});  // ld b,8
    Label(p, index == BCPS ? "bg" : "obj");
    Emit(p, {0x2A});  // ld a,(hl+)
    LdhWrite(p, static_cast<uint8_t>(index + 1));
    Emit(p, {0x05});  // dec b
    EmitJr(p, JR_NZ, index == BCPS ? "bg" : "obj");
  }
  LdA(p, 0xE4);
  LdhWrite(p, BGP);
  LdhWrite(p, OBP0);
  LdA(p, 0x93);
  LdhWrite(p, LCDC);
  Label(p, "forever");
  EmitJr(p, JR, "forever");
  EmitCopy(p);
  ASSERT_TRUE(Resolve(p));
  ASSERT_LT(Here(p), 0x300);

  struct Case {
    HardwareModel model;
    uint8_t cgb_flag;
    bool x_order;
  } cases[] = {{HW_GB, 0x80, true}, {HW_GBP, 0x00, true}, {HW_GBC, 0x00, true},
               {HW_GBC, 0x80, false}, {HW_GBA, 0x80, false}};
  for (const Case &c : cases) {
    CartHeader header;
    header.cgb_flag = c.cgb_flag;
    auto rom = CartNew(header);
    CartPlace(rom, 0x150, p.bytes);
    std::vector<uint8_t> data;
    for (uint8_t colour : {1, 3, 2})  // tiles 1-3, solid
      for (int row = 0; row < 8; row++) {
        data.push_back((colour & 1) ? 0xFF : 0x00);
        data.push_back((colour & 2) ? 0xFF : 0x00);
      }
    for (uint8_t b : {56, 32, 1, 0x00, 56, 28, 2, 0x00, 96, 32, 1, 0x80, 96, 36, 3, 0x00})
      data.push_back(b);
    for (uint8_t b : {0xFF, 0x7F, 0xB5, 0x56, 0x4A, 0x29, 0x00, 0x00}) data.push_back(b);
    CartPlace(rom, 0x300, data);
    CartFinish(rom);
    ASSERT_TRUE(TestStart(rom, c.model));
    TestRunFrames(4);
    ExpectPicture(
        [&](int x, int y) -> uint16_t {
          if (y >= 40 && y < 48) {
            if (x >= 20 && x < 24) return kShades[3];
            if (x >= 24 && x < 28) return kShades[c.x_order ? 3 : 1];
            if (x >= 28 && x < 32) return kShades[1];
          }
          if (y >= 80 && y < 88) {
            if (x >= 24 && x < 32) return kShades[3];
            if (x >= 32 && x < 36) return kShades[2];
          }
          return kWhite;
        },
        "model " + std::to_string(c.model) + " flag " + std::to_string(c.cgb_flag));
  }
}

TEST_F(RenderTest, LcdOffDrawsWhiteAndStillFlips) {
  FillRandomVram(8);
  SolidTile(16 * 3, 3);
  PutSprite(0, 16 + 10, 8 + 10, 3, 0);
  struct Case {
    HardwareModel model;
    Renderer renderer;
  } cases[] = {{HW_GB, GB_RenderLineMono},
               {HW_GBC, GB_RenderLineColor},
               {HW_GBC, GB_RenderLineMonoOnColor}};
  for (const Case &c : cases) {
    lcd.lcd_enabled = 0;
    Io()[REG_LCDC] = 0x13;
    uint32_t index = screen.screen_draw_index;
    DrawFrame(c.renderer);
    EXPECT_EQ(screen.screen_draw_index, index ^ 1);
    ExpectPicture([](int, int) { return kWhite; }, "lcd off");
    // The rest of the frame (outside 160 x 144) is left alone.
    screen.ScreenBuffer[index][150][10] = 0x1234;
    screen.ScreenBuffer[index][10][200] = 0x4321;
    DrawFrame(c.renderer);
    DrawFrame(c.renderer);
    EXPECT_EQ(screen.ScreenBuffer[index][150][10], 0x1234);
    EXPECT_EQ(screen.ScreenBuffer[index][10][200], 0x4321);
  }
}

TEST_F(RenderTest, SkippedFrameDrawsNothing) {
  SolidTile(0, 3);
  DrawFrame(GB_RenderLineMono);
  uint32_t index = screen.screen_draw_index;
  screen.ScreenBuffer[index][5][5] = 0x1234;
  run.frame_skip_index = 1;
  for (Renderer r : {GB_RenderLineMono, GB_RenderLineColor, GB_RenderLineMonoOnColor})
    DrawFrame(r);
  EXPECT_EQ(screen.screen_draw_index, index);
  EXPECT_EQ(screen.ScreenBuffer[index][5][5], 0x1234);
  run.frame_skip_index = 0;
  GB_RenderLineMono(144);  // past the last line: nothing
  EXPECT_EQ(screen.ScreenBuffer[index][5][5], 0x1234);
}

// A cartridge that sets up a tile, the map and the palette with the LCD off,
// then switches it on: the real CPU, bus and LCD draw the picture.
TEST_F(RenderTest, RomFixtureDrawsThroughTheBus) {
  CartHeader header;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150,
            {0xF3,              // di
             0xAF,              // xor a
             0xE0, 0x40,        // ldh (40),a     LCD off
             0x21, 0x00, 0x99,  // ld hl,9900     clear the logo's map rows
             0x06, 0x40,        // ld b,64
             0x22,              // ld (hl+),a
             0x05,              // dec b
             0x20, 0xFC,        // jr nz,-4
             0x21, 0x10, 0x80,  // ld hl,8010
             0x06, 0x10,        // ld b,16
             0x3E, 0xFF,        // ld a,FF
             0x22,              // ld (hl+),a
             0x05,              // dec b
             0x20, 0xFC,        // jr nz,-4
             0x3E, 0x01,        // ld a,1
             0xEA, 0x21, 0x98,  // ld (9821),a     map row 1, column 1
             0x3E, 0xE4,        // ld a,E4
             0xE0, 0x47,        // ldh (47),a
             0x3E, 0x91,        // ld a,91
             0xE0, 0x40,        // ldh (40),a     LCD on
             0x18, 0xFE});      // jr -2
  CartFinish(rom);
  ASSERT_TRUE(TestStart(rom, HW_GB));
  TestRunFrames(4);
  ExpectPicture(
      [](int x, int y) -> uint16_t {
        return (x >= 8 && x < 16 && y >= 8 && y < 16) ? kShades[3] : kWhite;
      },
      "rom fixture");
}

}  // namespace
