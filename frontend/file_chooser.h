// The "Load ROM" file chooser (desktop).
#pragma once

// Runs the chooser modally. On accept replaces pending_rom_path with the
// chosen file and returns 1; otherwise returns 0 and changes nothing. It
// opens in the folder of the newest recent ROM.
int GB_ChooseRom();
// The same chooser under another title ("Switch ROM").
int GB_ChooseRomTitled(const char *title);
