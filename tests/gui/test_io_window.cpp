// The I/O register window: opened with F11 from the main window, its
// geometry (resizable, every frame whole) and fifteen frames with their
// initial texts; filled when opened during a run and after F7 with the
// texts of the snapshot; one window at a time; closing and reopening; and
// that neither opening nor refreshing changes the machine.
#include <SDL.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"
#include "core/timer.h"
#include "debugger/debugger.h"
#include "debugger/io_window.h"
#include "frontend/main_window.h"
#include "memory/bus.h"
#include "memory/mbc.h"
#include "serial/serial.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "video/lcd.h"

namespace {

const char *const kTitle = "Tovaki - I/O Registers";

// True when the tag exists and covers the buffer's whole text.
bool CoversAll(GtkTextBuffer *buffer, const char *name) {
  GtkTextTag *tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name);
  if (!tag) return false;
  GtkTextIter iter;
  gtk_text_buffer_get_start_iter(buffer, &iter);
  if (!gtk_text_iter_begins_tag(&iter, tag)) return false;
  return !gtk_text_iter_forward_to_tag_toggle(&iter, tag) || gtk_text_iter_is_end(&iter);
}

bool HasTag(GtkTextBuffer *buffer, const char *name) {
  return gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), name) != nullptr;
}

std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct ExpectedFrame {
  const char *title;
  bool centred;  // register frames and IRQs
  int left, right, top, bottom;
  const char *initial;
};

const ExpectedFrame kFrames[15] = {
    {"Screen", true, 0, 19, 0, 28,
     "LCDC-FF40:FF\nSTAT-FF41:FF\n SCY-FF42:FF\n SCX-FF43:FF\n  LY-FF44:FF\n LYC-FF45:FF\n"
     " DMA-FF46:FF\n  WY-FF4A:FF\n  WX-FF4B:FF"},
    {"GB pal", true, 0, 19, 28, 40, " BGP-FF47:FF\nOBP0-FF48:FF\nOBP1-FF49:FF"},
    {"GBC pal", true, 0, 19, 40, 55, "BCPS-FF68:FF\nBCPD-FF69:FF\nOCPS-FF6A:FF\nOCPD-FF6B:FF"},
    {"Other", true, 19, 38, 0, 38,
     "  P1-FF00:FF\n  SB-FF01:FF\n  SC-FF02:FF\n DIV-FF04:FF\nTIMA-FF05:FF\n TMA-FF06:FF\n"
     " TAC-FF07:FF\n  IF-FF0F:FF\nKEY1-FF4D:FF\n VBK-FF4F:FF\n  RP-FF56:FF\nSVBK-FF70:FF\n"
     "  IE-FFFF:FF"},
    {"GBC DMA", true, 19, 38, 38, 55,
     "SRCH-FF51:FF\nSRCL-FF52:FF\nDSTH-FF53:FF\nDSTL-FF54:FF\nCTRL-FF55:FF"},
    {"Snd chan 1", true, 38, 57, 0, 17,
     "NR10-FF10:FF\nNR11-FF11:FF\nNR12-FF12:FF\nNR13-FF13:FF\nNR14-FF14:FF"},
    {"Snd chan 2", true, 57, 76, 0, 17, "\nNR21-FF16:FF\nNR22-FF17:FF\nNR23-FF18:FF\nNR24-FF19:FF"},
    {"Snd chan 3", true, 38, 57, 17, 34,
     "NR30-FF1A:FF\nNR31-FF1B:FF\nNR32-FF1C:FF\nNR33-FF1D:FF\nNR34-FF1E:FF"},
    {"Snd chan 4", true, 57, 76, 17, 34, "\nNR41-FF20:FF\nNR42-FF21:FF\nNR43-FF22:FF\nNR44-FF23:FF"},
    {"Snd control", true, 76, 95, 0, 12, "NR50-FF24:FF\nNR51-FF25:FF\nNR52-FF26:FF"},
    {"DMA info", false, 38, 54, 34, 49, "MODE: NONE\nSRC:  FFFF\nDST:  FFFF\nSIZE: 0000"},
    {"MBC", false, 54, 73, 34, 49, "MBC:0\nROM:0(0)\nRAM:0(0)-0\nMODE:0"},
    {"IRQs", true, 76, 95, 12, 34,
     "   IME:0  \n      IE  IF\nVBL    0   0\nSTAT   0   0\nTIMER  0   0\nSER    0   0\n"
     "JOY    0   0"},
    {"Clocks", false, 73, 95, 34, 55,
     "Screen:0\nTimer:0-0\n   total:0\nDiv:0\nSerial:0-0\n   total:0"},
    {"CPU speed", false, 38, 73, 49, 55, "Speed: 4Mhz(normal)"},
};

// The register frames' formats and the addresses they read, in order.
struct RegisterFormat {
  int frame;
  const char *format;
  std::vector<uint32_t> addresses;
};

const std::vector<RegisterFormat> &RegisterFormats() {
  static const std::vector<RegisterFormat> formats = {
      {0,
       "LCDC-FF40:%02x\nSTAT-FF41:%02x\n SCY-FF42:%02x\n SCX-FF43:%02x\n  LY-FF44:%02x\n"
       " LYC-FF45:%02x\n DMA-FF46:%02x\n  WY-FF4A:%02x\n  WX-FF4B:%02x",
       {0xFF40, 0xFF41, 0xFF42, 0xFF43, 0xFF44, 0xFF45, 0xFF46, 0xFF4A, 0xFF4B}},
      {1, " BGP-FF47:%02x\nOBP0-FF48:%02x\nOBP1-FF49:%02x", {0xFF47, 0xFF48, 0xFF49}},
      {2, "BCPS-FF68:%02x\nBCPD-FF69:%02x\nOCPS-FF6A:%02x\nOCPD-FF6B:%02x",
       {0xFF68, 0xFF69, 0xFF6A, 0xFF6B}},
      {3,
       "  P1-FF00:%02x\n  SB-FF01:%02x\n  SC-FF02:%02x\n DIV-FF04:%02x\nTIMA-FF05:%02x\n"
       " TMA-FF06:%02x\n TAC-FF07:%02x\n  IF-FF0F:%02x\nKEY1-FF4D:%02x\n VBK-FF4F:%02x\n"
       "  RP-FF56:%02x\nSVBK-FF70:%02x\n  IE-FFFF:%02x",
       {0xFF00, 0xFF01, 0xFF02, 0xFF04, 0xFF05, 0xFF06, 0xFF07, 0xFF0F, 0xFF4D, 0xFF4F, 0xFF56,
        0xFF70, 0xFFFF}},
      {4, "SRCH-FF51:%02x\nSRCL-FF52:%02x\nDSTH-FF53:%02x\nDSTL-FF54:%02x\nCTRL-FF55:%02x",
       {0xFF51, 0xFF52, 0xFF53, 0xFF54, 0xFF55}},
      {5, "NR10-FF10:%02x\nNR11-FF11:%02x\nNR12-FF12:%02x\nNR13-FF13:%02x\nNR14-FF14:%02x",
       {0xFF10, 0xFF11, 0xFF12, 0xFF13, 0xFF14}},
      {6, "\nNR21-FF16:%02x\nNR22-FF17:%02x\nNR23-FF18:%02x\nNR24-FF19:%02x",
       {0xFF16, 0xFF17, 0xFF18, 0xFF19}},
      {7, "NR30-FF1A:%02x\nNR31-FF1B:%02x\nNR32-FF1C:%02x\nNR33-FF1D:%02x\nNR34-FF1E:%02x",
       {0xFF1A, 0xFF1B, 0xFF1C, 0xFF1D, 0xFF1E}},
      {8, "\nNR41-FF20:%02x\nNR42-FF21:%02x\nNR43-FF22:%02x\nNR44-FF23:%02x",
       {0xFF20, 0xFF21, 0xFF22, 0xFF23}},
      {9, "NR50-FF24:%02x\nNR51-FF25:%02x\nNR52-FF26:%02x", {0xFF24, 0xFF25, 0xFF26}},
  };
  return formats;
}

// Formats with up to 13 byte values read through the bus now.
std::string FormatRegisters(const RegisterFormat &f) {
  uint32_t v[13] = {};
  for (size_t i = 0; i < f.addresses.size(); i++) v[i] = GB_MemRead(f.addresses[i]);
  char text[512];
  std::snprintf(text, sizeof text, f.format, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                v[9], v[10], v[11], v[12]);
  return Upper(text);
}

// A Color cartridge with an MBC1 and 16 banks: switches to double speed,
// selects ROM bank 10, enables the timer and interrupts, sets a few
// registers to values with hexadecimal letters and the Color DMA
// addresses, then loops.
std::vector<uint8_t> IoCart() {
  CartHeader header;
  header.title = "IOWINDOW";
  header.type = 0x01;
  header.rom_size_code = 0x03;  // 256 KiB
  header.cgb_flag = 0x80;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x3E, 0x01, 0xE0, 0x4D,        // ld a,1; ldh (KEY1),a
                         0x10, 0x00,                    // stop: speed switch
                         0x3E, 0x0A, 0xEA, 0x00, 0x20,  // ld a,0A; ld (2000),a: bank 10
                         0x3E, 0xAB, 0xE0, 0x43,        // ld a,AB; ldh (SCX),a
                         0x3E, 0xC4, 0xE0, 0x47,        // ld a,C4; ldh (BGP),a
                         0x3E, 0x05, 0xE0, 0x07,        // ld a,05; ldh (TAC),a
                         0x3E, 0x15, 0xE0, 0xFF,        // ld a,15; ldh (IE),a
                         0x3E, 0xC1, 0xE0, 0x51,        // Color DMA source C123
                         0x3E, 0x23, 0xE0, 0x52,        //   (stored as C120)
                         0x3E, 0x8A, 0xE0, 0x53,        // destination 8A5F
                         0x3E, 0x5F, 0xE0, 0x54,        //   (stored as 0A50)
                         0xFB,                          // ei
                         0x18, 0xFE});                  // 017C: jr -2
  CartFinish(rom);
  return rom;
}
constexpr uint32_t kLoopPc = 0x017C;

class IoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    run.rom_running = 0;
    // Other suites may have left one open through the menu.
    if (io_window.window) gtk_widget_destroy(io_window.window);
    RecreateMainWindow();
    GB_DebuggerCreate(main_window.window, main_window.box);
    PumpEvents(20);
  }
  void TearDown() override {
    if (io_window.window) gtk_widget_destroy(io_window.window);
    TestEnd();
    run.rom_running = 0;
    PumpEvents(10);
  }
  // Keys pressed while the main window has the focus.
  bool Key(guint key) {
    return gtk_accel_groups_activate(G_OBJECT(main_window.window), key,
                                     static_cast<GdkModifierType>(0));
  }
  void OpenWithF11() {
    ASSERT_TRUE(Key(GDK_KEY_F11));
    PumpEvents(30);
    ASSERT_NE(io_window.window, nullptr);
  }
  void StartAndRunToLoop() {
    ASSERT_TRUE(TestStart(IoCart(), HW_GBC));
    ASSERT_TRUE(TestRunUntilPc(kLoopPc, 1000000));
  }
  std::string Text(int frame) { return BufferText(io_window.buffers[frame]); }
  // The frame widgets of the window's table, in frame order.
  std::vector<GtkWidget *> Frames() {
    GtkWidget *table = gtk_bin_get_child(GTK_BIN(io_window.window));
    std::vector<GtkWidget *> frames;
    GList *children = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList *item = children; item; item = item->next) frames.push_back(GTK_WIDGET(item->data));
    g_list_free(children);
    // Containers list their children newest first.
    return std::vector<GtkWidget *>(frames.rbegin(), frames.rend());
  }
};

}  // namespace

TEST_F(IoWindow, F11OpensTheWindowWithFifteenFramesAndInitialTexts) {
  OpenWithF11();
  GtkWidget *window = io_window.window;
  EXPECT_EQ(io_window.io_window_open, 1u);
  EXPECT_EQ(FindToplevel(kTitle), window);
  // At least 475 x 280, resizable, and as large as the frames need: every
  // frame's text view gets the whole height and width its text asks for.
  GtkAllocation allocation;
  gtk_widget_get_allocation(window, &allocation);
  EXPECT_GE(allocation.width, 475);
  EXPECT_GE(allocation.height, 280);
  EXPECT_EQ(ToolWindowGeometry(window),
            ToolWindowGeometry(main_window.window, allocation.width, allocation.height, 450, 50) +
                ", resizable");

  GtkWidget *table = gtk_bin_get_child(GTK_BIN(window));
  ASSERT_EQ(TableShape(table), TableShape(56, 95));

  std::vector<GtkWidget *> frames = Frames();
  ASSERT_EQ(frames.size(), 15u);
  for (int i = 0; i < 15; i++) {
    const ExpectedFrame &e = kFrames[i];
    SCOPED_TRACE(e.title);
    GtkWidget *frame = frames[i];
    ASSERT_TRUE(GTK_IS_FRAME(frame));
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frame)), e.title);
    EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(frame)), GTK_SHADOW_IN);
    guint left, right, top, bottom;
    gtk_container_child_get(GTK_CONTAINER(table), frame, "left-attach", &left, "right-attach",
                            &right, "top-attach", &top, "bottom-attach", &bottom, nullptr);
    EXPECT_EQ(static_cast<int>(left), e.left);
    EXPECT_EQ(static_cast<int>(right), e.right);
    EXPECT_EQ(static_cast<int>(top), e.top);
    EXPECT_EQ(static_cast<int>(bottom), e.bottom);
    GtkWidget *view = gtk_bin_get_child(GTK_BIN(frame));
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
    GtkRequisition wanted;
    gtk_widget_size_request(view, &wanted);
    GtkAllocation got;
    gtk_widget_get_allocation(view, &got);
    EXPECT_GE(got.height, wanted.height);
    EXPECT_GE(got.width, wanted.width);
    EXPECT_GT(wanted.height, 10);  // the request is the text's, not a token size
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
    EXPECT_FALSE(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view)));
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    EXPECT_EQ(buffer, io_window.buffers[i]);
    EXPECT_EQ(BufferText(buffer), e.initial);
    EXPECT_TRUE(CoversAll(buffer, "monospace"));
    EXPECT_TRUE(CoversAll(buffer, "small"));
    EXPECT_EQ(CoversAll(buffer, "center"), e.centred);
    EXPECT_EQ(HasTag(buffer, "center"), e.centred);
  }
  GtkTextTag *small = gtk_text_tag_table_lookup(
      gtk_text_buffer_get_tag_table(io_window.buffers[0]), "small");
  gdouble scale = 0;
  gchar *family = nullptr;
  g_object_get(small, "scale", &scale, nullptr);
  g_object_get(gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(io_window.buffers[0]),
                                         "monospace"),
               "family", &family, nullptr);
  EXPECT_NEAR(scale, 0.8333333333333, 1e-12);
  EXPECT_STREQ(family, "monospace");
  g_free(family);
}

TEST_F(IoWindow, F7FillsTheFramesInTheirFormats) {
  StartAndRunToLoop();
  ASSERT_EQ(machine.double_speed, 1u);
  ASSERT_EQ(mbc.rom_bank, 10u);
  OpenWithF11();
  // Opened during a run, the window shows the machine at once.
  EXPECT_NE(Text(0), kFrames[0].initial);
  EXPECT_EQ(Text(14), "Speed: 8Mhz (double)");
  ASSERT_TRUE(Key(GDK_KEY_F7));
  ASSERT_EQ(cpu.pc, kLoopPc);  // one step of the loop

  for (const RegisterFormat &f : RegisterFormats()) {
    SCOPED_TRACE(kFrames[f.frame].title);
    EXPECT_EQ(Text(f.frame), FormatRegisters(f));
  }
  EXPECT_NE(Text(0).find("\n SCX-FF43:AB\n"), std::string::npos) << Text(0);
  EXPECT_NE(Text(1).find(" BGP-FF47:C4\n"), std::string::npos) << Text(1);
  EXPECT_NE(Text(3).find("KEY1-FF4D:FE\n"), std::string::npos) << Text(3);  // double speed

  EXPECT_EQ(Text(4), "SRCH-FF51:C1\nSRCL-FF52:20\nDSTH-FF53:0A\nDSTL-FF54:50\nCTRL-FF55:FF");
  EXPECT_EQ(Text(10), "MODE: NONE\nSRC:  C120\nDST:  8A50\nSIZE: 0010");
  EXPECT_EQ(Text(11), "MBC:1\nROM:10(A)\nRAM:0(0)-0\nMODE:0");
  uint32_t ie = GB_MemRead(0xFFFF), flags = GB_MemRead(0xFF0F);
  char irqs[160];
  std::snprintf(irqs, sizeof irqs,
                "   IME:1  \n      IE  IF\nVBL    1   %d\nSTAT   0   %d\nTIMER  1   %d\n"
                "SER    0   %d\nJOY    1   %d",
                flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, (flags >> 3) & 1, (flags >> 4) & 1);
  EXPECT_EQ(ie & 0x1F, 0x15u);
  EXPECT_EQ(Text(12), irqs);

  // The Clocks frame keeps its labels' case; the counters are up to date.
  EXPECT_EQ(clock_state.pending, 0u);
  char clocks[160];
  std::snprintf(clocks, sizeof clocks,
                "Screen:%d\nTimer:%d-%d\n   total:%d\nDiv:%d\nSerial:%d-%d\n   total:%d",
                static_cast<int>(lcd.lcd_clock), static_cast<int>(timer_state.timer_clock),
                static_cast<int>(timer_state.timer_enabled),
                static_cast<int>(timer_state.timer_period), static_cast<int>(timer_state.div_clock),
                static_cast<int>(serial.serial_clock), static_cast<int>(serial.serial_active),
                static_cast<int>(serial.serial_period));
  EXPECT_EQ(Text(13), clocks);
  EXPECT_NE(Text(13).find("Timer:"), std::string::npos);
  EXPECT_NE(Text(13), Upper(Text(13)));
  EXPECT_EQ(timer_state.timer_enabled, 1u);
  EXPECT_EQ(timer_state.timer_period, 8u);  // TAC 05 at double speed
  EXPECT_EQ(Text(14), "Speed: 8Mhz (double)");
  for (int i = 0; i < 13; i++) EXPECT_EQ(Text(i), Upper(Text(i))) << kFrames[i].title;
  // Tags still cover the new texts.
  for (int i = 0; i < 15; i++) {
    EXPECT_TRUE(CoversAll(io_window.buffers[i], "monospace")) << kFrames[i].title;
    EXPECT_TRUE(CoversAll(io_window.buffers[i], "small")) << kFrames[i].title;
    EXPECT_EQ(CoversAll(io_window.buffers[i], "center"), kFrames[i].centred) << kFrames[i].title;
  }
}

TEST_F(IoWindow, NormalSpeedAndNoRefreshWithoutSnapshot) {
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  OpenWithF11();
  // The running game never refreshes the window: the texts stay those of
  // the opening.
  std::vector<std::string> opened;
  for (int i = 0; i < 15; i++) opened.push_back(Text(i));
  EXPECT_NE(opened[0], kFrames[0].initial);
  TestRunFrames(3);
  PumpEvents(20);
  for (int i = 0; i < 15; i++) EXPECT_EQ(Text(i), opened[i]) << kFrames[i].title;
  ASSERT_TRUE(Key(GDK_KEY_F7));
  EXPECT_EQ(Text(14), "Speed: 4Mhz(normal)");
  EXPECT_EQ(Text(11), "MBC:0\nROM:1(1)\nRAM:0(0)-0\nMODE:0");
  // Without a running game F7 changes nothing.
  std::vector<std::string> before;
  for (int i = 0; i < 15; i++) before.push_back(Text(i));
  TestEnd();
  run.rom_running = 0;
  ASSERT_TRUE(Key(GDK_KEY_F7));
  for (int i = 0; i < 15; i++) EXPECT_EQ(Text(i), before[i]) << kFrames[i].title;
}

TEST_F(IoWindow, F11TwiceGivesOneWindowAndReopeningBuildsANewOne) {
  OpenWithF11();
  GtkWidget *first = io_window.window;
  ASSERT_TRUE(Key(GDK_KEY_F11));
  PumpEvents(20);
  EXPECT_EQ(io_window.window, first);
  EXPECT_EQ(CountToplevels(kTitle), 1);

  // A snapshot changes the texts, then the user closes the window.
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  GB_DebuggerRefresh();
  EXPECT_NE(Text(11), kFrames[11].initial);
  CloseLikeUser(first);
  EXPECT_EQ(io_window.io_window_open, 0u);
  EXPECT_EQ(io_window.window, nullptr);
  EXPECT_EQ(FindToplevel(kTitle), nullptr);
  GB_DebuggerRefresh();  // a snapshot with the window closed is safe

  // A new window, filled at once as the run goes on.
  OpenWithF11();
  EXPECT_NE(FindToplevel(kTitle), nullptr);
  EXPECT_EQ(Text(11), "MBC:0\nROM:1(1)\nRAM:0(0)-0\nMODE:0");
  TestEnd();
  run.rom_running = 0;
  // Without a run a new window shows the initial texts.
  CloseLikeUser(io_window.window);
  OpenWithF11();
  for (int i = 0; i < 15; i++) EXPECT_EQ(Text(i), kFrames[i].initial) << kFrames[i].title;
}

// The window only reads: opening and refreshing leave the machine as it
// was, except for the one effect a bus read of P1 has (the key lines are
// recomputed from the held keys).
TEST_F(IoWindow, OpeningAndRefreshingChangeNothingButTheP1Read) {
  StartAndRunToLoop();
  GB_TimerSync();         // the counters as the window shows them
  GB_MemRead(0xFF00);     // P1 as the last CPU read left it
  std::vector<uint8_t> before = TestMachineState();
  OpenWithF11();
  GB_IoWindowRefresh();
  GB_DebuggerRefresh();
  EXPECT_EQ(TestMachineState(), before);

  // With a button held and the buttons selected, the P1 read shows it and
  // leaves it in P1 as a CPU read would; nothing else changes.
  GB_MemWrite(0xFF00, 0x10);  // select the buttons
  GB_TimerSync();
  before = TestMachineState();
  run.joypad_state = JOY_A;
  GB_IoWindowRefresh();
  std::vector<uint8_t> after = TestMachineState();
  run.joypad_state = 0;
  EXPECT_NE(Text(3).find("  P1-FF00:DE\n"), std::string::npos) << Text(3);
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); i++)
    if (before[i] != after[i]) changed.push_back(i);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(mem.io_mem[0x00], 0xDE);
}
