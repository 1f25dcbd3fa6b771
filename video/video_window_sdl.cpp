// The video output window: an SDL 1.2 window of 512 x 448 pixels showing the
// screen buffer with every cell as a 2 x 2 block, and the keyboard that
// stands in for the console's buttons.
#include "video/video_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

#include "core/machine.h"
#include "core/run.h"
#include "frontend/messages.h"
#include "sound/sound.h"
#include "video/render.h"
#include "video/screenshot.h"
#include "video/state_keys.h"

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

// X errors on SDL's display connections. The toolkit's own handler, which
// SDL's chains to, ends the program from inside the failing Xlib call with
// that connection locked; the exit handler's SDL shutdown then waits for the
// lock forever. That is what happens when something destroys the video
// window behind SDL's back (a window manager after an error, `xdotool
// windowclose`): the next picture fails with BadDrawable. Such errors only
// mean that the window is gone, so they are taken here, and the frame loop
// ends the run. Every X call on these connections runs on the main thread
// (the timer thread only parks caption text), and so does the handler.
struct XErrorWatch {
  Display *display = nullptr;       // SDL's event connection
  Display *gfx_display = nullptr;   // SDL's drawing connection
  XErrorHandler before = nullptr;   // the handler in force before the window
  bool before_taken = false;        // `before` was read by the last open
  XErrorHandler sdl = nullptr;      // SDL's handler, which chains to `before`
  bool lost = false;                // the window is gone: end the run
  bool passed_on = false;           // an error is with the other handlers
  unsigned char error_code = 0;
};
XErrorWatch x_watch;

int VideoXError(Display *display, XErrorEvent *error) {
  bool ours = display && (display == x_watch.display || display == x_watch.gfx_display);
  if (ours && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    if (!x_watch.lost) x_watch.error_code = error->error_code;
    x_watch.lost = true;
    return 0;
  }
  XErrorHandler next = ours ? x_watch.sdl : x_watch.before;
  if (!next) return 0;
  // Whatever the next handler does (it may end the program), no SDL call
  // may be made on a connection that is locked by this very call.
  x_watch.passed_on = true;
  int result = next(display, error);
  x_watch.passed_on = false;
  return result;
}

void WatchXErrors() {
  x_watch.lost = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) return;
  x_watch.display = info.info.x11.display;
  x_watch.gfx_display = info.info.x11.gfxdisplay;
  XErrorHandler current = XSetErrorHandler(VideoXError);
  if (current != VideoXError) x_watch.sdl = current;
}

// Puts back the handler in force before the window was opened (SDL's
// handler must not survive SDL: the next SDL start would chain to it).
void UnwatchXErrors() {
  if (x_watch.before_taken) XSetErrorHandler(x_watch.before);
  x_watch.before_taken = false;
  x_watch.display = x_watch.gfx_display = nullptr;
  x_watch.sdl = nullptr;
}

SDL_Surface *SetMode(bool fullscreen) {
  return SDL_SetVideoMode(VIDEO_WIDTH, VIDEO_HEIGHT, 32,
                          kModeFlags | (fullscreen ? SDL_FULLSCREEN : 0));
}

// The staging surface takes the window's own pixel format whenever that
// has 32 bits a pixel, so that showing a picture is a plain copy; otherwise
// it has bytes R, G, B, 0 and is converted at every show.
SDL_Surface *CreateStaging(const SDL_Surface *window) {
  const SDL_PixelFormat *f = window->format;
  if (f->BitsPerPixel == 32)
    return SDL_CreateRGBSurface(SDL_SWSURFACE, VIDEO_WIDTH, VIDEO_HEIGHT, 32, f->Rmask, f->Gmask,
                                f->Bmask, 0);
  return SDL_CreateRGBSurface(SDL_SWSURFACE, VIDEO_WIDTH, VIDEO_HEIGHT, 32, 0x000000FF,
                              0x0000FF00, 0x00FF0000, 0);
}

bool SameFormat(const SDL_Surface *a, const SDL_Surface *b) {
  const SDL_PixelFormat *x = a->format, *y = b->format;
  return x->BitsPerPixel == y->BitsPerPixel && x->Rmask == y->Rmask && x->Gmask == y->Gmask &&
         x->Bmask == y->Bmask;
}

// The renderers of every model but the SGB draw only the top-left 160 x 144
// cells; the others stay black from the cleared screen buffer, as does
// their part of the staging surface.
bool ShowsWholeBuffer() { return machine.model == HW_SGB || machine.model == HW_SGB2; }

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
  // The handler in force now (the toolkit's), read without changing it.
  x_watch.before = XSetErrorHandler(nullptr);
  XSetErrorHandler(x_watch.before);
  x_watch.before_taken = true;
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
  WatchXErrors();
  video_window.video_staging = CreateStaging(video_window.video_screen);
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
  // Closing from inside an X error handler (the program is ending there):
  // SDL's connection is locked by the failing call, so SDL is left alone.
  if (x_watch.passed_on) return;
  SDL_Quit();
  UnwatchXErrors();
  x_watch.lost = false;
}

bool GB_VideoWindowLost() { return x_watch.lost; }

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
  // Each 8-bit component goes to its place in the surface's pixel.
  const SDL_PixelFormat *f = staging->format;
  const uint32_t red_loss = f->Rloss, green_loss = f->Gloss, blue_loss = f->Bloss;
  const uint32_t red_shift = f->Rshift, green_shift = f->Gshift, blue_shift = f->Bshift;
  const int width = ShowsWholeBuffer() ? SCREEN_CELLS_X : SCREEN_WIDTH;
  const int height = ShowsWholeBuffer() ? SCREEN_CELLS_Y : SCREEN_HEIGHT;

  for (int y = 0; y < height; y++) {
    uint64_t *upper = reinterpret_cast<uint64_t *>(pixels + pitch * (2 * y));
    uint64_t *lower = reinterpret_cast<uint64_t *>(pixels + pitch * (2 * y + 1));
    for (int x = 0; x < width; x++) {
      uint32_t red, green, blue;
      if (blend) {
        // The mean of the two frames, which smooths the flicker that games
        // use for transparency as the LCD's slow response did.
        uint32_t a = frame0[y][x], b = frame1[y][x];
        red = ((a & 31) + (b & 31)) * 4;
        green = (((a >> 5) & 31) + ((b >> 5) & 31)) * 4;
        blue = (((a >> 10) & 31) + ((b >> 10) & 31)) * 4;
      } else {
        uint32_t c = shown[y][x];
        red = (c & 31) * 8;
        green = ((c >> 5) & 31) * 8;
        blue = ((c >> 10) & 31) * 8;
      }
      const uint64_t value = ((red >> red_loss) << red_shift) |
                             ((green >> green_loss) << green_shift) |
                             ((blue >> blue_loss) << blue_shift);
      // The cell's 2 x 2 block: two pixels in each of two rows.
      upper[x] = lower[x] = value | (value << 32);
    }
  }
  if (SDL_MUSTLOCK(staging)) SDL_UnlockSurface(staging);
}

void GB_ShowFrame() {
  SDL_Surface *window = video_window.video_screen, *staging = video_window.video_staging;
  if (!window || !staging || x_watch.lost) return;
  // The Super Game Boy picture with its border fills the window; the others
  // are placed so that their 320 x 288 game area sits in the middle, the
  // rest of the image (black) being clipped by the window, which is black
  // there from the start.
  bool sgb = ShowsWholeBuffer();
  SDL_Rect source = {0, 0, static_cast<Uint16>(sgb ? VIDEO_WIDTH : 2 * SCREEN_WIDTH),
                     static_cast<Uint16>(sgb ? VIDEO_HEIGHT : 2 * SCREEN_HEIGHT)};
  SDL_Rect target = {static_cast<Sint16>(sgb ? 0 : 96), static_cast<Sint16>(sgb ? 0 : 80), 0, 0};
  if (SameFormat(staging, window)) {
    SDL_BlitSurface(staging, &source, window, &target);
  } else {
    // A window whose format the staging surface cannot take (not 32 bits a
    // pixel, or changed by a full-screen switch): a converted copy.
    SDL_Surface *copy = SDL_DisplayFormat(staging);
    if (!copy) return;
    SDL_BlitSurface(copy, &source, window, &target);
    SDL_FreeSurface(copy);
  }
  SDL_Flip(window);
}

void GB_PollInput() {
  const Uint8 *keys = SDL_GetKeyState(nullptr);
  uint32_t state = 0;
  for (const auto &entry : kKeyMap)
    if (keys[entry.key]) state |= entry.bit;
  GB_SetJoypad(state);

  if (x_watch.lost && !run.end_requested) {
    // The window is gone: the run ends as if its close button was used.
    std::fprintf(stderr, "tovaki: the video window was destroyed (X error %s); the game has "
                 "ended.\n",
                 x_watch.error_code == BadWindow ? "BadWindow" : "BadDrawable");
    GB_RequestEnd(1);
    run.rom_running = 0;
    return;
  }

  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN) {
      if (!GB_StateHotKey(event.key.keysym.sym, event.key.keysym.mod))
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
