// The debugger panes of the main window (desktop).
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkTextBuffer GtkTextBuffer;

void GB_DebuggerCreate(GtkWidget *window, GtkWidget *box);
void GB_DebuggerRefresh();
void GB_DebuggerStep();
// Shift+F7 ("Step Back"): one step undone (see frontend/rewind_run.h).
void GB_DebuggerStepBack();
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
};
extern GB_DebuggerWindow debugger_window;
