// Clock distribution, the divider (DIV) and the timer (TIMA, TMA, TAC), and
// the joypad interrupt of the monochrome models.
#include "core/timer.h"

#include "core/interrupts.h"
#include "core/machine.h"
#include "core/run.h"
#include "memory/bus.h"
#include "memory/mbc.h"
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
  GB_RtcAdvance(clocks);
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
  clock_state.unseen += clocks;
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
  // term is what the corresponding check compares against. DIV has none:
  // it is worked out when read.
  const int32_t lcd_left = GB_LcdClocksToEvent();
  uint32_t horizon = lcd_left > 0 ? static_cast<uint32_t>(lcd_left) : 0;
  if (timer_state.timer_enabled) {
    // TIMA (brought up to date by the timer step just made) overflows at
    // its (256 - TIMA)th increment.
    const uint32_t overflow = (0x100u - mem.io_mem[REG_TIMA]) * timer_state.timer_period;
    const uint32_t left =
        timer_state.timer_clock < overflow ? overflow - timer_state.timer_clock : 0;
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
  // A held key of a selected group requests the monochrome joypad interrupt
  // at every step; while the request is still pending that changes nothing,
  // so only a cleared JOY flag makes the next step an event. Whatever
  // clears it (an IF write, the dispatch of JOY) or changes what is held or
  // selected (the joypad, a P1 write) resets the horizon.
  if (machine.model <= HW_SGB2 && (GB_GetJoypad() & 0xFF) &&
      !(mem.io_mem[REG_IF] & INT_JOY) && GB_SelectedKeys(mem.io_mem[REG_P1]))
    horizon = 0;
  clock_state.horizon_other = horizon;
  // The next output sample, sequencer tick or emulated-time audio block.
  const uint32_t sound_left = GB_SoundHorizon();
  if (sound_left < horizon) horizon = sound_left;
  clock_state.horizon = horizon;
}

uint32_t GB_SelectedKeys(uint32_t p1) {
  uint32_t mask = 0;
  if (!(p1 & 0x20)) mask |= 0x0F;  // A, B, Select, Start
  if (!(p1 & 0x10)) mask |= 0xF0;  // Up, Right, Down, Left
  return GB_GetJoypad() & mask;
}

namespace {

// The clocks of a counter that count for its register: those before the
// last LCD step. A TAC write restarts timer_clock, possibly after some of
// the unseen clocks.
inline uint32_t SeenClocks(uint32_t counter) {
  return counter > clock_state.unseen ? counter - clock_state.unseen : 0;
}

// Adds the DIV increments of `clocks` (seen clocks of div_clock).
inline void FoldDiv(uint32_t clocks) {
  const uint32_t increments = clocks >> 8;
  mem.io_mem[REG_DIV] = static_cast<uint8_t>(mem.io_mem[REG_DIV] + increments);
  timer_state.div_clock -= increments << 8;
}

// Adds the TIMA increments of `clocks` up to FF at most: an overflow is
// left to the timer step.
inline void FoldTima(uint32_t clocks) {
  GB_TimerState &t = timer_state;
  if (!t.timer_enabled || clocks < t.timer_period) return;
  uint32_t increments = clocks / t.timer_period;
  const uint32_t room = 0xFFu - mem.io_mem[REG_TIMA];
  if (increments > room) increments = room;
  mem.io_mem[REG_TIMA] = static_cast<uint8_t>(mem.io_mem[REG_TIMA] + increments);
  t.timer_clock -= increments * t.timer_period;
}

}  // namespace

void GB_TimerSync() {
  GB_ClockSync();
  FoldDiv(SeenClocks(timer_state.div_clock));
  FoldTima(SeenClocks(timer_state.timer_clock));
}

uint32_t GB_DivRead() {
  GB_TimerSync();
  return mem.io_mem[REG_DIV];
}

uint32_t GB_TimaRead() {
  GB_TimerSync();
  return mem.io_mem[REG_TIMA];
}

void GB_TimaWrite(uint32_t value) {
  // The increments up to now are overwritten; the clocks toward the next
  // one stay. The overflow moves, so the horizon is worked out again.
  GB_TimerSync();
  if (timer_state.timer_enabled) {
    const uint32_t seen = SeenClocks(timer_state.timer_clock);
    timer_state.timer_clock -= seen / timer_state.timer_period * timer_state.timer_period;
  }
  mem.io_mem[REG_TIMA] = static_cast<uint8_t>(value);
  clock_state.horizon = 0;
}

void GB_TimerDivStep() {
  GB_ClockSync();
  clock_state.unseen = 0;
  GB_TimerState &t = timer_state;
  // A long instruction, a DMA stall or the clocks since DIV and TIMA were
  // last worked out may cover many increments: catch up on all of them.
  FoldDiv(t.div_clock);
  if (t.timer_enabled) {
    FoldTima(t.timer_clock);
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
  // every step for as long as a key of a selected group is held. A request
  // already pending is left as it is: making it again would change nothing
  // (a sleeping CPU with JOY enabled wakes from the pending flag itself).
  if (machine.model <= HW_SGB2 && !(mem.io_mem[REG_IF] & INT_JOY) &&
      GB_SelectedKeys(mem.io_mem[REG_P1])) {
    GB_SetInterrupt(INT_JOY);
  }
}

void GB_DivWrite() {
  // Any write clears DIV; the clocks already counted toward the next
  // increment (div_clock) are kept.
  GB_TimerSync();
  timer_state.div_clock = (SeenClocks(timer_state.div_clock) & 0xFF) + clock_state.unseen;
  mem.io_mem[REG_DIV] = 0;
  // The sound's frame sequencer counts on the divider's bit 12.
  GB_SoundDivWrite(timer_state.div_clock);
  clock_state.horizon = 0;
}

void GB_TacWrite(uint32_t value) {
  // Clocks per TIMA increment at normal speed, by TAC bits 1-0. The period
  // is fixed here: a later speed switch does not recompute it.
  static constexpr uint32_t tac_clocks[4] = {1024, 16, 64, 256};
  GB_TimerSync();  // TIMA counts up to the write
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
