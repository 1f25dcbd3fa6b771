// Clock distribution, divider and timer.
#pragma once

#include <cstdint>

struct GB_TimerState {
  uint32_t div_clock;      // clocks toward the next DIV increment
  uint32_t timer_clock;    // clocks toward the next TIMA increment
  uint32_t timer_period;   // clocks per TIMA increment; 0 while off
  uint32_t timer_enabled;  // TAC bit 2 at the last TAC write
};
extern GB_TimerState timer_state;

// Hands `clocks` LCD clocks (already shifted by double_speed) to the LCD,
// timer, divider, sound, serial port and the VBL delay.
void GB_ClockAdvance(uint32_t clocks);
// Turns the counters into DIV/TIMA changes and the monochrome joypad
// interrupt; runs at the end of every LCD step.
void GB_TimerDivStep();

// --- internal: register behaviour, called by the I/O register file ------
void GB_DivWrite();
void GB_TacWrite(uint32_t value);
