// The SDL video window "Tovaki - Video Output" and the keyboard (desktop).
#pragma once

#include <cstdint>

struct SDL_Surface;

// 0 on success, 1 on failure (the error has been shown).
int GB_VideoOpen();
void GB_VideoClose();
// ScreenBuffer -> staging surface (2 x 2 pixels a cell, optional blending).
void GB_ConvertFrame();
// Staging surface -> window.
void GB_ShowFrame();
// Rebuilds joypad_state and handles the window's events and hot keys. When
// the window was destroyed from outside, ends the run with saving instead.
void GB_PollInput();
// True once an X error said that the window no longer exists (until the
// window is closed).
bool GB_VideoWindowLost();

// Window size: every emulated cell is a 2 x 2 block.
enum { VIDEO_WIDTH = 512, VIDEO_HEIGHT = 448 };

struct GB_VideoWindow {
  SDL_Surface *video_screen;   // the window's surface; null while no mode is set
  SDL_Surface *video_staging;  // 512 x 448 software surface, bytes R, G, B, 0
  uint32_t video_fullscreen;
};
extern GB_VideoWindow video_window;

// The F hot key: switches between window and full screen and shows the
// last picture again.
void GB_VideoToggleFullScreen();
