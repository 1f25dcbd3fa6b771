// Clock distribution, divider and timer.
#pragma once

#include <cstdint>

#include "core/run.h"

struct GB_TimerState {
  uint32_t div_clock;      // clocks toward the next DIV increment
  uint32_t timer_clock;    // clocks toward the next TIMA increment
  uint32_t timer_period;   // clocks per TIMA increment; 0 while off
  uint32_t timer_enabled;  // TAC bit 2 at the last TAC write
};
extern GB_TimerState timer_state;

// Hands `clocks` LCD clocks (already shifted by double_speed) to the LCD,
// timer, divider, sound, serial port and the VBL delay. The CPU step uses
// the inline form of core/clock.h; this is the same, out of line.
void GB_ClockAdvance(uint32_t clocks);
// Turns the counters into DIV/TIMA changes and the monochrome joypad
// interrupt; runs at the end of every LCD step, twice in most CPU steps, so
// the common case (nothing due, no key held) is a few compares inline.
void GB_TimerDivStepDue();
inline void GB_TimerDivStep() {
  if (timer_state.div_clock >= 256 ||
      (timer_state.timer_enabled &&
       timer_state.timer_clock >= timer_state.timer_period) ||
      GB_GetJoypad() != 0)
    GB_TimerDivStepDue();
}

// --- internal: register behaviour, called by the I/O register file ------
void GB_DivWrite();
void GB_TacWrite(uint32_t value);
// The held keys that the P1 value selects: bit 5 clear selects A, B,
// Select, Start (joypad bits 0-3), bit 4 clear the directions (bits 4-7).
// Shared by the joypad interrupt and the STOP exit check.
uint32_t GB_SelectedKeys(uint32_t p1);
