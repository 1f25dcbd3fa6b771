// The debugger panes below the main window's menu bar: CPU registers, the
// stack, a disassembly around PC and a memory dump with an address entry.
// They show a snapshot taken on a single step or an address change; nothing
// refreshes them while the game runs.
#include "debugger/debugger.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"
#include "debugger/disasm.h"
#include "debugger/io_window.h"
#include "frontend/rewind_run.h"
#include "frontend/run_inputs.h"
#include "memory/bus.h"

GB_DebuggerWindow debugger_window;

namespace {

constexpr const char *kCpuInitial =
    "AF:FFFF\nBC:FFFF\nDE:FFFF\nHL:FFFF\nSP:FFFF\nPC:FFFF\n\nC:0 H:0\nN:0 Z:0";
constexpr const char *kStackInitial =
    "\n\n\n\n\n\n\nFFFE:FFFF\nFFFC:FFFF\nFFFA:FFFF\nFFF8:FFFF\nFFF6:FFFF\nFFF4:FFFF\nFFF2:FFFF";
constexpr const char *kDisasmInitial =
    "Debugger not updated yet.\nPress F7 after loading a ROM.";

constexpr int kStackLines = 14;
constexpr int kMemoryRows = 9;

void UpperCase(char *text) {
  for (; *text; text++) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void CreateTags(GtkTextBuffer *buffer, bool center, bool bold) {
  gtk_text_buffer_create_tag(buffer, "monospace", "family", "monospace", nullptr);
  if (center)
    gtk_text_buffer_create_tag(buffer, "center", "justification", GTK_JUSTIFY_CENTER, nullptr);
  if (bold) gtk_text_buffer_create_tag(buffer, "bold", "weight", 700, nullptr);
}

// Tags always cover the whole current text.
void ApplyTag(GtkTextBuffer *buffer, const char *tag) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_apply_tag_by_name(buffer, tag, &start, &end);
}

void Append(GtkTextBuffer *buffer, const char *text, bool bold) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  if (bold)
    gtk_text_buffer_insert_with_tags_by_name(buffer, &end, text, -1, "bold", nullptr);
  else
    gtk_text_buffer_insert(buffer, &end, text, -1);
}

void Clear(GtkTextBuffer *buffer) { gtk_text_buffer_set_text(buffer, "", -1); }

// A pane: its label (or header box) above a read-only text view.
GtkTextBuffer *AddPane(GtkWidget *frame, GtkWidget *header, const char *text) {
  GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), header, FALSE, FALSE, 0);
  GtkWidget *view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_box_pack_start(GTK_BOX(vbox), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(frame), vbox);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buffer, text, -1);
  return buffer;
}

GtkWidget *NewFrame(GtkShadowType shadow, int width, int height) {
  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), shadow);
  gtk_widget_set_size_request(frame, width, height);
  return frame;
}

// Keeps a frame's requested height at least its content's, so that a pane
// never gets less room than its text needs while the window has it.
void AtLeastContent(GtkWidget *frame, GtkRequisition *requisition, gpointer minimum) {
  (void)frame;
  requisition->height = std::max(requisition->height, GPOINTER_TO_INT(minimum));
}

// A vertical split of `parent` into two inset frames of the given heights.
// The top pane is at least as high as its text; the bottom one gives way
// when the window is small and grows with it, so once the window is large
// enough for both texts every line of both can be seen.
void SplitVertically(GtkWidget *parent, int top_height, int bottom_height, GtkWidget **top,
                     GtkWidget **bottom) {
  GtkWidget *paned = gtk_vpaned_new();
  *top = NewFrame(GTK_SHADOW_IN, -1, -1);
  g_signal_connect_after(*top, "size-request", G_CALLBACK(AtLeastContent),
                         GINT_TO_POINTER(top_height));
  *bottom = NewFrame(GTK_SHADOW_IN, -1, bottom_height);
  gtk_paned_pack1(GTK_PANED(paned), *top, FALSE, FALSE);
  gtk_paned_pack2(GTK_PANED(paned), *bottom, FALSE, TRUE);
  gtk_container_add(GTK_CONTAINER(parent), paned);
}

// The buffers die with their views: forget them when the panes go, so that
// a later step or address change cannot reach freed buffers.
void OnPanesDestroyed(GtkWidget *panes, gpointer) {
  if (panes != debugger_window.panes) return;  // older panes, already replaced
  debugger_window.panes = nullptr;
  debugger_window.cpu_buffer = nullptr;
  debugger_window.stack_buffer = nullptr;
  debugger_window.disasm_buffer = nullptr;
  debugger_window.memory_buffer = nullptr;
  debugger_window.memory_entry = nullptr;
}

void OnAddressChanged(GObject *, GParamSpec *, gpointer) {
  if (!run.rom_running) return;
  int32_t value = GB_ParseHex(gtk_entry_get_text(GTK_ENTRY(debugger_window.memory_entry)));
  debugger_window.debug_mem_address = value < 0 ? 0 : static_cast<uint32_t>(value);
  GB_DebuggerRefresh();
}

void RefreshCpu() {
  char text[128];
  uint32_t f = cpu.af & 0xFF;
  std::snprintf(text, sizeof text,
                "AF:%04x\nBC:%04x\nDE:%04x\nHL:%04x\nSP:%04x\nPC:%04x\n\nC:%d  H:%d\nN:%d  Z:%d",
                cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.sp, cpu.pc, (f >> 4) & 1, (f >> 5) & 1,
                (f >> 6) & 1, (f >> 7) & 1);
  UpperCase(text);
  GtkTextBuffer *buffer = debugger_window.cpu_buffer;
  gtk_text_buffer_set_text(buffer, text, -1);
  ApplyTag(buffer, "monospace");
  ApplyTag(buffer, "center");
}

// Seven words above SP, SP itself and six below; addresses outside 0000-FFFE
// give empty lines (computed without wrapping, so nothing is read twice).
void RefreshStack() {
  GtkTextBuffer *buffer = debugger_window.stack_buffer;
  Clear(buffer);
  const int32_t sp = static_cast<int32_t>(cpu.sp);
  for (int line = 0; line < kStackLines; line++) {
    int32_t s = sp + 14 - 2 * line;
    const char *end = line < kStackLines - 1 ? "\n" : "";
    char text[32];
    if (s > 0xFFFE || s < 0)
      std::snprintf(text, sizeof text, "%s", end);
    else
      std::snprintf(text, sizeof text, "%04x:%04x%s", s, GB_MemRead16(static_cast<uint32_t>(s)), end);
    UpperCase(text);
    Append(buffer, text, s == sp);
  }
  ApplyTag(buffer, "monospace");
  ApplyTag(buffer, "center");
}

void RefreshMemory() {
  GtkTextBuffer *buffer = debugger_window.memory_buffer;
  Clear(buffer);
  const uint32_t address = debugger_window.debug_mem_address;
  const uint32_t address_row = address & 0xFFF0;
  // Nine rows starting at FF70 at the latest, so the dump ends at FFFF.
  uint32_t row = address_row < 0xFF70 ? address_row : 0xFF70;
  for (int r = 0; r < kMemoryRows; r++, row += 16) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:", row);
    UpperCase(text);
    Append(buffer, text, row == address_row);
    for (uint32_t i = 0; i < 16; i++) {
      uint32_t byte = GB_MemRead(row + i);
      if (i % 2 == 0)
        std::snprintf(text, sizeof text, "%02x", byte);
      else if (i < 15)
        std::snprintf(text, sizeof text, "%02x ", byte);
      else
        std::snprintf(text, sizeof text, "%02x%s", byte, r < kMemoryRows - 1 ? "\n" : "");
      UpperCase(text);
      Append(buffer, text, row + i == address);
    }
  }
  ApplyTag(buffer, "monospace");
  ApplyTag(buffer, "center");
}

void RefreshDisassembly() {
  GtkTextBuffer *buffer = debugger_window.disasm_buffer;
  Clear(buffer);
  GB_DisasmListingText listing;
  GB_DisasmListing(cpu.pc, &listing);
  for (int i = 0; i < listing.count; i++)
    Append(buffer, listing.lines[i].text, listing.lines[i].at_pc);
  ApplyTag(buffer, "monospace");
}

}  // namespace

void GB_DebuggerCreate(GtkWidget *window, GtkWidget *box) {
  GtkWidget *hpaned = gtk_hpaned_new();
  GtkWidget *left = NewFrame(GTK_SHADOW_NONE, 90, -1);
  GtkWidget *right = NewFrame(GTK_SHADOW_NONE, 500, -1);
  gtk_paned_pack1(GTK_PANED(hpaned), left, FALSE, FALSE);
  gtk_paned_pack2(GTK_PANED(hpaned), right, FALSE, FALSE);

  GtkWidget *cpu_frame, *stack_frame, *disasm_frame, *memory_frame;
  SplitVertically(left, 155, 500, &cpu_frame, &stack_frame);
  SplitVertically(right, 220, 500, &disasm_frame, &memory_frame);

  debugger_window.cpu_buffer = AddPane(cpu_frame, gtk_label_new("CPU"), kCpuInitial);
  CreateTags(debugger_window.cpu_buffer, true, false);
  ApplyTag(debugger_window.cpu_buffer, "monospace");
  ApplyTag(debugger_window.cpu_buffer, "center");

  debugger_window.stack_buffer = AddPane(stack_frame, gtk_label_new("Stack"), kStackInitial);
  CreateTags(debugger_window.stack_buffer, true, true);
  ApplyTag(debugger_window.stack_buffer, "monospace");
  ApplyTag(debugger_window.stack_buffer, "center");

  debugger_window.disasm_buffer =
      AddPane(disasm_frame, gtk_label_new("Dissasembler"), kDisasmInitial);
  CreateTags(debugger_window.disasm_buffer, false, true);
  ApplyTag(debugger_window.disasm_buffer, "monospace");

  GtkWidget *header = gtk_hbox_new(FALSE, 0);
  gtk_box_pack_start(GTK_BOX(header), gtk_label_new("Memory"), TRUE, TRUE, 0);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(entry), 4);
  gtk_entry_set_alignment(GTK_ENTRY(entry), 1.0);
  gtk_entry_set_text(GTK_ENTRY(entry), "0000");
  gtk_box_pack_end(GTK_BOX(header), entry, FALSE, FALSE, 0);
  debugger_window.memory_entry = entry;
  debugger_window.debug_mem_address = 0;
  // Connected after the initial text is set, so that it triggers nothing.
  g_signal_connect(entry, "notify::text", G_CALLBACK(OnAddressChanged), nullptr);

  char memory_text[9 * 46] = "";
  for (int row = 0; row < kMemoryRows; row++) {
    char line[48];
    std::snprintf(line, sizeof line, "%04X:FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF%s", row * 16,
                  row < kMemoryRows - 1 ? "\n" : "");
    std::snprintf(memory_text + std::strlen(memory_text), sizeof memory_text - std::strlen(memory_text),
                  "%s", line);
  }
  debugger_window.memory_buffer = AddPane(memory_frame, header, memory_text);
  CreateTags(debugger_window.memory_buffer, true, true);
  ApplyTag(debugger_window.memory_buffer, "monospace");
  ApplyTag(debugger_window.memory_buffer, "center");

  debugger_window.panes = hpaned;
  g_signal_connect(hpaned, "destroy", G_CALLBACK(OnPanesDestroyed), nullptr);
  gtk_box_pack_start(GTK_BOX(box), hpaned, TRUE, TRUE, 0);
  gtk_widget_realize(window);
  gtk_widget_show_all(window);
}

void GB_DebuggerRefresh() {
  if (!run.rom_running || !debugger_window.cpu_buffer) return;
  RefreshCpu();
  RefreshStack();
  RefreshMemory();
  RefreshDisassembly();
  GB_IoWindowRefresh();  // when the I/O register window is open
}

void GB_DebuggerStep() {
  if (!run.rom_running) return;
  GB_RewindBeforeDebugStep();
  GB_RunInstruction();
  GB_DebuggerRefresh();
}

void GB_DebuggerStepBack() {
  if (!run.rom_running) return;
  if (GB_InputsStepBack()) GB_DebuggerRefresh();
}

int32_t GB_ParseHex(const char *text) {
  int32_t value = 0;
  for (int i = 0; i < 4 && text[i] != '\0'; i++) {
    int c = std::toupper(static_cast<unsigned char>(text[i]));
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    value = value * 16 + digit;
  }
  return value;
}
