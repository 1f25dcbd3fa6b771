// The clock distribution's body, inline for the CPU step, which hands out
// clocks at least once per step. Everything else calls GB_ClockAdvance
// (core/timer.h), which is this same code out of line.
#pragma once

#include <cstdint>

#include "core/interrupts.h"
#include "core/timer.h"
#include "serial/serial.h"
#include "sound/sound.h"
#include "video/lcd.h"

inline void GB_ClockAdvanceInline(uint32_t clocks) {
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
