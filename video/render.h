// Scanline renderers and the screen buffer.
#pragma once

#include <cstdint>

enum { SCREEN_WIDTH = 160, SCREEN_HEIGHT = 144, SCREEN_CELLS_X = 256,
       SCREEN_CELLS_Y = 224 };

// Two frames of 224 rows by 256 cells; a cell is a 15-bit colour (red bits
// 0-4, green 5-9, blue 10-14). The game picture is the top-left 160 x 144
// (the whole 256 x 224 is the Super Game Boy picture with its border).
struct GB_Screen {
  uint16_t ScreenBuffer[2][SCREEN_CELLS_Y][SCREEN_CELLS_X];
  uint32_t screen_draw_index;  // frame being drawn; the other is complete
  // The video window shows the mean of both frames (set per model by the
  // cartridge loader: on for GB, GBP, GBC).
  uint32_t frame_blending;
};
extern GB_Screen screen;

void GB_RenderLineMono(uint32_t line);
void GB_RenderLineColor(uint32_t line);
void GB_RenderLineMonoOnColor(uint32_t line);
// Draws nothing: used where no picture is wanted.
void GB_RenderLineNone(uint32_t line);
// Clears both frames to 0 (black).
void GB_ScreenClear();
