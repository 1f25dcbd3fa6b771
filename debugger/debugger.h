// The debugger panes of the main window (desktop).
#pragma once

#include <cstdint>

#include "debugger/disasm.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkTextBuffer GtkTextBuffer;

void GB_DebuggerCreate(GtkWidget *window, GtkWidget *box);
void GB_DebuggerRefresh();
void GB_DebuggerStep();
// The break was entered (a hit, a step target, F6): every pane, the I/O
// window, the VRAM viewer and the Breakpoints window show the machine now,
// and the video window's caption says so.
void GB_BreakEntered();
// The debug menu's commands (each does nothing without a running game).
void GB_DebuggerContinue();   // F5
void GB_DebuggerBreak();      // F6
void GB_DebuggerStepOver();   // F8
void GB_DebuggerStepOut();    // Shift+F8
void GB_DebuggerRunToCursor();  // Ctrl+F10: to the disassembly line last clicked
// Memory pane: opens the search dialog (Ctrl+F).
void GB_DebuggerSearchDialog();
// Disassembly pane: the instruction address of a line of the pane, or -1.
int32_t GB_DebuggerDisasmLineAddress(int line);
// -1 for a text that is not hexadecimal.
int32_t GB_ParseHex(const char *text);

// The panes' state: one text buffer per pane and the memory address entry.
struct GB_DebuggerWindow {
  GtkWidget *panes;  // the container of all four; null once destroyed
  GtkTextBuffer *cpu_buffer;
  GtkTextBuffer *stack_buffer;
  GtkTextBuffer *disasm_buffer;
  GtkTextBuffer *memory_buffer;
  GtkWidget *memory_entry;
  uint32_t debug_mem_address;  // first byte of the dump, 0 to FFFF
  GtkWidget *disasm_view, *memory_view;
  GB_DisasmListingText listing;  // what the disassembly pane shows
  int32_t cursor_address;        // the disassembly line last clicked, or -1
  int32_t edit_address;          // the memory byte being typed, or -1
  int edit_high;                 // its first digit typed, or -1
  int32_t last_search_hit;       // the last address a search showed, or -1
};
extern GB_DebuggerWindow debugger_window;
