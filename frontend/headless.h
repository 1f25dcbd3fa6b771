// The headless runner behind tovaki-headless: loads a ROM through the same
// loader and power-on as the desktop program and runs frames back to back.
#pragma once

#include <cstdint>
#include <string>

// Parses a key script such as "30:start,32:-start,90:a+right". Fills at
// most `max` events; returns the count, or -1 for a malformed script.
struct GB_KeyEvent {
  uint32_t frame;
  uint32_t press;    // joypad bits pressed at that frame
  uint32_t release;  // joypad bits released at that frame
};
int GB_ParseKeyScript(const char *script, GB_KeyEvent *events, int max);

// Runs the whole program; returns the exit status (0 done or --until text
// seen, 1 frames ran out before the --until text, 2 bad option or ROM, or
// the --wav file could not be written).
int GB_HeadlessMain(int argc, char **argv);

