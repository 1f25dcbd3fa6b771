// Sound: registers, channels, synthesis and audio output.
#pragma once

#include <cstdint>

// Register write hook (the register file has stored the byte already).
void GB_SoundWrite(uint32_t address, uint32_t value);
// Clocks of one CPU step (already shifted by double_speed).
void GB_SoundClock(uint32_t clocks);
// Power-on: opens the audio output and resets the sound state.
void GB_SoundPowerOn();
void GB_SoundClose();
void GB_SoundToggleMute();
// Empties the output buffer (leaving fast forward).
void GB_SoundResetBuffer();
