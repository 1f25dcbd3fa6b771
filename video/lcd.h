// LCD controller timing: modes, LY/LYC, STAT, the VBL delay, frame counts.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/timer.h"

struct GB_LcdState {
  int32_t lcd_clock;         // clocks spent in the current mode
  uint32_t lcd_mode;         // 0 HBlank, 1 VBlank, 2 OAM search, 3 transfer
  uint32_t lcd_line;         // 0-153; LY is its low byte
  uint32_t lcd_enabled;      // LCDC bit 7
  uint32_t stat_irq_line;    // level of the STAT condition at last check
  int32_t vbl_delay;         // clocks until the VBL request; 0 none
  uint32_t frame_done_count; // frames finished since the frame loop cleared
  // 1 from switching the LCD on to the end of that line's mode 3: the line
  // starts in mode 0 without an OAM search and is not drawn.
  uint32_t switch_on_line;
  // Frames finished since the last one-second tick, which reads and clears
  // it on the timer thread.
  std::atomic<uint32_t> fps_frame_count;
  void (*line_renderer)(uint32_t line);  // the scanline renderer in use
};
extern GB_LcdState lcd;

// Mode lengths in LCD clocks.
enum : int32_t {
  LCD_MODE2_CLOCKS = 80,
  LCD_MODE3_CLOCKS = 172,
  LCD_MODE0_CLOCKS = 204,
  LCD_LINE_CLOCKS = 456,
};

// Clocks after which each mode ends, indexed by lcd_mode (mode 1 always
// ends at a whole line; line 153 shortens itself by moving lcd_clock).
inline constexpr int32_t lcd_mode_end[4] = {LCD_MODE0_CLOCKS, LCD_LINE_CLOCKS,
                                            LCD_MODE2_CLOCKS, LCD_MODE3_CLOCKS};

// The mode changes one LCD step per CPU step would make here, on up-to-date
// counters: those that the horizon left for later (no event needed them)
// and at most one more; then GB_TimerDivStep.
void GB_LcdStep();
// Makes the mode changes that the horizon left for later and that the
// current step's LCD step would have made: what an access to the LCD's
// registers or a state capture must see. It makes exactly the changes
// that would have been made by now, so it may be called at any time.
void GB_LcdSettle();
// Clocks from lcd_clock to the LCD's next event: the end of the mode, or
// later while the changes on the way need no event of their own (mode 2
// to 3 without the STAT mode 2 source; mode 0 to the next line's mode 2,
// not VBlank, without the mode 2 and LYC sources and HBlank DMA).
int32_t GB_LcdClocksToEvent();

// The CPU step's form: GB_LcdStep only when the clocks that reached the
// counters since the last look could have made something due (horizon 0;
// also 0 while a held key of a selected group must request the monochrome
// joypad interrupt again). Otherwise nothing would
// change and the step skips it.
void GB_LcdStepChecked();
[[gnu::always_inline]] inline void GB_LcdStepFast() {
  if (clock_state.horizon == 0) [[unlikely]] GB_LcdStepChecked();
}
// Evaluates the combined STAT condition; requests STAT on a rising edge.
void GB_LcdCheckStat();
// STAT bit 2 = (LY == LYC).
void GB_LcdCompareLyc();
// LCD start state of the CPU reset (depends on cgb_mode).
void GB_LcdReset();
// Puts the LCD (on) where the boot ROM leaves it when it hands over at
// 0100, for a run without a boot ROM: the monochrome models 48 clocks
// before line 0 begins (the tail of line 153, LY 0), the Color models 12
// clocks before the end of line 144.
void GB_LcdHandOver();

// Clocks from the switch-on write to mode 3 of the line it starts; with
// the mode 3 and the horizontal blank after it, line 1 begins 452 clocks
// after the write.
inline constexpr int32_t LCD_SWITCH_ON_GAP = 76;

// --- internal: register behaviour, called by the I/O register file ------
void GB_LcdcWrite(uint32_t value);
void GB_StatWrite(uint32_t value);
void GB_LycWrite(uint32_t value);
uint32_t GB_StatRead();
uint32_t GB_LyRead();
