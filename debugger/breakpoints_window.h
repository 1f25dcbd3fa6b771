// The window "Tovaki - Breakpoints" (desktop): the breakpoints and
// watchpoints of debugger/breakpoints.h in one list, with add, remove and
// enable.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkListStore GtkListStore;

struct GB_BreakpointsWindow {
  GtkWidget *window;  // null while closed
  GtkListStore *store;
  GtkWidget *list;
  GtkWidget *where_entry, *condition_entry;    // "Address or name", "Condition"
  GtkWidget *first_entry, *last_entry, *kind;  // watch range and its combo box
  GtkWidget *status;                           // the last error, or empty
};
extern GB_BreakpointsWindow breakpoints_window;

// Debug > "Breakpoints…" (Ctrl+B): builds and shows the window transient for
// `parent`, or raises it when open.
void GB_BreakpointsWindowOpen(GtkWidget *parent);
// Lists the tables afresh (after a change elsewhere); nothing while closed.
void GB_BreakpointsWindowRefresh();
// The buttons' actions, also for tests: each reads the entries, adds or
// removes, and lists afresh; false (and the status text says why) on a
// bad entry.
bool GB_BreakpointsWindowAddBreakpoint();
bool GB_BreakpointsWindowAddWatchpoint();
void GB_BreakpointsWindowRemoveSelected();
