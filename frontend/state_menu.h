// Save states on the desktop: the File menu's "Save State" and "Load State"
// submenus, and the slot command behind them and the video window's keys.
#pragma once

typedef struct _GtkUIManager GtkUIManager;

// Adds both submenus (slots 1-9, each labelled with the slot's time or
// "empty") after "Screenshot" in the File menu of `manager`'s menu bar.
void GB_StateMenuInstall(GtkUIManager *manager);
// Brings the slot labels up to date (the submenus also do so whenever the
// File menu opens).
void GB_StateMenuRefresh();
// Saves (or loads) slot 1-9 and shows "State 3 saved" / "State 3 loaded"
// or the reason on the console; a loaded state's picture is shown at once.
void GB_StateSlotCommand(bool save, int slot);
// The label of a slot's menu item as it stands now, for tests.
const char *GB_StateMenuLabel(bool save, int slot);
