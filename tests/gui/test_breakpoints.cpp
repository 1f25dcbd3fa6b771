// The debugger's break state in the main window: breakpoints and
// watchpoints on the fixture cartridge stop at the right instruction with
// the panes showing it; F5, F6, F8, Shift+F8 and Ctrl+F10; a double click
// on a disassembly line; the Breakpoints window; symbols in the panes;
// editing and searching memory; the caption.
#include <SDL.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/frame_loop.h"
#include "core/machine.h"
#include "core/run.h"
#include "debugger/breakpoints.h"
#include "debugger/breakpoints_window.h"
#include "debugger/debugger.h"
#include "debugger/symbols.h"
#include "frontend/console.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "memory/bus.h"
#include "tests/debug_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/frame_timer.h"
#include "video/vram_view.h"
#include "video/vram_viewer.h"
#include "video/video_window.h"

namespace {



std::string Hex4(uint32_t value, bool upper) {
  char text[16];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
  return text;
}

// A mouse button event on a text view at a character of a line.
void ClickText(GtkWidget *view, int line, int column, GdkEventType type, guint button = 1) {
  PumpEvents(20);  // the text's layout is brought up to date when idle
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter iter;
  gtk_text_buffer_get_iter_at_line_offset(buffer, &iter, line, column);
  GdkRectangle place;
  gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &iter, &place);
  gint x, y;
  // As the server sends it: on the text's own window, in its coordinates.
  gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT,
                                        place.x + 1, place.y + place.height / 2, &x, &y);
  GdkEvent *event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(
      g_object_ref(gtk_text_view_get_window(GTK_TEXT_VIEW(view), GTK_TEXT_WINDOW_TEXT)));
  event->button.x = x;
  event->button.y = y;
  event->button.button = button;
  event->button.time = GDK_CURRENT_TIME;
  event->button.device = gdk_device_get_core_pointer();
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

void TypeKey(GtkWidget *view, guint keyval) {
  GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  event->key.keyval = keyval;
  event->key.time = GDK_CURRENT_TIME;
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

// The widget with this name below `widget`, or null.
GtkWidget *FindNamed(GtkWidget *widget, const char *name) {
  if (std::string(gtk_widget_get_name(widget)) == name) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList *item = children; item && !found; item = item->next)
    found = FindNamed(GTK_WIDGET(item->data), name);
  g_list_free(children);
  return found;
}

class Breaks : public ::testing::Test {
 public:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    run.rom_running = 0;
    RecreateMainWindow();
    GB_DebuggerCreate(main_window.window, main_window.box);
    GB_ConsoleOpen();
    PumpEvents(20);
  }
  void TearDown() override {
    if (breakpoints_window.window) gtk_widget_destroy(breakpoints_window.window);
    GB_BreakpointsClear();
    GB_SymbolsClear();
    TestEnd();
    run.rom_running = 0;
    Dialogs().Clear();
    PumpEvents(10);
  }
  void Start(const std::string &path = "") {
    std::srand(3);
    ASSERT_TRUE(TestStart(DebugFixtureRom(), HW_GB, path));
  }
  // Starts the fixture from a fresh folder `name` with its .sym beside it.
  void StartWithSymbols(const char *name) {
    const std::string dir = TestNewDir(name);
    ASSERT_NE(dir, "");
    FILE *sym = std::fopen((dir + "fixture.sym").c_str(), "w");
    ASSERT_NE(sym, nullptr);
    std::fputs(DebugFixtureSym(), sym);
    std::fclose(sym);
    Start(dir + "fixture.gb");
  }
  // The frame loop's part: frames until a break (at most `frames`).
  bool RunToBreak(int frames = 20) {
    for (int i = 0; i < frames && !GB_InBreak(); i++) {
      GB_DebugFrame();
      if (GB_InBreak()) GB_BreakEntered();
    }
    PumpEvents(5);
    return GB_InBreak();
  }
  bool Key(guint key, GdkModifierType modifiers = static_cast<GdkModifierType>(0)) {
    return gtk_accel_groups_activate(G_OBJECT(main_window.window), key, modifiers);
  }
  // The disassembly line of an instruction address, or -1.
  int LineOf(uint32_t address) {
    for (int i = 0; i < debugger_window.listing.count; i++)
      if (!debugger_window.listing.lines[i].label && debugger_window.listing.lines[i].address == address)
        return i;
    return -1;
  }
  // The panes show the machine stopped at `pc`.
  void ExpectPanesAt(uint32_t pc) {
    EXPECT_NE(BufferText(debugger_window.cpu_buffer).find("PC:" + Hex4(pc, true)), std::string::npos)
        << BufferText(debugger_window.cpu_buffer);
    std::vector<std::string> bold = TaggedRuns(debugger_window.disasm_buffer, "bold");
    ASSERT_EQ(bold.size(), 1u) << BufferText(debugger_window.disasm_buffer);
    EXPECT_EQ(bold[0].substr(0, 5), Hex4(pc, false) + ":");
  }
};

// Each case runs the fixture from power-on with its checks and stops at
// the instruction named (for a watchpoint: the one after the access).
TEST_F(Breaks, BreakpointAndWatchpointTable) {
  const struct {
    const char *name;
    std::function<void()> set;
    uint32_t pc;
    int32_t bank;      // of the code at pc, -1 when it does not matter
    const char *said;  // part of the console line
  } cases[] = {
      {"execution in bank 0", [] { GB_BreakpointAdd(kDbgRst, -1, nullptr, nullptr, 0); }, kDbgRst, 0,
       "Breakpoint 1: 00:0161"},
      {"execution in switched bank 3",
       [] { GB_BreakpointAdd(kDbgRoutine, 3, nullptr, nullptr, 0); }, kDbgRoutine, 3,
       "Breakpoint 1: 03:4000"},
      {"another bank at the address never stops",
       [] {
         GB_BreakpointAdd(kDbgRoutine, 1, nullptr, nullptr, 0);
         GB_BreakpointAdd(kDbgPush, -1, nullptr, nullptr, 0);
       },
       kDbgPush, 0, "Breakpoint 2: 00:0166"},
      {"condition true", [] { GB_BreakpointAdd(kDbgCall, -1, "A == 3", nullptr, 0); }, kDbgCall, 0,
       "Breakpoint 1: 00:0158 when A == 3"},
      {"condition false",
       [] {
         GB_BreakpointAdd(kDbgCall, -1, "A == 4", nullptr, 0);
         GB_BreakpointAdd(kDbgRst, -1, nullptr, nullptr, 0);
       },
       kDbgRst, 0, "Breakpoint 2"},
      {"memory condition",
       [] {
         GB_BreakpointAdd(kDbgRst, -1, "[C0A1] == [C0A0]", nullptr, 0);
       },
       kDbgRst, 0, "when [C0A1] == [C0A0]"},
      {"read", [] { GB_WatchpointAdd(0xC0A0, 0xC0A0, WATCH_READ, nullptr, 0); }, 0x4003, 3,
       "Watchpoint 1: read of "},
      {"write", [] { GB_WatchpointAdd(0xC0A1, 0xC0A1, WATCH_WRITE, nullptr, 0); }, kDbgRst, 0,
       "Watchpoint 1: write of "},
      {"first address of a range", [] { GB_WatchpointAdd(0xC0A1, 0xC0AF, WATCH_WRITE, nullptr, 0); },
       kDbgRst, 0, "at C0A1, PC 00:015E"},
      {"last address of a range", [] { GB_WatchpointAdd(0xC090, 0xC0A0, WATCH_WRITE, nullptr, 0); },
       0x4007, 3, "at C0A0, PC 03:4004"},
      {"just past a range",
       [] {
         GB_WatchpointAdd(0xC0A2, 0xC0AF, WATCH_BOTH, nullptr, 0);
         GB_BreakpointAdd(kDbgPush, -1, nullptr, nullptr, 0);
       },
       kDbgPush, 0, "Breakpoint 1"},
      {"DMA reading the watched source",
       [] { GB_WatchpointAdd(0xC100, 0xC19F, WATCH_READ, nullptr, 0); }, kDbgPush, 0,
       "read of "},
      {"DMA writing OAM", [] { GB_WatchpointAdd(0xFE10, 0xFE10, WATCH_WRITE, nullptr, 0); }, kDbgPush,
       0, "at FE10 by DMA, PC 00:0164"},
      {"the register write that starts it",
       [] { GB_WatchpointAdd(0xFF46, 0xFF46, WATCH_WRITE, nullptr, 0); }, kDbgPush, 0,
       "write of C1 at FF46, PC 00:0164"},
      {"the CPU's own push (CALL)",
       [] { GB_WatchpointAdd(0xDFEE, 0xDFEF, WATCH_WRITE, nullptr, 0); }, kDbgRoutine, 3,
       "write of 5B at DFEE, PC 00:0158"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    GB_BreakpointsClear();
    Start();
    c.set();
    ASSERT_TRUE(RunToBreak()) << "no break";
    EXPECT_EQ(cpu.pc, c.pc);
    if (c.bank >= 0) {
      EXPECT_EQ(GB_DebugBankAt(cpu.pc), c.bank);
    }
    EXPECT_NE(std::string(breakpoints.last_break).find(c.said), std::string::npos)
        << breakpoints.last_break;
    EXPECT_NE(GB_ConsoleText().find(breakpoints.last_break), std::string::npos) << GB_ConsoleText();
    ExpectPanesAt(cpu.pc);
  }
  // The DMA case says who read.
  GB_BreakpointsClear();
  Start();
  GB_WatchpointAdd(0xC100, 0xC19F, WATCH_READ, nullptr, 0);
  ASSERT_TRUE(RunToBreak());
  EXPECT_NE(std::string(breakpoints.last_break).find("at C100 by DMA"), std::string::npos)
      << breakpoints.last_break;
}

// F6 enters break, F5 leaves it, and the caption and the frame loop follow.
TEST_F(Breaks, ContinueAndBreakKeys) {
  Start();
  EXPECT_FALSE(GB_InBreak());
  ASSERT_TRUE(Key(GDK_KEY_F6));
  EXPECT_TRUE(GB_InBreak());
  EXPECT_NE(std::string(breakpoints.last_break).find("Break at "), std::string::npos);
  ExpectPanesAt(cpu.pc);
  // F7 in break is one step.
  const uint32_t pc = cpu.pc;
  ASSERT_TRUE(Key(GDK_KEY_F7));
  EXPECT_NE(cpu.pc, pc);
  ExpectPanesAt(cpu.pc);
  ASSERT_TRUE(Key(GDK_KEY_F5));
  EXPECT_FALSE(GB_InBreak());
  // A breakpoint on the instruction the break stopped at does not stop the
  // resumed run at once; the next pass does.
  EXPECT_FALSE(RunToBreak(3));  // into the main loop
  ASSERT_TRUE(Key(GDK_KEY_F6));
  const uint32_t here = cpu.pc;
  GB_BreakpointAdd(here, -1, nullptr, nullptr, 0);
  ASSERT_TRUE(Key(GDK_KEY_F5));
  ASSERT_TRUE(RunToBreak());
  EXPECT_EQ(cpu.pc, here);
  EXPECT_NE(std::string(breakpoints.last_break).find("Breakpoint 1"), std::string::npos);
}

TEST_F(Breaks, StepOverStepOutRunToCursor) {
  const struct {
    const char *name;
    uint32_t stop;         // the breakpoint that starts the case
    std::function<void(Breaks *)> act;
    uint32_t pc, sp;
    const char *said;
  } cases[] = {
      {"F8 over a CALL", kDbgCall, [](Breaks *t) { ASSERT_TRUE(t->Key(GDK_KEY_F8)); }, kDbgRead,
       0xDFF0, "Step over: returned to 00:015B"},
      {"F8 over an RST", kDbgRst, [](Breaks *t) { ASSERT_TRUE(t->Key(GDK_KEY_F8)); }, kDbgDmaLoad,
       0xDFF0, "Step over: returned to 00:0162"},
      {"Shift+F8 out of the bank routine", kDbgRoutine,
       [](Breaks *t) { ASSERT_TRUE(t->Key(GDK_KEY_F8, GDK_SHIFT_MASK)); }, kDbgRead, 0xDFF0,
       "Step out: returned to 00:015B"},
      {"Ctrl+F10 to the clicked line", kDbgCall,
       [](Breaks *t) {
         const int line = t->LineOf(kDbgDma);
         ASSERT_GE(line, 0);
         ClickText(debugger_window.disasm_view, line, 2, GDK_BUTTON_PRESS);
         ASSERT_TRUE(t->Key(GDK_KEY_F10, GDK_CONTROL_MASK));
       },
       kDbgDma, 0xDFF0, "Run to cursor: reached 00:0164"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    GB_BreakpointsClear();
    Start();
    GB_BreakpointAdd(c.stop, -1, nullptr, nullptr, 0);
    ASSERT_TRUE(RunToBreak());
    ASSERT_EQ(cpu.pc, c.stop);
    GB_BreakpointsClear();
    c.act(this);
    EXPECT_FALSE(GB_InBreak());
    ASSERT_TRUE(RunToBreak());
    EXPECT_EQ(cpu.pc, c.pc);
    EXPECT_EQ(cpu.sp, c.sp);
    EXPECT_NE(std::string(breakpoints.last_break).find(c.said), std::string::npos)
        << breakpoints.last_break;
    ExpectPanesAt(cpu.pc);
  }
  // F8 on an instruction that is no call is a single step and stays in break.
  Start();
  GB_BreakpointAdd(kDbgRead, -1, nullptr, nullptr, 0);
  ASSERT_TRUE(RunToBreak());
  ASSERT_TRUE(Key(GDK_KEY_F8));
  EXPECT_TRUE(GB_InBreak());
  EXPECT_EQ(cpu.pc, kDbgWrite);
  ExpectPanesAt(kDbgWrite);
}

// A double click on a line toggles a breakpoint there, with its marker;
// the context menu's "Run to Cursor" runs there.
TEST_F(Breaks, DisassemblyLinesTakeBreakpoints) {
  Start();
  GB_BreakpointAdd(kDbgCall, -1, nullptr, nullptr, 0);
  ASSERT_TRUE(RunToBreak());
  GB_BreakpointsClear();
  GB_DebuggerRefresh();
  const int line = LineOf(kDbgRst);
  ASSERT_GE(line, 0);
  EXPECT_EQ(LinesOf(debugger_window.disasm_buffer)[line].substr(0, 5), "0161:");
  ClickText(debugger_window.disasm_view, line, 3, GDK_BUTTON_PRESS);
  ClickText(debugger_window.disasm_view, line, 3, GDK_2BUTTON_PRESS);
  ASSERT_EQ(breakpoints.breakpoint_count, 1);
  EXPECT_EQ(breakpoints.breakpoints[0].address, kDbgRst);
  EXPECT_EQ(LinesOf(debugger_window.disasm_buffer)[line], "* 0161:cf       rst 0x08");
  EXPECT_EQ(TaggedRuns(debugger_window.disasm_buffer, "breakpoint"), std::vector<std::string>{"* "});
  ASSERT_TRUE(Key(GDK_KEY_F5));
  ASSERT_TRUE(RunToBreak());
  EXPECT_EQ(cpu.pc, kDbgRst);
  // Twice more: the marker goes with the breakpoint.
  const int again = LineOf(kDbgRst);
  ClickText(debugger_window.disasm_view, again, 3, GDK_2BUTTON_PRESS);
  EXPECT_EQ(breakpoints.breakpoint_count, 0);
  EXPECT_EQ(TaggedRuns(debugger_window.disasm_buffer, "breakpoint"), std::vector<std::string>{});

  // The context menu of a line.
  const int target = LineOf(kDbgPush);
  ASSERT_GE(target, 0);
  ClickText(debugger_window.disasm_view, target, 3, GDK_BUTTON_PRESS, 3);
  PumpEvents(20);
  GtkWidget *menu = nullptr;
  GList *toplevels = gtk_window_list_toplevels();
  for (GList *i = toplevels; i; i = i->next) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(i->data));
    if (child && GTK_IS_MENU(child)) menu = child;
  }
  g_list_free(toplevels);
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> labels;
  GtkWidget *run_to = nullptr;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *i = items; i; i = i->next) {
    std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
    labels.push_back(label);
    if (label == "Run to Cursor") run_to = GTK_WIDGET(i->data);
  }
  g_list_free(items);
  EXPECT_EQ(labels, (std::vector<std::string>{"Toggle Breakpoint", "Run to Cursor"}));
  ASSERT_NE(run_to, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(run_to));
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  PumpEvents(10);
  ASSERT_TRUE(RunToBreak());
  EXPECT_EQ(cpu.pc, kDbgPush);
}

// The Breakpoints window (Ctrl+B) adds by address, bank, name and
// condition, lists, enables and removes.
TEST_F(Breaks, BreakpointsWindow) {
  ASSERT_NO_FATAL_FAILURE(StartWithSymbols("breaks_window"));
  ASSERT_TRUE(Key(GDK_KEY_b, GDK_CONTROL_MASK));
  PumpEvents(20);
  ASSERT_NE(breakpoints_window.window, nullptr);
  EXPECT_EQ(FindToplevel("Tovaki - Breakpoints"), breakpoints_window.window);
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(breakpoints_window.window)),
            breakpoints_window.where_entry);

  const struct {
    const char *where, *condition;
    bool added;
    const char *listed;  // the row's text, or the status text on failure
  } adds[] = {
      {"BankRoutine", "", true, "03:4000 BankRoutine"},
      {"0161", "A != 0", true, "0161  when A != 0"},
      {"02:4123", "", true, "02:4123"},
      {"Nowhere", "", false, "no symbol or address \"Nowhere\""},
      {"0158", "A ==", false, "condition: a value, a register or [address] after the operator"},
  };
  for (const auto &a : adds) {
    SCOPED_TRACE(a.where);
    gtk_entry_set_text(GTK_ENTRY(breakpoints_window.where_entry), a.where);
    gtk_entry_set_text(GTK_ENTRY(breakpoints_window.condition_entry), a.condition);
    EXPECT_EQ(GB_BreakpointsWindowAddBreakpoint(), a.added);
    if (!a.added) {
      EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(breakpoints_window.status)), a.listed);
    }
  }
  gtk_entry_set_text(GTK_ENTRY(breakpoints_window.first_entry), "C0A0");
  gtk_entry_set_text(GTK_ENTRY(breakpoints_window.last_entry), "C0AF");
  gtk_combo_box_set_active(GTK_COMBO_BOX(breakpoints_window.kind), 2);
  EXPECT_TRUE(GB_BreakpointsWindowAddWatchpoint());
  gtk_entry_set_text(GTK_ENTRY(breakpoints_window.first_entry), "C0B0");
  gtk_entry_set_text(GTK_ENTRY(breakpoints_window.last_entry), "C0A0");
  EXPECT_FALSE(GB_BreakpointsWindowAddWatchpoint());

  // The rows: enabled, kind, text.
  auto rows = [] {
    std::vector<std::string> out;
    GtkTreeModel *model = GTK_TREE_MODEL(breakpoints_window.store);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      gboolean enabled;
      gchar *kind, *text;
      gtk_tree_model_get(model, &iter, 0, &enabled, 1, &kind, 2, &text, -1);
      out.push_back(std::string(enabled ? "[x] " : "[ ] ") + kind + " " + text);
      g_free(kind);
      g_free(text);
    }
    return out;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"[x] Break 03:4000 BankRoutine",
                                               "[x] Break 0161  when A != 0",
                                               "[x] Break 02:4123",
                                               "[x] Watch C0A0-C0AF read/write"}));
  // The check box disables; the run then passes the routine and stops at
  // the next enabled place (the watched read at 015B).
  GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(breakpoints_window.list), 0);
  GList *renderers = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  g_signal_emit_by_name(renderers->data, "toggled", "0");
  g_list_free(renderers);
  EXPECT_EQ(rows()[0], "[ ] Break 03:4000 BankRoutine");
  ASSERT_TRUE(RunToBreak());
  EXPECT_NE(cpu.pc, kDbgRoutine);
  EXPECT_NE(std::string(breakpoints.last_break).find("Watchpoint 1"), std::string::npos)
      << breakpoints.last_break;
  // Remove the selected row.
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(breakpoints_window.list)),
                                 gtk_tree_path_new_from_string("3"));
  GB_BreakpointsWindowRemoveSelected();
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(breakpoints.watchpoint_count, 0);
}

// Symbols of a .sym beside the ROM: labels, named operands, named return
// addresses; the malformed line is told once.
TEST_F(Breaks, SymbolsInThePanes) {
  ASSERT_NO_FATAL_FAILURE(StartWithSymbols("breaks_symbols"));
  const std::string console = GB_ConsoleText();
  EXPECT_NE(console.find("fixture.sym: line 7 is not \"BB:AAAA name\", skipped\n"), std::string::npos)
      << console;
  EXPECT_NE(console.find("Symbols: 6 from fixture.sym"), std::string::npos);
  char error[160];
  ASSERT_GE(GB_BreakpointAddText("BankRoutine", "", error, sizeof error), 0) << error;
  ASSERT_TRUE(RunToBreak());
  EXPECT_EQ(cpu.pc, kDbgRoutine);
  std::vector<std::string> disasm = LinesOf(debugger_window.disasm_buffer);
  const int at = LineOf(kDbgRoutine);
  ASSERT_GE(at, 1);
  EXPECT_EQ(disasm[at - 1], "BankRoutine:");
  EXPECT_EQ(disasm[at], "* 4000:faa0c0   ld a,(counter)");
  // The return address on the stack names the place of the call.
  std::vector<std::string> stack = LinesOf(debugger_window.stack_buffer);
  EXPECT_EQ(stack[7], "DFEE:015B CallBank+3");
  EXPECT_EQ(TaggedRuns(debugger_window.stack_buffer, "bold"),
            std::vector<std::string>{"DFEE:015B CallBank+3\n"});
  // Back in bank 0, the call names its target in the bank mapped then.
  GB_BreakpointsClear();
  GB_BreakpointAdd(kDbgCall, -1, nullptr, nullptr, 0);
  ASSERT_TRUE(Key(GDK_KEY_F5));
  ASSERT_TRUE(RunToBreak());
  disasm = LinesOf(debugger_window.disasm_buffer);
  const int call = LineOf(kDbgCall);
  ASSERT_GE(call, 1);
  EXPECT_EQ(disasm[call - 1], "CallBank:");
  EXPECT_EQ(disasm[call], "* 0158:cd0040   call BankRoutine");
}

// In break a double click picks a byte and two hex digits replace it,
// through the bus or, in ROM, in the cartridge image; Ctrl+F searches.
TEST_F(Breaks, MemoryEditAndSearch) {
  Start();
  GB_BreakpointAdd(kDbgRst, -1, nullptr, nullptr, 0);
  ASSERT_TRUE(RunToBreak());
  GB_BreakpointsClear();
  gtk_entry_set_text(GTK_ENTRY(debugger_window.memory_entry), "C0A0");
  PumpEvents(10);
  GtkWidget *view = debugger_window.memory_view;
  // Row 0 is C0A0; byte 3 is in the second group "XXXX" at column 12.
  ClickText(view, 0, 12, GDK_2BUTTON_PRESS);
  EXPECT_EQ(debugger_window.edit_address, 0xC0A3);
  TypeKey(view, GDK_KEY_4);
  TypeKey(view, GDK_KEY_b);
  EXPECT_EQ(GB_MemRead(0xC0A3), 0x4Bu);
  EXPECT_EQ(GB_MemRead(0xE0A3), 0x4Bu);  // a bus write: the echo shows it
  // The next byte follows, as in a hex editor; Escape ends the editing.
  EXPECT_EQ(debugger_window.edit_address, 0xC0A4);
  TypeKey(view, GDK_KEY_Escape);
  TypeKey(view, GDK_KEY_1);
  TypeKey(view, GDK_KEY_2);
  EXPECT_NE(GB_MemRead(0xC0A4), 0x12u);
  EXPECT_NE(LinesOf(debugger_window.memory_buffer)[0].find("4B"), std::string::npos);

  // ROM: the image changes, the bank controller does not.
  gtk_entry_set_text(GTK_ENTRY(debugger_window.memory_entry), "2000");
  PumpEvents(10);
  const uint32_t bank = GB_DebugBankAt(0x4000);
  ClickText(view, 0, 5, GDK_2BUTTON_PRESS);
  TypeKey(view, GDK_KEY_0);
  TypeKey(view, GDK_KEY_7);
  EXPECT_EQ(GB_DebugBankAt(0x4000), static_cast<int32_t>(bank));
  EXPECT_EQ(mem.rom_data[0x2000], 0x07);
  EXPECT_NE(GB_ConsoleText().find("ROM 00:2000 = 07, in the cartridge image only"),
            std::string::npos);

  TypeKey(view, GDK_KEY_Escape);
  // Search from the shown address on: bytes, then a 16-bit value.
  const struct {
    const char *from, *text;
    bool word;
    const char *shown;  // the address entry afterwards
    const char *said;
  } searches[] = {
      {"0000", "CD 00 40", false, "0158", "found at 0158"},
      {"0159", "C0A0", true, "015C", "found at 015C"},  // stored A0 C0
      {"015C", "C0A0", true, "4001", "found at 4001"},  // again: past the last hit
      {"8000", "CD 00 40 FA A0 C0", false, "8000", "not found from 8000 to FFFF"},
  };
  for (const auto &s : searches) {
    SCOPED_TRACE(s.text);
    gtk_entry_set_text(GTK_ENTRY(debugger_window.memory_entry), s.from);
    PumpEvents(5);
    bool answered = false;
    Dialogs().on_dialog = [&](GtkDialog *dialog) {
      if (std::string(gtk_window_get_title(GTK_WINDOW(dialog))) != "Tovaki - Search Memory")
        return false;
      GtkWidget *entry = FindNamed(GTK_WIDGET(dialog), "search-text");
      GtkWidget *word = FindNamed(GTK_WIDGET(dialog), "search-word");
      if (!entry || !word) return false;
      gtk_entry_set_text(GTK_ENTRY(entry), s.text);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(word), s.word);
      gtk_dialog_response(dialog, GTK_RESPONSE_OK);
      answered = true;
      return true;
    };
    TypeKey(view, GDK_KEY_f);  // a plain f searches nothing
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->key.keyval = GDK_KEY_f;
    event->key.state = GDK_CONTROL_MASK;
    gtk_widget_event(view, event);
    gdk_event_free(event);
    EXPECT_TRUE(answered);
    PumpEvents(5);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(debugger_window.memory_entry)), s.shown);
    EXPECT_NE(GB_ConsoleText().find(s.said), std::string::npos) << GB_ConsoleText();
  }
}

// The video window's caption says "Break" from the break on, also when
// the one-second timer would show the frame rate, until F5.
TEST_F(Breaks, CaptionInBreak) {
  ASSERT_EQ(GB_VideoOpen(), 0) << SDL_GetError();
  auto caption = [] {
    char *title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    return std::string(title ? title : "");
  };
  Start();
  EXPECT_EQ(caption(), "Tovaki - Video Output");
  ASSERT_TRUE(Key(GDK_KEY_F6));
  EXPECT_EQ(caption(), "Tovaki - Video Output - Break");
  GB_TimerTick();  // on the main thread here, so the caption is set at once
  EXPECT_EQ(caption(), "Tovaki - Video Output - Break");
  ASSERT_TRUE(Key(GDK_KEY_F5));
  EXPECT_EQ(caption(), "Tovaki - Video Output");
  GB_TimerTick();
  EXPECT_NE(caption().find(" fps"), std::string::npos) << caption();
  // A hit sets it too.
  GB_BreakpointAdd(kDbgRst, -1, nullptr, nullptr, 0);
  ASSERT_TRUE(RunToBreak());
  EXPECT_EQ(caption(), "Tovaki - Video Output - Break");
  TestEnd();
  GB_VideoClose();
}

// The VRAM viewer's map page opens on the map and tile data LCDC selects,
// and every page is drawn again at a break.
TEST_F(Breaks, VramViewerFollowsLcdcAndBreaks) {
  const struct {
    uint8_t lcdc;
    bool second_tiles, second_map;  // "0x8800", "0x9C00"
  } cases[] = {
      {0x91, false, false},
      {0x89, true, true},
      {0x99, false, true},
      {0x81, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lcdc));
    Start();
    mem.io_mem[REG_LCDC] = c.lcdc;
    GB_VramViewerOpen(main_window.window);
    PumpEvents(10);
    EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(vram_viewer.tile_base[1])), c.second_tiles);
    EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(vram_viewer.map_base[1])), c.second_map);
    EXPECT_EQ(vram_view.viewer_tile_select, c.second_tiles ? 1u : 0u);
    EXPECT_EQ(vram_view.viewer_map_select, c.second_map ? 1u : 0u);
    GB_VramViewerClose();
    PumpEvents(5);
  }
  // A break redraws: a tile written since opening shows afterwards.
  Start();
  GB_VramViewerOpen(main_window.window);
  PumpEvents(10);
  auto pixels = [] {
    GdkPixbuf *p = vram_viewer.tiles[0].pixbuf;
    const guchar *data = gdk_pixbuf_get_pixels(p);
    return std::string(reinterpret_cast<const char *>(data),
                       static_cast<size_t>(gdk_pixbuf_get_rowstride(p)) * gdk_pixbuf_get_height(p));
  };
  const std::string before = pixels();
  for (int i = 0; i < 16; i++) mem.vram[i] = 0xFF;  // tile 0 all black
  EXPECT_EQ(pixels(), before);  // the running game draws nothing
  ASSERT_TRUE(Key(GDK_KEY_F6));
  EXPECT_NE(pixels(), before);
  GB_VramViewerClose();
}

// File > "Reload ROM" and "Reset" on a run of the desktop frame loop.
// The cartridge writes its counter at A000 (battery RAM) and loops at 0157.
std::vector<uint8_t> ReloadCart(uint8_t mark) {
  CartHeader header;
  header.title = "RELOAD";
  header.type = 0x03;  // MBC1 + RAM + battery
  header.ram_size_code = 0x02;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x3E, 0x0A, 0xEA, 0x00, 0x00,   // 0150 ld a,0A; ld (0000),a
                         0x3E, mark,                     // 0155 ld a,mark
                         0xEA, 0x00, 0xA0,               // 0157 ld (A000),a
                         0x18, 0xFB});                   // 015A jr 0157
  CartFinish(rom);
  return rom;
}

TEST_F(Breaks, ReloadAndReset) {
  const std::string dir = TestNewDir("breaks_reload");
  ASSERT_NE(dir, "");
  GB_SetProgramDir((dir + "tovaki").c_str());
  const std::string path = dir + "game.gb";
  ASSERT_TRUE(CartWrite(ReloadCart(0x11), path));
  run.pending_rom_path = strdup(path.c_str());
  ASSERT_TRUE(GB_StartPendingRun());
  auto frames = [](int count) {
    for (int i = 0; i < count * 40 && GB_RunActive(); i++) GB_FrameLoop(nullptr);
  };
  frames(3);
  EXPECT_EQ(GB_MemRead(0xA000), 0x11u);
  GB_BreakpointAdd(0x0157, -1, nullptr, nullptr, 0);
  frames(2);
  ASSERT_TRUE(GB_InBreak());
  EXPECT_EQ(cpu.pc, 0x0157u);
  // In break the frame loop runs nothing.
  const uint32_t ticks = run.last_frame_ticks;
  for (int i = 0; i < 20; i++) GB_FrameLoop(nullptr);
  EXPECT_EQ(cpu.pc, 0x0157u);
  EXPECT_EQ(run.last_frame_ticks, ticks);

  // Rebuilt: the loop now writes 22. Ctrl+R saves, reads the file again,
  // keeps the breakpoint and runs.
  ASSERT_TRUE(CartWrite(ReloadCart(0x22), path));
  ASSERT_TRUE(Key(GDK_KEY_r, GDK_CONTROL_MASK));
  EXPECT_EQ(static_cast<uint8_t>(TestReadText(dir + "game.sav")[0]), 0x11);
  EXPECT_TRUE(GB_RunActive());
  EXPECT_EQ(run.rom_running, 1u);
  EXPECT_FALSE(GB_InBreak());
  EXPECT_STREQ(GB_RunRomPath(), path.c_str());
  ASSERT_EQ(breakpoints.breakpoint_count, 1);
  frames(2);
  ASSERT_TRUE(GB_InBreak());  // the kept breakpoint
  GB_BreakpointsClear();
  GB_DebuggerContinue();
  frames(2);
  EXPECT_EQ(GB_MemRead(0xA000), 0x22u);

  // Reset: power-on state again with the image in memory (also a byte the
  // debugger changed there), the battery RAM as saved.
  mem.rom_data[0x0156] = 0x33;  // the loop's value
  gtk_action_activate(FindAction("ResetROM"));
  EXPECT_TRUE(GB_RunActive());
  EXPECT_EQ(cpu.pc, 0x0100u);
  EXPECT_EQ(cpu.sp, 0xFFFEu);
  EXPECT_EQ(static_cast<uint8_t>(TestReadText(dir + "game.sav")[0]), 0x22);
  EXPECT_EQ(GB_MemRead(0x0156), 0x33u);
  frames(2);
  EXPECT_EQ(GB_MemRead(0xA000), 0x33u);
  GB_EndRun(0);
  run.rom_running = 0;
  GB_SettingsDefaults();
}

}  // namespace
