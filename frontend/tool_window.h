// The small top-level windows of the debugging tools (desktop): fixed
// size and place, transient for the main window.
#pragma once

typedef struct _GtkWidget GtkWidget;

// A new top-level window titled `title`, transient for `parent` (may be
// null), of size request width x height, moved to (x, y), not resizable,
// with button-press events. Not shown yet.
GtkWidget *GB_ToolWindowNew(GtkWidget *parent, const char *title, int width, int height, int x,
                            int y);
