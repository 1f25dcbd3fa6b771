// The commands of the debugger's break state and of a quick restart, in
// the main window's menus (desktop): File > "Reload ROM" and "Reset",
// Debug > "Continue", "Break", "Step Over", "Step Out", "Run to Cursor" and
// "Breakpoints…".
#pragma once

typedef struct _GtkUIManager GtkUIManager;

// Adds the actions and their menu items (into the placeholders "FileRun"
// and "DebugRun" of the menu bar) to `manager`.
void GB_DebugMenuAdd(GtkUIManager *manager);
