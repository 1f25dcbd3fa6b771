// The debugger's core: the checking runner changes nothing the game can
// observe, conditions, symbol files, the memory search texts, the bank of
// an address, and the headless runner's --break and --watch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/host.h"
#include "core/machine.h"
#include "core/run.h"
#include "debugger/breakpoints.h"
#include "debugger/disasm.h"
#include "debugger/memory_tools.h"
#include "debugger/symbols.h"
#include "memory/bus.h"
#include "video/render.h"
#include "tests/debug_fixture.h"
#include "tests/test_support.h"
#include "tools/demo_cart.h"

namespace {

// Fresh RAM comes from the generator: the same seed, the same machine.
// The picture buffers start cleared too, and with the same one being drawn
// (power-on leaves both as the last run had them): a frame the LCD has not
// yet drawn whole would show what an earlier run left there.
bool Start(const std::vector<uint8_t> &rom, HardwareModel model) {
  std::srand(7);
  std::memset(screen.ScreenBuffer, 0, sizeof screen.ScreenBuffer);
  screen.screen_draw_index = 0;
  return TestStart(rom, model);
}

// What the game can see: registers, every memory array, the registers as
// a read returns them, and the picture. The runners' own counters (the
// clocks handed out lazily, the fast-path page tables) are not part of it.
std::vector<uint8_t> Observable() {
  std::vector<uint8_t> out;
  const uint32_t words[] = {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.sp, cpu.pc, cpu.ime,
                            cpu.ei_pending, cpu.halt_bug, cpu.cpu_state, mbc.rom_bank};
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  out.insert(out.end(), mem.vram, mem.vram + sizeof mem.vram);
  out.insert(out.end(), mem.wram0, mem.wram0 + sizeof mem.wram0);
  for (uint8_t *bank : mem.wram_banks)
    if (bank) out.insert(out.end(), bank, bank + 0x1000);
  out.insert(out.end(), mem.oam, mem.oam + sizeof mem.oam);
  for (uint32_t address = 0xFF01; address <= 0xFFFF; address++)
    out.push_back(static_cast<uint8_t>(GB_MemRead(address)));
  const uint8_t *picture = reinterpret_cast<const uint8_t *>(screen.ScreenBuffer);
  out.insert(out.end(), picture, picture + sizeof screen.ScreenBuffer);
  return out;
}

class Breakpoints : public ::testing::Test {
 protected:
  void TearDown() override {
    GB_BreakpointsClear();
    GB_SymbolsClear();
    TestEnd();
    run.rom_running = 0;
  }
};

// The frames the checking runner makes, with a breakpoint and a watchpoint
// in force that never fire, leave the machine exactly as the frame runner
// does: same state after every frame.
TEST_F(Breakpoints, CheckingRunnerChangesNothing) {
  const struct {
    const char *name;
    std::vector<uint8_t> rom;
    HardwareModel model;
  } cases[] = {
      {"fixture, monochrome", DebugFixtureRom(), HW_GB},
      {"fixture, Color", DebugFixtureRom(), HW_GBC},
      {"demo, Color", DemoCartBuild(), HW_GBC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> plain;
    ASSERT_TRUE(Start(c.rom, c.model));
    for (int frame = 0; frame < 20; frame++) {
      GB_RunFrame(nullptr);
      plain.push_back(Observable());
    }
    ASSERT_TRUE(Start(c.rom, c.model));
    // Watched pages lose their fast path: the full dispatch must give the
    // same bytes. Nothing executes at 7FF0 and nothing touches D800-D8FF.
    ASSERT_GE(GB_BreakpointAdd(0x7FF0, -1, "A == 3", nullptr, 0), 0);
    ASSERT_GE(GB_WatchpointAdd(0xD800, 0xD8FF, WATCH_BOTH, nullptr, 0), 0);
    ASSERT_GE(GB_WatchpointAdd(0xFF90, 0xFF90, WATCH_WRITE, nullptr, 0), 0);
    ASSERT_TRUE(GB_DebugChecking());
    for (int frame = 0; frame < 20; frame++) {
      ASSERT_EQ(GB_DebugFrame(), 1) << breakpoints.last_break;
      ASSERT_FALSE(GB_InBreak());
      ASSERT_EQ(Observable(), plain[frame]) << "frame " << frame;
    }
    GB_BreakpointsClear();
  }
}

// Stopping before an instruction and resuming makes the same steps as an
// uninterrupted run; F7 from there is exactly the rest of that step.
TEST_F(Breakpoints, BreakAndResumeKeepTheSteps) {
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GB));
  for (int frame = 0; frame < 3; frame++) GB_RunFrame(nullptr);
  std::vector<uint8_t> plain;
  {
    // Reference: the same three frames, then two more, without a break.
    ASSERT_TRUE(Start(DebugFixtureRom(), HW_GB));
    for (int frame = 0; frame < 5; frame++) GB_RunFrame(nullptr);
    plain = Observable();
  }
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GB));
  for (int frame = 0; frame < 3; frame++) GB_RunFrame(nullptr);
  ASSERT_GE(GB_BreakpointAdd(kDbgRst, -1, nullptr, nullptr, 0), 0);
  int frames = 0;
  for (int i = 0; i < 4 && !GB_InBreak(); i++) frames += GB_DebugFrame();
  ASSERT_TRUE(GB_InBreak());
  EXPECT_EQ(cpu.pc, kDbgRst);
  EXPECT_EQ(breakpoints.mid_step, 1u);
  GB_DebugSingleStep();  // the RST itself
  EXPECT_EQ(cpu.pc, kDbgRstRoutine);
  EXPECT_EQ(breakpoints.mid_step, 0u);
  GB_BreakpointsClear();
  GB_DebugContinue();
  // The frame the break cut short ends here, then the rest follow.
  while (frames < 2) frames += GB_DebugFrame();
  EXPECT_EQ(Observable(), plain);
}

// F7 is exactly one CPU step, as GB_RunInstruction, also while a
// watchpoint is armed for it (it only reports the hit).
TEST_F(Breakpoints, SingleStepIsOneStep) {
  std::vector<std::vector<uint8_t>> plain;
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GBC));
  for (int i = 0; i < 400; i++) {
    GB_RunInstruction();
    plain.push_back(Observable());
  }
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GBC));
  ASSERT_GE(GB_WatchpointAdd(0xC0A0, 0xC0A1, WATCH_BOTH, nullptr, 0), 0);
  int hits = 0;
  for (int i = 0; i < 400; i++) {
    breakpoints.last_break[0] = '\0';
    GB_DebugSingleStep();
    if (breakpoints.last_break[0]) hits++;
    ASSERT_EQ(Observable(), plain[i]) << "step " << i;
  }
  EXPECT_FALSE(GB_InBreak());
  EXPECT_GT(hits, 3);
}

TEST_F(Breakpoints, Conditions) {
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GB));
  cpu.af = 0x0300;
  cpu.hl = 0xC0A0;
  cpu.sp = 0xDFF0;
  GB_MemWrite(0xC0A0, 0x00);
  GB_MemWrite(0xC0A1, 0x7F);
  const struct {
    const char *text;
    bool valid, value;
  } cases[] = {
      {"A == 3", true, true},
      {"a==3", true, true},
      {"A != 3", true, false},
      {"A == 4", true, false},
      {"[C0A0] != 0", true, false},
      {"[C0A1] == 7f", true, true},
      {"[ $C0A1 ] >= 80", true, false},
      {"HL == C0A0", true, true},
      {"SP < 0xE000", true, true},
      {"AF > 0300", true, false},
      {"A <= [C0A1]", true, true},
      {"B0 == 0", true, false},  // a number, not register B
      {"", true, true},          // no condition
      {"A = 3", false, false},
      {"A == ", false, false},
      {"Q == 1", false, false},
      {"A == 3 extra", false, false},
      {"[C0A0 == 1", false, false},
      {"A == 12345", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    GB_Condition condition;
    char error[160] = "";
    ASSERT_EQ(GB_ConditionParse(c.text, &condition, error, sizeof error) == 1, c.valid);
    if (!c.valid) {
      EXPECT_NE(std::string(error), "");
      continue;
    }
    EXPECT_EQ(GB_ConditionTrue(condition), c.value);
  }
}

TEST_F(Breakpoints, SymbolFiles) {
  GB_HeadlessClearRecords();
  const std::string text = DebugFixtureSym();
  EXPECT_EQ(GB_SymbolsParse(text.data(), static_cast<uint32_t>(text.size()), "fixture.sym"), 6);
  // One console line for the one malformed line, naming it.
  EXPECT_EQ(std::string(GB_HeadlessConsoleText()),
            "fixture.sym: line 7 is not \"BB:AAAA name\", skipped\n");
  const struct {
    const char *line;
    bool symbol;
  } lines[] = {
      {"00:0150 Start", true},
      {"  1F:7FFF far_label.local ; with a comment", true},
      {"0:0 zero", true},
      {"; only a comment", false},
      {"   ", false},
      {"00:0150", false},
      {"00-0150 name", false},
      {"00:0150 two names", false},
      {"00:10000 big", false},
      {"xx:0150 name", false},
      {"00:0150name", false},
  };
  for (const auto &l : lines) {
    SCOPED_TRACE(l.line);
    GB_HeadlessClearRecords();
    const std::string one = std::string(l.line) + "\r\n";
    const int count = GB_SymbolsParse(one.data(), static_cast<uint32_t>(one.size()), "x.sym");
    const bool complained = *GB_HeadlessConsoleText() != '\0';
    EXPECT_EQ(count, l.symbol ? 1 : 0);
    const bool blank_or_comment = !l.symbol && (l.line[0] == ';' || l.line[0] == ' ');
    EXPECT_EQ(complained, !l.symbol && !blank_or_comment);
  }
}

// Symbols name the bank mapped now; a breakpoint by name takes the
// symbol's bank for banked areas.
TEST_F(Breakpoints, SymbolsFollowTheMappedBank) {
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GB));
  const std::string text = DebugFixtureSym();
  GB_SymbolsParse(text.data(), static_cast<uint32_t>(text.size()), "fixture.sym");
  EXPECT_STREQ(GB_SymbolAt(0x4000), "OtherRoutine");  // bank 1 at power-on
  EXPECT_EQ(GB_DebugBankAt(0x4000), 1);
  GB_MemWrite(0x2000, 3);
  EXPECT_EQ(GB_DebugBankAt(0x4000), 3);
  EXPECT_STREQ(GB_SymbolAt(0x4000), "BankRoutine");
  EXPECT_STREQ(GB_SymbolAt(0x0150), "Start");
  EXPECT_EQ(GB_SymbolAt(0x0151), nullptr);
  uint32_t offset = 0;
  EXPECT_STREQ(GB_SymbolNear(0x015B, &offset), "CallBank");
  EXPECT_EQ(offset, 3u);
  EXPECT_EQ(GB_SymbolNear(0xC0A1, &offset), nullptr);  // data, not code

  char error[160] = "";
  const int index = GB_BreakpointAddText("BankRoutine", "", error, sizeof error);
  ASSERT_GE(index, 0) << error;
  EXPECT_EQ(breakpoints.breakpoints[index].address, 0x4000u);
  EXPECT_EQ(breakpoints.breakpoints[index].bank, 3);
  const int fixed = GB_BreakpointAddText("Start", "", error, sizeof error);
  EXPECT_EQ(breakpoints.breakpoints[fixed].bank, -1);
  EXPECT_LT(GB_BreakpointAddText("Nowhere", "", error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("Nowhere"), std::string::npos);
  const int banked = GB_BreakpointAddText("02:4123", "", error, sizeof error);
  EXPECT_EQ(breakpoints.breakpoints[banked].bank, 2);
  EXPECT_EQ(breakpoints.breakpoints[banked].address, 0x4123u);

  // The disassembly names the call's target and puts labels on lines of
  // their own; without symbols it is the plain listing.
  cpu.pc = kDbgCall;
  GB_DisasmListingText listing;
  GB_DisasmListing(cpu.pc, &listing);
  std::string all;
  for (int i = 0; i < listing.count; i++) all += listing.lines[i].text;
  EXPECT_NE(all.find("Start:\n0150:31f0df   ld sp,dff0\n"), std::string::npos) << all;
  EXPECT_NE(all.find("CallBank:\n0158:cd0040   call BankRoutine\n"), std::string::npos) << all;
  GB_SymbolsClear();
  GB_DisasmListing(cpu.pc, &listing);
  all.clear();
  for (int i = 0; i < listing.count; i++) all += listing.lines[i].text;
  EXPECT_EQ(all.find("Start:"), std::string::npos);
  EXPECT_NE(all.find("0158:cd0040   call 4000\n"), std::string::npos) << all;
}

TEST_F(Breakpoints, SearchTexts) {
  const struct {
    const char *text;
    bool word;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"3E 01 E0", false, {0x3E, 0x01, 0xE0}},
      {"3e01e0", false, {0x3E, 0x01, 0xE0}},
      {"C0A0", true, {0xA0, 0xC0}},
      {"$1", true, {0x01, 0x00}},
      {"3", false, {}},
      {"3 E", false, {}},
      {"XY", false, {}},
      {"12345", true, {}},
      {"", true, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t bytes[SEARCH_MAX_BYTES];
    const int count = GB_SearchParse(c.text, c.word, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), c.bytes);
  }
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GB));
  const uint8_t call[] = {0xCD, 0x00, 0x40};
  EXPECT_EQ(GB_DebugMemorySearch(call, 3, 0x0000), static_cast<int32_t>(kDbgCall));
  EXPECT_EQ(GB_DebugMemorySearch(call, 3, kDbgCall + 1), -1);
  const uint8_t last[] = {0x12, 0x34};
  GB_MemWrite(0xFFFE, 0x12);
  GB_MemWrite(0xFFFF, 0x34);
  EXPECT_EQ(GB_DebugMemorySearch(last, 2, 0xFF80), 0xFFFE);  // a match may end at FFFF
  EXPECT_EQ(GB_DebugMemorySearch(last, 2, 0xFFFF), -1);
}

// Edits go through the bus, except in ROM, where they change the image of
// the mapped bank and nothing else (a bus write would select a bank).
TEST_F(Breakpoints, MemoryEdits) {
  ASSERT_TRUE(Start(DebugFixtureRom(), HW_GB));
  EXPECT_FALSE(GB_DebugMemoryWrite(0xC123, 0x5A));
  EXPECT_EQ(GB_MemRead(0xC123), 0x5Au);
  EXPECT_EQ(GB_MemRead(0xE123), 0x5Au);  // the echo
  const uint32_t bank = mbc.rom_bank;
  EXPECT_TRUE(GB_DebugMemoryWrite(0x4001, 0x77));
  EXPECT_EQ(mbc.rom_bank, bank);
  EXPECT_EQ(GB_MemRead(0x4001), 0x77u);
  EXPECT_EQ(mem.rom_data[bank * 0x4000 + 1], 0x77);
  EXPECT_TRUE(GB_DebugMemoryWrite(0x2000, 0x03));  // the MBC register's address
  EXPECT_EQ(mbc.rom_bank, bank);
  EXPECT_EQ(mem.rom_data[0x2000], 0x03);
}

// The headless runner stops at the first hit and says where.
TEST_F(Breakpoints, HeadlessBreakAndWatch) {
  const std::string dir = TestNewDir("headless_break");
  ASSERT_NE(dir, "");
  ASSERT_TRUE(CartWrite(DebugFixtureRom(), dir + "fixture.gb"));
  {
    FILE *sym = std::fopen((dir + "fixture.sym").c_str(), "w");
    ASSERT_NE(sym, nullptr);
    std::fputs(DebugFixtureSym(), sym);
    std::fclose(sym);
  }
  const struct {
    const char *args;
    int status;
    const char *said;
  } cases[] = {
      {"--break BankRoutine", 0, "Breakpoint 1: 03:4000 (BankRoutine)"},
      {"--break 0161", 0, "Breakpoint 1: 00:0161"},
      {"--watch C0A1", 0, "Watchpoint 1: write of "},
      {"--watch C100-C19F:r", 0, "by DMA, PC 00:0164"},
      {"--break 7FF0 --frames 5", 0, ""},
      {"--watch C0A1-C0A0", 2, "--watch takes"},
      {"--break Nowhere", 2, "no symbol or address"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    TestRunResult result =
        TestRunProgram(TOVAKI_HEADLESS, std::string(c.args) + " '" + dir + "fixture.gb'", true);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("stopped in frame") != std::string::npos,
              c.status == 0 && *c.said != '\0')
        << result.err;
  }
}

}  // namespace
