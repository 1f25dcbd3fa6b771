// The texts of the I/O register window: hardware registers grouped by
// function, the bank controller, interrupts, Color DMA, the internal clock
// counters and the CPU speed. Built here without the toolkit; the window
// (debugger/io_window_gtk.cpp) only places them.
#pragma once

#include <cstdint>

// Register frames list registers and are centred; plain frames are not.
enum GB_IoFrameKind { IO_FRAME_REGISTER, IO_FRAME_PLAIN };

// One frame of the window: title, kind, place in the window's table
// (columns left-right, rows top-bottom) and the text shown until the first
// snapshot.
struct GB_IoFrame {
  const char *title;
  GB_IoFrameKind kind;
  int left, right, top, bottom;
  const char *initial_text;
};

enum : int {
  IO_FRAME_COUNT = 15,
  IO_TABLE_ROWS = 56,
  IO_TABLE_COLUMNS = 95,
  IO_TEXT_SIZE = 256,  // room for the longest text (the "Other" frame)
};

// The frames in window order; the "Other" frame's initial text is built
// from its register list.
const GB_IoFrame *GB_IoFrames();

// Frame `index`'s text as of now. The registers are read through the bus,
// in the order they are listed, with exactly the effects of a CPU read (P1
// is recomputed from the held keys); everything else is read as stored.
// The clock counters are brought up to date first (GB_TimerSync), which
// changes nothing the game can observe.
void GB_IoFrameText(int index, char *text, int size);
