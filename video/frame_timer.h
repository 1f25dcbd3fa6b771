// The one-second timer: frame rate caption and the cartridge clock tick.
#pragma once

#include <cstdint>

// Resets the frame and clock counters and starts the one-second timer.
// Ends the program (status 1) when the timer cannot be added.
void GB_TimerStart();
// The timer callback body (runs on the host's timer thread).
void GB_TimerTick();
void GB_TimerStop();
// The fps shown by the last tick (for tests and tools).
uint32_t GB_LastFps();
