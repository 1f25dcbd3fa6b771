// The debugger panes: initial texts, the snapshot after a single step (CPU,
// stack, memory, disassembly with their bold lines), the memory address
// entry, and that nothing changes without a running game.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/run.h"
#include "debugger/debugger.h"
#include "debugger/disasm.h"
#include "frontend/rewind_run.h"
#include "memory/bus.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"

namespace {

constexpr auto TextOf = BufferText;


bool HasTag(GtkTextBuffer *buffer, const char *name) {
  return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name) != nullptr;
}


// True when the tag covers the whole text.
bool CoversAll(GtkTextBuffer *buffer, const char *name) {
  std::vector<std::string> runs = TaggedRuns(buffer, name);
  return runs.size() == 1 && runs[0] == TextOf(buffer);
}

// Loads a, bc, sp and jumps around so a few steps show known values.
std::vector<uint8_t> DebugCart() {
  CartHeader header;
  header.title = "DEBUGGER";
  std::vector<uint8_t> rom = CartNew(header);
  CartPlace(rom, 0x150, {0x3E, 0x5A,         // 0150 ld a,5a
                         0x01, 0xCD, 0xAB,   // 0152 ld bc,abcd
                         0x31, 0x00, 0xD0,   // 0155 ld sp,d000
                         0xC5,               // 0158 push bc
                         0x18, 0xFE});       // 0159 jr 0159
  CartFinish(rom);
  return rom;
}

class Debugger : public ::testing::Test {
 protected:
  void SetUp() override {
    // The power-on starts the one-second timer and opens the audio device,
    // which the desktop host does through SDL.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    run.rom_running = 0;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    GB_DebuggerCreate(window_, box);
    PumpEvents(20);
  }
  void TearDown() override {
    TestEnd();
    run.rom_running = 0;
    if (window_) gtk_widget_destroy(window_);
    PumpEvents(10);
  }
  void Start() { ASSERT_TRUE(TestStart(DebugCart(), HW_GB)); }
  // Steps until PC is `pc` (at most 100 steps).
  void StepTo(uint32_t pc) {
    for (int i = 0; i < 100 && cpu.pc != pc; i++) GB_DebuggerStep();
    ASSERT_EQ(cpu.pc, pc);
  }
  // Simulates typing: the entry's text changes once per character.
  void Type(const char *text) {
    GtkEditable *entry = GTK_EDITABLE(debugger_window.memory_entry);
    gtk_editable_delete_text(entry, 0, -1);
    for (const char *c = text; *c; c++) {
      gint position = static_cast<gint>(gtk_entry_get_text_length(GTK_ENTRY(entry)));
      gtk_editable_insert_text(entry, c, 1, &position);
    }
  }
  GtkWidget *window_ = nullptr;
};

const char *const kCpuInitial =
    "AF:FFFF\nBC:FFFF\nDE:FFFF\nHL:FFFF\nSP:FFFF\nPC:FFFF\n\nC:0 H:0\nN:0 Z:0";
const char *const kStackInitial =
    "\n\n\n\n\n\n\nFFFE:FFFF\nFFFC:FFFF\nFFFA:FFFF\nFFF8:FFFF\nFFF6:FFFF\nFFF4:FFFF\nFFF2:FFFF";
const char *const kDisasmInitial = "Debugger not updated yet.\nPress F7 after loading a ROM.";

std::string MemoryInitial() {
  std::string text;
  const char *rows[] = {"0000", "0010", "0020", "0030", "0040", "0050", "0060", "0070", "0080"};
  for (int i = 0; i < 9; i++)
    text += std::string(rows[i]) + ":FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF" + (i < 8 ? "\n" : "");
  return text;
}

TEST_F(Debugger, InitialPanesAndTags) {
  EXPECT_EQ(TextOf(debugger_window.cpu_buffer), kCpuInitial);
  EXPECT_EQ(TextOf(debugger_window.stack_buffer), kStackInitial);
  EXPECT_EQ(TextOf(debugger_window.disasm_buffer), kDisasmInitial);
  EXPECT_EQ(TextOf(debugger_window.memory_buffer), MemoryInitial());
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(debugger_window.memory_entry)), "0000");
  EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(debugger_window.memory_entry)), 4);
  EXPECT_FLOAT_EQ(gtk_entry_get_alignment(GTK_ENTRY(debugger_window.memory_entry)), 1.0f);
  EXPECT_EQ(debugger_window.debug_mem_address, 0u);

  const struct {
    GtkTextBuffer *buffer;
    bool center, bold;
  } tags[] = {{debugger_window.cpu_buffer, true, false},
              {debugger_window.stack_buffer, true, true},
              {debugger_window.disasm_buffer, false, true},
              {debugger_window.memory_buffer, true, true}};
  for (const auto &t : tags) {
    EXPECT_TRUE(CoversAll(t.buffer, "monospace"));
    EXPECT_EQ(HasTag(t.buffer, "center"), t.center);
    if (t.center) {
      EXPECT_TRUE(CoversAll(t.buffer, "center"));
    }
    EXPECT_EQ(HasTag(t.buffer, "bold"), t.bold);
    EXPECT_TRUE(TaggedRuns(t.buffer, "bold").empty());
  }
}

TEST_F(Debugger, NothingChangesWithoutARunningGame) {
  GB_DebuggerStep();
  Type("c000");
  GB_DebuggerRefresh();
  EXPECT_EQ(TextOf(debugger_window.cpu_buffer), kCpuInitial);
  EXPECT_EQ(TextOf(debugger_window.disasm_buffer), kDisasmInitial);
  EXPECT_EQ(TextOf(debugger_window.memory_buffer), MemoryInitial());
  EXPECT_EQ(debugger_window.debug_mem_address, 0u);
  // The typed text stays in the entry.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(debugger_window.memory_entry)), "c000");

  // After a run ended the last snapshot stays.
  Start();
  GB_DebuggerStep();
  std::string cpu_text = TextOf(debugger_window.cpu_buffer);
  uint32_t pc = cpu.pc;
  TestEnd();
  GB_DebuggerStep();
  Type("ff00");
  EXPECT_EQ(TextOf(debugger_window.cpu_buffer), cpu_text);
  EXPECT_EQ(cpu.pc, pc);
}

TEST_F(Debugger, StepShowsRegistersInUpperCase) {
  Start();
  EXPECT_EQ(cpu.pc, 0x0100u);
  GB_DebuggerStep();  // nop
  EXPECT_EQ(cpu.pc, 0x0101u);
  EXPECT_EQ(TextOf(debugger_window.cpu_buffer),
            "AF:01B0\nBC:0013\nDE:00D8\nHL:014D\nSP:FFFE\nPC:0101\n\nC:1  H:1\nN:0  Z:1");
  StepTo(0x0155);  // jp 0150, ld a,5a, ld bc,abcd
  EXPECT_EQ(TextOf(debugger_window.cpu_buffer),
            "AF:5AB0\nBC:ABCD\nDE:00D8\nHL:014D\nSP:FFFE\nPC:0155\n\nC:1  H:1\nN:0  Z:1");
  EXPECT_TRUE(CoversAll(debugger_window.cpu_buffer, "monospace"));
  EXPECT_TRUE(CoversAll(debugger_window.cpu_buffer, "center"));
}

TEST_F(Debugger, DisassemblyMarksThePcLineInLowerCase) {
  Start();
  StepTo(0x0155);
  GB_DisasmListingText listing;
  GB_DisasmListing(cpu.pc, &listing);
  std::string expected, bold;
  for (int i = 0; i < listing.count; i++) {
    expected += listing.lines[i].text;
    if (listing.lines[i].at_pc) bold = listing.lines[i].text;
  }
  EXPECT_EQ(TextOf(debugger_window.disasm_buffer), expected);
  EXPECT_EQ(bold, "0155:3100d0   ld sp,d000\n");
  EXPECT_EQ(TaggedRuns(debugger_window.disasm_buffer, "bold"), std::vector<std::string>{bold});
  std::vector<std::string> lines = LinesOf(debugger_window.disasm_buffer);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(TextOf(debugger_window.disasm_buffer).find("0152:01cdab   ld bc,abcd\n"),
            std::string::npos);
  EXPECT_TRUE(CoversAll(debugger_window.disasm_buffer, "monospace"));
}

TEST_F(Debugger, StackAroundSp) {
  Start();
  StepTo(0x0159);  // after ld sp,d000 and push bc
  std::vector<std::string> lines = LinesOf(debugger_window.stack_buffer);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "D00C:" + [] {
    char word[8];
    std::snprintf(word, sizeof word, "%04X", GB_MemRead16(0xD00C));
    return std::string(word);
  }());
  EXPECT_EQ(lines[7], "CFFE:ABCD");
  EXPECT_EQ(TaggedRuns(debugger_window.stack_buffer, "bold"),
            std::vector<std::string>{"CFFE:ABCD\n"});

  // Near the ends of memory, addresses outside 0000-FFFE give empty lines.
  const struct {
    uint32_t sp;
    int first_line, last_line;  // the lines with text
    int bold_line;
    const char *bold_text;
  } cases[] = {
      {0xFFFE, 7, 13, 7, "FFFE:"},
      {0xFFFF, 8, 13, 7, ""},  // SP itself is past FFFE: its line is empty
      {0x0004, 0, 9, 7, "0004:"},
      {0x0000, 0, 7, 7, "0000:"},
  };
  for (const auto &c : cases) {
    cpu.sp = c.sp;
    GB_DebuggerRefresh();
    lines = LinesOf(debugger_window.stack_buffer);
    ASSERT_EQ(lines.size(), 14u) << c.sp;
    for (int i = 0; i < 14; i++) {
      bool filled = i >= c.first_line && i <= c.last_line;
      EXPECT_EQ(lines[i].empty(), !filled) << c.sp << " line " << i << " " << lines[i];
      if (filled) {
        int address = static_cast<int>(c.sp) + 14 - 2 * i;
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04X:", address);
        EXPECT_EQ(lines[i].substr(0, 5), prefix) << c.sp;
        EXPECT_EQ(lines[i].size(), 9u);
      }
    }
    std::vector<std::string> bold = TaggedRuns(debugger_window.stack_buffer, "bold");
    ASSERT_EQ(bold.size(), 1u) << c.sp;
    EXPECT_EQ(bold[0].substr(0, std::string(c.bold_text).size()), c.bold_text) << c.sp;
    EXPECT_EQ(bold[0], lines[c.bold_line] + "\n") << c.sp;
    EXPECT_TRUE(CoversAll(debugger_window.stack_buffer, "center"));
  }
}

TEST_F(Debugger, MemoryEntry) {
  Start();
  for (uint32_t i = 0; i < 16; i++) GB_MemWrite(0xC000 + i, 0xA0 + i);
  Type("c000");
  EXPECT_EQ(debugger_window.debug_mem_address, 0xC000u);
  std::vector<std::string> rows = LinesOf(debugger_window.memory_buffer);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "C000:A0A1 A2A3 A4A5 A6A7 A8A9 AAAB ACAD AEAF");
  EXPECT_EQ(rows[8].substr(0, 5), "C080:");
  EXPECT_EQ(TaggedRuns(debugger_window.memory_buffer, "bold"),
            (std::vector<std::string>{"C000:A0"}));

  // The dump never runs past FFFF.
  GB_MemWrite(0xFFFF, 0x1F);
  Type("ffff");
  rows = LinesOf(debugger_window.memory_buffer);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].substr(0, 5), "FF70:");
  EXPECT_EQ(rows[8].substr(0, 5), "FFF0:");
  EXPECT_EQ(rows[8].substr(rows[8].size() - 2), "1F");
  EXPECT_EQ(TaggedRuns(debugger_window.memory_buffer, "bold"),
            (std::vector<std::string>{"FFF0:", "1F"}));

  // Within the first row; an odd byte carries its separating space.
  Type("FF75");
  std::vector<std::string> bold = TaggedRuns(debugger_window.memory_buffer, "bold");
  ASSERT_EQ(bold.size(), 2u);
  EXPECT_EQ(bold[0], "FF70:");
  EXPECT_EQ(bold[1].size(), 3u);
  EXPECT_EQ(bold[1].back(), ' ');
  EXPECT_TRUE(CoversAll(debugger_window.memory_buffer, "monospace"));
  EXPECT_TRUE(CoversAll(debugger_window.memory_buffer, "center"));
}

TEST_F(Debugger, AddressFollowsEveryKeystroke) {
  Start();
  GtkEditable *entry = GTK_EDITABLE(debugger_window.memory_entry);
  gtk_editable_delete_text(entry, 0, -1);
  EXPECT_EQ(debugger_window.debug_mem_address, 0u);
  const struct {
    char key;
    uint32_t address;
  } steps[] = {{'c', 0x000C}, {'0', 0x00C0}, {'0', 0x0C00}, {'0', 0xC000}};
  for (const auto &s : steps) {
    gint position = static_cast<gint>(gtk_entry_get_text_length(GTK_ENTRY(entry)));
    gtk_editable_insert_text(entry, &s.key, 1, &position);
    EXPECT_EQ(debugger_window.debug_mem_address, s.address) << s.key;
    char row[8];
    std::snprintf(row, sizeof row, "%04X:", s.address & 0xFFF0);
    EXPECT_EQ(LinesOf(debugger_window.memory_buffer)[0].substr(0, 5), row);
  }
  // The entry takes at most four characters.
  gint position = 4;
  gtk_editable_insert_text(entry, "1", 1, &position);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "c000");

  // Text that is not hexadecimal, and an empty entry, show address 0000.
  Type("c0g");
  EXPECT_EQ(debugger_window.debug_mem_address, 0u);
  EXPECT_EQ(LinesOf(debugger_window.memory_buffer)[0].substr(0, 5), "0000:");
  Type("d0");
  EXPECT_EQ(debugger_window.debug_mem_address, 0xD0u);
  gtk_editable_delete_text(entry, 0, -1);
  EXPECT_EQ(debugger_window.debug_mem_address, 0u);
}

// The main window may go (tests recreate it) while a game runs: the step
// still runs and nothing reaches the freed buffers.
TEST_F(Debugger, StepAfterThePanesWereDestroyed) {
  Start();
  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_EQ(debugger_window.cpu_buffer, nullptr);
  EXPECT_EQ(debugger_window.memory_entry, nullptr);
  uint32_t pc = cpu.pc;
  GB_DebuggerStep();
  EXPECT_NE(cpu.pc, pc);
}

// Step Back (Shift+F7) after any number of steps: the panes show, step by
// step back to the first, exactly what they showed before each step; at
// power-on there is nothing to go back to, and the panes stay.
TEST_F(Debugger, StepBackShowsWhatEachEarlierStepShowed) {
  Start();
  ASSERT_TRUE(GB_RewindRunStart(true));
  auto panes = [] {
    return TextOf(debugger_window.cpu_buffer) + "|" + TextOf(debugger_window.stack_buffer) +
           "|" + TextOf(debugger_window.disasm_buffer) + "|" +
           TextOf(debugger_window.memory_buffer);
  };
  GB_DebuggerRefresh();
  std::vector<std::string> shown = {panes()};
  for (int i = 0; i < 6; i++) {
    GB_DebuggerStep();
    shown.push_back(panes());
  }
  EXPECT_NE(shown.front(), shown.back());
  for (int i = 5; i >= 0; i--) {
    GB_DebuggerStepBack();
    EXPECT_EQ(panes(), shown[i]) << "back to step " << i;
  }
  GB_DebuggerStepBack();
  EXPECT_EQ(panes(), shown[0]);
  GB_RewindRunEnd();
}

TEST(ParseHex, Table) {
  const struct {
    const char *text;
    int32_t value;
  } cases[] = {
      {"", 0},          {"0", 0},       {"c000", 0xC000}, {"C000", 0xC000},
      {"fFfF", 0xFFFF}, {"7", 7},       {"12345", 0x1234}, {"1234g", 0x1234},
      {"g", -1},        {"1g", -1},     {" 12", -1},      {"-1", -1},
      {"0x10", -1},     {"ff\xff", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(GB_ParseHex(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
