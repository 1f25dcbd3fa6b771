// The emulation run of the desktop program: start, frame loop, teardown.
#pragma once

#include <cstdint>

#include <glib.h>

// Opens the video window, reads and loads the ROM, reads the save files and
// powers on. 1 on success; 0 after the reason was shown.
int GB_StartRun(const char *path);
// Opens (or empties) the console and starts a run on pending_rom_path; on
// success frees the pending path, sets rom_running and registers the frame
// loop. Shared by main (command line) and the "Load ROM" action.
int GB_StartPendingRun();
// The GTK idle callback: one emulated frame per call. 0 removes it.
gboolean GB_FrameLoop(gpointer data);
// Teardown: save files (when `save`), hardware, cartridge memory, video
// window. Also unregisters the frame loop when it is still registered.
void GB_EndRun(uint32_t save);
// True from a successful start until the teardown.
bool GB_RunActive();
// The file the active run was started from, or null without a run.
const char *GB_RunRomPath();
// File > "Reload ROM": ends the run with saving and starts the same file
// again (breakpoints stay). Nothing without a run.
void GB_ReloadRom();
// File > "Reset": powers the machine on again with the cartridge image in
// memory (the battery RAM is saved and read back, as across a power cycle).
void GB_ResetRun();
