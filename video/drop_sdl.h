// ROM files dropped on the video window (desktop). SDL 1.2 knows no drag
// and drop, so the window speaks the X drag-and-drop protocol (XDND) itself:
// it says it takes drops, accepts a file list, and loads the first file as
// File > "Switch ROM…" would.
#pragma once

union SDL_Event;

// After every new video mode: the window (a new one after full screen)
// announces that it takes drops, and SDL is asked for the X events.
void GB_VideoDropEnable();
// Takes the X events of a drop (SDL_SYSWMEVENT); true for those.
bool GB_VideoDropEvent(const SDL_Event *event);
