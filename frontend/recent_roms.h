// The ten ROM files loaded last, newest first, for File > "Recent ROMs" and
// the chooser's starting folder (core).
#pragma once

enum { RECENT_ROMS_MAX = 10 };

struct GB_RecentRoms {
  char *paths[RECENT_ROMS_MAX];  // absolute paths, owned
  int count;
};
extern GB_RecentRoms recent_roms;

// Puts `path` first (as an absolute path), dropping an older entry of the
// same file and the eleventh. Paths holding a line break are not kept (the
// settings file stores one a line).
void GB_RecentRomsAdd(const char *path);
// Adds `path` after the others unless it is there already or the list is
// full (the settings reader, oldest last).
void GB_RecentRomsAppend(const char *path);
void GB_RecentRomsClear();
// The folder of the newest entry with its trailing '/', "" without one.
// Keeps the text in `out`.
const char *GB_RecentRomsFolder(char *out, int size);
