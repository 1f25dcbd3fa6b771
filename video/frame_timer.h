// The one-second timer: frame rate caption and the cartridge clock tick.
#pragma once

#include <cstdint>

// Starts the one-second timer (frame rate caption and, on the desktop, the
// cartridge clock's seconds) with the frame rate count at 0. Ends the
// program (status 1) when the timer cannot be added.
void GB_TimerStart();
// The timer callback body (the desktop's main loop or the headless host's
// timer thread runs it).
void GB_TimerTick();
void GB_TimerStop();
// The fps shown by the last tick (for tests and tools).
uint32_t GB_LastFps();
