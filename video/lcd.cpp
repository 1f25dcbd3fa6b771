// The LCD controller's clock: the four modes of every line, LY and the
// LY=LYC coincidence, the combined STAT interrupt line, the VBL request and
// the frame count the frame loop waits for.
#include "video/lcd.h"

#include "core/interrupts.h"
#include "core/machine.h"
#include "memory/bus.h"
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

void GB_LcdCheckStat() {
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
  GB_LcdCheckStat();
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
  GB_LcdCheckStat();
}

// While the STAT mode 2 source (bit 5) is off, the change from mode 2 to
// mode 3 changes nothing but the mode bits: the combined STAT condition is
// the same in both modes and HBlank DMA waits in either. So the horizon
// runs on to the end of mode 3 (GB_ClockRecomputeHorizon), and the change
// is made by whichever comes first: an LCD step that finds mode 2 over
// (lcd_clock keeps counting, so nothing moves), a STAT read or write, or a
// state capture (GB_LcdSettleMode). Everything it depends on is in the
// machine's state (lcd_clock, the pending and unseen clocks), never in how
// the horizon was last worked out, so the change comes out the same
// whenever the step is made: after a restore, a single step or a run of
// plain instructions alike.
void GB_LcdStep() {
  GB_ClockSync();
  if (lcd.lcd_clock >= lcd_mode_end[lcd.lcd_mode]) {
    const bool from_mode2 = lcd.lcd_mode == 2;
    LcdTransition();
    // A step that finds mode 3 over as well ends it too when the LCD step
    // before it (`unseen` clocks ago) had already found mode 2 over: a
    // per-step run made the change to mode 3 there.
    if (from_mode2 && lcd.lcd_clock >= LCD_MODE3_CLOCKS &&
        lcd.lcd_clock >= static_cast<int32_t>(clock_state.unseen))
      LcdTransition();
  }
  GB_TimerDivStep();
  clock_state.horizon = 0;
}

int32_t GB_LcdClocksToEvent() {
  if (lcd.lcd_mode == 2 && !(Reg(REG_STAT) & 0x20))
    return LCD_MODE2_CLOCKS + LCD_MODE3_CLOCKS - lcd.lcd_clock;
  return lcd_mode_end[lcd.lcd_mode] - lcd.lcd_clock;
}

void GB_LcdSettleMode() {
  if (lcd.lcd_mode != 2) return;
  // The clocks that the LCD step of the CPU step now running saw (made, or
  // found to have nothing due), those not yet distributed included.
  const int32_t seen = lcd.lcd_clock + static_cast<int32_t>(clock_state.pending) -
                       static_cast<int32_t>(clock_state.unseen);
  if (seen >= LCD_MODE2_CLOCKS) LcdTransition();
}

void GB_LcdStepChecked() {
  GB_LcdStep();
  GB_ClockRecomputeHorizon();
}

void GB_LcdcWrite(uint32_t value) {
  value &= 0xFF;
  GB_ClockSync();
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
    GB_LcdCheckStat();  // still under the old lcd_enabled
    // A STAT request made by the switch itself does not stay pending.
    Reg(REG_IF) &= static_cast<uint8_t>(~INT_STAT);
  }
  lcd.lcd_enabled = (value >> 7) & 1;
  Reg(REG_LCDC) = static_cast<uint8_t>(value);
}

void GB_StatWrite(uint32_t value) {
  // A change to mode 3 not yet made comes first: the write may switch the
  // mode 2 source on, and the monochrome quirk below looks at the mode.
  GB_LcdSettleMode();
  clock_state.horizon = 0;  // the mode 2 source decides the LCD's term
  // The mode and coincidence bits are read-only.
  Reg(REG_STAT) = static_cast<uint8_t>((Reg(REG_STAT) & 0x07) | (value & 0xF8));
  GB_LcdCheckStat();
  // Monochrome hardware briefly sees all enable bits set during a STAT
  // write; in mode 2 that always raises the request. Color hardware fixed it.
  if (!machine.cgb_mode && lcd.lcd_enabled && lcd.lcd_mode == 2)
    GB_SetInterrupt(INT_STAT);
}

void GB_LycWrite(uint32_t value) {
  Reg(REG_LYC) = static_cast<uint8_t>(value);
  if (!lcd.lcd_enabled) return;
  GB_LcdCompareLyc();
  GB_LcdCheckStat();
}

uint32_t GB_StatRead() {
  GB_LcdSettleMode();
  uint32_t stat = Reg(REG_STAT) | 0x80u;
  return lcd.lcd_enabled ? stat : (stat & ~0x03u);
}

uint32_t GB_LyRead() { return lcd.lcd_enabled ? Reg(REG_LY) : 0; }
