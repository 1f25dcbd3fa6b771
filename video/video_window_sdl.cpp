// The video output window: an SDL 1.2 window of 512 x 448 pixels showing the
// screen buffer with every cell as a 2 x 2 block, and the keyboard that
// stands in for the console's buttons.
#include "video/video_window.h"

#include <SDL.h>

#include "core/machine.h"
#include "core/run.h"
#include "frontend/messages.h"
#include "sound/sound.h"
#include "video/render.h"
#include "video/screenshot.h"

GB_VideoWindow video_window;

namespace {

constexpr const char *kCaption = "Tovaki - Video Output";
constexpr Uint32 kModeFlags = SDL_DOUBLEBUF | SDL_ANYFORMAT;

// Keys held -> joypad bits.
constexpr struct {
  SDLKey key;
  uint32_t bit;
} kKeyMap[] = {
    {SDLK_x, JOY_A},        {SDLK_z, JOY_B},         {SDLK_RSHIFT, JOY_SELECT},
    {SDLK_RETURN, JOY_START}, {SDLK_UP, JOY_UP},     {SDLK_RIGHT, JOY_RIGHT},
    {SDLK_DOWN, JOY_DOWN},  {SDLK_LEFT, JOY_LEFT},   {SDLK_SPACE, JOY_FAST_FORWARD},
};

SDL_Surface *SetMode(bool fullscreen) {
  return SDL_SetVideoMode(VIDEO_WIDTH, VIDEO_HEIGHT, 32,
                          kModeFlags | (fullscreen ? SDL_FULLSCREEN : 0));
}

// One pixel of the staging surface as its masks define it: red in the low
// byte, then green and blue (bytes 0, 1, 2 on a little-endian host).
inline Uint32 Pixel(uint32_t red, uint32_t green, uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

void HandleKey(SDLKey key) {
  switch (key) {
    case SDLK_f: GB_VideoToggleFullScreen(); break;
    case SDLK_m: GB_SoundToggleMute(); break;
    case SDLK_p: GB_TogglePause(); break;
    case SDLK_s: GB_Screenshot(); break;
    default: break;
  }
}

}  // namespace

int GB_VideoOpen() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) < 0) {
    GB_ErrorMsg("Unable to initialize SDL: %s", SDL_GetError());
    return 1;
  }
  SDL_WM_SetCaption(kCaption, nullptr);
  video_window.video_screen = SetMode(false);
  if (!video_window.video_screen) {
    GB_ErrorMsg("Unable to set video mode: %s", SDL_GetError());
    GB_VideoClose();  // leave nothing half open for the next start
    return 1;
  }
  video_window.video_staging = SDL_CreateRGBSurface(
      SDL_SWSURFACE, VIDEO_WIDTH, VIDEO_HEIGHT, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
  if (!video_window.video_staging) {
    GB_ErrorMsg("CreateRGBSurface failed: %s", SDL_GetError());
    GB_VideoClose();  // leave nothing half open for the next start
    return 1;
  }
  if (SDL_FillRect(video_window.video_staging, nullptr, 0) < 0) {
    GB_ErrorMsg("SDL_FillRect failed: %s", SDL_GetError());
    GB_VideoClose();  // leave nothing half open for the next start
    return 1;
  }
  video_window.video_fullscreen = 0;
  GB_ScreenClear();
  return 0;
}

void GB_VideoClose() {
  if (video_window.video_staging) SDL_FreeSurface(video_window.video_staging);
  // The window surface belongs to SDL (freeing it is a no-op); SDL_Quit
  // releases it.
  if (video_window.video_screen) SDL_FreeSurface(video_window.video_screen);
  video_window.video_staging = nullptr;
  video_window.video_screen = nullptr;
  video_window.video_fullscreen = 0;
  SDL_Quit();
}

void GB_ConvertFrame() {
  SDL_Surface *staging = video_window.video_staging;
  if (!staging) return;
  if (SDL_MUSTLOCK(staging) && SDL_LockSurface(staging) < 0) return;
  uint8_t *pixels = static_cast<uint8_t *>(staging->pixels);
  const size_t pitch = staging->pitch;
  const bool blend = screen.frame_blending != 0;
  const auto &frame0 = screen.ScreenBuffer[0];
  const auto &frame1 = screen.ScreenBuffer[1];
  const auto &shown = screen.ScreenBuffer[screen.screen_draw_index ^ 1];

  for (int y = 0; y < SCREEN_CELLS_Y; y++) {
    Uint32 *upper = reinterpret_cast<Uint32 *>(pixels + pitch * (2 * y));
    Uint32 *lower = reinterpret_cast<Uint32 *>(pixels + pitch * (2 * y + 1));
    for (int x = 0; x < SCREEN_CELLS_X; x++) {
      Uint32 value;
      if (blend) {
        // The mean of the two frames, which smooths the flicker that games
        // use for transparency as the LCD's slow response did.
        uint32_t a = frame0[y][x], b = frame1[y][x];
        value = Pixel(((a & 31) + (b & 31)) * 4, (((a >> 5) & 31) + ((b >> 5) & 31)) * 4,
                      (((a >> 10) & 31) + ((b >> 10) & 31)) * 4);
      } else {
        uint32_t c = shown[y][x];
        value = Pixel((c & 31) * 8, ((c >> 5) & 31) * 8, ((c >> 10) & 31) * 8);
      }
      upper[2 * x] = upper[2 * x + 1] = value;
      lower[2 * x] = lower[2 * x + 1] = value;
    }
  }
  if (SDL_MUSTLOCK(staging)) SDL_UnlockSurface(staging);
}

void GB_ShowFrame() {
  if (!video_window.video_screen || !video_window.video_staging) return;
  SDL_Surface *copy = SDL_DisplayFormat(video_window.video_staging);
  if (!copy) return;
  // The Super Game Boy picture with its border fills the window; the others
  // are placed so that their 320 x 288 game area sits in the middle, the
  // rest of the image being clipped by the window.
  bool sgb = machine.model == HW_SGB || machine.model == HW_SGB2;
  SDL_Rect source = {0, 0, VIDEO_WIDTH, VIDEO_HEIGHT};
  SDL_Rect target = {static_cast<Sint16>(sgb ? 0 : 96), static_cast<Sint16>(sgb ? 0 : 80), 0, 0};
  SDL_BlitSurface(copy, &source, video_window.video_screen, &target);
  SDL_Flip(video_window.video_screen);
  SDL_FreeSurface(copy);
}

void GB_PollInput() {
  const Uint8 *keys = SDL_GetKeyState(nullptr);
  uint32_t state = 0;
  for (const auto &entry : kKeyMap)
    if (keys[entry.key]) state |= entry.bit;
  GB_SetJoypad(state);

  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN) {
      HandleKey(event.key.keysym.sym);
    } else if (event.type == SDL_QUIT) {
      GB_RequestEnd(1);
      run.rom_running = 0;
    }
  }
}

void GB_VideoToggleFullScreen() {
  video_window.video_fullscreen ^= 1;
  video_window.video_screen = SetMode(video_window.video_fullscreen);
  SDL_ShowCursor(video_window.video_fullscreen ? SDL_DISABLE : SDL_ENABLE);
  if (!video_window.video_screen) {
    GB_ErrorMsg("Unable to set video mode: %s", SDL_GetError());
    // Without a mode there is no surface to draw on: fall back to the mode
    // the window had, so that the game stays visible. Should that fail too,
    // nothing is shown until the next toggle succeeds.
    video_window.video_fullscreen ^= 1;
    video_window.video_screen = SetMode(video_window.video_fullscreen);
    SDL_ShowCursor(video_window.video_fullscreen ? SDL_DISABLE : SDL_ENABLE);
    if (!video_window.video_screen) return;
  }
  GB_ConvertFrame();
  GB_ShowFrame();
}
