// The "Load ROM" file chooser (desktop).
#pragma once

// Runs the chooser modally. On accept replaces pending_rom_path with the
// chosen file and returns 1; otherwise returns 0 and changes nothing.
int GB_ChooseRom();
