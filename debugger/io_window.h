// The I/O register window "Tovaki - I/O Registers" (desktop). It shows the
// texts of debugger/io_regs.h as of the last debugger snapshot.
#pragma once

#include <cstdint>

#include "debugger/io_regs.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkTextBuffer GtkTextBuffer;

struct GB_IoWindow {
  uint32_t io_window_open;  // set while the window exists
  GtkWidget *window;        // null while closed
  GtkTextBuffer *buffers[IO_FRAME_COUNT];  // one per frame, in frame order
};
extern GB_IoWindow io_window;

// The "DBShowIOWin" action: builds and shows the window, transient for
// `parent`, unless it is open already. During a run it is filled at once;
// without one it shows the initial texts until the next snapshot.
void GB_IoWindowOpen(GtkWidget *parent);
// Rewrites all fifteen texts; the last step of the debugger snapshot.
// Does nothing while the window is closed.
void GB_IoWindowRefresh();
