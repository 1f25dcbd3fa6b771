// The memory pane's editing and search (core: the desktop pane and the
// tests drive them).
#pragma once

#include <cstdint>

enum { SEARCH_MAX_BYTES = 32 };

// Writes one byte as the debugger's edit: through the bus as a CPU write
// would, except 0000-7FFF, where the byte goes into the cartridge image of
// the bank mapped there (a CPU write would reach the bank controller), which
// the console notes. Returns true for an image write.
bool GB_DebugMemoryWrite(uint32_t address, uint32_t value);
// Reads a search text: hexadecimal byte pairs ("3E 01", "3e01") or, when
// `word` is set, one 16-bit value of up to four digits, stored low byte
// first as memory holds it. Returns the byte count, 0 for a bad text.
int GB_SearchParse(const char *text, bool word, uint8_t *bytes);
// The first address from `from` on (up to FFFF, no wrap) where the bytes
// read through the bus match, or -1.
int32_t GB_DebugMemorySearch(const uint8_t *bytes, int count, uint32_t from);
