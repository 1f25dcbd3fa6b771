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

// Lazy clock distribution. Between events a CPU step only adds its clocks to
// `pending`; they reach the counters (lcd_clock, div_clock, timer_clock, the
// serial clock, the VBL delay, the sound) in the step in which any of those
// could reach a threshold: an LCD mode end, a DIV or TIMA increment, the end
// of a serial transfer, the VBL request. Every register therefore changes in
// exactly the step it would if each step's clocks were handed out at once,
// and the steps in between skip all the comparisons.
struct GB_ClockState {
  uint32_t pending;  // clocks handed out but not yet added to the counters
  uint32_t horizon;  // clocks that may be pending before the next event;
                     // 0: the next LCD step must look at the counters
  // The horizon without the sound's term: while pending stays below it, an
  // event that is the sound's alone leaves the LCD step nothing to do.
  uint32_t horizon_other;
  // Clocks handed out since the last LCD step (that the CPU step makes,
  // whether or not it had anything to do): DIV and TIMA show only the
  // clocks before it, as the registers did when the LCD step updated them.
  uint32_t unseen;
};
extern GB_ClockState clock_state;

// Adds the pending clocks to the counters and asks the next LCD step to
// look at them.
void GB_ClockFlush();
// Brings the counters up to date: anything that reads or changes them
// outside the CPU step's own checks (register writes, tools) calls this.
inline void GB_ClockSync() {
  if (clock_state.pending) GB_ClockFlush();
}
// Recomputes horizon from the counters (after the LCD step looked at them).
void GB_ClockRecomputeHorizon();
// Makes the next CPU step take its full path. The frame runner executes
// plain instructions back to back while nothing but the clocks can change
// (see GB_RunFrame); whatever changes what a step must look at (an
// interrupt request, IE or IF, EI, RETI, HALT, STOP, a DMA start) calls
// this, as do the writes that move the counters.
inline void GB_ClockRecheck() { clock_state.horizon = 0; }

// The CPU step's hand-out: clocks wait in clock_state.pending until an
// event is due.
[[gnu::always_inline]] inline void GB_ClockAdvanceInline(uint32_t clocks) {
  clock_state.unseen += clocks;
  clock_state.pending += clocks;
  if (clock_state.pending >= clock_state.horizon) [[unlikely]] GB_ClockFlush();
}

// Hands `clocks` LCD clocks (already shifted by double_speed) to the LCD,
// timer, divider, sound, serial port and the VBL delay at once, after the
// pending ones.
void GB_ClockAdvance(uint32_t clocks);
// Turns the counters into DIV/TIMA changes and the monochrome joypad
// interrupt; runs at the end of every LCD step.
void GB_TimerDivStep();

// DIV and TIMA are not counted up clock by clock: they follow from
// div_clock and timer_clock when read (only a TIMA overflow is an event).
// GB_TimerSync brings the register bytes in io_mem up to date, for tools
// that show them.
void GB_TimerSync();

// --- internal: register behaviour, called by the I/O register file ------
uint32_t GB_DivRead();
uint32_t GB_TimaRead();
void GB_TimaWrite(uint32_t value);
void GB_DivWrite();
void GB_TacWrite(uint32_t value);
// The held keys that the P1 value selects: bit 5 clear selects A, B,
// Select, Start (joypad bits 0-3), bit 4 clear the directions (bits 4-7).
// Shared by the joypad interrupt and the STOP exit check.
uint32_t GB_SelectedKeys(uint32_t p1);
