// The SDL video window "Tovaki - Video Output" and the keyboard (desktop).
#pragma once

// 0 on success, 1 on failure (the error has been shown).
int GB_VideoOpen();
void GB_VideoClose();
// ScreenBuffer -> staging surface (2 x 2 pixels a cell, optional blending).
void GB_ConvertFrame();
// Staging surface -> window.
void GB_ShowFrame();
// Rebuilds joypad_state and handles the window's events and hot keys.
void GB_PollInput();
