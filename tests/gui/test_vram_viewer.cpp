// The VRAM viewer window: opened with F12 with or without a game, its four
// pages with their widgets and initial texts, every image compared pixel
// by pixel with what video RAM, OAM and the palettes hold (Color,
// compatibility and monochrome modes), clicks and their texts, the Update
// buttons and radio buttons, one window at a time, and that nothing of it
// changes the machine.
#include <SDL.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/frame_loop.h"
#include "core/machine.h"
#include "core/run.h"
#include "frontend/main_window.h"
#include "memory/bus.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/palette.h"
#include "video/vram_view.h"
#include "video/vram_viewer.h"

namespace {

// The exact title the viewer's window carries; the tests find and count top-level windows by it,
// so it must match the title the viewer sets, character for character.
const char *const kTitle = "Tovaki - VRAM Viewer";

using Rgb = TestRgb;

// An expected picture.
struct Picture {
  // Pixels are stored row by row from the top left, so (x, y) is at y * width + x. At() does no
  // range check: a caller has to stay inside width and height, otherwise it writes into another
  // row or past the vector.
  int width, height;
  std::vector<Rgb> pixels;
  Picture(int w, int h, Rgb fill = {0, 0, 0}) : width(w), height(h), pixels(w * h, fill) {}
  Rgb &At(int x, int y) { return pixels[y * width + x]; }
};

// Indexed by shade, 0 white to 3 black. Where a picture ignores the palette registers, as for
// tiles, the raw colour number serves as the shade.
const Rgb kGreys[4] = {{255, 255, 255}, {168, 168, 168}, {80, 80, 80}, {0, 0, 0}};

// Red is in bits 0-4, green in 5-9, blue in 10-14; bit 15 is dropped. Each 5-bit part is
// multiplied by 8, so full white 0x7FFF becomes 248, 248, 248 and not 255. An exact comparison
// depends on the viewer using the same scaling.
Rgb FromColor15(uint32_t v) {
  return {static_cast<int>(v & 31) * 8, static_cast<int>((v >> 5) & 31) * 8,
          static_cast<int>((v >> 10) & 31) * 8};
}

// Colour p.c of a palette memory: entries 8p + 2c (low) and 8p + 2c + 1.
Rgb PaletteRam(const uint32_t *ram, int p, int c) {
  // Each uint32_t entry holds one byte of palette memory, so two are joined into a 15-bit colour.
  // Palette 4, colour 3 uses entries 38 and 39.
  return FromColor15(ram[8 * p + 2 * c] | (ram[8 * p + 2 * c + 1] << 8));
}

// Colour number of pixel (x, y) of the tile at `offset` in video RAM
// (bank 1 from 0x2000); rows 8-15 run into the next tile.
int ColourNumber(uint32_t offset, int x, int y) {
  // A tile row is two bytes, one per bit of the colour number, and bit 7 is the leftmost pixel.
  // With low = 0x80 and high = 0x80, x = 0 gives 3 and x = 1 gives 0.
  uint8_t low = mem.vram[offset + 2 * y], high = mem.vram[offset + 2 * y + 1];
  return ((low >> (7 - x)) & 1) | (((high >> (7 - x)) & 1) << 1);
}

// The 384 tiles of a bank fill 0x1800 bytes, up to where the maps begin, and are laid out 16 to a
// row in 24 rows. Tile 300 therefore starts at column 300 % 16 = 12, row 300 / 16 = 18, which is
// pixel (96, 144).
Picture ExpectedTiles(int bank) {
  Picture picture(128, 192);
  for (int tile = 0; tile < 384; tile++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        picture.At(tile % 16 * 8 + x, tile / 16 * 8 + y) =
            kGreys[ColourNumber(bank * 0x2000 + tile * 16, x, y)];
  return picture;
}

// One tile at eight times its size: dividing x and y by 8 repeats each tile pixel over an 8 x 8
// block.
Picture ExpectedTileZoom(int bank, int tile) {
  Picture picture(64, 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      picture.At(x, y) = kGreys[ColourNumber(bank * 0x2000 + tile * 16, x / 8, y / 8)];
  return picture;
}

// Rebuilds the 32 x 32 map cell by cell from the map bytes in video RAM. The two selectors are the
// viewer's own choice of bases, not the bits of LCDC, so the result need not match what the game
// itself displays.
Picture ExpectedMap(int map_select, int tile_select) {
  Picture picture(256, 256);
  for (int row = 0; row < 32; row++)
    for (int column = 0; column < 32; column++) {
      // An index into mem.vram, which starts at address 0x8000: the maps at 0x9800 and 0x9C00 are
      // thus at 0x1800 and 0x1C00.
      int entry = (map_select ? 0x1C00 : 0x1800) + row * 32 + column;
      int number = mem.vram[entry];
      // The attributes lie at the same place in bank 1 and count only in Color mode. Zero
      // elsewhere means bank 0 and no flips, so the code below needs no second check of the mode.
      int attr = machine.cgb_mode ? mem.vram[0x2000 + entry] : 0;
      // With the second base the tile number is signed around 0x9000: 0x80 is -128 and leads to
      // 0x8800, 0xFF is -1 and leads to 0x8FF0, and 0x7F leads to 0x97F0. Without the int8_t cast
      // the numbers from 0x80 up would run into the maps.
      int address = tile_select ? 0x9000 + static_cast<int8_t>(number) * 16 : 0x8000 + number * 16;
      uint32_t offset = static_cast<uint32_t>(address - 0x8000 + ((attr & 8) ? 0x2000 : 0));
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
          // A flip is done by mirroring the coordinate that is read, not the one that is written:
          // with attribute bit 5 set, picture column 0 takes tile column 7.
          int c = ColourNumber(offset, (attr & 0x20) ? 7 - x : x, (attr & 0x40) ? 7 - y : y);
          picture.At(column * 8 + x, row * 8 + y) =
              machine.cgb_mode ? PaletteRam(palette.bg_palette_ram, attr & 7, c) : kGreys[c];
        }
    }
  return picture;
}

// The backdrop that shows through transparent sprite pixels: squares of 4 x 4 pixels. (0, 0) and
// (4, 4) are 128, while (4, 0) and (0, 4) are 192.
Rgb Checker(int x, int y) {
  int g = ((x ^ y) & 4) ? 192 : 128;
  return {g, g, g};
}

// Sprite n drawn at `scale` with its corner at (x0, y0).
void DrawExpectedSprite(Picture *picture, int n, int x0, int y0, int scale) {
  // Each sprite has four bytes of OAM: y, x, tile number, attributes. The position is not used
  // here, since the viewer lays the sprites out in a grid.
  const uint8_t *o = mem.oam + 4 * n;
  int height = (mem.io_mem[0x40] & 4) ? 16 : 8;
  // LCDC bit 2 makes every sprite 16 rows high, and then bit 0 of the tile number is ignored: 0x35
  // and 0x34 both begin at tile 0x34. Rows 8-15 come from the tile after it, which ColourNumber
  // reaches by simply reading on.
  int tile = height == 16 ? o[2] & 0xFE : o[2];
  int attr = o[3];
  int bank = machine.cgb_mode && (attr & 8) ? 1 : 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < 8; x++) {
      // The vertical flip mirrors over the whole height, so a 16-high sprite also swaps its two
      // tiles: row 0 is read from row 15. Mirroring within 8 rows would leave the halves in the
      // wrong order.
      int c = ColourNumber(bank * 0x2000 + tile * 16, (attr & 0x20) ? 7 - x : x,
                           (attr & 0x40) ? height - 1 - y : y);
      // Colour 0 of a sprite is transparent. Skipping it keeps what the caller painted before, so
      // the checkered backdrop has to be in place first.
      if (c == 0) continue;
      Rgb colour;
      if (machine.cgb_mode) {
        colour = PaletteRam(palette.obj_palette_ram, attr & 7, c);
      } else {
        // Attribute bit 4 picks OBP1 over OBP0, and the register holds two bits of shade per
        // colour number. For OBP0 = 0xD2, colour 1 is (0xD2 >> 2) & 3 = 0, white. A monochrome
        // game on the Color console also takes this branch, because cgb_mode is 0 for it.
        int obp = mem.io_mem[(attr & 0x10) ? 0x49 : 0x48];
        colour = kGreys[(obp >> (2 * c)) & 3];
      }
      for (int v = 0; v < scale; v++)
        for (int u = 0; u < scale; u++) picture->At(x0 + x * scale + u, y0 + y * scale + v) = colour;
    }
}

bool OnScreen(int n) {
  int y = mem.oam[4 * n], x = mem.oam[4 * n + 1];
  bool tall = mem.io_mem[0x40] & 4;
  return x >= 1 && x <= 167 && y >= (tall ? 1 : 9) && y <= 159;
}

// Forty sprites at double size, eight to a row, in cells of 32 x 52 pixels. Sprite 19 is in column
// 3, row 2, with its corner at (104, 114). The last row starts at 218, so even 32-pixel-high
// sprites end inside the 256-pixel picture.
Picture ExpectedSprites() {
  Picture picture(256, 256);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) picture.At(x, y) = Checker(x, y);
  // Height as drawn, already doubled, because the hatching below works in picture pixels and not
  // in sprite rows.
  int height = (mem.io_mem[0x40] & 4) ? 32 : 16;
  for (int n = 0; n < 40; n++) {
    int x0 = 8 + 32 * (n % 8), y0 = 10 + 52 * (n / 8);
    DrawExpectedSprite(&picture, n, x0, y0, 2);
    // A sprite that is off the screen gets red pixels wherever the two lowest bits of u and v
    // agree, one pixel in four. They go on after the sprite, so they cover its colours as well as
    // the backdrop.
    if (OnScreen(n)) continue;
    for (int v = 0; v < height; v++)
      for (int u = 0; u < 16; u++)
        if (((u ^ v) & 3) == 0) picture.At(x0 + u, y0 + v) = {255, 0, 0};
  }
  return picture;
}

// Eight times the size, with the height made for a 16-high sprite. An 8-high one ends at row 63
// and leaves the lower half as plain checks.
Picture ExpectedSpriteZoom(int n) {
  Picture picture(64, 128);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 64; x++) picture.At(x, y) = Checker(x, y);
  DrawExpectedSprite(&picture, n, 0, 0, 8);
  return picture;
}

// Eight rows of palettes with four squares of 28 x 28 pixels each. What fills a row depends on the
// mode: palette memory directly in Color mode, the palette registers for a monochrome game.
Picture ExpectedPalettes(bool sprites) {
  Picture picture(112, 224);
  for (int p = 0; p < 8; p++)
    for (int c = 0; c < 4; c++) {
      // Black stays for rows that have no palette: a monochrome game has one for the background
      // and two for sprites.
      Rgb colour = {0, 0, 0};
      const uint32_t *ram = sprites ? palette.obj_palette_ram : palette.bg_palette_ram;
      if (machine.cgb_mode) {
        colour = PaletteRam(ram, p, c);
      } else if ((!sprites && p == 0) || (sprites && p < 2)) {
        int reg = !sprites ? mem.io_mem[0x47] : p == 0 ? mem.io_mem[0x48] : mem.io_mem[0x49];
        int shade = (reg >> (2 * c)) & 3;
        // In compatibility mode two steps apply: the register turns the colour number into a
        // shade, and the shade then picks a colour in palette memory. With BGP = 0x27, colour 0
        // has shade 3 and shows colour 3 of palette 0. On the monochrome console the shade is a
        // grey.
        colour = machine.dmg_compat ? PaletteRam(ram, p, shade) : kGreys[shade];
      }
      for (int y = 0; y < 28; y++)
        for (int x = 0; x < 28; x++) picture.At(c * 28 + x, p * 28 + y) = colour;
    }
  return picture;
}

// Compares the picture an image widget shows with `expected`.
::testing::AssertionResult Shows(const GB_VramImage &image, const Picture &expected) {
  // The image keeps ownership of the pixbuf, so nothing is released here. Returning an
  // AssertionResult lets the same function serve EXPECT_TRUE and EXPECT_FALSE and carry its own
  // explanation.
  GdkPixbuf *pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(image.image));
  if (!pixbuf) return ::testing::AssertionFailure() << "no picture";
  int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  if (w != expected.width || h != expected.height)
    return ::testing::AssertionFailure() << "size " << w << "x" << h;
  if (gdk_pixbuf_get_has_alpha(pixbuf)) return ::testing::AssertionFailure() << "has alpha";
  const guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows may be padded, so the step from row to row is the rowstride and must not be computed as
  // width * channels.
  int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  // All differing pixels are counted but only the first is described: the count tells a wholly
  // wrong picture from a small slip, and the message stays short.
  int wrong = 0;
  std::string first;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const guchar *p = pixels + y * stride + x * channels;
      Rgb got = {p[0], p[1], p[2]};
      Rgb want = expected.pixels[y * w + x];
      if (got == want) continue;
      if (wrong++ == 0)
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                std::to_string(got.b) + " not " + std::to_string(want.r) + "," +
                std::to_string(want.g) + "," + std::to_string(want.b);
    }
  if (wrong) return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
  return ::testing::AssertionSuccess();
}

// The fixture's video memory: a fixed pseudo-random pattern for both video
// RAM banks, the palette memories and the sprites' tiles and attributes;
// the sprites take positions on and off the screen.
struct VideoData {
  std::vector<uint8_t> vram0, vram1, oam, bg_palettes, obj_palettes;
};

// Built on the first call and kept, so the cartridge that is made from it and the later
// comparisons use the same bytes.
const VideoData &FixtureData() {
  static const VideoData data = [] {
    uint32_t seed = 12345;
    auto next = [&seed] {
      // The unsigned product wraps modulo 2^32, which is well defined and gives the same sequence
      // on every run. Bits 16-23 are taken because the low bits of such a generator repeat after
      // very few steps. Since all the data comes from one sequence, adding or moving a call to
      // next() changes everything after it.
      seed = seed * 1103515245u + 12345u;
      return static_cast<uint8_t>(seed >> 16);
    };
    VideoData d;
    for (int i = 0; i < 0x2000; i++) d.vram0.push_back(next());
    for (int i = 0; i < 0x2000; i++) d.vram1.push_back(next());
    // Positions on both sides of the limits in OnScreen: y 8 and 9 for 8-high sprites, 0 and 1 for
    // 16-high ones, 159 and 160 at the bottom; x 0 and 1, 167 and 168 at the sides.
    static const uint8_t ys[8] = {16, 0, 100, 160, 9, 8, 159, 1};
    static const uint8_t xs[5] = {8, 0, 167, 168, 1};
    // As 8 and 5 have no common factor, the 40 sprites cover every pairing of a y with an x
    // exactly once. Tile and attributes are random; braces evaluate from left to right, so their
    // order is fixed.
    for (int n = 0; n < 40; n++) d.oam.insert(d.oam.end(), {ys[n % 8], xs[n % 5], next(), next()});
    for (int i = 0; i < 64; i++) d.bg_palettes.push_back(next());
    for (int i = 0; i < 64; i++) d.obj_palettes.push_back(next());
    return d;
  }();
  return data;
}

// A cartridge that fills video memory through the bus as a game does, with
// the LCD off: both video RAM banks (VBK), OAM, the palette memories
// through BCPS/BCPD and OCPS/OCPD with auto-increment, BGP, OBP0 and OBP1;
// then LCDC = `lcdc` and a loop, whose address goes to `loop_pc`. Registers
// a model or mode lacks ignore the writes.
std::vector<uint8_t> VideoCart(uint8_t cgb_flag, uint8_t lcdc, uint32_t *loop_pc) {
  const VideoData &d = FixtureData();
  CartHeader header;
  header.title = "VRAMVIEW";
  header.cgb_flag = cgb_flag;
  std::vector<uint8_t> rom = CartNew(header);
  // The addresses of the two copy routines, 0x0200 and 0x0210, low byte first as the call
  // instruction takes them. They have to agree with the CartPlace calls below.
  const uint8_t kCopy[2] = {0x00, 0x02}, kPortCopy[2] = {0x10, 0x02};
  // The code starts with interrupts off and the display off, because video RAM, OAM and palette
  // memory cannot be freely written while the screen is being drawn.
  std::vector<uint8_t> code = {0xF3, 0xAF, 0xE0, 0x40};  // di; LCDC = 0
  auto add = [&code](std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); };
  add({0x3E, 0x80, 0xE0, 0x68, 0x21, 0x00, 0x31, 0x0E, 0x69, 0x06, 0x40,  // BCPS 80, 3100 -> BCPD
       0xCD, kPortCopy[0], kPortCopy[1]});
  // HL is not loaded again: the first copy left it at 0x3100 + 0x40 = 0x3140, just where the
  // sprite palettes are placed. Moving either block of palettes in the ROM, or changing the
  // length, breaks this link.
  add({0x3E, 0x80, 0xE0, 0x6A, 0x0E, 0x6B, 0x06, 0x40,  // OCPS 80, 3140 -> OCPD
       0xCD, kPortCopy[0], kPortCopy[1]});
  // Three calls of the copy routine: 0x2000 bytes for each video RAM bank, then 0x00A0 bytes to
  // OAM at 0xFE00. The order matters on a console without VBK, where the second copy lands on top
  // of the first; StartFixture expects that outcome.
  const struct {
    uint8_t vbk, src_high, dst_high, size_low, size_high;
  } copies[3] = {{0, 0x40, 0x80, 0x00, 0x20}, {1, 0x60, 0x80, 0x00, 0x20}, {0, 0x30, 0xFE, 0xA0, 0x00}};
  for (const auto &c : copies)
    add({0x3E, c.vbk, 0xE0, 0x4F, 0x21, 0x00, c.src_high, 0x11, 0x00, c.dst_high, 0x01, c.size_low,
         c.size_high, 0xCD, kCopy[0], kCopy[1]});
  // BGP = 0x27, OBP0 = 0xD2 and OBP1 = 0x6C. Each is a different order of all four shades, so a
  // mixed-up register or colour number shows in the pictures.
  add({0x3E, 0x27, 0xE0, 0x47, 0x3E, 0xD2, 0xE0, 0x48, 0x3E, 0x6C, 0xE0, 0x49});
  // Written last, since this value turns the display on and the copies need it off.
  add({0x3E, lcdc, 0xE0, 0x40});
  *loop_pc = 0x150 + static_cast<uint32_t>(code.size());
  // A jump to itself. The address was taken before these two bytes were added, so it is that of
  // the jump: 93 bytes of code precede it, which makes it 0x1AD.
  add({0x18, 0xFE});
  CartPlace(rom, 0x150, code);
  // 0200: copy BC bytes from HL to DE. 0210: copy B bytes from HL to port C.
  CartPlace(rom, 0x200, {0x2A, 0x12, 0x13, 0x0B, 0x78, 0xB1, 0x20, 0xF8, 0xC9});
  // The count is in B alone, whose decrement sets the zero flag, so the loop can branch on it at
  // once. The routine at 0x0200 counts in BC, where the decrement sets no flags, and has to test B
  // | C.
  CartPlace(rom, 0x210, {0x2A, 0xE2, 0x05, 0x20, 0xFB, 0xC9});
  CartPlace(rom, 0x3000, d.oam);
  CartPlace(rom, 0x3100, d.bg_palettes);
  CartPlace(rom, 0x3140, d.obj_palettes);
  CartPlace(rom, 0x4000, d.vram0);
  CartPlace(rom, 0x6000, d.vram1);
  CartFinish(rom);
  return rom;
}

// Narrows the 64 entries to bytes so that they can be compared with the fixture's vectors.
std::vector<uint8_t> PaletteBytes(const uint32_t *ram) { return std::vector<uint8_t>(ram, ram + 64); }

// Each test starts with no game running, no viewer and a new main window. It then loads a
// cartridge if it needs one, opens the viewer with OpenWithF12, and uses ShowPage and Click as a
// user would. Expected pictures are computed from the emulator's memory at the moment of the
// comparison.
class VramViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a driver that the environment already names.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    TestEnd();
    run.rom_running = 0;
    // Other suites may have left one open through the menu.
    GB_VramViewerClose();
    RecreateMainWindow();
  }
  void TearDown() override {
    // Some tests close the window themselves, so it may be gone by now.
    if (vram_viewer.window) GB_VramViewerClose();
    TestEnd();
    run.rom_running = 0;
    PumpEvents(10);
  }
  void OpenWithF12() {
    // Goes through the main window's accelerators instead of calling the viewer, so a missing key
    // binding fails here.
    ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(main_window.window), GDK_KEY_F12,
                                          static_cast<GdkModifierType>(0)));
    PumpEvents(40);
    ASSERT_NE(vram_viewer.window, nullptr);
  }
  enum Mode { COLOR, COMPATIBILITY, MONOCHROME };
  // Starts the fixture cartridge and runs it until its loop: a Color game,
  // a monochrome game on the Color console, or on the Game Boy.
  void StartFixture(Mode mode, uint8_t lcdc) {
    // Runs real code up to its loop, so that all copies are done and the display is on. Failed
    // ASSERTs leave just this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    uint32_t loop_pc = 0;
    std::vector<uint8_t> rom =
        VideoCart(mode == COLOR ? 0x80 : 0x00, lcdc, &loop_pc);
    // The header flag and the console together give the mode: 0x80 on HW_GBC is a Color game, 0x00
    // on HW_GBC runs in compatibility mode, and 0x00 on HW_GB is plain monochrome.
    ASSERT_TRUE(TestStart(rom, mode == MONOCHROME ? HW_GB : HW_GBC));
    ASSERT_TRUE(TestRunUntilPc(loop_pc, 2000000));
    ASSERT_EQ(machine.cgb_mode, mode == COLOR ? 1u : 0u);
    ASSERT_EQ(machine.dmg_compat, mode == COMPATIBILITY ? 1u : 0u);
    // The game's writes arrived where the viewer reads.
    const VideoData &d = FixtureData();
    std::vector<uint8_t> bank0(mem.vram, mem.vram + 0x2000), bank1(mem.vram + 0x2000, mem.vram + 0x4000);
    ASSERT_EQ(std::vector<uint8_t>(mem.oam, mem.oam + 160), d.oam);
    if (mode != COLOR) {
      // One bank: the second copy overwrote the first; palette memory is
      // out of a monochrome game's reach.
      ASSERT_EQ(bank0, d.vram1);
      if (mode == COMPATIBILITY) {
        // The Color boot ROM colours a monochrome game with palettes of its
        // choice: stand in for it with the fixture's.
        std::copy(d.bg_palettes.begin(), d.bg_palettes.end(), palette.bg_palette_ram);
        std::copy(d.obj_palettes.begin(), d.obj_palettes.end(), palette.obj_palette_ram);
        palette.palette_version++;
      }
      return;
    }
    ASSERT_EQ(bank0, d.vram0);
    ASSERT_EQ(bank1, d.vram1);
    ASSERT_EQ(PaletteBytes(palette.bg_palette_ram), d.bg_palettes);
    ASSERT_EQ(PaletteBytes(palette.obj_palette_ram), d.obj_palettes);
  }
  void ShowPage(int page) {
    // The page has to be brought up before Click is used on it, because a simulated button press
    // needs a widget whose window is on the display.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(vram_viewer.notebook), page);
    PumpEvents(30);
  }
  // A press and release of button 1 at (x, y) of the widget's own window,
  // through the X server.
  void Click(GtkWidget *event_box, int x, int y) {
    GdkWindow *window = gtk_widget_get_window(event_box);
    ASSERT_TRUE(gdk_test_simulate_button(window, x, y, 1, static_cast<GdkModifierType>(0),
                                         GDK_BUTTON_PRESS));
    ASSERT_TRUE(gdk_test_simulate_button(window, x, y, 1, static_cast<GdkModifierType>(0),
                                         GDK_BUTTON_RELEASE));
    PumpEvents(40);
  }
  // The arguments are the selections the viewer should hold at this point. The checks are EXPECTs,
  // so one wrong picture does not hide the state of the other seven.
  void ExpectAllPages(int tile_bank, int tile, int map_select, int tile_select, int sprite) {
    EXPECT_TRUE(Shows(vram_viewer.tiles[0], ExpectedTiles(0)));
    EXPECT_TRUE(Shows(vram_viewer.tiles[1], ExpectedTiles(1)));
    EXPECT_TRUE(Shows(vram_viewer.tile_zoom, ExpectedTileZoom(tile_bank, tile)));
    EXPECT_TRUE(Shows(vram_viewer.map, ExpectedMap(map_select, tile_select)));
    EXPECT_TRUE(Shows(vram_viewer.sprites, ExpectedSprites()));
    EXPECT_TRUE(Shows(vram_viewer.sprite_zoom, ExpectedSpriteZoom(sprite)));
    EXPECT_TRUE(Shows(vram_viewer.palettes[0], ExpectedPalettes(false)));
    EXPECT_TRUE(Shows(vram_viewer.palettes[1], ExpectedPalettes(true)));
  }
};

// The grid lines of the table that a child is attached to. The fields are guint because
// gtk_container_child_get writes through these pointers with the type of the property.
struct Place {
  guint left, right, top, bottom;
};

Place PlaceOf(GtkWidget *table, GtkWidget *child) {
  Place p = {};
  gtk_container_child_get(GTK_CONTAINER(table), child, "left-attach", &p.left, "right-attach",
                          &p.right, "top-attach", &p.top, "bottom-attach", &p.bottom, nullptr);
  return p;
}

// The page's child at exactly this place (the table's children).
GtkWidget *ChildAt(GtkWidget *table, Place want) {
  // Stays null when nothing is attached at exactly these lines. The list is a copy and has to be
  // freed, while the widgets in it still belong to the table.
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(table));
  for (GList *item = children; item; item = item->next) {
    Place p = PlaceOf(table, GTK_WIDGET(item->data));
    if (p.left == want.left && p.right == want.right && p.top == want.top &&
        p.bottom == want.bottom)
      found = GTK_WIDGET(item->data);
  }
  g_list_free(children);
  return found;
}

// Takes null as well: the type checks fail for it and "?" comes back, so a missing widget makes a
// text comparison fail without a crash.
std::string LabelText(GtkWidget *widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_BUTTON(widget)) return gtk_button_get_label(GTK_BUTTON(widget));
  return "?";
}

// The text of the text box at a place: a frame with inward shadow around a
// read-only view without cursor.
std::string TextBoxAt(GtkWidget *table, Place place) {
  // Each way the box can be wrong comes back as a text in parentheses, so the failed comparison in
  // the caller says which property was off.
  GtkWidget *frame = ChildAt(table, place);
  if (!frame || !GTK_IS_FRAME(frame)) return "(no frame)";
  if (gtk_frame_get_shadow_type(GTK_FRAME(frame)) != GTK_SHADOW_IN) return "(shadow)";
  GtkWidget *view = gtk_bin_get_child(GTK_BIN(frame));
  if (!GTK_IS_TEXT_VIEW(view)) return "(no view)";
  if (gtk_text_view_get_editable(GTK_TEXT_VIEW(view)) ||
      gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view)))
    return "(editable)";
  return BufferText(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
}

}  // namespace

// Widgets are looked up by their place in the page's table and then compared with the pointers in
// vram_viewer, which ties the layout to the fields that the other tests rely on.
TEST_F(VramViewer, OpensWithoutAGameWithFourPages) {
  ASSERT_FALSE(GB_RunActive());
  OpenWithF12();
  GtkWidget *window = vram_viewer.window;
  EXPECT_EQ(vram_viewer.vram_viewer_open, 1u);
  EXPECT_EQ(FindToplevel(kTitle), window);
  EXPECT_EQ(ToolWindowGeometry(window), ToolWindowGeometry(main_window.window, 400, 300, 450, 150));

  GtkNotebook *notebook = GTK_NOTEBOOK(vram_viewer.notebook);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), vram_viewer.notebook);
  ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 4);
  const char *const labels[4] = {"Tiles", "Maps", "Sprites", "Palettes"};
  // The texts before any click: the names of the values with nothing after them.
  const char *const texts[4] = {"Bank:\nTile:\nAddr:", "Pos:\nAddr:\nTile:\nFlip:\nPal:\nPrio:",
                                "Number:\nTile:\nPal:\nPos:\nAttr:",
                                "Type:\n\nPalette:\nColor:\n\nRed:\nGreen:\nBlue:"};
  const Place text_places[4] = {{58, 78, 10, 20}, {58, 78, 32, 52}, {58, 78, 10, 26},
                                {58, 78, 10, 35}};
  GtkWidget *pages[4];
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(labels[i]);
    GtkWidget *page = pages[i] = gtk_notebook_get_nth_page(notebook, i);
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(notebook, page), labels[i]);
    ASSERT_EQ(TableShape(page), TableShape(54, 80));
    GtkWidget *update = ChildAt(page, {58, 78, 1, 9});
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update, vram_viewer.update[i]);
    EXPECT_EQ(LabelText(update), "Update");
    EXPECT_EQ(TextBoxAt(page, text_places[i]), texts[i]);
  }
  EXPECT_EQ(LabelText(ChildAt(pages[0], {1, 29, 2, 5})), "Bank 0");
  EXPECT_EQ(LabelText(ChildAt(pages[0], {29, 57, 2, 5})), "Bank 1");
  EXPECT_EQ(ChildAt(pages[0], {1, 29, 5, 45}), vram_viewer.tiles[0].event_box);
  EXPECT_EQ(ChildAt(pages[0], {29, 57, 5, 45}), vram_viewer.tiles[1].event_box);
  EXPECT_EQ(ChildAt(pages[0], {58, 78, 22, 42}), vram_viewer.tile_zoom.image);
  EXPECT_EQ(ChildAt(pages[1], {2, 54, 1, 53}), vram_viewer.map.event_box);
  EXPECT_EQ(ChildAt(pages[2], {2, 54, 1, 53}), vram_viewer.sprites.event_box);
  EXPECT_EQ(ChildAt(pages[2], {58, 78, 27, 53}), vram_viewer.sprite_zoom.image);
  EXPECT_EQ(LabelText(ChildAt(pages[3], {3, 26, 2, 5})), "Background");
  EXPECT_EQ(LabelText(ChildAt(pages[3], {31, 54, 2, 5})), "Sprite");
  EXPECT_EQ(ChildAt(pages[3], {3, 26, 6, 51}), vram_viewer.palettes[0].event_box);
  EXPECT_EQ(ChildAt(pages[3], {31, 54, 6, 51}), vram_viewer.palettes[1].event_box);

  // The Maps page's radio buttons, the first of each pair active.
  const struct {
    Place place;
    const char *title, *first, *second;
    GtkWidget *const *buttons;
  } radios[] = {{{58, 78, 10, 20}, "Tile base", "0x8000", "0x8800", vram_viewer.tile_base},
                {{58, 78, 21, 31}, "Map base", "0x9800", "0x9C00", vram_viewer.map_base}};
  for (const auto &r : radios) {
    GtkWidget *frame = ChildAt(pages[1], r.place);
    ASSERT_TRUE(frame && GTK_IS_FRAME(frame)) << r.title;
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frame)), r.title);
    EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(frame)), GTK_SHADOW_IN);
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(frame));
    ASSERT_TRUE(GTK_IS_VBOX(box));
    EXPECT_TRUE(gtk_box_get_homogeneous(GTK_BOX(box)));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(box)), 2);
    GList *children = gtk_container_get_children(GTK_CONTAINER(box));
    ASSERT_EQ(g_list_length(children), 2u);
    // The box lists its children in the order they were packed, so this also fixes which button is
    // on top.
    EXPECT_EQ(children->data, r.buttons[0]);
    EXPECT_EQ(children->next->data, r.buttons[1]);
    g_list_free(children);
    EXPECT_EQ(LabelText(r.buttons[0]), r.first);
    EXPECT_EQ(LabelText(r.buttons[1]), r.second);
    // Buttons of one group share a single list, so equal pointers prove that choosing one releases
    // the other.
    EXPECT_EQ(gtk_radio_button_get_group(GTK_RADIO_BUTTON(r.buttons[0])),
              gtk_radio_button_get_group(GTK_RADIO_BUTTON(r.buttons[1])));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(r.buttons[0])));
  }
  // Without a game the pictures show the video memory as it is.
  ExpectAllPages(0, 0, 0, 0, 0);
}

TEST_F(VramViewer, ColorPicturesFollowMemoryAndTheControls) {
  // 0x91 has bit 2 clear, so the sprites start 8 high. The change to 0x95 further down sets just
  // that bit.
  ASSERT_NO_FATAL_FAILURE(StartFixture(COLOR, 0x91));
  OpenWithF12();
  ExpectAllPages(0, 0, 0, 0, 0);

  // Other bases: the radio buttons redraw the map at once.
  gtk_button_clicked(GTK_BUTTON(vram_viewer.tile_base[1]));
  EXPECT_EQ(vram_view.viewer_tile_select, 1u);
  EXPECT_TRUE(Shows(vram_viewer.map, ExpectedMap(0, 1)));
  gtk_button_clicked(GTK_BUTTON(vram_viewer.map_base[1]));
  EXPECT_EQ(vram_view.viewer_map_select, 1u);
  EXPECT_TRUE(Shows(vram_viewer.map, ExpectedMap(1, 1)));
  gtk_button_clicked(GTK_BUTTON(vram_viewer.tile_base[0]));
  EXPECT_TRUE(Shows(vram_viewer.map, ExpectedMap(1, 0)));

  // Pictures wait for Update: 16-high sprites appear when it is pressed.
  mem.io_mem[0x40] = 0x95;
  // The expected picture is already made from the new LCDC, so a mismatch shows that the widget
  // still holds the earlier drawing.
  EXPECT_FALSE(Shows(vram_viewer.sprites, ExpectedSprites()));
  gtk_button_clicked(GTK_BUTTON(vram_viewer.update[2]));
  EXPECT_TRUE(Shows(vram_viewer.sprites, ExpectedSprites()));
  EXPECT_TRUE(Shows(vram_viewer.sprite_zoom, ExpectedSpriteZoom(0)));
  // Flips bits in every entry so that the sprite palettes are sure to look different. Done
  // directly in memory, without the game or the viewer taking part.
  for (uint32_t &entry : palette.obj_palette_ram) entry ^= 0x5A;
  EXPECT_FALSE(Shows(vram_viewer.palettes[1], ExpectedPalettes(true)));
  gtk_button_clicked(GTK_BUTTON(vram_viewer.update[3]));
  EXPECT_TRUE(Shows(vram_viewer.palettes[1], ExpectedPalettes(true)));
  for (uint8_t &byte : mem.vram) byte ^= 0xFF;
  for (GtkWidget *update : vram_viewer.update) gtk_button_clicked(GTK_BUTTON(update));
  // The map base is still the second and the tile base the first, as the radio buttons left them:
  // Update redraws and does not reset the choices.
  ExpectAllPages(0, 0, 1, 0, 0);
}

TEST_F(VramViewer, CompatibilityAndMonochromeModes) {
  // The monochrome game has to come second: it is still loaded after the loop, and the checks
  // below reopen the viewer on it. The two LCDC values also cover both sprite heights.
  for (int mode = 0; mode < 2; mode++) {
    SCOPED_TRACE(mode == 0 ? "compatibility" : "monochrome");
    if (mode == 0)
      ASSERT_NO_FATAL_FAILURE(StartFixture(COMPATIBILITY, 0x95));
    else
      ASSERT_NO_FATAL_FAILURE(StartFixture(MONOCHROME, 0x91));
    OpenWithF12();
    ExpectAllPages(0, 0, 0, 0, 0);
    GB_VramViewerClose();
    PumpEvents(20);
  }
  // On a monochrome game: BGP's greys in row 0, OBP0 and OBP1 in rows 0
  // and 1 of the sprite image, black below.
  OpenWithF12();
  GdkPixbuf *bg = gtk_image_get_pixbuf(GTK_IMAGE(vram_viewer.palettes[0].image));
  GdkPixbuf *spr = gtk_image_get_pixbuf(GTK_IMAGE(vram_viewer.palettes[1].image));
  // Reads the red byte of a pixel, at three bytes a pixel; Shows has refused pictures with alpha
  // before this. The points used lie 14 pixels into a square of 28, at its middle.
  auto grey_at = [](GdkPixbuf *image, int x, int y) {
    return gdk_pixbuf_get_pixels(image)[y * gdk_pixbuf_get_rowstride(image) + x * 3];
  };
  // Written out as plain numbers, so the palette pictures are also checked without the arithmetic
  // of ExpectedPalettes.
  const int bgp_greys[4] = {0, 168, 80, 255};        // BGP 27: shades 3 1 2 0
  const int obp0_greys[4] = {80, 255, 168, 0};       // OBP0 D2: shades 2 0 1 3
  const int obp1_greys[4] = {255, 0, 80, 168};       // OBP1 6C: shades 0 3 2 1
  for (int c = 0; c < 4; c++) {
    EXPECT_EQ(grey_at(bg, c * 28 + 14, 14), bgp_greys[c]) << c;
    EXPECT_EQ(grey_at(spr, c * 28 + 14, 14), obp0_greys[c]) << c;
    EXPECT_EQ(grey_at(spr, c * 28 + 14, 28 + 14), obp1_greys[c]) << c;
    EXPECT_EQ(grey_at(bg, c * 28 + 14, 28 + 14), 0) << c;
    EXPECT_EQ(grey_at(spr, c * 28 + 14, 56 + 14), 0) << c;
  }
}

TEST_F(VramViewer, ClicksReportAndSelect) {
  ASSERT_NO_FATAL_FAILURE(StartFixture(COLOR, 0x91));
  OpenWithF12();

  // Tile 300 of bank 0 is column 12, row 18; the picture sits 4 pixels
  // into its box.
  ShowPage(0);
  Click(vram_viewer.tiles[0].event_box, 4 + 12 * 8 + 3, 4 + 18 * 8 + 3);
  // The number in parentheses is the one a map would hold, a single byte: 300 - 256 = 44. The
  // address is 0x8000 + 300 * 16 = 0x92C0.
  EXPECT_EQ(BufferText(vram_viewer.tiles_text), "Bank: 0\nTile: 300(44)\nAddr: 0x92c0");
  EXPECT_EQ(vram_view.viewer_tile, 300u);
  EXPECT_TRUE(Shows(vram_viewer.tile_zoom, ExpectedTileZoom(0, 300)));
  // Exactly the first pixel of the tile in column 5, row 2, so a wrong allowance for the 4-pixel
  // margin would report a neighbour. 2 * 16 + 5 = 37, at 0x8000 + 0x250.
  Click(vram_viewer.tiles[1].event_box, 4 + 5 * 8, 4 + 2 * 8);
  EXPECT_EQ(BufferText(vram_viewer.tiles_text), "Bank: 1\nTile: 37(37)\nAddr: 0x8250");
  EXPECT_TRUE(Shows(vram_viewer.tile_zoom, ExpectedTileZoom(1, 37)));

  ShowPage(1);
  // Column 9, row 7 of the first map: 0x1800 + 233 = 0x18E9, reported as address 0x98E9.
  const int entry = 0x1800 + 7 * 32 + 9;
  int attr = mem.vram[0x2000 + entry];
  Click(vram_viewer.map.event_box, 9 * 8 + 2, 1 + 7 * 8 + 2);
  // Indexed by attribute bits 5 and 6 together: 1 is a horizontal flip, 2 a vertical one, 3 both.
  static const char *const flips[4] = {"--", "H-", "-V", "HV"};
  char want[128];
  std::snprintf(want, sizeof want,
                "Pos: 9,7\nAddr: 0x%04x\nTile: %d (%d)\nFlip: %s\nPal: %d\nPrio: %d",
                0x8000 + entry, mem.vram[entry], (attr >> 3) & 1, flips[(attr >> 5) & 3],
                attr & 7, attr >> 7);
  EXPECT_EQ(BufferText(vram_viewer.maps_text), want);

  ShowPage(2);
  // The click is at (106, 114) of the picture after the 1-pixel margin, inside the sprite whose
  // corner is (104, 114).
  Click(vram_viewer.sprites.event_box, 1 + 32 * 3 + 10, 1 + 52 * 2 + 10);  // sprite 19
  const uint8_t *o = mem.oam + 4 * 19;
  // The position is reported as OAM holds it, x before y, without taking off 8 and 16.
  std::snprintf(want, sizeof want, "Number: 19\nTile: %d(%d)\nPal: %d\nPos: %d,%d\nAttr: %c%c%c",
                o[2], (o[3] >> 3) & 1, o[3] & 7, o[1], o[0], (o[3] & 0x20) ? 'H' : '-',
                (o[3] & 0x40) ? 'V' : '-', (o[3] & 0x80) ? 'P' : '-');
  EXPECT_EQ(BufferText(vram_viewer.sprites_text), want);
  EXPECT_EQ(vram_view.viewer_sprite, 19u);
  EXPECT_TRUE(Shows(vram_viewer.sprite_zoom, ExpectedSpriteZoom(19)));

  // Right of the last colour square: colour 3.
  ShowPage(3);
  GtkAllocation box;
  gtk_widget_get_allocation(vram_viewer.palettes[1].event_box, &box);
  // The event box must be wider than its four 28-pixel squares, or the click below would hit a
  // square and prove nothing about the space beside them.
  ASSERT_GT(box.width - 1, 112) << "no room right of the squares";
  Click(vram_viewer.palettes[1].event_box, box.width - 1, 28 * 4 + 5);
  // Palette 4, colour 3 again, entries 38 and 39. The text gives the 5-bit parts, 0 to 31, not the
  // values multiplied by 8 that the picture shows.
  uint32_t v = palette.obj_palette_ram[8 * 4 + 6] | (palette.obj_palette_ram[8 * 4 + 7] << 8);
  std::snprintf(want, sizeof want,
                "Type: Spr\n\nPalette: 4\nColor: 3\n\nRed: %d\nGreen: %d\nBlue: %d", v & 31,
                (v >> 5) & 31, (v >> 10) & 31);
  EXPECT_EQ(BufferText(vram_viewer.palettes_text), want);
  Click(vram_viewer.palettes[0].event_box, 3, 3);
  v = palette.bg_palette_ram[0] | (palette.bg_palette_ram[1] << 8);
  std::snprintf(want, sizeof want,
                "Type: Bg\n\nPalette: 0\nColor: 0\n\nRed: %d\nGreen: %d\nBlue: %d", v & 31,
                (v >> 5) & 31, (v >> 10) & 31);
  EXPECT_EQ(BufferText(vram_viewer.palettes_text), want);
}

TEST_F(VramViewer, OneWindowAndAFreshOneAfterClosing) {
  OpenWithF12();
  GtkWidget *first = vram_viewer.window;
  // The key is still accepted while the viewer is open; the same window must remain and no second
  // one appear.
  ASSERT_TRUE(gtk_accel_groups_activate(G_OBJECT(main_window.window), GDK_KEY_F12,
                                        static_cast<GdkModifierType>(0)));
  PumpEvents(20);
  EXPECT_EQ(vram_viewer.window, first);
  EXPECT_EQ(CountToplevels(kTitle), 1);

  // Selections made, then the close button.
  ShowPage(0);
  // Picks bank 1 and a tile other than 0, and the next click the second map base, so that the
  // zeros after reopening can come only from a reset.
  Click(vram_viewer.tiles[1].event_box, 50, 50);
  EXPECT_EQ(vram_view.viewer_tile_bank, 1u);
  gtk_button_clicked(GTK_BUTTON(vram_viewer.map_base[1]));
  CloseLikeUser(first);
  EXPECT_EQ(vram_viewer.vram_viewer_open, 0u);
  EXPECT_EQ(vram_viewer.window, nullptr);
  EXPECT_EQ(FindToplevel(kTitle), nullptr);

  OpenWithF12();
  EXPECT_EQ(vram_view.viewer_tile, 0u);
  EXPECT_EQ(vram_view.viewer_tile_bank, 0u);
  EXPECT_EQ(vram_view.viewer_map_select, 0u);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(vram_viewer.map_base[0])));
  EXPECT_EQ(BufferText(vram_viewer.tiles_text), "Bank:\nTile:\nAddr:");
}

TEST_F(VramViewer, LookingChangesNothingInTheMachine) {
  ASSERT_NO_FATAL_FAILURE(StartFixture(COLOR, 0x95));
  // Taken before the viewer opens and compared after it has closed, so opening, redrawing, every
  // kind of click and closing all fall in between.
  std::vector<uint8_t> before = TestMachineState();
  OpenWithF12();
  for (int page = 0; page < 4; page++) {
    ShowPage(page);
    gtk_button_clicked(GTK_BUTTON(vram_viewer.update[page]));
  }
  ShowPage(0);
  Click(vram_viewer.tiles[0].event_box, 60, 60);
  Click(vram_viewer.tiles[1].event_box, 60, 60);
  ShowPage(1);
  gtk_button_clicked(GTK_BUTTON(vram_viewer.tile_base[1]));
  gtk_button_clicked(GTK_BUTTON(vram_viewer.map_base[1]));
  Click(vram_viewer.map.event_box, 100, 100);
  ShowPage(2);
  Click(vram_viewer.sprites.event_box, 100, 100);
  ShowPage(3);
  Click(vram_viewer.palettes[0].event_box, 50, 50);
  Click(vram_viewer.palettes[1].event_box, 50, 50);
  GB_VramViewerClose();
  PumpEvents(20);
  EXPECT_EQ(TestMachineState(), before);
}
