// The demo cartridge of this project: a title picture drawn with tiles, a
// sprite the d-pad moves, markers that show the held buttons, and a start
// counter in battery RAM. Built by make-demo and by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the demo's code relies on, for the tests.
enum : uint32_t {
  // Battery RAM: signature "TVK1" at A000-A003, then the number of starts
  // as four BCD digits, low pair at A004 and high pair at A005.
  DEMO_RAM_SIGNATURE = 0xA000,
  DEMO_RAM_COUNTER = 0xA004,
  // The sprite is OAM entry 0; it starts at this OAM position (screen
  // position minus 8 across and 16 down) and moves 2 pixels a frame.
  DEMO_SPRITE_START_X = 84,
  DEMO_SPRITE_START_Y = 120,
  DEMO_SPRITE_STEP = 2,
  // Background map cells of the button markers (A, B, Select, Start) and
  // the tiles they hold while the button is held or released.
  DEMO_MARKER_A = 0x9941,
  DEMO_MARKER_B = 0x9943,
  DEMO_MARKER_SELECT = 0x9947,
  DEMO_MARKER_START = 0x994E,
  DEMO_TILE_BLANK = 0x00,
  DEMO_TILE_MARKER = 0x01,
  // First map cell of the four counter digits (row 7).
  DEMO_COUNTER_MAP = 0x98EB,
  DEMO_TILE_DIGIT0 = 0x20,
};

// The whole 32 KiB image: MBC1 + RAM + battery, 8 KiB RAM, monochrome
// (colour flag 0), header checksums set.
std::vector<uint8_t> DemoCartBuild();
// Its labels as an assembler's .sym file ("00:AAAA name" lines), for the
// debugger: make-demo writes it beside the image.
std::string DemoCartSymbols();
