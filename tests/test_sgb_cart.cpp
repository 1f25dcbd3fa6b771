// The SGB test cartridge end to end: the real tovaki-headless binary runs
// it and writes the picture; the border, its flips, the overlay and the
// game window coloured by the attribute block are checked pixel by pixel.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/test_support.h"
#include "tools/cart_builder.h"
#include "tools/sgb_cart.h"

namespace {

using Rgb = TestRgb;

// A 15-bit colour as the picture stores it: each component times 8.
Rgb Expected(uint32_t colour) {
  const int c = static_cast<int>(colour);
  return {(c & 31) * 8, ((c >> 5) & 31) * 8, ((c >> 10) & 31) * 8};
}

struct Picture {
  GdkPixbuf *image = nullptr;
  ~Picture() {
    if (image) g_object_unref(image);
  }
  int Width() const { return gdk_pixbuf_get_width(image); }
  int Height() const { return gdk_pixbuf_get_height(image); }
  Rgb At(int x, int y) const {
    const guchar *p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    return {p[0], p[1], p[2]};
  }
};

// Runs the cartridge for 120 frames on `model` and loads the picture.
bool RunCart(const char *model, Picture *picture) {
  std::string rom = TestTempDir() + "sgb_cart.gb";
  std::string png = TestTempDir() + "sgb_cart_" + model + ".png";
  if (!CartWrite(SgbCartBuild(), rom)) return false;
  std::string command = std::string("'") + TOVAKI_HEADLESS + "' --model " + model +
                        " --frames 120 --png '" + png + "' '" + rom + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  std::remove(rom.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  picture->image = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  std::remove(png.c_str());
  return picture->image != nullptr;
}

}  // namespace

TEST(SgbCart, BorderAndColoursOnSuperGameBoy) {
  for (const char *model : {"sgb", "sgb2", "auto"}) {
    SCOPED_TRACE(model);
    Picture picture;
    ASSERT_TRUE(RunCart(model, &picture));
    ASSERT_EQ(picture.Width(), 256);
    ASSERT_EQ(picture.Height(), 224);
    // Border tile 1: pixel (px, r) has colour number (px + r) % 16.
    auto border = [](uint32_t p, uint32_t px, uint32_t r) {
      return Expected(SgbCartBorderColour(p, (px + r) % 16));
    };
    const struct {
      int x, y;
      Rgb colour;
    } border_pixels[] = {
        {3, 2, border(5, 3, 2)},            // (0, 0): palette field 1 -> palette 5
        {0, 0, border(5, 0, 0)},            // colour 0 is drawn too
        {8 + 1, 2, border(4, 6, 5)},        // (1, 0): both flips, from (7-1, 7-2)
        {8 + 7, 0, border(4, 0, 7)},
        {16 + 0, 3, border(4, 7, 3)},       // (2, 0): mirrored, from (7-0, 3)
        {80 + 5, 6, border(4, 5, 6)},       // (10, 0): as it is
        {255, 223, border(4, 7, 7)},        // bottom right
        {47, 100, border(4, 7, 100 % 8)},   // just left of the game window
        {100, 39, border(4, 100 % 8, 7)},   // just above it
        {208, 184, border(4, 0, 0)},        // just past its bottom right corner
        // The overlay tile at (7, 6): its diagonal in palette 6, colour 5.
        {56, 48, Expected(SgbCartBorderColour(SGB_CART_OVERLAY_PALETTE, 5))},
        {63, 55, Expected(SgbCartBorderColour(SGB_CART_OVERLAY_PALETTE, 5))},
        // The game window: colour 1 of palette 1 in the attribute block
        // (cells 0-9 x 0-8, edges included), of palette 0 elsewhere; the
        // overlay's colour 0 lets the game show.
        {48, 40, Expected(SGB_CART_PAL1_1)},
        {57, 48, Expected(SGB_CART_PAL1_1)},
        {48 + 79, 40 + 71, Expected(SGB_CART_PAL1_1)},
        {48 + 80, 40 + 71, Expected(SGB_CART_PAL0_1)},
        {48 + 79, 40 + 72, Expected(SGB_CART_PAL0_1)},
        {207, 183, Expected(SGB_CART_PAL0_1)},
    };
    for (const auto &p : border_pixels)
      EXPECT_EQ(picture.At(p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
  }
}

// On a monochrome Game Boy the packets go nowhere: a 160 x 144 picture in
// the grey of shade 1 (BGP 0xE4, colour 1).
TEST(SgbCart, MonochromeOnGameBoy) {
  Picture picture;
  ASSERT_TRUE(RunCart("gb", &picture));
  ASSERT_EQ(picture.Width(), 160);
  ASSERT_EQ(picture.Height(), 144);
  Rgb first = picture.At(0, 0);
  EXPECT_EQ(first.r, first.g);
  EXPECT_EQ(first.g, first.b);
  EXPECT_GT(first.r, 0u);
  EXPECT_LT(first.r, 248u);
  for (int y = 0; y < 144; y += 7)
    for (int x = 0; x < 160; x += 7) ASSERT_EQ(picture.At(x, y), first) << x << ", " << y;
}
