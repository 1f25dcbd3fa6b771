// The debugger panes below the main window's menu bar: CPU registers, the
// stack, a disassembly around PC and a memory dump with an address entry.
// They show a snapshot taken on a single step, an address change or a
// break; nothing refreshes them while the game runs. In break the
// disassembly's lines take breakpoints (double click) and a run-to target
// (click, then Ctrl+F10 or the context menu), and the memory bytes can be
// edited (double click, two hex digits) and searched (Ctrl+F).
#include "debugger/debugger.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run.h"
#include "core/host.h"
#include "debugger/breakpoints.h"
#include "debugger/breakpoints_window.h"
#include "debugger/disasm.h"
#include "debugger/io_window.h"
#include "debugger/memory_tools.h"
#include "debugger/symbols.h"
#include "frontend/messages.h"
#include "memory/bus.h"
#include "video/vram_viewer.h"

// Zero-initialised as a global, so before GB_DebuggerCreate the null cpu_buffer and memory_entry
// already make GB_DebuggerRefresh and the search dialog return early. The buffers are borrowed
// from their text views, not owned here.
GB_DebuggerWindow debugger_window;

namespace {

// Placeholder in the same layout as RefreshCpu's output, shown until the first refresh replaces
// it.
constexpr const char *kCpuInitial =
    "AF:FFFF\nBC:FFFF\nDE:FFFF\nHL:FFFF\nSP:FFFF\nPC:FFFF\n\nC:0 H:0\nN:0 Z:0";
// The picture RefreshStack would give for SP = FFFE: seven empty lines for the words above the
// address space, then SP's own word on the eighth line and six below it.
constexpr const char *kStackInitial =
    "\n\n\n\n\n\n\nFFFE:FFFF\nFFFC:FFFF\nFFFA:FFFF\nFFF8:FFFF\nFFF6:FFFF\nFFF4:FFFF\nFFF2:FFFF";
constexpr const char *kDisasmInitial =
    "Debugger not updated yet.\nPress F7 after loading a ROM.";

constexpr int kStackLines = 14;
// Nine rows of 16 bytes are 90 hex bytes, so the last possible first row is 10000 - 90 = FF70.
// That literal stands in RefreshMemory and MemoryByteAt, and the size of memory_text in
// GB_DebuggerCreate also counts nine rows; all must change together.
constexpr int kMemoryRows = 9;

// Works in place up to the terminator. The cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF.
void UpperCase(char *text) {
  for (; *text; text++) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// Tags are looked up by name in the buffer's own table, so this must run once per buffer before
// ApplyTag or a bold Append uses them. The CPU pane has no "bold" tag, as its text is set in one
// piece.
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

// Adds at the end of the buffer. With `bold` set the buffer must have a "bold" tag, which the
// stack, disassembly and memory buffers get in GB_DebuggerCreate.
void Append(GtkTextBuffer *buffer, const char *text, bool bold) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  if (bold)
    gtk_text_buffer_insert_with_tags_by_name(buffer, &end, text, -1, "bold", nullptr);
  else
    gtk_text_buffer_insert(buffer, &end, text, -1);
}

// Removing the text also removes the tags applied to it, which is why each refresh that rebuilds a
// pane applies "monospace" again at its end.
void Clear(GtkTextBuffer *buffer) { gtk_text_buffer_set_text(buffer, "", -1); }

// A pane: its label (or header box) above a read-only text view.
GtkTextBuffer *AddPane(GtkWidget *frame, GtkWidget *header, const char *text,
                       GtkWidget **view_out = nullptr) {
  GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), header, FALSE, FALSE, 0);
  GtkWidget *view = gtk_text_view_new();
  if (view_out) *view_out = view;
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_box_pack_start(GTK_BOX(vbox), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(frame), vbox);
  // The view creates and owns this buffer, and no extra reference is taken. The pointer is valid
  // only while the view lives; OnPanesDestroyed clears the stored copies.
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buffer, text, -1);
  return buffer;
}

// A width or height of -1 leaves that dimension to the widget's natural size.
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
  // Connected after the frame's own handler, so the requisition already holds the computed height
  // when AtLeastContent raises it to the minimum.
  g_signal_connect_after(*top, "size-request", G_CALLBACK(AtLeastContent),
                         GINT_TO_POINTER(top_height));
  *bottom = NewFrame(GTK_SHADOW_IN, -1, bottom_height);
  gtk_paned_pack1(GTK_PANED(paned), *top, FALSE, FALSE);
  // The last argument lets the bottom pane shrink below its requested height, while the top one,
  // packed with FALSE, keeps its full request.
  gtk_paned_pack2(GTK_PANED(paned), *bottom, FALSE, TRUE);
  gtk_container_add(GTK_CONTAINER(parent), paned);
}

// The buffers die with their views: forget them when the panes go, so that
// a later step or address change cannot reach freed buffers.
void OnPanesDestroyed(GtkWidget *panes, gpointer) {
  if (panes != debugger_window.panes) return;  // older panes, already replaced
  // GB_DebuggerRefresh tests cpu_buffer and GB_DebuggerSearchDialog tests memory_entry to learn
  // whether the panes still exist, so those two in particular must become null here.
  debugger_window.panes = nullptr;
  debugger_window.cpu_buffer = nullptr;
  debugger_window.stack_buffer = nullptr;
  debugger_window.disasm_buffer = nullptr;
  debugger_window.memory_buffer = nullptr;
  debugger_window.memory_entry = nullptr;
  debugger_window.disasm_view = nullptr;
  debugger_window.memory_view = nullptr;
}

// Runs on each change of the entry's text, whether typed or set by the memory editor and the
// search. Typing C0A0 therefore moves the dump through 000C, 00C0 and 0C0A on the way.
void OnAddressChanged(GObject *, GParamSpec *, gpointer) {
  if (!run.rom_running) return;
  int32_t value = GB_ParseHex(gtk_entry_get_text(GTK_ENTRY(debugger_window.memory_entry)));
  // Text that is not hexadecimal shows the dump from 0000, which keeps debug_mem_address within 0
  // to FFFF.
  debugger_window.debug_mem_address = value < 0 ? 0 : static_cast<uint32_t>(value);
  GB_DebuggerRefresh();
}

void RefreshCpu() {
  char text[128];
  // The flags are the upper half of AF's low byte: bit 4 is C, 5 is H, 6 is N and 7 is Z. With AF
  // = 01B0 the low byte is 1011 0000, giving C:1 H:1 N:0 Z:1.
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
      text[0] = '\0';
    else
      std::snprintf(text, sizeof text, "%04x:%04x", s, GB_MemRead16(static_cast<uint32_t>(s)));
    UpperCase(text);
    // A word that points into code near a symbol is named: return
    // addresses read as "routine+3".
    uint32_t offset = 0;
    // The range test comes first, so an empty line reads no memory and gets no name. `offset` is
    // the distance from the symbol; zero prints the bare name without "+0".
    const char *name =
        s >= 0 && s <= 0xFFFE ? GB_SymbolNear(GB_MemRead16(static_cast<uint32_t>(s)), &offset) : nullptr;
    char line_text[96];
    if (name && offset)
      std::snprintf(line_text, sizeof line_text, "%s %s+%X%s", text, name, offset, end);
    else if (name)
      std::snprintf(line_text, sizeof line_text, "%s %s%s", text, name, end);
    else
      std::snprintf(line_text, sizeof line_text, "%s%s", text, end);
    // The comparison uses the address, not the line number, so nothing is bold when SP = FFFF,
    // whose line is left empty.
    Append(buffer, line_text, s == sp);
  }
  ApplyTag(buffer, "monospace");
  ApplyTag(buffer, "center");
}

void RefreshMemory() {
  GtkTextBuffer *buffer = debugger_window.memory_buffer;
  Clear(buffer);
  const uint32_t address = debugger_window.debug_mem_address;
  // The row that holds the address, C025 giving C020. Its label is shown in bold, as is the byte
  // itself.
  const uint32_t address_row = address & 0xFFF0;
  // Nine rows starting at FF70 at the latest, so the dump ends at FFFF.
  uint32_t row = address_row < 0xFF70 ? address_row : 0xFF70;
  for (int r = 0; r < kMemoryRows; r++, row += 16) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:", row);
    UpperCase(text);
    Append(buffer, text, row == address_row);
    for (uint32_t i = 0; i < 16; i++) {
      // Two bytes form a group without a space between them, and a space follows each group but
      // the last. MemoryByteAt relies on exactly these columns to map a click back to a byte.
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

// Lines of instructions with a breakpoint start with "* " (and show in
// red); the others are as the disassembler made them.
void RefreshDisassembly() {
  GtkTextBuffer *buffer = debugger_window.disasm_buffer;
  Clear(buffer);
  GB_DisasmListingText &listing = debugger_window.listing;
  // The listing stays in debugger_window after the text is built, because
  // GB_DebuggerDisasmLineAddress uses it to turn a clicked line into an address.
  GB_DisasmListing(cpu.pc, &listing);
  for (int i = 0; i < listing.count; i++) {
    const auto &line = listing.lines[i];
    // A label line carries the same address as the instruction under it, so it is left out here;
    // otherwise one breakpoint would be marked twice. The lookup takes the bank too, since the
    // same address can hold different code in different banks.
    const bool marked =
        !line.label && GB_BreakpointFind(line.address, GB_DebugBankAt(line.address)) >= 0;
    if (marked) {
      GtkTextIter end;
      gtk_text_buffer_get_end_iter(buffer, &end);
      gtk_text_buffer_insert_with_tags_by_name(buffer, &end, "* ", -1, "breakpoint", nullptr);
    }
    Append(buffer, line.text, line.at_pc);
  }
  ApplyTag(buffer, "monospace");
}

// The line of a text view under a click, or -1.
int LineAt(GtkWidget *view, GdkEventButton *event, int *column) {
  // Clicks on the text arrive on its own window, in its coordinates.
  GtkTextWindowType window = gtk_text_view_get_window_type(GTK_TEXT_VIEW(view), event->window);
  // GTK cannot convert coordinates for a private window type, so such events are treated as
  // belonging to the whole widget.
  if (window == GTK_TEXT_WINDOW_PRIVATE) window = GTK_TEXT_WINDOW_WIDGET;
  gint x, y;
  gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(view), window, static_cast<gint>(event->x),
                                        static_cast<gint>(event->y), &x, &y);
  GtkTextIter iter;
  gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(view), &iter, x, y);
  // Counts characters from the start of the line rather than pixels, so the centring of the memory
  // rows does not shift the result.
  if (column) *column = gtk_text_iter_get_line_offset(&iter);
  return gtk_text_iter_get_line(&iter);
}

// The address travels inside the data pointer itself, so there is nothing to free. The game is
// checked again because the menu may be used some time after it was opened.
void OnToggleBreakpointItem(GtkMenuItem *, gpointer data) {
  if (!run.rom_running) return;
  GB_BreakpointToggle(static_cast<uint32_t>(GPOINTER_TO_INT(data)));
  GB_BreakpointsWindowRefresh();
  GB_DebuggerRefresh();
}

void OnRunToCursorItem(GtkMenuItem *, gpointer data) {
  // Sets the target from the menu item's own address, so the command goes to the line the menu was
  // opened on even if cursor_address has changed since.
  debugger_window.cursor_address = GPOINTER_TO_INT(data);
  GB_DebuggerRunToCursor();
}

gboolean OnDisasmButton(GtkWidget *view, GdkEventButton *event, gpointer) {
  if (!run.rom_running) return FALSE;
  // Pane lines and listing entries correspond one to one, so the line number serves directly as an
  // index. Lines without an entry give -1 and leave the click to the text view.
  const int32_t address = GB_DebuggerDisasmLineAddress(LineAt(view, event, nullptr));
  if (address < 0) return FALSE;
  // GTK delivers the ordinary presses before the double click, so by now the same line has also
  // become the run-to target.
  if (event->button == 1 && event->type == GDK_2BUTTON_PRESS) {
    GB_BreakpointToggle(static_cast<uint32_t>(address));
    GB_BreakpointsWindowRefresh();
    GB_DebuggerRefresh();
    return TRUE;
  }
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    // Stored as an address rather than a line, so the target survives a refresh that scrolls the
    // listing. Returning FALSE lets the text view handle the click as usual.
    debugger_window.cursor_address = address;
    return FALSE;
  }
  if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
    debugger_window.cursor_address = address;
    GtkWidget *menu = gtk_menu_new();
    GtkWidget *toggle = gtk_menu_item_new_with_label("Toggle Breakpoint");
    GtkWidget *run_to = gtk_menu_item_new_with_label("Run to Cursor");
    g_signal_connect(toggle, "activate", G_CALLBACK(OnToggleBreakpointItem), GINT_TO_POINTER(address));
    g_signal_connect(run_to, "activate", G_CALLBACK(OnRunToCursorItem), GINT_TO_POINTER(address));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), toggle);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), run_to);
    gtk_widget_show_all(menu);
    // The menu goes once it is closed.
    g_signal_connect(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
    return TRUE;
  }
  return FALSE;
}

// The memory pane's rows are "XXXX:" and eight groups "XXXX " of two bytes:
// the byte under a column, or -1 between them.
int32_t MemoryByteAt(int line, int column) {
  // The first five columns are the "XXXX:" label. After it each group takes five columns, four
  // digits and a space: column 12 is 7 inside, so group 1, within 2, which is byte 2 * 1 + 2 / 2 =
  // 3 of the row.
  if (line < 0 || line >= kMemoryRows || column < 5) return -1;
  const int inside = column - 5;
  const int group = inside / 5, within = inside % 5;
  if (group >= 8 || within == 4) return -1;
  // Must find the same first row as RefreshMemory, or a click would pick a byte other than the one
  // shown. With the address at FFFE both start at FF70.
  const uint32_t address_row = debugger_window.debug_mem_address & 0xFFF0;
  const uint32_t first_row = address_row < 0xFF70 ? address_row : 0xFF70;
  return static_cast<int32_t>(first_row + 16 * static_cast<uint32_t>(line) +
                              static_cast<uint32_t>(2 * group + within / 2));
}

gboolean OnMemoryButton(GtkWidget *view, GdkEventButton *event, gpointer) {
  if (!run.rom_running || event->button != 1 || event->type != GDK_2BUTTON_PRESS) return FALSE;
  if (!GB_InBreak()) {
    GB_ConsolePrint("Memory can be edited in break (F6)\n");
    return TRUE;
  }
  int column = 0;
  const int line = LineAt(view, event, &column);
  const int32_t address = MemoryByteAt(line, column);
  if (address < 0) return TRUE;
  // Opens an edit at this byte. Clearing edit_high drops a first digit left over from an earlier,
  // unfinished edit.
  debugger_window.edit_address = address;
  debugger_window.edit_high = -1;
  // The byte being edited is the one shown in bold.
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(address));
  // Changing the text runs OnAddressChanged, which moves the dump: a double click on C025 makes
  // C020 the first row with C025 in bold.
  gtk_entry_set_text(GTK_ENTRY(debugger_window.memory_entry), text);
  // Key events go to the focused widget, so without this the digits would not reach the view's
  // OnMemoryKey.
  gtk_widget_grab_focus(view);
  return TRUE;
}

gboolean OnMemoryKey(GtkWidget *, GdkEventKey *event, gpointer) {
  // Tested before the digits, because F is a hexadecimal digit and would otherwise be taken as
  // input to an open edit.
  if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_f || event->keyval == GDK_KEY_F)) {
    GB_DebuggerSearchDialog();
    return TRUE;
  }
  if (debugger_window.edit_address < 0) return FALSE;
  // Escape ends the edit, and so does the first key pressed after the game has left break or
  // stopped. A byte with only one digit typed is not written.
  if (event->keyval == GDK_KEY_Escape || !GB_InBreak() || !run.rom_running) {
    debugger_window.edit_address = -1;
    return TRUE;
  }
  // Keys that have no character, such as Shift, give 0 here and so no digit; they are passed on
  // and the edit stays open.
  const guint32 c = gdk_keyval_to_unicode(event->keyval);
  int digit = -1;
  if (c >= '0' && c <= '9') digit = static_cast<int>(c - '0');
  else if (c >= 'a' && c <= 'f') digit = static_cast<int>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') digit = static_cast<int>(c - 'A' + 10);
  if (digit < 0) return FALSE;
  // The first digit is only remembered; memory changes once the second arrives. Typing 3 and then
  // E writes 3 * 16 + 14 = 3E.
  if (debugger_window.edit_high < 0) {
    debugger_window.edit_high = digit;
    return TRUE;
  }
  const uint32_t address = static_cast<uint32_t>(debugger_window.edit_address);
  GB_DebugMemoryWrite(address, static_cast<uint32_t>(debugger_window.edit_high * 16 + digit));
  debugger_window.edit_high = -1;
  // Typing goes on with the next byte, as in a hex editor.
  debugger_window.edit_address = address < 0xFFFF ? static_cast<int32_t>(address + 1) : -1;
  char text[16];
  // After FFFF there is no next byte: the edit has ended above and the entry stays on FFFF.
  std::snprintf(text, sizeof text, "%04X", address < 0xFFFF ? address + 1 : address);
  gtk_entry_set_text(GTK_ENTRY(debugger_window.memory_entry), text);
  // Needed besides the refresh from OnAddressChanged, since an entry whose text stays the same, as
  // at FFFF, sends no notification and the written byte would not appear.
  GB_DebuggerRefresh();
  return TRUE;
}

}  // namespace

// Each pane is built in the same order: the view with its initial text, then its tags, then the
// tags applied. The tags belong to the buffer, which exists only once AddPane has made the view.
void GB_DebuggerCreate(GtkWidget *window, GtkWidget *box) {
  GtkWidget *hpaned = gtk_hpaned_new();
  GtkWidget *left = NewFrame(GTK_SHADOW_NONE, 90, -1);
  GtkWidget *right = NewFrame(GTK_SHADOW_NONE, 500, -1);
  gtk_paned_pack1(GTK_PANED(hpaned), left, FALSE, FALSE);
  gtk_paned_pack2(GTK_PANED(hpaned), right, FALSE, FALSE);

  GtkWidget *cpu_frame, *stack_frame, *disasm_frame, *memory_frame;
  // The first height of each pair is the minimum that keeps the CPU and disassembly texts fully
  // visible; the second is a request that the stack and memory panes may fall below.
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

  debugger_window.disasm_buffer = AddPane(disasm_frame, gtk_label_new("Dissasembler"),
                                          kDisasmInitial, &debugger_window.disasm_view);
  CreateTags(debugger_window.disasm_buffer, false, true);
  gtk_text_buffer_create_tag(debugger_window.disasm_buffer, "breakpoint", "foreground", "red",
                             "weight", 700, nullptr);
  ApplyTag(debugger_window.disasm_buffer, "monospace");
  // The initial hint is not a listing, so with a count of 0 each of its lines looks up as -1. The
  // -1 values below likewise mean no run-to target, no edit in progress and no earlier hit.
  debugger_window.listing.count = 0;
  debugger_window.cursor_address = -1;
  debugger_window.edit_address = -1;
  debugger_window.edit_high = -1;
  debugger_window.last_search_hit = -1;
  g_signal_connect(debugger_window.disasm_view, "button-press-event", G_CALLBACK(OnDisasmButton),
                   nullptr);

  GtkWidget *header = gtk_hbox_new(FALSE, 0);
  gtk_box_pack_start(GTK_BOX(header), gtk_label_new("Memory"), TRUE, TRUE, 0);
  GtkWidget *entry = gtk_entry_new();
  // Four digits are also the most GB_ParseHex reads, so no typed digit is silently dropped and the
  // address cannot exceed FFFF.
  gtk_entry_set_max_length(GTK_ENTRY(entry), 4);
  gtk_entry_set_alignment(GTK_ENTRY(entry), 1.0);
  gtk_entry_set_text(GTK_ENTRY(entry), "0000");
  gtk_box_pack_end(GTK_BOX(header), entry, FALSE, FALSE, 0);
  debugger_window.memory_entry = entry;
  debugger_window.debug_mem_address = 0;
  // Connected after the initial text is set, so that it triggers nothing.
  g_signal_connect(entry, "notify::text", G_CALLBACK(OnAddressChanged), nullptr);

  // A row is 5 label characters, 32 digits and 7 spaces, 44 in all, plus a newline; nine rows and
  // the terminator need 405 of the 414 bytes.
  char memory_text[9 * 46] = "";
  for (int row = 0; row < kMemoryRows; row++) {
    char line[48];
    std::snprintf(line, sizeof line, "%04X:FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF%s", row * 16,
                  row < kMemoryRows - 1 ? "\n" : "");
    std::snprintf(memory_text + std::strlen(memory_text), sizeof memory_text - std::strlen(memory_text),
                  "%s", line);
  }
  debugger_window.memory_buffer =
      AddPane(memory_frame, header, memory_text, &debugger_window.memory_view);
  gtk_widget_set_can_focus(debugger_window.memory_view, TRUE);
  g_signal_connect(debugger_window.memory_view, "button-press-event", G_CALLBACK(OnMemoryButton),
                   nullptr);
  g_signal_connect(debugger_window.memory_view, "key-press-event", G_CALLBACK(OnMemoryKey), nullptr);
  // The entry shares the handler, so Ctrl+F opens the search from there as well.
  g_signal_connect(entry, "key-press-event", G_CALLBACK(OnMemoryKey), nullptr);
  CreateTags(debugger_window.memory_buffer, true, true);
  ApplyTag(debugger_window.memory_buffer, "monospace");
  ApplyTag(debugger_window.memory_buffer, "center");

  // Set before the destroy handler can run, since OnPanesDestroyed compares against it to tell the
  // current panes from older ones.
  debugger_window.panes = hpaned;
  g_signal_connect(hpaned, "destroy", G_CALLBACK(OnPanesDestroyed), nullptr);
  gtk_box_pack_start(GTK_BOX(box), hpaned, TRUE, TRUE, 0);
  gtk_widget_realize(window);
  gtk_widget_show_all(window);
}

// Redraws every pane from the machine's present state. The buffer test covers calls made before
// the panes are created or after they are destroyed.
void GB_DebuggerRefresh() {
  if (!run.rom_running || !debugger_window.cpu_buffer) return;
  RefreshCpu();
  RefreshStack();
  RefreshMemory();
  RefreshDisassembly();
  GB_IoWindowRefresh();  // when the I/O register window is open
}

// Works outside break too; the VRAM viewer is then left alone and only the panes and the I/O
// window are updated.
void GB_DebuggerStep() {
  if (!run.rom_running) return;
  GB_DebugSingleStep();  // one CPU step, as GB_RunInstruction
  GB_DebuggerRefresh();
  if (GB_InBreak()) GB_VramViewerRefresh();
}

// The lower and upper checks also cover a listing that is still empty. A label line returns the
// address of the instruction it names, so it can be clicked like the instruction itself.
int32_t GB_DebuggerDisasmLineAddress(int line) {
  if (line < 0 || line >= debugger_window.listing.count) return -1;
  return static_cast<int32_t>(debugger_window.listing.lines[line].address);
}

// Sets the break caption that the continue, step-over, step-out and run-to commands replace when
// they let the game run on.
void GB_BreakEntered() {
  GB_DebuggerRefresh();
  GB_VramViewerRefresh();
  GB_BreakpointsWindowRefresh();
  GB_HostSetCaption("Tovaki - Video Output - Break");
}

// Does not refresh, so the panes keep the last snapshot while the game runs.
void GB_DebuggerContinue() {
  if (!run.rom_running || !GB_InBreak()) return;
  GB_DebugContinue();
  GB_HostSetCaption("Tovaki - Video Output");
}

void GB_DebuggerBreak() {
  if (!run.rom_running || GB_InBreak()) return;
  GB_DebugBreak();
  GB_BreakEntered();
}

void GB_DebuggerStepOver() {
  if (!run.rom_running || !GB_InBreak()) return;
  // True means the game runs on towards the step's target, so the caption drops "Break". False
  // means the step is already complete and still in break, so the panes are redrawn at once.
  if (GB_DebugStepOver())
    GB_HostSetCaption("Tovaki - Video Output");
  else
    GB_DebuggerRefresh();  // a single step
}

void GB_DebuggerStepOut() {
  if (!run.rom_running || !GB_InBreak()) return;
  GB_DebugStepOut();
  GB_HostSetCaption("Tovaki - Video Output");
}

void GB_DebuggerRunToCursor() {
  if (!run.rom_running || debugger_window.cursor_address < 0) return;
  // Read before the call, which may itself leave break. The command also works in a running game,
  // where the caption is already right.
  const bool was_in_break = GB_InBreak();
  GB_DebugRunToAddress(static_cast<uint32_t>(debugger_window.cursor_address));
  if (was_in_break) GB_HostSetCaption("Tovaki - Video Output");
}

// Reads at most four digits, so the value never exceeds FFFF; anything after them is ignored. An
// empty text gives 0, "C0A" gives 0C0A and "1G" gives -1.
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

void GB_DebuggerSearchDialog() {
  if (!run.rom_running || !debugger_window.memory_entry) return;
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      "Tovaki - Search Memory", GTK_WINDOW(gtk_widget_get_toplevel(debugger_window.memory_entry)),
      GTK_DIALOG_MODAL, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_FIND, GTK_RESPONSE_OK,
      nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  GtkWidget *bytes = gtk_radio_button_new_with_label(nullptr, "Bytes (3E 01 E0)");
  GtkWidget *word =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(bytes), "16-bit value (C0A0)");
  gtk_box_pack_start(GTK_BOX(content), gtk_label_new("Search from the shown address on:"), FALSE,
                     FALSE, 2);
  gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(content), bytes, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), word, FALSE, FALSE, 0);
  gtk_widget_set_name(entry, "search-text");
  gtk_widget_set_name(word, "search-word");
  gtk_widget_show_all(dialog);
  // Runs a nested main loop until the dialog is answered, so events are still handled meanwhile.
  // That is why the game and the entry are checked again below.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Copied into a string because the returned text belongs to the entry, which goes with the
  // dialog.
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry));
  const bool as_word = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(word));
  gtk_widget_destroy(dialog);
  if (response != GTK_RESPONSE_OK || !run.rom_running || !debugger_window.memory_entry) return;

  uint8_t pattern[SEARCH_MAX_BYTES];
  // A count of 0 marks text that does not parse in the chosen form; nothing is searched then.
  const int count = GB_SearchParse(text.c_str(), as_word, pattern);
  if (count == 0) {
    GB_ConsolePrint("Search: \"%s\" is not %s\n", text.c_str(),
                    as_word ? "a 16-bit hexadecimal value" : "a string of hexadecimal bytes");
    return;
  }
  // Searching again from a hit goes on past it.
  uint32_t from = debugger_window.debug_mem_address;
  // After a hit at C0A0 the dump starts there, so the next search begins at C0A1. After a hit at
  // FFFF it would begin at 10000, outside the address space, and counts as not found without
  // searching.
  if (debugger_window.last_search_hit == static_cast<int32_t>(from)) from++;
  const int32_t hit = from <= 0xFFFF ? GB_DebugMemorySearch(pattern, count, from) : -1;
  if (hit < 0) {
    GB_ConsolePrint("Search: \"%s\" not found from %04X to FFFF\n", text.c_str(), from);
    return;
  }
  GB_ConsolePrint("Search: \"%s\" found at %04X\n", text.c_str(), static_cast<unsigned>(hit));
  char address[16];
  std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(hit));
  debugger_window.last_search_hit = hit;
  // Moves the dump to the hit through OnAddressChanged, which also makes it the starting point of
  // the next search.
  gtk_entry_set_text(GTK_ENTRY(debugger_window.memory_entry), address);
}
