// Sound registers keep their bytes in the I/O area; the channels and the
// audio output are not emulated yet, so these hooks do nothing.
#include "sound/sound.h"

void GB_SoundWrite(uint32_t, uint32_t) {}
void GB_SoundClock(uint32_t) {}
void GB_SoundPowerOn() {}
void GB_SoundClose() {}
void GB_SoundToggleMute() {}
void GB_SoundResetBuffer() {}
