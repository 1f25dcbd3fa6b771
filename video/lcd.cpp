// The LCD controller's clock: the four modes of every line, LY and the
// LY=LYC coincidence, the combined STAT interrupt line, the VBL request and
// the frame count the frame loop waits for.
#include "video/lcd.h"

#include "core/interrupts.h"
#include "core/machine.h"
#include "memory/bus.h"
#include "memory/dma.h"
#include "video/render.h"

// Until a cartridge picks its renderer, lines are simply not drawn.
GB_LcdState lcd = {0, 0, 0, 0, 0, 0, 0, 0, {0}, GB_RenderLineNone};

namespace {

inline uint8_t &Reg(uint32_t offset) { return mem.io_mem[offset]; }

inline void SetStatMode(uint32_t mode) {
  lcd.lcd_mode = mode;
  Reg(REG_STAT) = static_cast<uint8_t>((Reg(REG_STAT) & ~0x03u) | mode);
}

// LY follows the internal line counter, and the coincidence bit follows LY.
inline void SetLine(uint32_t line) {
  lcd.lcd_line = line;
  Reg(REG_LY) = static_cast<uint8_t>(line);
  GB_LcdCompareLyc();
}

}  // namespace

// The STAT line from the state as the LCD step leaves it.
static void CheckStat() {
  if (!lcd.lcd_enabled) {
    lcd.stat_irq_line = 0;
    return;
  }
  uint32_t stat = Reg(REG_STAT);
  // The coincidence source compares the register bytes, not STAT bit 2:
  // a LYC write made while the LCD was off may have left bit 2 stale.
  bool on = (Reg(REG_LY) == Reg(REG_LYC) && (stat & 0x40)) ||
            (lcd.lcd_mode == 0 && (stat & 0x08)) ||
            (lcd.lcd_mode == 2 && (stat & 0x20)) ||
            // The mode 2 enable also fires at the start of VBlank: the
            // hardware enters its OAM-search state for line 144 briefly.
            (lcd.lcd_mode == 1 && (stat & 0x30));
  if (!on) {
    lcd.stat_irq_line = 0;
    return;
  }
  if (!lcd.stat_irq_line) GB_SetInterrupt(INT_STAT);
  lcd.stat_irq_line = 1;
}

void GB_LcdCheckStat() {
  GB_LcdSettle();  // the line and mode a per-step run would have now
  CheckStat();
}

void GB_LcdCompareLyc() {
  if (Reg(REG_LY) == Reg(REG_LYC))
    Reg(REG_STAT) |= 0x04;
  else
    Reg(REG_STAT) &= static_cast<uint8_t>(~0x04u);
}

// The mode change that lcd_clock has made due.
static void LcdTransition() {
  switch (lcd.lcd_mode) {
    case 2:
      lcd.lcd_clock -= LCD_MODE2_CLOCKS;
      SetStatMode(3);
      break;
    case 3:
      lcd.lcd_clock -= LCD_MODE3_CLOCKS;
      // The renderer runs with the LCD off as well: it then blanks the line.
      // The line the LCD was switched on in is not drawn.
      if (lcd.switch_on_line)
        lcd.switch_on_line = 0;
      else
        lcd.line_renderer(lcd.lcd_line);
      SetStatMode(0);
      break;
    case 0:
      lcd.lcd_clock -= LCD_MODE0_CLOCKS;
      if (lcd.switch_on_line) {
        // The gap after the switch-on (read as mode 0) ends in mode 3.
        SetStatMode(3);
        break;
      }
      SetLine(lcd.lcd_line + 1);
      if (lcd.lcd_line == 144) {
        SetStatMode(1);
        if (lcd.lcd_enabled) lcd.vbl_delay = 24;
      } else {
        SetStatMode(2);
      }
      break;
    default:  // mode 1
      if (lcd.lcd_line == 0) {
        // The tail of line 153 (LY already 0) is over.
        lcd.lcd_clock -= LCD_LINE_CLOCKS;
        SetStatMode(2);
        break;
      }
      if (lcd.lcd_line == 152) {
        // LY reads 153 for only 8 clocks, then 0 for the rest of the line.
        lcd.lcd_clock -= 8;
        SetLine(153);
      } else if (lcd.lcd_line == 153) {
        lcd.frame_done_count++;
        lcd.fps_frame_count.fetch_add(1, std::memory_order_relaxed);
        lcd.lcd_clock -= LCD_LINE_CLOCKS - 8;
        SetLine(0);
      } else {
        lcd.lcd_clock -= LCD_LINE_CLOCKS;
        SetLine(lcd.lcd_line + 1);
      }
      break;
  }
  CheckStat();
}

void GB_LcdReset() {
  clock_state.horizon = 0;
  if (machine.cgb_mode) {
    Reg(REG_STAT) = 0x01;
    lcd.lcd_line = 144;
    SetStatMode(1);
  } else {
    Reg(REG_STAT) = 0x02;
    lcd.lcd_line = 0;
    SetStatMode(2);
  }
  // A previous run's copy of LCDC bit 7 and STAT level must not leak into
  // this one: the I/O area has been cleared, so the LCD counts as off until
  // the power-on LCDC write switches it on.
  lcd.lcd_enabled = (Reg(REG_LCDC) >> 7) & 1;
  lcd.stat_irq_line = 0;
  lcd.switch_on_line = 0;
}

void GB_LcdHandOver() {
  GB_ClockSync();
  clock_state.horizon = 0;
  lcd.switch_on_line = 0;
  lcd.vbl_delay = 0;
  if (machine.model == HW_GBC || machine.model == HW_GBA) {
    lcd.lcd_clock = LCD_LINE_CLOCKS - 12;
    SetLine(144);
  } else {
    // Mode 1 with line 0 is the tail of line 153; it ends in line 0's mode 2.
    lcd.lcd_clock = LCD_LINE_CLOCKS - 48;
    SetLine(0);
  }
  SetStatMode(1);
  lcd.stat_irq_line = 0;
  CheckStat();
}

// Mode changes that no STAT source, DMA transfer or interrupt needs at
// their own step (see GB_LcdClocksToEvent) are no events: the horizon runs
// on to the next change that is one, and the skipped changes are made by
// whatever looks first: the LCD step there, an access to STAT, LY, LYC,
// LCDC or IE, an HBlank DMA start, a state capture. Which changes a look
// makes follows from the machine's state alone (lcd_clock and the unseen
// clocks: the LCD step before this one saw lcd_clock - unseen), never from
// how the horizon was last worked out, so the result is the same whenever
// a step looks: after a restore, in single steps, in a run of plain
// instructions. It is what one LCD step per CPU step makes: every change
// whose end the LCD step before had seen, then at most one more.
void GB_LcdStep() {
  GB_ClockSync();
  const int32_t unseen = static_cast<int32_t>(clock_state.unseen);
  bool made_now = false;
  while (lcd.lcd_clock >= lcd_mode_end[lcd.lcd_mode]) {
    if (lcd.lcd_clock - lcd_mode_end[lcd.lcd_mode] < unseen) {
      // Not seen by the LCD step before: this step's own change, one only.
      if (made_now) break;
      made_now = true;
    }
    LcdTransition();
  }
  GB_TimerDivStep();
  clock_state.horizon = 0;
}

namespace {

// Whether the change at the end of the current mode needs no event of its
// own. Mode 2 to 3 changes nothing but the mode bits while the mode 2
// source is off: the combined STAT condition is the same in both modes,
// and an HBlank transfer waits in either. Mode 0 to the next line's mode 2
// (not VBlank) changes LY, the coincidence bit and the mode bits; the STAT
// condition can then only fall (the mode 0 source) unless the LYC or mode 2
// source is on, and only an HBlank transfer looks at the change itself.
// An LCDC write that switches the LCD on or off restarts line 0 in mode 0
// with lcd_clock set anew, so that the LCD steps after it see clocks that
// the one before did not: those changes stay events (with the LCD off, or
// in the line it was switched on in).
inline bool ChangeNeedsNoEvent(uint32_t stat) {
  if (lcd.lcd_mode == 2) return !(stat & 0x20);
  return lcd.lcd_mode == 0 && !(stat & 0x60) && lcd.lcd_enabled && !lcd.switch_on_line &&
         lcd.lcd_line + 1 < 144 && dma.hdma_mode != 2;
}

}  // namespace

int32_t GB_LcdClocksToEvent() {
  const uint32_t stat = Reg(REG_STAT);
  int32_t left = lcd_mode_end[lcd.lcd_mode] - lcd.lcd_clock;
  // Mode 0 goes on through mode 2 (whose source is then off too) to mode
  // 3, mode 2 to mode 3; the end of mode 3 (the line is drawn there) is
  // always an event.
  if (ChangeNeedsNoEvent(stat)) {
    if (lcd.lcd_mode == 0) left += LCD_MODE2_CLOCKS;
    left += LCD_MODE3_CLOCKS;
  }
  return left;
}

void GB_LcdSettle() {
  // The clocks that the LCD step of the CPU step now running saw (made, or
  // found to have nothing due), those not yet distributed included. Only
  // the changes the horizon skipped are made here: any other one past
  // those clocks is one that the next LCD step makes (a step that passed
  // two ends at once makes one change only).
  const int32_t seen_past = static_cast<int32_t>(clock_state.pending) -
                            static_cast<int32_t>(clock_state.unseen);
  while (lcd.lcd_clock + seen_past >= lcd_mode_end[lcd.lcd_mode] &&
         ChangeNeedsNoEvent(Reg(REG_STAT)))
    LcdTransition();
}

void GB_LcdStepChecked() {
  GB_LcdStep();
  GB_ClockRecomputeHorizon();
}

void GB_LcdcWrite(uint32_t value) {
  value &= 0xFF;
  GB_ClockSync();
  GB_LcdSettle();
  clock_state.horizon = 0;
  if ((value ^ Reg(REG_LCDC)) & 0x80) {
    SetLine(0);
    SetStatMode(0);
    // Switched on, line 0 starts at once, but without its OAM search: mode
    // 0 for LCD_SWITCH_ON_GAP clocks, then mode 3 (the line is not drawn)
    // and the horizontal blank, so that LY reads 1 after 452 clocks.
    // Switched off, the next step starts line 1.
    lcd.switch_on_line = (value >> 7) & 1;
    lcd.lcd_clock = lcd.switch_on_line ? LCD_MODE0_CLOCKS - LCD_SWITCH_ON_GAP
                                       : LCD_MODE0_CLOCKS;
    CheckStat();  // still under the old lcd_enabled
    // A STAT request made by the switch itself does not stay pending.
    Reg(REG_IF) &= static_cast<uint8_t>(~INT_STAT);
  }
  lcd.lcd_enabled = (value >> 7) & 1;
  Reg(REG_LCDC) = static_cast<uint8_t>(value);
}

void GB_StatWrite(uint32_t value) {
  // The changes not yet made come first: the write may switch a source
  // on, and the monochrome quirk below looks at the mode.
  GB_LcdSettle();
  clock_state.horizon = 0;  // the sources decide the LCD's term
  // The mode and coincidence bits are read-only.
  Reg(REG_STAT) = static_cast<uint8_t>((Reg(REG_STAT) & 0x07) | (value & 0xF8));
  CheckStat();
  // Monochrome hardware briefly sees all enable bits set during a STAT
  // write; in mode 2 that always raises the request. Color hardware fixed it.
  if (!machine.cgb_mode && lcd.lcd_enabled && lcd.lcd_mode == 2)
    GB_SetInterrupt(INT_STAT);
}

void GB_LycWrite(uint32_t value) {
  GB_LcdSettle();
  clock_state.horizon = 0;  // the LYC source may need the line changes
  Reg(REG_LYC) = static_cast<uint8_t>(value);
  if (!lcd.lcd_enabled) return;
  GB_LcdCompareLyc();
  CheckStat();
}

uint32_t GB_StatRead() {
  GB_LcdSettle();
  uint32_t stat = Reg(REG_STAT) | 0x80u;
  return lcd.lcd_enabled ? stat : (stat & ~0x03u);
}

uint32_t GB_LyRead() {
  GB_LcdSettle();
  return lcd.lcd_enabled ? Reg(REG_LY) : 0;
}
