// The SDL video window "Tovaki - Video Output" and the keyboard (desktop).
#pragma once

#include <cstdint>

struct SDL_Surface;

// 0 on success, 1 on failure (the error has been shown).
int GB_VideoOpen();
void GB_VideoClose();
// ScreenBuffer -> staging surface (video_scale x video_scale pixels a cell,
// optional blending): the SGB picture fills the canvas, the others' game
// area is at cell (48, 40) of it.
void GB_ConvertFrame();
// Staging surface -> window.
void GB_ShowFrame();
// Rebuilds joypad_state and handles the window's events and hot keys. When
// the window was destroyed from outside, ends the run with saving instead.
void GB_PollInput();
// True once an X error said that the window no longer exists (until the
// window is closed).
bool GB_VideoWindowLost();
// SDL's event connection to the X server (-1 when there is none), for the
// main loop to watch. Once told that `fd` is watched, GB_PollInput lets SDL
// read its events only when GB_VideoInputReady said the connection had
// something, when Xlib holds events it has read already, and once a second;
// -1 says it is no longer watched (then SDL reads at every call).
int GB_VideoInputFd();
void GB_VideoWatchInput(int fd);
void GB_VideoInputReady();

// Window size at the default 2x: every emulated cell is a 2 x 2 block.
enum { VIDEO_WIDTH = 512, VIDEO_HEIGHT = 448 };

struct GB_VideoWindow {
  SDL_Surface *video_screen;   // the window's surface; null while no mode is set
  // The cell canvas at video_scale (512 x 448 at 2x): a view of the
  // canvas's part of the window's own pixels (staging_is_window) whenever
  // the window allows it, so that a picture is converted straight into the
  // window; else a surface of its own, blitted to the window.
  SDL_Surface *video_staging;
  bool staging_is_window;
  // The next show updates the whole window (its margins were just made
  // black), the later ones only the picture.
  bool show_whole_window;
  // The rows of cells converted since the last show (-1 when none).
  int changed_first, changed_last;
  int still_frames;  // shows in a row that had nothing to send
  uint32_t video_fullscreen;
  // The picture's size and place: the window (or the screen, in full
  // screen) holds the 256 x 224 canvas at the largest whole factor that
  // fits, centred on black.
  uint32_t video_scale;         // pixels a cell across and down
  int window_width;             // the size of the window when not full screen
  int window_height;
  int desktop_width;            // the screen's size before the first mode
  int desktop_height;
};
extern GB_VideoWindow video_window;

// The F hot key: switches between window and full screen and shows the
// last picture again. Esc leaves full screen the same way.
void GB_VideoToggleFullScreen();
// Options > "Window Size": the window becomes `scale` (2 to 4) pixels a
// cell now (when open, not full screen) and at the next opening.
void GB_VideoSetScale(uint32_t scale);
// The window was resized to width x height (SDL's resize event): the mode
// follows and the picture is fitted again.
void GB_VideoResize(int width, int height);
