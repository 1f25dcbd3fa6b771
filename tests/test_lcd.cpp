// LCD controller timing: the mode sequence of a frame, STAT interrupt
// edges, LY/LYC coincidence, switching the LCD off and on, the STAT write
// quirk of the monochrome models and the frame counts.
#include <gtest/gtest.h>

#include <vector>

#include "core/machine.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "tests/test_support.h"
#include "video/lcd.h"

namespace {

std::vector<uint32_t> rendered_lines;
void RecordLine(uint32_t line) { rendered_lines.push_back(line); }

// One CPU step's worth of time as the CPU step hands it to the LCD.
void Tick(uint32_t clocks = 4) {
  GB_ClockAdvance(clocks);
  GB_LcdStep();
}

uint32_t StatReg() { return GB_MemRead(0xFF41); }
uint32_t LyReg() { return GB_MemRead(0xFF44); }
bool TakeIf(uint32_t bit) {
  bool set = mem.io_mem[REG_IF] & bit;
  mem.io_mem[REG_IF] &= static_cast<uint8_t>(~bit);
  return set;
}

class LcdTest : public ::testing::Test {
 protected:
  void Start(HardwareModel model) {
    ASSERT_TRUE(TestStart(TestLoopRom(model >= HW_GBC ? 0x80 : 0x00), model));
    rendered_lines.clear();
    lcd.line_renderer = RecordLine;
  }
  void SetUp() override { Start(HW_GB); }
  void TearDown() override { TestEnd(); }

  // Runs one whole frame from the start of line 1's mode 2 to the next,
  // calling `each` after every step.
  template <typename F>
  void RunFrameFromLine1(F each) {
    RunTo(1, 2);
    while (lcd.lcd_line == 1 && lcd.lcd_mode == 2) {
      Tick();
      each();
    }
    do {
      Tick();
      each();
    } while (!(lcd.lcd_line == 1 && lcd.lcd_mode == 2));
  }

  // Runs until LY reads `ly` in `mode` (just after the transition).
  void RunTo(uint32_t ly, uint32_t mode) {
    for (int i = 0; i < 200000; i++) {
      if (lcd.lcd_line == ly && lcd.lcd_mode == mode) return;
      Tick();
    }
    FAIL() << "never reached line " << ly << " mode " << mode;
  }
};

TEST_F(LcdTest, PowerOnStartState) {
  struct Case {
    HardwareModel model;
    uint32_t mode, line;
  } cases[] = {{HW_GB, 2, 0}, {HW_GBP, 2, 0}, {HW_GBC, 1, 144}, {HW_GBA, 1, 144}};
  for (const Case &c : cases) {
    TestEnd();
    Start(c.model);
    // GB_LcdReset comes before the power-on LCDC write; redo it alone.
    mem.io_mem[REG_LCDC] = 0;
    GB_LcdReset();
    EXPECT_EQ(lcd.lcd_mode, c.mode) << c.model;
    EXPECT_EQ(lcd.lcd_line, c.line) << c.model;
    EXPECT_EQ(mem.io_mem[REG_STAT] & 3, c.mode) << c.model;
  }
}

// From the power-on LCDC write (LCD switched on) through two frames: every
// mode change at its clock, and which lines get drawn.
TEST_F(LcdTest, ModeSequenceAndLengths) {
  struct Change {
    uint32_t clock, mode, ly;
  };
  // The line the LCD is switched on in: mode 0 without an OAM search, mode
  // 3 (not drawn), the horizontal blank; line 1 begins 452 clocks after the
  // write.
  std::vector<Change> expected = {{76, 3, 0}, {248, 0, 0}};
  uint32_t t = 452;
  for (int frame = 0; frame < 2; frame++) {
    for (uint32_t line = frame == 0 ? 1 : 0; line < 144; line++) {
      if (!(frame == 1 && line == 0)) expected.push_back({t, 2, line});
      expected.push_back({t += 80, 3, line});
      expected.push_back({t += 172, 0, line});
      t += 204;
    }
    for (uint32_t line = 144; line <= 153; line++) {
      expected.push_back({t, 1, line});
      if (line < 153) t += 456;
    }
    expected.push_back({t += 8, 1, 0});  // LY = 0 eight clocks into line 153
    expected.push_back({t += 448, 2, 0});
  }

  GB_MemWrite(0xFF40, 0x11);
  GB_MemWrite(0xFF40, 0x91);  // clock 0: switched on
  std::vector<Change> seen;
  uint32_t clock = 0, mode = lcd.lcd_mode, ly = LyReg();
  ASSERT_EQ(mode, 0u);
  ASSERT_EQ(ly, 0u);
  lcd.frame_done_count = 0;
  std::vector<uint32_t> frame_ends;
  while (clock < expected.back().clock) {
    Tick();
    clock += 4;
    if (lcd.lcd_mode != mode || LyReg() != ly) {
      mode = lcd.lcd_mode;
      ly = LyReg();
      seen.push_back({clock, mode, ly});
      EXPECT_EQ(StatReg() & 3, mode) << "at clock " << clock;
    }
    if (lcd.frame_done_count) {
      frame_ends.push_back(clock);
      lcd.frame_done_count = 0;
    }
  }
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); i++) {
    EXPECT_EQ(seen[i].clock, expected[i].clock) << "change " << i;
    EXPECT_EQ(seen[i].mode, expected[i].mode) << "change " << i;
    EXPECT_EQ(seen[i].ly, expected[i].ly) << "change " << i;
  }
  // A frame ends when LY goes 153 -> 0; frames are 70224 clocks apart.
  ASSERT_EQ(frame_ends.size(), 2u);
  EXPECT_EQ(frame_ends[1] - frame_ends[0], 70224u);

  // Line 0 of the first frame after switching on is not drawn.
  std::vector<uint32_t> lines;
  for (uint32_t l = 1; l < 144; l++) lines.push_back(l);
  for (uint32_t l = 0; l < 144; l++) lines.push_back(l);
  EXPECT_EQ(rendered_lines, lines);
}

// STAT requests over one whole frame, started at mode 2 of line 1 after a
// settling frame, for each combination of enable bits.
TEST_F(LcdTest, StatInterruptEdges) {
  struct Event {
    uint32_t ly, mode;
    bool operator==(const Event &) const = default;
  };
  auto every_line = [](uint32_t mode, uint32_t from, uint32_t to) {
    std::vector<Event> events;
    for (uint32_t l = from; l <= to; l++) events.push_back({l, mode});
    return events;
  };
  auto join = [](std::vector<Event> a, const std::vector<Event> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Recorded from just after line 1's mode 2 began up to and including the
  // next start of line 1's mode 2.
  struct Case {
    const char *name;
    uint8_t stat, lyc;
    std::vector<Event> expected;
  } cases[] = {
      // Mode 1 counts bit 5 too, so the condition stays true from line 144
      // into line 0's mode 2: that one makes no request.
      {"bit 5 only", 0x20, 200, join(join(every_line(2, 2, 143), {{144, 1}}), {{1, 2}})},
      // True in modes 0, 1 and 2: only entering mode 0 is a rising edge.
      {"bits 3 and 5", 0x28, 200, join(every_line(0, 1, 143), {{0, 0}})},
      {"bit 3 only", 0x08, 200, join(every_line(0, 1, 143), {{0, 0}})},
      {"bit 4 only", 0x10, 200, {{144, 1}}},
      {"LYC 0", 0x40, 0, {{0, 1}}},
      {"LYC 153", 0x40, 153, {{153, 1}}},
      {"LYC 70", 0x40, 70, {{70, 2}}},
      {"none", 0x00, 70, {}},
  };
  for (const Case &c : cases) {
    TestEnd();
    Start(HW_GB);
    GB_MemWrite(0xFF45, c.lyc);
    GB_MemWrite(0xFF41, c.stat);
    RunTo(0, 0);  // settle for most of a frame
    RunTo(1, 2);
    TakeIf(0x02);
    std::vector<Event> seen;
    RunFrameFromLine1([&] {
      if (TakeIf(0x02)) seen.push_back({LyReg(), lcd.lcd_mode});
    });
    EXPECT_EQ(seen.size(), c.expected.size()) << c.name;
    EXPECT_TRUE(seen == c.expected) << c.name;
  }
}

// How long STAT bit 2 stays set for LYC = 0, 153 and an ordinary line.
TEST_F(LcdTest, CoincidenceDuration) {
  struct Case {
    uint8_t lyc;
    uint32_t clocks;
  } cases[] = {
      {0, 448 + 456},  // from LY = 0 in line 153 until line 1 begins
      {153, 8},
      {42, 456},
  };
  for (const Case &c : cases) {
    GB_MemWrite(0xFF45, c.lyc);
    uint32_t set_clocks = 0;
    RunFrameFromLine1([&] {
      if (StatReg() & 0x04) set_clocks += 4;
    });
    EXPECT_EQ(set_clocks, c.clocks) << "LYC " << int(c.lyc);
  }
}

TEST_F(LcdTest, SwitchOffAndOnTiming) {
  RunTo(60, 3);
  GB_MemWrite(0xFF41, 0x40);  // LY=LYC enabled, LYC = 0 matches line 0
  GB_MemWrite(0xFF45, 0);
  TakeIf(0x02);
  GB_MemWrite(0xFF40, 0x11);  // off
  EXPECT_EQ(LyReg(), 0u);
  EXPECT_EQ(StatReg() & 3, 0u);
  EXPECT_FALSE(mem.io_mem[REG_IF] & 0x02);
  for (int i = 0; i < 1000; i++) Tick();
  EXPECT_EQ(LyReg(), 0u);  // reads 0 while off, whatever the line

  // Switched on again in the middle of a line, far from line 0.
  RunTo(70, 3);
  GB_MemWrite(0xFF40, 0x91);  // on again
  // The switch itself may raise the condition (LY = LYC = 0); that request
  // does not stay pending.
  EXPECT_FALSE(mem.io_mem[REG_IF] & 0x02);
  // LY is 0 again, and so is LYC: the coincidence bit says so at once.
  EXPECT_EQ(StatReg() & 0x07, 0x04u);
  uint32_t clocks = 0;
  bool drawn_mode = false;
  while (LyReg() == 0 && clocks < 10000) {
    Tick();
    clocks += 4;
    if ((StatReg() & 3) == 3) drawn_mode = true;
  }
  // Line 0 starts at once and has its mode 3 (76 clocks in, 4 sooner than
  // after an OAM search); line 1 follows 452 clocks after the write.
  EXPECT_EQ(clocks, 452u);
  EXPECT_TRUE(drawn_mode);
  EXPECT_EQ(LyReg(), 1u);
  EXPECT_EQ(lcd.lcd_mode, 2u);
}

// With the LCD off the controller keeps its pace but raises nothing.
TEST_F(LcdTest, LcdOffCountsFramesQuietly) {
  GB_MemWrite(0xFF41, 0x78);  // every STAT source enabled
  GB_MemWrite(0xFF40, 0x11);
  lcd.frame_done_count = 0;
  while (lcd.frame_done_count == 0) Tick();
  mem.io_mem[REG_IF] = 0xE0;
  rendered_lines.clear();
  lcd.frame_done_count = 0;
  uint32_t fps_before = lcd.fps_frame_count.load();
  uint32_t clocks = 0;
  while (lcd.frame_done_count < 3) {
    Tick();
    clocks += 4;
  }
  EXPECT_EQ(clocks, 3u * 70224u);
  EXPECT_EQ(mem.io_mem[REG_IF] & 0x03, 0);
  EXPECT_EQ(lcd.fps_frame_count.load() - fps_before, 3u);
  EXPECT_EQ(lcd.stat_irq_line, 0u);
  // All 144 visible lines are still handed to the renderer (which blanks
  // them) in each frame.
  EXPECT_EQ(rendered_lines.size(), 3u * 144u);
  EXPECT_EQ(StatReg() & 3, 0u);
  EXPECT_EQ(LyReg(), 0u);
}

TEST_F(LcdTest, LycWriteWhileOffWaitsForNextLine) {
  GB_MemWrite(0xFF40, 0x11);
  Tick();  // the off switch set up the start of line 1
  uint32_t line = mem.io_mem[REG_LY];
  GB_MemWrite(0xFF45, line);
  EXPECT_FALSE(mem.io_mem[REG_STAT] & 0x04);
  GB_MemWrite(0xFF45, line + 1);
  while (mem.io_mem[REG_LY] == line) Tick();
  EXPECT_TRUE(mem.io_mem[REG_STAT] & 0x04);
  // Switched on, the write takes effect at once.
  GB_MemWrite(0xFF40, 0x91);
  GB_MemWrite(0xFF45, 0);
  EXPECT_TRUE(mem.io_mem[REG_STAT] & 0x04);
  GB_MemWrite(0xFF45, 5);
  EXPECT_FALSE(mem.io_mem[REG_STAT] & 0x04);
}

// Monochrome hardware requests STAT on any STAT write in mode 2 with the LCD
// on; Color hardware does not, and no model does in other modes.
TEST_F(LcdTest, StatWriteQuirk) {
  struct Case {
    HardwareModel model;
    uint32_t mode;
    bool lcd_on, requested;
  } cases[] = {
      {HW_GB, 2, true, true},    {HW_GBP, 2, true, true},
      {HW_GB, 3, true, false},   {HW_GB, 0, true, false},
      {HW_GB, 2, false, false},  {HW_GBC, 2, true, false},
      {HW_GBA, 2, true, false},
  };
  for (const Case &c : cases) {
    TestEnd();
    Start(c.model);
    GB_MemWrite(0xFF45, 200);
    RunTo(10, c.mode);
    if (!c.lcd_on) GB_MemWrite(0xFF40, 0x11);
    TakeIf(0x02);
    GB_MemWrite(0xFF41, 0x00);
    EXPECT_EQ(TakeIf(0x02), c.requested) << c.model << " mode " << c.mode;
  }
}

TEST_F(LcdTest, StatBitsAndWriteMask) {
  GB_MemWrite(0xFF45, 200);
  RunTo(5, 3);
  GB_MemWrite(0xFF41, 0xFF);
  // Bits 0-2 cannot be written; bit 7 reads 1.
  EXPECT_EQ(StatReg(), 0xFBu);
  GB_MemWrite(0xFF44, 77);  // LY writes are ignored
  EXPECT_EQ(LyReg(), 5u);
}

TEST_F(LcdTest, VblankRequestedAfter24Clocks) {
  RunTo(143, 0);
  TakeIf(0x01);
  while (lcd.lcd_line != 144) Tick();
  EXPECT_EQ(lcd.vbl_delay, 24);
  EXPECT_FALSE(mem.io_mem[REG_IF] & 0x01);
  int steps = 0;
  while (!(mem.io_mem[REG_IF] & 0x01) && steps < 100) {
    Tick(8);
    steps++;
  }
  EXPECT_EQ(steps, 3);  // 8 + 8 + 8 clocks
}

TEST_F(LcdTest, FramesCountedEvery70224Clocks) {
  RunTo(0, 2);
  lcd.frame_done_count = 0;
  uint32_t fps_before = lcd.fps_frame_count.load();
  for (int i = 0; i < 10 * 70224 / 4; i++) Tick();
  EXPECT_EQ(lcd.frame_done_count, 10u);
  EXPECT_EQ(lcd.fps_frame_count.load() - fps_before, 10u);
}

// The real CPU loop drives the same controller: a frame of CPU steps is one
// frame of LCD time.
TEST_F(LcdTest, CpuStepsDriveFrames) {
  TestRunFrames(3);
  EXPECT_EQ(lcd.frame_done_count, 0u);
  uint32_t line_before = lcd.lcd_line;
  TestRunFrames(1);
  EXPECT_EQ(lcd.lcd_line, line_before);
  EXPECT_EQ(lcd.lcd_mode, 1u);
}

}  // namespace

namespace {

// Plain CPU steps that hand out `clocks` without reaching the horizon: the
// clocks stay pending and no LCD step looks at them.
void PlainSteps(uint32_t clocks) {
  clock_state.pending += clocks;
  clock_state.unseen = 0;
}

// Writes STAT, takes the LCD step the frame runner would, checks that the
// horizon's LCD term ends at `event`, then hands out `pending` clocks that
// no LCD step looks at. Returns lcd_clock at the start.
int32_t SetStatAndLook(uint32_t stat, int32_t event, uint32_t pending) {
  GB_MemWrite(0xFF41, stat);
  TakeIf(0x02);
  GB_LcdStepChecked();
  const int32_t start = lcd.lcd_clock;
  EXPECT_EQ(static_cast<int32_t>(clock_state.horizon_other), event - start);
  rendered_lines.clear();
  PlainSteps(pending);
  return start;
}

}  // namespace

TEST_F(LcdTest, ChangeToMode3WithoutAStatSourceWaitsForTheEndOfMode3) {
  // From the start of line 5's mode 2 (lcd_clock below 4): where the
  // horizon stops, what a STAT read shows and what a STAT write does after
  // `pending` clocks that no LCD step has looked at, an LCD step made in
  // between (as after restoring a snapshot), and the LCD step that comes at
  // the end of mode 3.
  const struct {
    const char *name;
    uint32_t stat;         // STAT enables at line 5's mode 2
    int32_t event;         // where the LCD's horizon term ends (clocks)
    uint32_t pending;      // clocks handed out before the look
    uint32_t write;        // STAT value written then (0: none)
    bool early_step;       // an LCD step right after the look
    uint32_t mode_read;    // STAT mode bits read then
    bool stat_request;     // the write or the step requested STAT
  } cases[] = {
      {"no source: one event at the end of mode 3", 0x00, 252, 120, 0, false, 3, false},
      {"still mode 2 just before its end", 0x00, 252, 79, 0, false, 2, false},
      {"an LCD step in mode 3 changes nothing", 0x00, 252, 120, 0, true, 3, false},
      {"an LCD step late in mode 3 changes nothing", 0x00, 252, 250, 0, true, 3, false},
      {"mode 2 source on: an event at its end", 0x20, 80, 40, 0, false, 2, false},
      {"mode 0 source: requested at the end of mode 3", 0x08, 252, 100, 0, false, 3, true},
      {"mode 0 source after an LCD step in mode 3", 0x08, 252, 100, 0, true, 3, true},
      {"mode 2 source switched on in mode 3: nothing", 0x00, 252, 100, 0x20, false, 3, false},
      {"LYC source, LY = LYC: no second request", 0x40, 252, 100, 0x40, false, 3, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TestEnd();
    Start(HW_GB);
    RunTo(5, 2);
    if (c.stat & 0x40) {
      GB_MemWrite(0xFF45, 5);
      TakeIf(0x02);
    }
    const int32_t start = SetStatAndLook(c.stat, c.event, c.pending);
    EXPECT_EQ(StatReg() & 3, c.mode_read);
    if (c.write) GB_MemWrite(0xFF41, c.write);
    if (c.early_step) {
      GB_LcdStep();
      EXPECT_EQ(lcd.lcd_mode, c.mode_read);
      EXPECT_TRUE(rendered_lines.empty());
    }
    // The steps up to each event and the LCD step there.
    uint32_t handed = c.pending;
    if (c.event < 252) {
      PlainSteps(static_cast<uint32_t>(c.event - start) - handed);
      GB_LcdStep();
      EXPECT_EQ(lcd.lcd_mode, 3u);
      handed = static_cast<uint32_t>(c.event - start);
    }
    PlainSteps(static_cast<uint32_t>(252 - start) - handed);
    GB_LcdStep();
    EXPECT_EQ(lcd.lcd_mode, 0u);
    EXPECT_EQ(lcd.lcd_clock, 0);
    EXPECT_EQ(StatReg() & 3, 0u);
    EXPECT_EQ(rendered_lines, std::vector<uint32_t>{5});
    EXPECT_EQ(TakeIf(0x02), c.stat_request);
  }
}

TEST_F(LcdTest, OneStepPastBothEndsOfMode2And3EndsOnlyMode2) {
  // A single step whose clocks cross the end of mode 2 and of mode 3 at
  // once (its LCD step before it had seen mode 2 not yet over) makes only
  // the change to mode 3, as a step-by-step run would; the next one ends
  // mode 3 and draws the line.
  RunTo(5, 2);
  GB_LcdStepChecked();
  const int32_t start = lcd.lcd_clock;
  rendered_lines.clear();
  const uint32_t clocks = static_cast<uint32_t>(252 - start) + 4;
  clock_state.pending += clocks;
  clock_state.unseen = clocks;
  GB_LcdStep();
  EXPECT_EQ(lcd.lcd_mode, 3u);
  EXPECT_TRUE(rendered_lines.empty());
  GB_LcdStep();
  EXPECT_EQ(lcd.lcd_mode, 0u);
  EXPECT_EQ(rendered_lines, std::vector<uint32_t>{5});
}

TEST_F(LcdTest, NextLineWithoutAStatSourceWaitsForTheEndOfItsMode3) {
  // From the start of line 5's mode 0 (lcd_clock below 4): where the
  // horizon stops, what LY and STAT read after `pending` clocks that no LCD
  // step has looked at, an LCD step made then (as after restoring a
  // snapshot), and the LCD step at the end of line 6's mode 3.
  const struct {
    const char *name;
    uint32_t stat;       // STAT enables at line 5's mode 0
    bool lcd_off;        // the LCD switched off first
    int32_t event;       // where the LCD's horizon term ends (clocks)
    uint32_t pending;    // clocks handed out before the look
    bool early_step;     // an LCD step right after the look
    uint32_t ly_read, mode_read;
  } cases[] = {
      {"no source: one event at the end of mode 3", 0x00, false, 456, 300, false, 6, 3},
      {"still line 5 just before its end", 0x00, false, 456, 203, false, 5, 0},
      {"line 6's mode 2", 0x00, false, 456, 240, false, 6, 2},
      {"an LCD step in line 6 changes nothing", 0x00, false, 456, 240, true, 6, 2},
      {"an LCD step in line 6's mode 3", 0x00, false, 456, 400, true, 6, 3},
      {"mode 0 source: the line falls unseen", 0x08, false, 456, 300, false, 6, 3},
      {"LYC source: an event at the line's end", 0x40, false, 204, 100, false, 5, 0},
      {"mode 2 source: an event at the line's end", 0x20, false, 204, 100, false, 5, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TestEnd();
    Start(HW_GB);
    RunTo(5, 0);
    GB_MemWrite(0xFF45, 0x90);  // LYC on no line reached here
    const int32_t start = SetStatAndLook(c.stat, c.event, c.pending);
    EXPECT_EQ(LyReg(), c.ly_read);
    EXPECT_EQ(StatReg() & 3, c.mode_read);
    if (c.early_step) {
      GB_LcdStep();
      EXPECT_EQ(lcd.lcd_line, c.ly_read);
      EXPECT_EQ(lcd.lcd_mode, c.mode_read);
    }
    EXPECT_TRUE(rendered_lines.empty());
    // The steps up to each event and the LCD step there.
    uint32_t handed = c.pending;
    for (int32_t event : {204, 284}) {
      if (event < c.event || handed >= static_cast<uint32_t>(event - start)) continue;
      PlainSteps(static_cast<uint32_t>(event - start) - handed);
      GB_LcdStep();
      handed = static_cast<uint32_t>(event - start);
    }
    PlainSteps(static_cast<uint32_t>(456 - start) - handed);
    GB_LcdStep();
    EXPECT_EQ(lcd.lcd_line, 6u);
    EXPECT_EQ(lcd.lcd_mode, 0u);
    EXPECT_EQ(lcd.lcd_clock, 0);
    EXPECT_EQ(rendered_lines, std::vector<uint32_t>{6});
    // The mode 2 source requests STAT at line 6's mode 2, the mode 0 source
    // at its mode 0.
    EXPECT_EQ(TakeIf(0x02), (c.stat & 0x28) != 0);
  }
}

TEST_F(LcdTest, LinesWithTheLcdOffStayEvents) {
  // Switched off, the LCD restarts line 0 in mode 0 with its clock set
  // anew: a STAT read before the next LCD step still shows line 0's
  // coincidence, and the lines it counts while off end at their own events.
  RunTo(5, 0);
  GB_MemWrite(0xFF45, 0x00);
  GB_MemWrite(0xFF40, 0x11);  // off
  PlainSteps(12);
  EXPECT_EQ(StatReg() & 0x04, 0x04u);
  EXPECT_EQ(lcd.lcd_line, 0u);
  RunTo(2, 0);
  GB_LcdStepChecked();
  EXPECT_EQ(static_cast<int32_t>(clock_state.horizon_other), LCD_MODE0_CLOCKS - lcd.lcd_clock);
}
