// The size of the picture: Options > "Window Size", a window resized by the
// user, full screen and Esc. The 256 x 224 cell canvas always takes the
// largest whole factor that fits, centred on black.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/machine.h"
#include "core/run.h"
#include "frontend/main_window.h"
#include "frontend/settings_extra.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/render.h"
#include "video/scale.h"
#include "video/video_window.h"

namespace {

using Rgb = TestRgb;

// A picture whose every cell has its own colour: red from x, green from y,
// blue telling the corners apart.
uint16_t CellColour(int x, int y) {
  return static_cast<uint16_t>((x & 31) | (y & 31) << 5 | ((x / 32 + y / 32) & 31) << 10);
}

Rgb ColourOf(uint16_t c) {
  return {(c & 31) * 8, ((c >> 5) & 31) * 8, ((c >> 10) & 31) * 8};
}

void DrawPattern() {
  screen.frame_blending = 0;
  screen.screen_draw_index = 0;
  for (int y = 0; y < SCREEN_CELLS_Y; y++)
    for (int x = 0; x < SCREEN_CELLS_X; x++) screen.ScreenBuffer[1][y][x] = CellColour(x, y);
}

// Every pixel of the window: inside the game area (monochrome models: the
// cells of the 160 x 144 area at (48, 40) of the canvas; SGB: the whole
// canvas), the colour of the cell it belongs to; elsewhere black. Returns
// the number of wrong pixels (the first few are reported).
int CheckWindow(int factor, int left, int top, bool whole_canvas) {
  SDL_Surface *s = video_window.video_screen;
  int wrong = 0;
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) {
      const int cx = (x - left) >= 0 ? (x - left) / factor : -1;
      const int cy = (y - top) >= 0 ? (y - top) / factor : -1;
      bool inside = whole_canvas ? cx >= 0 && cx < SCREEN_CELLS_X && cy >= 0 && cy < SCREEN_CELLS_Y
                                 : cx >= 48 && cx < 48 + SCREEN_WIDTH && cy >= 40 &&
                                       cy < 40 + SCREEN_HEIGHT;
      Rgb expected{0, 0, 0};
      if (inside) expected = ColourOf(whole_canvas ? CellColour(cx, cy) : CellColour(cx - 48, cy - 40));
      Rgb got = GuiScreenPixel(x, y);
      if (!(got == expected) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << got << ", not " << expected;
    }
  return wrong;
}

void PushResize(int width, int height) {
  SDL_Event event = {};
  event.type = SDL_VIDEORESIZE;
  event.resize.type = SDL_VIDEORESIZE;
  event.resize.w = width;
  event.resize.h = height;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
}

class PictureSize : public ::testing::Test {
 protected:
  void TearDown() override {
    GB_VideoClose();
    extra_settings.window_scale = VIDEO_SCALE_DEFAULT;
    machine.model = HW_GB;
    run = GB_Run{};
  }
  void Open(uint32_t scale, HardwareModel model) {
    extra_settings.window_scale = scale;
    machine.model = model;
    ASSERT_EQ(GB_VideoOpen(), 0) << SDL_GetError();
    run = GB_Run{};
    DrawPattern();
  }
};

TEST(PictureFit, LargestWholeFactorCentred) {
  const struct {
    int width, height, factor, x, y;
  } cases[] = {
      {512, 448, 2, 0, 0},     {768, 672, 3, 0, 0},     {1024, 896, 4, 0, 0},
      {1000, 900, 3, 116, 114},  // the example: 768 x 672 in the middle
      {767, 672, 2, 127, 112},   // one pixel short of 3x across
      {768, 671, 2, 128, 111},   // ... and down
      {1280, 1024, 4, 128, 64},  {1920, 1080, 4, 448, 92}, {3840, 2160, 9, 768, 72},
      {701, 501, 2, 94, 26},     {255, 223, 1, 0, 0},       {100, 50, 1, -78, -87},
  };
  for (const auto &c : cases) {
    GB_PictureFit fit = GB_FitPicture(c.width, c.height);
    EXPECT_EQ(fit.factor, c.factor) << c.width << " x " << c.height;
    EXPECT_EQ(fit.x, c.x) << c.width << " x " << c.height;
    EXPECT_EQ(fit.y, c.y) << c.width << " x " << c.height;
  }
}

TEST_F(PictureSize, EachWindowSizeShowsCellsAsBlocks) {
  const struct {
    uint32_t scale;
    HardwareModel model;
    int width, height;
  } cases[] = {
      {2, HW_GB, 512, 448}, {3, HW_GB, 768, 672}, {4, HW_GBC, 1024, 896},
      {3, HW_SGB, 768, 672},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << "x model " << c.model);
    Open(c.scale, c.model);
    ASSERT_NE(video_window.video_screen, nullptr);
    EXPECT_EQ(video_window.video_screen->w, c.width);
    EXPECT_EQ(video_window.video_screen->h, c.height);
    EXPECT_TRUE(video_window.video_screen->flags & SDL_RESIZABLE);
    EXPECT_EQ(video_window.video_scale, c.scale);
    GB_ConvertFrame();
    GB_ShowFrame();
    EXPECT_EQ(CheckWindow(static_cast<int>(c.scale), 0, 0, c.model == HW_SGB), 0);
    GB_VideoClose();
  }
}

TEST_F(PictureSize, ResizedWindowLetterboxesAtTheLargestFactor) {
  Open(2, HW_SGB);
  const struct {
    int width, height, factor, x, y;
  } cases[] = {
      {1000, 900, 3, 116, 114},
      {701, 501, 2, 94, 26},   // odd sizes: black margins, one pixel more right and below
      {600, 1000, 2, 44, 276},
      {1024, 896, 4, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    PushResize(c.width, c.height);
    GB_PollInput();
    ASSERT_NE(video_window.video_screen, nullptr);
    EXPECT_EQ(video_window.video_screen->w, c.width);
    EXPECT_EQ(video_window.video_screen->h, c.height);
    EXPECT_EQ(video_window.video_scale, static_cast<uint32_t>(c.factor));
    EXPECT_EQ(video_window.video_staging->w, 256 * c.factor);
    EXPECT_EQ(CheckWindow(c.factor, c.x, c.y, true), 0);
  }
  // A monochrome game: only its game area is drawn, in the canvas's middle.
  machine.model = HW_GB;
  PushResize(1000, 900);
  GB_PollInput();
  GB_ConvertFrame();
  GB_ShowFrame();
  EXPECT_EQ(CheckWindow(3, 116, 114, false), 0);
}

TEST_F(PictureSize, WindowSizeMenuResizesTheOpenWindow) {
  RecreateMainWindow();
  Open(2, HW_GB);
  GtkAction *three = FindAction("Scale3x");
  ASSERT_NE(three, nullptr);
  gtk_toggle_action_set_active(GTK_TOGGLE_ACTION(three), TRUE);
  EXPECT_EQ(extra_settings.window_scale, 3u);
  ASSERT_NE(video_window.video_screen, nullptr);
  EXPECT_EQ(video_window.video_screen->w, 768);
  EXPECT_EQ(video_window.video_screen->h, 672);
  EXPECT_EQ(CheckWindow(3, 0, 0, false), 0);
  // The next window opens at the chosen size.
  GB_VideoClose();
  ASSERT_EQ(GB_VideoOpen(), 0);
  EXPECT_EQ(video_window.video_screen->w, 768);
  gtk_toggle_action_set_active(GTK_TOGGLE_ACTION(FindAction("Scale2x")), TRUE);
  EXPECT_EQ(video_window.video_screen->w, 512);
  EXPECT_EQ(extra_settings.window_scale, 2u);
}

TEST_F(PictureSize, FullScreenScalesToTheScreenAndEscLeavesIt) {
  Open(3, HW_SGB);
  Dialogs().Clear();
  PushVideoKey(SDLK_f);
  GB_PollInput();
  ASSERT_NE(video_window.video_screen, nullptr);
  ASSERT_EQ(video_window.video_fullscreen, 1u)
      << (Dialogs().messages.empty() ? "" : Dialogs().messages[0].text);
  EXPECT_TRUE(video_window.video_screen->flags & SDL_FULLSCREEN);
  const int width = video_window.video_screen->w, height = video_window.video_screen->h;
  EXPECT_EQ(width, video_window.desktop_width);
  EXPECT_EQ(height, video_window.desktop_height);
  const GB_PictureFit fit = GB_FitPicture(width, height);
  EXPECT_EQ(video_window.video_scale, static_cast<uint32_t>(fit.factor));
  EXPECT_EQ(CheckWindow(fit.factor, fit.x, fit.y, true), 0);

  // Esc in a window does nothing; in full screen it goes back to the window
  // as it was, at its size.
  PushVideoKey(SDLK_ESCAPE);
  GB_PollInput();
  EXPECT_EQ(video_window.video_fullscreen, 0u);
  ASSERT_NE(video_window.video_screen, nullptr);
  EXPECT_FALSE(video_window.video_screen->flags & SDL_FULLSCREEN);
  EXPECT_EQ(video_window.video_screen->w, 768);
  EXPECT_EQ(video_window.video_screen->h, 672);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(CheckWindow(3, 0, 0, true), 0);
  PushVideoKey(SDLK_ESCAPE);
  GB_PollInput();
  EXPECT_EQ(video_window.video_fullscreen, 0u);
  EXPECT_EQ(video_window.video_screen->w, 768);
}

}  // namespace
