// The desktop's side of rewind, input recording and replay, and stepping
// back: what the frame loop, the run's start and end, the video window's
// Backspace and the menus call.
#pragma once

#include <cstdint>

// A recording or replay for the next run start (the command line's
// --record / --replay, the File menu's "Record Input…" / "Replay Input…").
// The path is copied; null clears.
void GB_InputsRequestRecord(const char *path);
void GB_InputsRequestReplay(const char *path);

// GB_PrepareRun for the desktop: a requested replay loads its model, boot
// ROM, seed and saves (the user's settings are left as they were), a
// requested recording starts after power-on, and the rewind ring starts.
// Takes `image` in every case. Returns 1 on success, 0 after the reason
// was shown.
int GB_InputsPrepareRun(uint8_t *image, uint32_t size, const char *path);
// The run's end: the recording is closed (its failure shown), the replay
// and the ring dropped.
void GB_InputsRunEnd();
// The ROM of the current (or last) run, for restarting it; "" before any.
const char *GB_InputsRomPath();

// The frame loop, in place of its frame: while Backspace is held, one frame
// back (true: that frame's picture is there to show). Otherwise false.
bool GB_InputsRewindFrame();
// Before and after each frame forward.
void GB_InputsFrameStart();
void GB_InputsFrameEnd();

// The debugger's Step Back (Shift+F7): true when the machine went back one
// step; otherwise the reason is on the console.
bool GB_InputsStepBack();
