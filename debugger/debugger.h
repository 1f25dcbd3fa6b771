// The debugger panes of the main window (desktop).
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

void GB_DebuggerCreate(GtkWidget *window, GtkWidget *box);
void GB_DebuggerRefresh();
void GB_DebuggerStep();
// -1 for a text that is not hexadecimal.
int32_t GB_ParseHex(const char *text);
