// Placeholder until the module lands.
#include "core/timer.h"
GB_TimerState timer_state;
void GB_ClockAdvance(uint32_t) {}
void GB_TimerDivStep() {}
void GB_DivWrite() {}
void GB_TacWrite(uint32_t) {}
