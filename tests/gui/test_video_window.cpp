// The SDL video window: opening and closing, the picture conversion with and
// without blending, where the picture lands in the window, the key map, the
// hot keys and the close button.
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/run.h"
#include "frontend/settings_extra.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/render.h"
#include "video/scale.h"
#include "video/screenshot.h"
#include "video/video_window.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

using Rgb = TestRgb;

// A pixel of the staging surface, read through its own pixel format.
Rgb StagingPixel(int x, int y) {
  SDL_Surface *s = video_window.video_staging;
  Uint32 value;
  std::memcpy(&value, static_cast<const uint8_t *>(s->pixels) + y * s->pitch + x * 4, 4);
  Uint8 r, g, b;
  SDL_GetRGB(value, s->format, &r, &g, &b);
  return {r, g, b};
}

void FillFrames(uint16_t value) {
  for (auto &frame : screen.ScreenBuffer)
    for (auto &row : frame)
      for (auto &cell : row) cell = value;
}

// Drops what the X server sent while the window appeared, so that it cannot
// overwrite the key state set by a test.
void FlushEvents() {
  SDL_Event event;
  for (int i = 0; i < 20; i++) {
    SDL_PumpEvents();
    while (SDL_PollEvent(&event)) {
    }
    SDL_Delay(2);
  }
}

class VideoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.ScreenBuffer[0][3][3] = 0x1234;
    ASSERT_EQ(GB_VideoOpen(), 0) << SDL_GetError();
    run = GB_Run{};
    FlushEvents();
  }
  void TearDown() override {
    GB_VideoClose();
    run = GB_Run{};
    machine.model = HW_GB;
  }
};

TEST_F(VideoWindow, OpensBlackWindowAndClosesSdl) {
  ASSERT_NE(video_window.video_screen, nullptr);
  EXPECT_EQ(video_window.video_screen->w, 512);
  EXPECT_EQ(video_window.video_screen->h, 448);
  EXPECT_FALSE(video_window.video_screen->flags & SDL_FULLSCREEN);
  char *title = nullptr;
  SDL_WM_GetCaption(&title, nullptr);
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(title, "Tovaki - Video Output");

  SDL_Surface *staging = video_window.video_staging;
  ASSERT_NE(staging, nullptr);
  EXPECT_EQ(staging->w, 512);
  EXPECT_EQ(staging->h, 448);
  EXPECT_EQ(staging->format->BitsPerPixel, 32);
  // In the window's own format when the window has 32 bits a pixel, so
  // that showing a picture needs no conversion; else bytes R, G, B.
  const SDL_PixelFormat *window = video_window.video_screen->format;
  const bool direct = window->BitsPerPixel == 32;
  EXPECT_EQ(staging->format->Rmask, direct ? window->Rmask : 0xFFu);
  EXPECT_EQ(staging->format->Gmask, direct ? window->Gmask : 0xFF00u);
  EXPECT_EQ(staging->format->Bmask, direct ? window->Bmask : 0xFF0000u);
  EXPECT_EQ(StagingPixel(100, 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(video_window.video_fullscreen, 0u);
  EXPECT_EQ(screen.ScreenBuffer[0][3][3], 0u) << "picture frames are cleared";

  GB_VideoClose();
  EXPECT_EQ(video_window.video_staging, nullptr);
  EXPECT_EQ(video_window.video_screen, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  // A second window opens fresh after the first was closed.
  ASSERT_EQ(GB_VideoOpen(), 0);
}

TEST(VideoWindowOpen, FailureIsShownAndLeavesSdlClosed) {
  Dialogs().Clear();
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_EQ(GB_VideoOpen(), 1);
  unsetenv("SDL_VIDEODRIVER");
  ASSERT_EQ(Dialogs().messages.size(), 1u);
  EXPECT_EQ(Dialogs().messages[0].text.rfind("Unable to initialize SDL: ", 0), 0u)
      << Dialogs().messages[0].text;
  EXPECT_EQ(Dialogs().messages[0].type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(video_window.video_screen, nullptr);
  Dialogs().Clear();
}

// Every colour, alone and blended with another, comes out as 8 x (or 4 x
// the sum of) its 5-bit components at every window size, whichever way the
// pixels are made (worked out from the bits at 2x and 4x, from the table
// at 3x).
TEST(VideoWindowColours, EveryColourConvertsExactly) {
  machine.model = HW_SGB;  // all 256 x 224 cells: every colour at least once
  for (uint32_t scale : {2u, 3u, 4u}) {
    SCOPED_TRACE(testing::Message() << scale << "x");
    extra_settings.window_scale = scale;
    ASSERT_EQ(GB_VideoOpen(), 0) << SDL_GetError();
    ASSERT_EQ(video_window.video_scale, scale);
    const int f = static_cast<int>(scale);
    for (uint32_t blending : {0u, 1u}) {
      screen.frame_blending = blending;
      screen.screen_draw_index = 1;  // frame 0 is the one shown
      for (int y = 0; y < SCREEN_CELLS_Y; y++)
        for (int x = 0; x < SCREEN_CELLS_X; x++) {
          const uint32_t i = static_cast<uint32_t>(y * SCREEN_CELLS_X + x);
          // Bit 15 is no part of a colour.
          screen.ScreenBuffer[0][y][x] = static_cast<uint16_t>(i * 0x8001u);
          screen.ScreenBuffer[1][y][x] = static_cast<uint16_t>(i * 7919u);
        }
      GB_ConvertFrame();
      int wrong = 0;
      for (int y = 0; y < SCREEN_CELLS_Y; y++)
        for (int x = 0; x < SCREEN_CELLS_X; x++) {
          const uint32_t a = screen.ScreenBuffer[0][y][x], b = screen.ScreenBuffer[1][y][x];
          auto part = [&](int shift) {
            const int ca = (a >> shift) & 31, cb = (b >> shift) & 31;
            return blending ? 4 * (ca + cb) : 8 * ca;
          };
          const Rgb expected{part(0), part(5), part(10)};
          // The block's first and last pixel.
          for (int d : {0, f - 1}) {
            const Rgb got = StagingPixel(f * x + d, f * y + d);
            if (!(got == expected) && wrong++ < 5)
              ADD_FAILURE() << "cell " << x << "," << y << " blending " << blending << " is "
                            << got << ", not " << expected;
          }
        }
      EXPECT_EQ(wrong, 0);
    }
    GB_VideoClose();
  }
  extra_settings.window_scale = VIDEO_SCALE_DEFAULT;
  machine.model = HW_GB;
  FillFrames(0);
}

TEST_F(VideoWindow, ConvertsCellsToTwoByTwoBlocks) {
  const struct {
    uint32_t blending, draw_index;
    uint16_t frame0, frame1;
    Rgb expected;
  } cases[] = {
      {1, 0, 0x7FFF, 0x0000, {124, 124, 124}},  // flicker shows as the mean
      {1, 1, 0x0000, 0x7FFF, {124, 124, 124}},
      {1, 0, 0x7FFF, 0x7FFF, {248, 248, 248}},  // a still picture is unchanged
      {1, 0, 0x001F, 0x0000, {124, 0, 0}},
      {1, 0, 0x03E0, 0x03E0, {0, 248, 0}},
      {0, 0, 0x7FFF, 0x7C00, {0, 0, 248}},      // frame 1 is the finished one
      {0, 1, 1 | 2 << 5 | 3 << 10, 0x7FFF, {8, 16, 24}},
      {0, 1, 0x7FFF, 0x0000, {248, 248, 248}},
  };
  // The SGB picture covers all 256 x 224 cells; the other models' game
  // area is the top-left 160 x 144, the only part converted for them.
  machine.model = HW_SGB;
  for (const auto &c : cases) {
    screen.frame_blending = c.blending;
    screen.screen_draw_index = c.draw_index;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{77, 31}, std::pair{255, 223}}) {
      screen.ScreenBuffer[0][y][x] = c.frame0;
      screen.ScreenBuffer[1][y][x] = c.frame1;
    }
    GB_ConvertFrame();
    for (auto [x, y] : {std::pair{0, 0}, std::pair{77, 31}, std::pair{255, 223}}) {
      for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++)
          EXPECT_EQ(StagingPixel(2 * x + dx, 2 * y + dy), c.expected)
              << "cell " << x << "," << y << " blending " << c.blending << " index "
              << c.draw_index;
    }
    // The neighbours keep the black of the cleared frames.
    EXPECT_EQ(StagingPixel(2 * 78, 2 * 31), (Rgb{0, 0, 0}));
  }
  machine.model = HW_GB;
  SDL_Surface *staging = video_window.video_staging;
  for (int y = 0; y < staging->h; y++)
    std::memset(static_cast<uint8_t *>(staging->pixels) + y * staging->pitch, 0,
                static_cast<size_t>(staging->w) * 4);
  for (const auto &c : cases) {
    screen.frame_blending = c.blending;
    screen.screen_draw_index = c.draw_index;
    screen.ScreenBuffer[0][0][0] = c.frame0;
    screen.ScreenBuffer[1][0][0] = c.frame1;
    screen.ScreenBuffer[0][143][159] = c.frame0;
    screen.ScreenBuffer[1][143][159] = c.frame1;
    GB_ConvertFrame();
    // The game area sits at cell (48, 40) of the canvas.
    EXPECT_EQ(StagingPixel(2 * 48, 2 * 40), c.expected) << "first game cell";
    EXPECT_EQ(StagingPixel(2 * (48 + 159) + 1, 2 * (40 + 143) + 1), c.expected)
        << "last game cell";
    EXPECT_EQ(StagingPixel(2 * 255, 2 * 223), (Rgb{0, 0, 0})) << "outside the game area";
    EXPECT_EQ(StagingPixel(2 * 48 - 1, 2 * 40), (Rgb{0, 0, 0})) << "left of the game area";
  }
}

TEST_F(VideoWindow, PictureSitsInTheMiddleExceptOnSgb) {
  screen.frame_blending = 0;
  screen.screen_draw_index = 0;
  // A GB picture: the renderers draw only the top-left 160 x 144 cells.
  FillFrames(0x0000);
  for (int y = 0; y < SCREEN_HEIGHT; y++)
    for (int x = 0; x < SCREEN_WIDTH; x++) screen.ScreenBuffer[1][y][x] = 0x7FFF;
  machine.model = HW_GB;
  GB_ConvertFrame();
  GB_ShowFrame();
  const Rgb white{248, 248, 248}, black{0, 0, 0};
  // The 320 x 288 game area covers 96-415 across and 80-367 down.
  const struct {
    int x, y;
    Rgb colour;
  } gb_cases[] = {
      {96, 80, white},   {415, 367, white}, {95, 80, black},   {96, 79, black},
      {416, 367, black}, {415, 368, black}, {511, 447, black}, {0, 0, black},
  };
  for (const auto &c : gb_cases) EXPECT_EQ(GuiScreenPixel(c.x, c.y), c.colour) << c.x << "," << c.y;

  // The 256 x 224 SGB picture (with its border) fills the whole window.
  FillFrames(0x0000);
  for (int y = 0; y < SCREEN_CELLS_Y; y++) screen.ScreenBuffer[1][y][0] = 0x7FFF;
  screen.ScreenBuffer[1][223][255] = 0x7FFF;
  machine.model = HW_SGB;
  GB_ConvertFrame();
  GB_ShowFrame();
  EXPECT_EQ(GuiScreenPixel(0, 0), white);
  EXPECT_EQ(GuiScreenPixel(1, 447), white);
  EXPECT_EQ(GuiScreenPixel(2, 0), black);
  EXPECT_EQ(GuiScreenPixel(511, 447), white);
}

// A row whose cells are as they were at the last conversion is neither
// converted again nor sent: only the band of changed rows is, and a still
// picture sends nothing.
TEST_F(VideoWindow, OnlyChangedRowsAreConvertedAndShown) {
  machine.model = HW_SGB;
  const Rgb white{248, 248, 248}, black{0, 0, 0};
  const struct {
    uint32_t blending, draw_index;
    std::vector<std::pair<int, int>> cells;  // (x, y) of frame `draw_index ^ 1` made white
    int first, last;                         // the rows converted; -1 for none
  } cases[] = {
      {0, 0, {}, 0, 223},                  // a new mode of conversion: every row
      {0, 0, {}, -1, -1},                  // nothing changed
      {0, 0, {{7, 100}, {9, 120}}, 100, 120},
      {0, 1, {}, 100, 120},                // the other frame is shown: its rows that differ
      {1, 1, {}, 0, 223},                  // blending on: every row again
      {1, 1, {{3, 50}}, 50, 50},           // a change in either frame counts
      {1, 0, {{4, 60}}, 60, 60},
      {1, 0, {}, -1, -1},
  };
  FillFrames(0x0000);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "blending " << c.blending << " index " << c.draw_index
                                    << " rows " << c.first << "-" << c.last);
    screen.frame_blending = c.blending;
    screen.screen_draw_index = c.draw_index;
    for (auto [x, y] : c.cells) screen.ScreenBuffer[c.draw_index ^ 1][y][x] = 0x7FFF;
    GB_ConvertFrame();
    EXPECT_EQ(video_window.changed_first, c.first);
    EXPECT_EQ(video_window.changed_last, c.last);
    GB_ShowFrame();
    EXPECT_EQ(video_window.changed_first, -1) << "the band is shown once";
    const Rgb lit = c.blending ? Rgb{124, 124, 124} : white;
    for (auto [x, y] : c.cells) EXPECT_EQ(GuiScreenPixel(2 * x, 2 * y), lit);
  }
  EXPECT_EQ(GuiScreenPixel(2 * 7, 2 * 101), black);
  // Frame 1 holds (7, 100) and (9, 120), frame 0 (3, 50) and (4, 60): the
  // blend shows all four at half.
  for (auto [x, y] : {std::pair{7, 100}, std::pair{9, 120}, std::pair{3, 50}, std::pair{4, 60}})
    EXPECT_EQ(GuiScreenPixel(2 * x + 1, 2 * y + 1), (Rgb{124, 124, 124})) << x << "," << y;
}

TEST_F(VideoWindow, KeyMap) {
  const struct {
    std::vector<SDLKey> keys;
    uint32_t joypad;
  } cases[] = {
      {{SDLK_x}, JOY_A},
      {{SDLK_z}, JOY_B},
      {{SDLK_RSHIFT}, JOY_SELECT},
      {{SDLK_RETURN}, JOY_START},
      {{SDLK_UP}, JOY_UP},
      {{SDLK_RIGHT}, JOY_RIGHT},
      {{SDLK_DOWN}, JOY_DOWN},
      {{SDLK_LEFT}, JOY_LEFT},
      {{SDLK_SPACE, SDLK_LEFT}, JOY_FAST_FORWARD | JOY_LEFT},
      {{SDLK_x, SDLK_z, SDLK_RETURN, SDLK_RSHIFT}, 0x0F},
      {{SDLK_LSHIFT, SDLK_a, SDLK_KP_ENTER}, 0},
      // The hot keys are no buttons.
      {{SDLK_f, SDLK_m, SDLK_p, SDLK_s}, 0},
  };
  Uint8 *state = SDL_GetKeyState(nullptr);
  for (const auto &c : cases) {
    for (SDLKey key : c.keys) state[key] = 1;
    run.joypad_state = 0xFFFF;  // everything is rebuilt
    GB_PollInput();
    EXPECT_EQ(run.joypad_state, c.joypad) << c.keys.size() << " keys, first " << c.keys[0];
    for (SDLKey key : c.keys) state[key] = 0;
  }
  GB_PollInput();
  EXPECT_EQ(run.joypad_state, 0u);
}

TEST_F(VideoWindow, HotKeysAndCloseButton) {
  // P toggles pausing on a press only.
  PushVideoKey(SDLK_p);
  GB_PollInput();
  EXPECT_EQ(run.paused, 1u);
  PushVideoKey(SDLK_p, false);
  PushVideoKey(SDLK_q);
  GB_PollInput();
  EXPECT_EQ(run.paused, 1u);
  PushVideoKey(SDLK_p);
  GB_PollInput();
  EXPECT_EQ(run.paused, 0u);
  EXPECT_EQ(run.end_requested, 0u);

  // S saves a screenshot in the program directory.
  std::string dir = TestTempDir() + "video/";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "screenshots").c_str(), 0755);
  GB_SetProgramDir((dir + "tovaki").c_str());
  uint32_t number = GB_ScreenshotNumber();
  PushVideoKey(SDLK_s);
  GB_PollInput();
  EXPECT_TRUE(TestFileExists(dir + "screenshots/screenshot" + std::to_string(number) + ".png"));

  // The close button ends the run with saving.
  run.rom_running = 1;
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 0);
  GB_PollInput();
  EXPECT_EQ(run.end_requested, 1u);
  EXPECT_EQ(run.end_save, 1u);
  EXPECT_EQ(run.rom_running, 0u);
  std::free(run.program_dir);
  run.program_dir = nullptr;
}

TEST_F(VideoWindow, FullScreenToggle) {
  screen.frame_blending = 0;
  FillFrames(0x7FFF);
  Dialogs().Clear();
  PushVideoKey(SDLK_f);
  GB_PollInput();
  PumpEvents(20);
  ASSERT_NE(video_window.video_screen, nullptr);
  if (video_window.video_fullscreen) {
    EXPECT_TRUE(video_window.video_screen->flags & SDL_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  } else {
    // The display refused the mode: the error is shown and the window stays.
    ASSERT_EQ(Dialogs().messages.size(), 1u);
    EXPECT_EQ(Dialogs().messages[0].text.rfind("Unable to set video mode: ", 0), 0u);
  }
  // The last picture is shown at once in the new mode; the middle of the
  // window or screen is the middle of the game area at any size.
  EXPECT_EQ(GuiScreenPixel(video_window.video_screen->w / 2, video_window.video_screen->h / 2),
            (Rgb{248, 248, 248}));

  PushVideoKey(SDLK_f);
  GB_PollInput();
  EXPECT_EQ(video_window.video_fullscreen, 0u);
  ASSERT_NE(video_window.video_screen, nullptr);
  EXPECT_FALSE(video_window.video_screen->flags & SDL_FULLSCREEN);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(video_window.video_screen->w, 512);
}

}  // namespace

// SDL puts an I/O error handler of its own (for a lost X connection) in
// front of the program's while its window is open, and passes the loss on.
// The program's way out of a lost connection relies on its handler being
// back once the window is closed: SDL's would otherwise outlive SDL, and
// the next open would chain SDL's handler to itself.
int ProgramIoHandler(Display *) { return 0; }

TEST(VideoWindowOpen, ClosingPutsTheLostConnectionHandlerBack) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  XIOErrorHandler before = XSetIOErrorHandler(ProgramIoHandler);
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(GB_VideoOpen(), 0);
    GB_VideoClose();
    XIOErrorHandler now = XSetIOErrorHandler(ProgramIoHandler);
    EXPECT_EQ(now, ProgramIoHandler) << "round " << round;
  }
  XSetIOErrorHandler(before);
}
