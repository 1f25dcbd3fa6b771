// Clock distribution, the divider (DIV) and the timer (TIMA, TMA, TAC), and
// the joypad interrupt of the monochrome models.
#include "core/timer.h"

#include "core/clock.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/run.h"
#include "memory/bus.h"

GB_TimerState timer_state;

void GB_ClockAdvance(uint32_t clocks) { GB_ClockAdvanceInline(clocks); }

uint32_t GB_SelectedKeys(uint32_t p1) {
  uint32_t mask = 0;
  if (!(p1 & 0x20)) mask |= 0x0F;  // A, B, Select, Start
  if (!(p1 & 0x10)) mask |= 0xF0;  // Up, Right, Down, Left
  return GB_GetJoypad() & mask;
}

void GB_TimerDivStepDue() {
  GB_TimerState &t = timer_state;
  // A long instruction or a DMA stall may have covered several increments:
  // catch up on all of them.
  if (t.div_clock >= 256) {
    mem.io_mem[REG_DIV] =
        static_cast<uint8_t>(mem.io_mem[REG_DIV] + (t.div_clock >> 8));
    t.div_clock &= 0xFF;
  }
  if (t.timer_enabled) {
    while (t.timer_clock >= t.timer_period) {
      t.timer_clock -= t.timer_period;
      if (mem.io_mem[REG_TIMA] == 0xFF) {
        mem.io_mem[REG_TIMA] = mem.io_mem[REG_TMA];
        GB_SetInterrupt(INT_TIMER);
      } else {
        mem.io_mem[REG_TIMA]++;
      }
    }
  }
  // Only the monochrome models raise JOY from held keys, and they do so on
  // every step for as long as a key of a selected group is held.
  if (machine.model <= HW_SGB2 &&
      GB_SelectedKeys(mem.io_mem[REG_P1])) {
    GB_SetInterrupt(INT_JOY);
  }
}

void GB_DivWrite() {
  // Any write clears DIV; the clocks already counted toward the next
  // increment (div_clock) are kept.
  mem.io_mem[REG_DIV] = 0;
}

void GB_TacWrite(uint32_t value) {
  // Clocks per TIMA increment at normal speed, by TAC bits 1-0. The period
  // is fixed here: a later speed switch does not recompute it.
  static constexpr uint32_t tac_clocks[4] = {1024, 16, 64, 256};
  timer_state.timer_clock = 0;
  if (value & 4) {
    timer_state.timer_enabled = 1;
    timer_state.timer_period = tac_clocks[value & 3] >> machine.double_speed;
  } else {
    timer_state.timer_enabled = 0;
    timer_state.timer_period = 0;
  }
  mem.io_mem[REG_TAC] = static_cast<uint8_t>(value);
}
