// The video output window: an SDL 1.2 window (512 x 448 pixels at the
// default size) showing the screen buffer with every cell as a block of
// video_scale x video_scale pixels, and the keyboard and gamepad that stand
// in for the console's buttons.
#include "video/video_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/machine.h"
#include "core/run.h"
#include "frontend/gamepad.h"
#include "frontend/input_map.h"
#include "frontend/messages.h"
#include "frontend/settings_extra.h"
#include "sound/sound.h"
#include "video/drop_sdl.h"
#include "video/gamepad_sdl.h"
#include "video/render.h"
#include "video/scale.h"
#include "video/screenshot.h"
#include "video/state_keys.h"

GB_VideoWindow video_window;

namespace {

constexpr const char *kCaption = "Tovaki - Video Output";
constexpr Uint32 kModeFlags = SDL_DOUBLEBUF | SDL_ANYFORMAT | SDL_ASYNCBLIT;


// X errors on SDL's display connections. The toolkit's own handler, which
// SDL's chains to, ends the program from inside the failing Xlib call with
// that connection locked; the exit handler's SDL shutdown then waits for the
// lock forever. That is what happens when something destroys the video
// window behind SDL's back (a window manager after an error, `xdotool
// windowclose`): the next picture fails with BadDrawable. Such errors only
// mean that the window is gone, so they are taken here, and the frame loop
// ends the run. Every X call on these connections runs on the main thread,
// and so does the handler.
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

// SDL's pump flushes, reads and selects on its X connection at every call
// (three system calls a frame) whether or not anything came. While the
// main loop watches that connection, the pump runs only when it had
// something to read, when Xlib holds events read meanwhile (by a reply
// SDL waited for), and at least once a second: SDL keeps the screen saver
// off from there. A gamepad is read by the pump: with one open it runs at
// every call. Events already in SDL's own queue are taken either way.
struct InputWatch {
  int fd = -1;          // the connection the main loop watches, or -1
  bool ready = true;    // the main loop saw it readable since the last pump
  uint32_t pumped_at = 0;
};
InputWatch input_watch;

bool PumpDue() {
  InputWatch &w = input_watch;
  const uint32_t now = SDL_GetTicks();
  const bool due = w.ready || w.fd < 0 || w.fd != GB_VideoInputFd() ||
                   XQLength(x_watch.display) > 0 || GB_GamepadOpened() ||
                   now - w.pumped_at >= 1000;
  if (due) {
    w.ready = false;
    w.pumped_at = now;
  }
  return due;
}

// The cells each row of the staging surface was last converted from (both
// frames when blending, else the shown one in the first): a row whose
// cells are the same is not converted again, and the rows that were make
// the only band sent to the X server. A still picture (an SGB border, a
// title screen, a paused game's last frame) then costs a comparison.
struct ConvertedRows {
  uint16_t cells[2][SCREEN_CELLS_Y][SCREEN_CELLS_X];
  bool valid;  // the rows hold the staging surface's picture
  bool blend;
  int part_width, part_height;
};
ConvertedRows converted;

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

// A window mode is resizable, full screen takes the screen's own size; both
// start black, which the margins around the picture stay.
SDL_Surface *SetMode(bool fullscreen) {
  GB_VideoWindow &v = video_window;
  converted.valid = false;  // the mode set makes the window black
  // A view of the window's pixels dies with the mode.
  if (v.staging_is_window && v.video_staging) {
    SDL_FreeSurface(v.video_staging);
    v.video_staging = nullptr;
    v.video_scale = 0;
  }
  v.staging_is_window = false;
  const int width = fullscreen ? v.desktop_width : v.window_width;
  const int height = fullscreen ? v.desktop_height : v.window_height;
  SDL_Surface *surface = SDL_SetVideoMode(width, height, 32,
                                          kModeFlags | (fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE));
  if (surface) {
    SDL_FillRect(surface, nullptr, 0);
    GB_VideoDropEnable();
  }
  return surface;
}

// The canvas can be drawn straight into the window's own pixels when the
// window is a software surface of 32 bits a pixel (as SDL 1.2 makes it on
// X11) that holds the whole canvas: then the staging surface is only a view
// of the canvas's part of the window, and showing a picture copies nothing.
// (Sending without waiting makes SDL ask for a lock of the window, whose
// only work is to wait for the last picture's reply; the view draws without
// it: the server has long read the last picture when the next is drawn, a
// frame later, and a late read could only show part of the next.)
bool CanDrawInWindow(const SDL_Surface *window, const GB_PictureFit &fit) {
  return window->format->BitsPerPixel == 32 &&
         !(window->flags & (SDL_HWSURFACE | SDL_RLEACCEL)) && window->pixels && fit.x >= 0 &&
         fit.y >= 0 &&
         fit.x + SCREEN_CELLS_X * fit.factor <= window->w &&
         fit.y + SCREEN_CELLS_Y * fit.factor <= window->h;
}

// Otherwise the staging surface is a surface of its own in the window's
// pixel format whenever that has 32 bits a pixel, so that showing a picture
// is a plain blit; else it has bytes R, G, B, 0 and is converted at every
// show. It holds the cell canvas at `scale` pixels a cell.
SDL_Surface *CreateStaging(SDL_Surface *window, const GB_PictureFit &fit) {
  const SDL_PixelFormat *f = window->format;
  const int scale = fit.factor;
  const int width = SCREEN_CELLS_X * scale, height = SCREEN_CELLS_Y * scale;
  if (CanDrawInWindow(window, fit)) {
    uint8_t *corner = static_cast<uint8_t *>(window->pixels) +
                      static_cast<size_t>(window->pitch) * fit.y + static_cast<size_t>(fit.x) * 4;
    return SDL_CreateRGBSurfaceFrom(corner, width, height, 32, window->pitch, f->Rmask, f->Gmask,
                                    f->Bmask, 0);
  }
  if (f->BitsPerPixel == 32)
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, f->Rmask, f->Gmask, f->Bmask,
                                0);
  return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0x000000FF, 0x0000FF00,
                              0x00FF0000, 0);
}

// After every new mode: the factor that fits it, and a staging surface of
// that size (a view of the window is made again each time, as the mode's
// pixels are new; a surface of its own is kept when the factor stays).
// False when none can be made; the old surface of its own is then kept and
// the picture shown at the old factor.
bool FitStaging() {
  GB_VideoWindow &v = video_window;
  if (!v.video_screen) return false;
  const GB_PictureFit fit = GB_FitPicture(v.video_screen->w, v.video_screen->h);
  v.staging_is_window = false;
  v.show_whole_window = true;  // the black margins of the mode set, once
  converted.valid = false;     // the canvas is black or new
  if (v.video_staging && !(v.video_staging->flags & SDL_PREALLOC) &&
      !CanDrawInWindow(v.video_screen, fit) && v.video_scale == static_cast<uint32_t>(fit.factor))
    return true;
  SDL_Surface *staging = CreateStaging(v.video_screen, fit);
  if (!staging) return false;
  const bool view = (staging->flags & SDL_PREALLOC) != 0;
  if (!view) SDL_FillRect(staging, nullptr, 0);
  if (v.video_staging) SDL_FreeSurface(v.video_staging);
  v.video_staging = staging;
  v.video_scale = static_cast<uint32_t>(fit.factor);
  v.staging_is_window = view;
  return true;
}

// The window's mode asks for pictures sent without waiting: SDL then only
// flushes its drawing connection after an update instead of waiting for
// the X server's reply (a round trip, and a wake-up of this thread, every
// frame). Xlib's flush reads what the server sent back meanwhile (an error
// for a destroyed window); a frame that sent nothing takes it here, also
// without waiting. The error of one frame's picture is seen at the next.
void TakeXErrors() {
  if (x_watch.gfx_display && !x_watch.passed_on)
    XEventsQueued(x_watch.gfx_display, QueuedAfterReading);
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
    case SDLK_ESCAPE:
      if (video_window.video_fullscreen) GB_VideoToggleFullScreen();
      break;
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
  // No timer subsystem: SDL 1.2's timer thread wakes every millisecond
  // for as long as it runs. The tick count and SDL_Delay work without it;
  // the one-second timer and the frame pacing are sources of the main loop.
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    GB_ErrorMsg("Unable to initialize SDL: %s", SDL_GetError());
    return 1;
  }
  SDL_WM_SetCaption(kCaption, nullptr);
  // The screen's size, which SDL reports only before the first mode is set.
  const SDL_VideoInfo *info = SDL_GetVideoInfo();
  video_window.desktop_width = info && info->current_w > 0 ? info->current_w : VIDEO_WIDTH;
  video_window.desktop_height = info && info->current_h > 0 ? info->current_h : VIDEO_HEIGHT;
  uint32_t scale = extra_settings.window_scale;
  if (scale < VIDEO_SCALE_MIN || scale > VIDEO_SCALE_MAX) scale = VIDEO_SCALE_DEFAULT;
  video_window.window_width = SCREEN_CELLS_X * static_cast<int>(scale);
  video_window.window_height = SCREEN_CELLS_Y * static_cast<int>(scale);
  video_window.video_staging = nullptr;
  video_window.video_scale = 0;
  video_window.changed_first = video_window.changed_last = -1;
  video_window.video_screen = SetMode(false);
  if (!video_window.video_screen) {
    GB_ErrorMsg("Unable to set video mode: %s", SDL_GetError());
    GB_VideoClose();  // leave nothing half open for the next start
    return 1;
  }
  WatchXErrors();
  if (!FitStaging()) {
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
  GB_GamepadOpen();
  return 0;
}

void GB_VideoClose() {
  GB_GamepadClose();
  if (video_window.video_staging) SDL_FreeSurface(video_window.video_staging);
  // The window surface belongs to SDL (freeing it is a no-op); SDL_Quit
  // releases it.
  if (video_window.video_screen) SDL_FreeSurface(video_window.video_screen);
  video_window.video_staging = nullptr;
  video_window.staging_is_window = false;
  video_window.video_screen = nullptr;
  video_window.video_fullscreen = 0;
  video_window.video_scale = 0;
  // Closing from inside an X error handler (the program is ending there):
  // SDL's connection is locked by the failing call, so SDL is left alone.
  if (x_watch.passed_on) return;
  SDL_Quit();
  UnwatchXErrors();
  x_watch.lost = false;
}

bool GB_VideoWindowLost() { return x_watch.lost; }

namespace {

// Each 15-bit colour as a pixel of the staging surface at half brightness
// (components 0-124): a cell shown alone is twice its entry, the mean of
// two frames the sum of theirs. With 8-bit components in the pixel no sum
// carries into the next component, so both are exact; other formats take
// the components one by one.
struct ColourTable {
  const SDL_PixelFormat *format;  // the table's format (compared by value)
  uint32_t rmask, gmask, bmask;
  bool additive;                  // 8-bit components: halves add exactly
  uint32_t half[32768];
};
ColourTable colour_table;

const ColourTable &ColoursFor(const SDL_PixelFormat *f) {
  ColourTable &t = colour_table;
  if (t.format == f && t.rmask == f->Rmask && t.gmask == f->Gmask && t.bmask == f->Bmask)
    return t;
  t.format = f;
  t.rmask = f->Rmask;
  t.gmask = f->Gmask;
  t.bmask = f->Bmask;
  t.additive = f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
  for (uint32_t c = 0; c < 32768; c++)
    t.half[c] = ((c & 31) * 4) << f->Rshift | (((c >> 5) & 31) * 4) << f->Gshift |
                (((c >> 10) & 31) * 4) << f->Bshift;
  return t;
}

// Each 8-bit component to its place in the surface's pixel.
uint32_t Pack(uint32_t red, uint32_t green, uint32_t blue, const SDL_PixelFormat *f) {
  return ((red >> f->Rloss) << f->Rshift) | ((green >> f->Gloss) << f->Gshift) |
         ((blue >> f->Bloss) << f->Bshift);
}

#if defined(__SSE2__)
// The pixel layout of nearly every X server at depth 24: red 0xFF0000,
// green 0xFF00, blue 0xFF. Its pixels are worked out from the cells' bits,
// eight at a time, with no table: the colour table (128 KiB) is out of the
// caches by the next frame, and its look-ups cost more than the sums.
bool UsualLayout(const SDL_PixelFormat *f) {
  return f->BitsPerPixel == 32 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
         f->Bmask == 0xFF;
}

// Eight cells as eight pixels in that layout, as the table would make them:
// a cell alone is 8 x each component, the mean of two frames 4 x the sum.
inline void EightPixels(const uint16_t *shown, const uint16_t *frame0, const uint16_t *frame1,
                        bool blend, __m128i *low, __m128i *high) {
  const __m128i five = _mm_set1_epi16(31);
  __m128i red, green, blue;
  if (blend) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame0));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame1));
    red = _mm_add_epi16(_mm_and_si128(a, five), _mm_and_si128(b, five));
    green = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(a, 5), five),
                          _mm_and_si128(_mm_srli_epi16(b, 5), five));
    blue = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(a, 10), five),
                         _mm_and_si128(_mm_srli_epi16(b, 10), five));
    red = _mm_slli_epi16(red, 2);
    green = _mm_slli_epi16(green, 2);
    blue = _mm_slli_epi16(blue, 2);
  } else {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(shown));
    red = _mm_slli_epi16(_mm_and_si128(a, five), 3);
    green = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(a, 5), five), 3);
    blue = _mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(a, 10), five), 3);
  }
  const __m128i green_blue = _mm_or_si128(_mm_slli_epi16(green, 8), blue);
  *low = _mm_unpacklo_epi16(green_blue, red);
  *high = _mm_unpackhi_epi16(green_blue, red);
}
#endif

// One row of cells into its block of `F` pixel rows, `F` pixels a cell.
template <int F>
void ConvertRow(uint8_t *first, size_t pitch, const uint16_t *shown, const uint16_t *frame0,
                const uint16_t *frame1, int width, bool blend, const SDL_PixelFormat *f,
                int scale) {
  const int factor = F > 0 ? F : scale;
  uint32_t *out = reinterpret_cast<uint32_t *>(first);
#if defined(__SSE2__)
  // Eight cells make eight pixels, each repeated F times across, and the
  // same pixels go into each of the block's F rows. Rows the X server reads
  // next are written past the cache, so that no line of that memory is
  // fetched only to be overwritten.
  if ((F == 2 || F == 4) && UsualLayout(f) && (width & 7) == 0 &&
      ((reinterpret_cast<uintptr_t>(first) | pitch) & 15) == 0) {
    for (int x = 0; x < width; x += 8) {
      __m128i low, high, pixels[F == 4 ? 8 : 4];
      EightPixels(shown + x, frame0 + x, frame1 + x, blend, &low, &high);
      if (F == 2) {
        pixels[0] = _mm_unpacklo_epi32(low, low);
        pixels[1] = _mm_unpackhi_epi32(low, low);
        pixels[2] = _mm_unpacklo_epi32(high, high);
        pixels[3] = _mm_unpackhi_epi32(high, high);
      } else {
        pixels[0] = _mm_shuffle_epi32(low, 0x00);
        pixels[1] = _mm_shuffle_epi32(low, 0x55);
        pixels[2] = _mm_shuffle_epi32(low, 0xAA);
        pixels[3] = _mm_shuffle_epi32(low, 0xFF);
        pixels[4] = _mm_shuffle_epi32(high, 0x00);
        pixels[5] = _mm_shuffle_epi32(high, 0x55);
        pixels[6] = _mm_shuffle_epi32(high, 0xAA);
        pixels[7] = _mm_shuffle_epi32(high, 0xFF);
      }
      for (int k = 0; k < F; k++) {
        __m128i *at = reinterpret_cast<__m128i *>(first + pitch * k) + x * F / 4;
        for (int i = 0; i < F * 2; i++) _mm_stream_si128(at + i, pixels[i]);
      }
    }
    return;
  }
#endif
  const ColourTable &table = ColoursFor(f);
#if defined(__SSE2__)
  // At two pixels a cell into rows the X server reads next: two cells make
  // 16 bytes of each of the block's two rows, written past the cache, so
  // no line of the window's memory is fetched only to be overwritten.
  if (F == 2 && table.additive && (width & 1) == 0 &&
      ((reinterpret_cast<uintptr_t>(first) | pitch) & 15) == 0) {
    const uint32_t *half = table.half;
    __m128i *row0 = reinterpret_cast<__m128i *>(first);
    __m128i *row1 = reinterpret_cast<__m128i *>(first + pitch);
    for (int x = 0; x < width; x += 2) {
      uint32_t v0, v1;
      if (blend) {
        v0 = half[frame0[x] & 0x7FFF] + half[frame1[x] & 0x7FFF];
        v1 = half[frame0[x + 1] & 0x7FFF] + half[frame1[x + 1] & 0x7FFF];
      } else {
        v0 = half[shown[x] & 0x7FFF] << 1;
        v1 = half[shown[x + 1] & 0x7FFF] << 1;
      }
      const __m128i pixels = _mm_set_epi32(static_cast<int>(v1), static_cast<int>(v1),
                                           static_cast<int>(v0), static_cast<int>(v0));
      _mm_stream_si128(row0 + x / 2, pixels);
      _mm_stream_si128(row1 + x / 2, pixels);
    }
    return;
  }
#endif
  if (table.additive) {
    const uint32_t *half = table.half;
    for (int x = 0; x < width; x++) {
      // Blended: the mean of the two frames, which smooths the flicker that
      // games use for transparency as the LCD's slow response did.
      const uint32_t value = blend ? half[frame0[x] & 0x7FFF] + half[frame1[x] & 0x7FFF]
                                   : half[shown[x] & 0x7FFF] << 1;
      uint32_t *block = out + x * factor;
      for (int k = 0; k < factor; k++) block[k] = value;
    }
  } else {
    for (int x = 0; x < width; x++) {
      uint32_t red, green, blue;
      if (blend) {
        uint32_t a = frame0[x], b = frame1[x];
        red = ((a & 31) + (b & 31)) * 4;
        green = (((a >> 5) & 31) + ((b >> 5) & 31)) * 4;
        blue = (((a >> 10) & 31) + ((b >> 10) & 31)) * 4;
      } else {
        uint32_t c = shown[x];
        red = (c & 31) * 8;
        green = ((c >> 5) & 31) * 8;
        blue = ((c >> 10) & 31) * 8;
      }
      const uint32_t value = Pack(red, green, blue, f);
      uint32_t *block = out + x * factor;
      for (int k = 0; k < factor; k++) block[k] = value;
    }
  }
  // The block's other rows are copies of its first.
  const size_t row_bytes = static_cast<size_t>(width) * factor * 4;
  for (int k = 1; k < factor; k++) std::memcpy(first + pitch * k, first, row_bytes);
}

// Where the picture sits on the canvas: the SGB picture with its border
// fills it; the others have only their game area, at cell (48, 40), so that
// it is in the middle.
struct CanvasPart {
  int x, y, width, height;  // in cells
};
CanvasPart PicturePart() {
  if (ShowsWholeBuffer()) return {0, 0, SCREEN_CELLS_X, SCREEN_CELLS_Y};
  return {48, 40, SCREEN_WIDTH, SCREEN_HEIGHT};
}

bool SameRow(const uint16_t *a, const uint16_t *b, int width) {
  return std::memcmp(a, b, static_cast<size_t>(width) * 2) == 0;
}

}  // namespace

void GB_ConvertFrame() {
  SDL_Surface *staging = video_window.video_staging;
  if (!staging) return;
  if (SDL_MUSTLOCK(staging) && SDL_LockSurface(staging) < 0) return;
  const size_t pitch = staging->pitch;
  const bool blend = screen.frame_blending != 0;
  const auto &frame0 = screen.ScreenBuffer[0];
  const auto &frame1 = screen.ScreenBuffer[1];
  const auto &shown = screen.ScreenBuffer[screen.screen_draw_index ^ 1];
  const CanvasPart part = PicturePart();
  const int scale = static_cast<int>(video_window.video_scale);
  uint8_t *pixels = static_cast<uint8_t *>(staging->pixels) +
                    pitch * (static_cast<size_t>(scale) * part.y) +
                    static_cast<size_t>(part.x) * scale * 4;

  ConvertedRows &c = converted;
  const bool all = !c.valid || c.blend != blend || c.part_width != part.width ||
                   c.part_height != part.height;
  int changed_first = -1, changed_last = -1;
  for (int y = 0; y < part.height; y++) {
    if (blend) {
      if (!all && SameRow(c.cells[0][y], frame0[y], part.width) &&
          SameRow(c.cells[1][y], frame1[y], part.width))
        continue;
      std::memcpy(c.cells[0][y], frame0[y], static_cast<size_t>(part.width) * 2);
      std::memcpy(c.cells[1][y], frame1[y], static_cast<size_t>(part.width) * 2);
    } else {
      if (!all && SameRow(c.cells[0][y], shown[y], part.width)) continue;
      std::memcpy(c.cells[0][y], shown[y], static_cast<size_t>(part.width) * 2);
    }
    if (changed_first < 0) changed_first = y;
    changed_last = y;
    uint8_t *first = pixels + pitch * (static_cast<size_t>(scale) * y);
    switch (scale) {
      case 2:
        ConvertRow<2>(first, pitch, shown[y], frame0[y], frame1[y], part.width, blend,
                      staging->format, 2);
        break;
      case 3:
        ConvertRow<3>(first, pitch, shown[y], frame0[y], frame1[y], part.width, blend,
                      staging->format, 3);
        break;
      case 4:
        ConvertRow<4>(first, pitch, shown[y], frame0[y], frame1[y], part.width, blend,
                      staging->format, 4);
        break;
      default:
        ConvertRow<0>(first, pitch, shown[y], frame0[y], frame1[y], part.width, blend,
                      staging->format, scale);
        break;
    }
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed rows are in memory before the X server is told
#endif
  if (SDL_MUSTLOCK(staging)) SDL_UnlockSurface(staging);
  c.valid = true;
  c.blend = blend;
  c.part_width = part.width;
  c.part_height = part.height;
  // The band to show: the rows converted now and those not yet shown.
  GB_VideoWindow &v = video_window;
  if (changed_first >= 0) {
    if (v.changed_first < 0 || changed_first < v.changed_first) v.changed_first = changed_first;
    if (changed_last > v.changed_last) v.changed_last = changed_last;
  }
}

void GB_ShowFrame() {
  GB_VideoWindow &v = video_window;
  SDL_Surface *window = v.video_screen, *staging = v.video_staging;
  if (!window || !staging || x_watch.lost) return;
  const GB_PictureFit fit = GB_FitPicture(window->w, window->h);
  const int scale = static_cast<int>(v.video_scale);
  const CanvasPart part = PicturePart();
  const int x = fit.x + part.x * scale, y = fit.y + part.y * scale;
  const int width = part.width * scale, height = part.height * scale;
  if (v.staging_is_window) {
    // The picture is already in the window's pixels: only the band of rows
    // that changed goes to the X server (the whole window after a mode
    // set, for its margins; nothing for a picture that stayed the same).
    // A still picture still sends one row every eighth frame: a window
    // destroyed behind SDL's back is only noticed by a failing X call.
    // SDL's flush after an update reads what the server sent meanwhile, as
    // TakeXErrors would; only a frame that sent nothing asks for it.
    if (v.show_whole_window) {
      SDL_UpdateRect(window, 0, 0, 0, 0);
      v.still_frames = 0;
    } else if (v.changed_first >= 0) {
      SDL_UpdateRect(window, x, y + v.changed_first * scale, static_cast<Uint32>(width),
                     static_cast<Uint32>((v.changed_last - v.changed_first + 1) * scale));
      v.still_frames = 0;
    } else if (++v.still_frames >= 8) {
      SDL_UpdateRect(window, x, y, static_cast<Uint32>(width), 1);
      v.still_frames = 0;
    } else {
      TakeXErrors();
    }
    v.show_whole_window = false;
    v.changed_first = v.changed_last = -1;
    return;
  }
  v.changed_first = v.changed_last = -1;
  SDL_Rect source = {static_cast<Sint16>(part.x * scale), static_cast<Sint16>(part.y * scale),
                     static_cast<Uint16>(width), static_cast<Uint16>(height)};
  SDL_Rect target = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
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
  TakeXErrors();
  v.show_whole_window = false;
}

int GB_VideoInputFd() {
  return x_watch.display && !x_watch.lost ? ConnectionNumber(x_watch.display) : -1;
}

void GB_VideoWatchInput(int fd) {
  input_watch.fd = fd;
  input_watch.ready = true;
}

void GB_VideoInputReady() { input_watch.ready = true; }

void GB_PollInput() {
  int key_count = 0;
  const Uint8 *keys = SDL_GetKeyState(&key_count);
  uint32_t state = 0;
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    const int32_t key = input_map.keys[i];
    if (key > 0 && key < key_count && keys[key])
      state |= GB_InputActionBit(static_cast<GB_InputAction>(i));
  }
  run.rewind_held = keys[SDLK_BACKSPACE] ? 1 : 0;

  GB_SetJoypad(state | GB_GamepadJoypad());
  if (x_watch.lost && !run.end_requested) {
    // The window is gone: the run ends as if its close button was used.
    std::fprintf(stderr, "tovaki: the video window was destroyed (X error %s); the game has "
                 "ended.\n",
                 x_watch.error_code == BadWindow ? "BadWindow" : "BadDrawable");
    GB_RequestEnd(1);
    run.rom_running = 0;
    return;
  }

  // One pump at most a call; then SDL's queue is emptied.
  if (PumpDue()) SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
    if (event.type == SDL_KEYDOWN) {
      if (!GB_StateHotKey(event.key.keysym.sym, event.key.keysym.mod))
        HandleKey(event.key.keysym.sym);
    } else if (event.type == SDL_VIDEORESIZE) {
      GB_VideoResize(event.resize.w, event.resize.h);
    } else if (GB_GamepadEvent(&event)) {
      // taken into the gamepad's state
    } else if (GB_VideoDropEvent(&event)) {
      // a file dropped on the window
    } else if (event.type == SDL_QUIT) {
      GB_RequestEnd(1);
      run.rom_running = 0;
    }
  }
  // The gamepad's buttons as the events just taken left them.
  GB_SetJoypad(state | GB_GamepadJoypad());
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
  FitStaging();
  GB_ConvertFrame();
  GB_ShowFrame();
}

void GB_VideoResize(int width, int height) {
  GB_VideoWindow &v = video_window;
  if (v.video_fullscreen || !v.video_screen) return;
  if (width == v.video_screen->w && height == v.video_screen->h) return;
  const int old_width = v.window_width, old_height = v.window_height;
  v.window_width = width > 0 ? width : 1;
  v.window_height = height > 0 ? height : 1;
  v.video_screen = SetMode(false);
  if (!v.video_screen) {
    GB_ErrorMsg("Unable to set video mode: %s", SDL_GetError());
    v.window_width = old_width;
    v.window_height = old_height;
    v.video_screen = SetMode(false);
    if (!v.video_screen) return;
  }
  FitStaging();
  GB_ConvertFrame();
  GB_ShowFrame();
}

void GB_VideoSetScale(uint32_t scale) {
  if (scale < VIDEO_SCALE_MIN || scale > VIDEO_SCALE_MAX) return;
  extra_settings.window_scale = scale;
  GB_VideoWindow &v = video_window;
  const int width = SCREEN_CELLS_X * static_cast<int>(scale);
  const int height = SCREEN_CELLS_Y * static_cast<int>(scale);
  if (!v.video_screen || v.video_fullscreen) {
    // Taken when full screen is left, or by the next window.
    v.window_width = width;
    v.window_height = height;
    return;
  }
  GB_VideoResize(width, height);
}
