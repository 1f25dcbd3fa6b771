// Where the battery RAM and clock files of a cartridge live: beside the ROM,
// or, when that folder cannot take them (read-only, full), in the user's
// data folder, "$XDG_DATA_HOME/tovaki/saves/" (by default
// "~/.local/share/tovaki/saves/"), under the ROM's file name.
#pragma once

#include <string>

struct GB_SavePaths {
  std::string beside;    // "<rom base name><extension>"
  std::string fallback;  // the same file name in the fallback folder; empty
                         // when no home folder is known
};

// Both places of the file `extension` (".sav", ".rtc") of the ROM whose
// path without its extension is `rom_base_name`.
GB_SavePaths GB_SavePathsFor(const char *rom_base_name, const char *extension);

// The fallback folder with a trailing '/', or "" when neither
// XDG_DATA_HOME (an absolute path) nor a home folder is known.
std::string GB_FallbackSaveFolder();

// Makes the folder that holds `file` and every missing parent (mode 0700:
// saves are the user's own). Returns 0 or the errno of the step that failed.
int GB_MakeFolderFor(const std::string &file);

// The file a save is read from: the one beside the ROM, or the fallback one
// when only it exists; when both exist, the one written last (a save that
// went to the fallback because the ROM's folder was read-only must win over
// an older copy beside the ROM). "" when neither is a regular file.
std::string GB_SaveToRead(const GB_SavePaths &paths);
