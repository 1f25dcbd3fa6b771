// Clock distribution, the divider (DIV) and the timer (TIMA, TMA, TAC), and
// the joypad interrupt of the monochrome models.
#include "core/timer.h"

#include "core/interrupts.h"
#include "core/machine.h"
#include "core/run.h"
#include "memory/bus.h"
#include "serial/serial.h"
#include "sound/sound.h"
#include "video/lcd.h"

GB_TimerState timer_state;
GB_ClockState clock_state;

// The distribution itself: adds `clocks` to every counter and makes the
// VBL request when its delay ran out.
static void ClockDistribute(uint32_t clocks) {
  lcd.lcd_clock += static_cast<int32_t>(clocks);
  if (timer_state.timer_enabled) timer_state.timer_clock += clocks;
  timer_state.div_clock += clocks;
  GB_SoundClock(clocks);
  GB_SerialClock(clocks);
  if (lcd.vbl_delay != 0) {
    // The VBL request comes a few clocks after line 144 begins.
    lcd.vbl_delay -= static_cast<int32_t>(clocks);
    if (lcd.vbl_delay < 1) {
      GB_SetInterrupt(INT_VBL);
      lcd.vbl_delay = 0;
    }
  }
}

void GB_ClockAdvance(uint32_t clocks) {
  GB_ClockSync();
  ClockDistribute(clocks);
  clock_state.horizon = 0;
}

void GB_ClockFlush() {
  const uint32_t clocks = clock_state.pending;
  clock_state.pending = 0;
  ClockDistribute(clocks);
  clock_state.horizon = 0;
}

void GB_ClockRecomputeHorizon() {
  // The fewest clocks after which some counter reaches its threshold; each
  // term is what the corresponding check compares against.
  uint32_t horizon = timer_state.div_clock < 256 ? 256 - timer_state.div_clock : 0;
  const int32_t lcd_left = lcd_mode_end[lcd.lcd_mode] - lcd.lcd_clock;
  if (lcd_left <= 0) {
    horizon = 0;
  } else if (static_cast<uint32_t>(lcd_left) < horizon) {
    horizon = static_cast<uint32_t>(lcd_left);
  }
  if (timer_state.timer_enabled) {
    const uint32_t left = timer_state.timer_clock < timer_state.timer_period
                              ? timer_state.timer_period - timer_state.timer_clock
                              : 0;
    if (left < horizon) horizon = left;
  }
  // A transfer ends once its clock has passed the period.
  if (serial.serial_active && (mem.io_mem[REG_SC] & 0x01)) {
    const uint32_t left = serial.serial_clock <= serial.serial_period
                              ? serial.serial_period - serial.serial_clock + 1
                              : 0;
    if (left < horizon) horizon = left;
  }
  // The VBL request comes once the delay has dropped below 1.
  if (lcd.vbl_delay > 0 && static_cast<uint32_t>(lcd.vbl_delay) < horizon)
    horizon = static_cast<uint32_t>(lcd.vbl_delay);
  // The next output sample, sequencer tick or emulated-time audio block.
  const uint32_t sound_left = GB_SoundHorizon();
  if (sound_left < horizon) horizon = sound_left;
  // Held keys raise the monochrome joypad interrupt at every step.
  if (machine.model <= HW_SGB2 && GB_GetJoypad() != 0) horizon = 0;
  clock_state.horizon = horizon;
}

uint32_t GB_SelectedKeys(uint32_t p1) {
  uint32_t mask = 0;
  if (!(p1 & 0x20)) mask |= 0x0F;  // A, B, Select, Start
  if (!(p1 & 0x10)) mask |= 0xF0;  // Up, Right, Down, Left
  return GB_GetJoypad() & mask;
}

void GB_TimerDivStep() {
  GB_ClockSync();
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
  GB_ClockSync();
  clock_state.horizon = 0;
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
