// Hexadecimal numbers in what the user types (breakpoints, memory edits and
// searches) and in symbol files.
#pragma once

#include <cstdint>

// The value of one hexadecimal digit (either case), or -1.
inline int GB_HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 1 to `max_digits` hexadecimal digits at p, moving p past them;
// false when there are none or more.
inline bool GB_ReadHex(const char *&p, int max_digits, uint32_t *value) {
  int digits = 0;
  uint32_t v = 0;
  for (int d; (d = GB_HexDigit(*p)) >= 0; p++) {
    if (++digits > max_digits) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *value = v;
  return digits > 0;
}
