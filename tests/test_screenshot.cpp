// Screenshots: the free-number search, the picture sizes and colours, and
// the error shown when the picture cannot be written.
#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host.h"
#include "core/machine.h"
#include "core/run.h"
#include "tests/test_support.h"
#include "video/render.h"
#include "video/screenshot.h"

namespace {

// Leaves an empty file at the path, cutting any old content. A failed ASSERT here returns from
// Touch alone, so the calling test still runs on.
void Touch(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

// Gives each test its own program directory and puts the SGB mode back afterwards. The screenshot
// number is not reset between tests, so they read it with GB_ScreenshotNumber() and count from
// there instead of assuming a start value.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_dir = TestUseProgramDir("shot");
    ASSERT_NE(program_dir, "");
    shots = program_dir + "screenshots/";
    saved_sgb = machine.sgb_mode;
    // Messages recorded by earlier tests would otherwise break the checks for an empty or an exact
    // text.
    GB_HeadlessClearRecords();
  }
  void TearDown() override {
    TestRestoreProgramDir();
    machine.sgb_mode = saved_sgb;
  }
  std::string Shot(uint32_t n) { return shots + "screenshot" + std::to_string(n) + ".png"; }

  std::string program_dir, shots;
  uint32_t saved_sgb = 0;
};

// The search starts at the number last used and never goes back.
TEST_F(ScreenshotTest, NumberSearch) {
  uint32_t n = GB_ScreenshotNumber();
  // Takes n, n + 1 and n + 2, which makes n + 3 the first free number.
  for (uint32_t i = n; i < n + 3; i++) Touch(Shot(i));
  GB_Screenshot();
  EXPECT_TRUE(TestFileExists(Shot(n + 3)));
  EXPECT_EQ(GB_ScreenshotNumber(), n + 3);
  // Opens a gap below the last number used, n + 3. That one is taken by now, so the next picture
  // must become n + 4 and leave the gap alone.
  std::remove(Shot(n + 1).c_str());
  GB_Screenshot();
  EXPECT_FALSE(TestFileExists(Shot(n + 1)));
  EXPECT_TRUE(TestFileExists(Shot(n + 4)));
  EXPECT_STREQ(GB_HeadlessMessages(), "");
}

// 160 x 144 (the game picture) or, in SGB mode, the whole 256 x 224 frame,
// from the last completed frame, each 5-bit component times 8.
TEST_F(ScreenshotTest, SizesAndColours) {
  struct Case {
    uint32_t sgb;
    int width, height;
  } cases[] = {{0, 160, 144}, {1, 256, 224}};
  for (const Case &c : cases) {
    machine.sgb_mode = c.sgb;
    // The two buffers take turns: screen_draw_index names the one being drawn, and flipping its
    // low bit gives the completed one.
    uint32_t done = screen.screen_draw_index ^ 1;
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < 256; x++) {
        // Neighbouring pixels differ, so a shifted or transposed picture shows up. At x = 1, y = 1
        // the value is 1032 (0x408): red 8, green 0, blue 1, stored as 64, 0, 8. Bit 15 is set in
        // some pixels and must not affect the colour.
        screen.ScreenBuffer[done][y][x] = static_cast<uint16_t>((x * 31 + y * 1001) & 0xFFFF);
        screen.ScreenBuffer[done ^ 1][y][x] = 0x1234;  // the frame being drawn
      }
    // The number last used may already have its file, so the loop walks on to the name that
    // GB_Screenshot() is going to pick.
    uint32_t n = GB_ScreenshotNumber();
    while (TestFileExists(Shot(n))) n++;
    GB_Screenshot();
    ASSERT_TRUE(TestFileExists(Shot(n)));
    GError *error = nullptr;
    GdkPixbuf *image = gdk_pixbuf_new_from_file(Shot(n).c_str(), &error);
    ASSERT_NE(image, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(image), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(image), c.height);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(image));
    const guchar *pixels = gdk_pixbuf_get_pixels(image);
    int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
    // Mismatches are counted and reported once, since a wrong 256 x 224 picture could otherwise
    // print 57344 failures.
    int bad = 0;
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++) {
        uint32_t v = screen.ScreenBuffer[done][y][x];
        const guchar *p = pixels + y * stride + x * channels;
        if (p[0] != (v & 0x1F) * 8 || p[1] != ((v >> 5) & 0x1F) * 8 ||
            p[2] != ((v >> 10) & 0x1F) * 8)
          bad++;
      }
    EXPECT_EQ(bad, 0) << c.width;
    g_object_unref(image);
  }
}

// The first screenshot makes the "screenshots" directory, without a word.
// Only a real failure is shown: here a file holding the name, so no folder
// can be made and no picture written; the number stays the one tried.
TEST_F(ScreenshotTest, MissingDirectoryIsMadeARealFailureShown) {
  // rmdir succeeds only on an existing, empty directory, so this also checks the state the fixture
  // hands over.
  ASSERT_EQ(rmdir(shots.c_str()), 0);
  uint32_t n = GB_ScreenshotNumber();
  GB_Screenshot();
  EXPECT_TRUE(TestFileExists(Shot(n)));
  EXPECT_STREQ(GB_HeadlessMessages(), "");

  // The folder now holds a picture, so rmdir would refuse it.
  std::string command = "rm -rf '" + shots + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The name goes without its final slash here. The path in shots keeps the slash, which asks for
  // a directory and so gives ENOTDIR.
  Touch(program_dir + "screenshots");
  n = GB_ScreenshotNumber();
  GB_Screenshot();
  EXPECT_EQ(GB_ScreenshotNumber(), n);
  EXPECT_EQ(std::string(GB_HeadlessMessages()),
            "Couldn't create the folder " + shots + ": " + std::strerror(ENOTDIR) + "\n");
  char error[512] = "";
  // Called directly, the function returns 0 and fills the buffer without the line end that the
  // shown message has.
  EXPECT_EQ(GB_EnsureScreenshotDir(error, sizeof error), 0);
  EXPECT_EQ(std::string(error),
            "Couldn't create the folder " + shots + ": " + std::strerror(ENOTDIR));
}

TEST_F(ScreenshotTest, SavePicturePngForTheRunner) {
  machine.sgb_mode = 0;
  std::string path = program_dir + "picture.png";
  char error[256] = "";
  EXPECT_EQ(GB_SavePicturePng(path.c_str(), error, sizeof error), 1);
  EXPECT_TRUE(TestFileExists(path));
  // The parent folder of a path given by the caller is not created, so this write has to fail with
  // a reason.
  EXPECT_EQ(GB_SavePicturePng((program_dir + "missing/x.png").c_str(), error, sizeof error), 0);
  EXPECT_NE(std::strlen(error), 0u);
}

// A row of 7 RGB pixels takes 21 bytes but is padded to 24, while with alpha it takes 28. Pixel
// (5, 2) therefore starts at byte 2 * 24 + 5 * 3 = 63 or 2 * 28 + 5 * 4 = 76, and a writer that
// assumed packed rows would miss the first.
TEST_F(ScreenshotTest, PixelWriterUsesStrideAndChannels) {
  for (gboolean alpha : {gboolean{FALSE}, gboolean{TRUE}}) {
    GdkPixbuf *image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 7, 3);
    ASSERT_NE(image, nullptr);
    GB_PixbufSetPixel(image, 5, 2, 10, 20, 30);
    const guchar *p = gdk_pixbuf_get_pixels(image) + 2 * gdk_pixbuf_get_rowstride(image) +
                      5 * gdk_pixbuf_get_n_channels(image);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 30);
    g_object_unref(image);
  }
}

TEST(PictureDirectory, FromProgramDirectory) {
  // The pointer itself is kept and put back, because the literal set below is neither heap memory
  // nor writable.
  char *saved = run.program_dir;
  char buffer[256];
  run.program_dir = const_cast<char *>("/opt/tovaki/");
  GB_PictureDirectory(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/opt/tovaki/screenshots/");
  // Without a program directory the result is the current directory, with no "screenshots/" part.
  run.program_dir = nullptr;
  GB_PictureDirectory(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "./");
  run.program_dir = saved;
}

}  // namespace
