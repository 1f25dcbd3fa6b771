// The clock distribution: its body, and the lazy hand-out of the CPU step.
// Everything outside the CPU step calls GB_ClockAdvance (core/timer.h),
// which brings the counters up to date first.
#pragma once

#include <cstdint>

#include "core/interrupts.h"
#include "core/timer.h"
#include "serial/serial.h"
#include "sound/sound.h"
#include "video/lcd.h"

// The distribution itself: adds `clocks` to every counter and makes the
// VBL request when its delay ran out.
inline void GB_ClockDistribute(uint32_t clocks) {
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

// The CPU step's hand-out: clocks wait in clock_state.pending until an
// event is due (see GB_ClockState).
[[gnu::always_inline]] inline void GB_ClockAdvanceInline(uint32_t clocks) {
  clock_state.pending += clocks;
  if (clock_state.pending >= clock_state.horizon) [[unlikely]] GB_ClockFlush();
}
