// The settings added beside the four of Tovaki.ini, in a file of their own,
// "Tovaki-extra.ini" in the same folder: the window size, the key and
// gamepad map, the recent ROMs. Read at start and written at exit like
// Tovaki.ini, whose bytes they never touch (core).
#pragma once

#include <cstdint>
#include <string>

struct GB_ExtraSettings {
  uint32_t window_scale;  // Options > "Window Size": 2 (default), 3 or 4
};
extern GB_ExtraSettings extra_settings;

// Window size 2x, the default key and gamepad map, no recent ROMs.
void GB_ExtraSettingsDefaults();
// Reads "%sTovaki-extra.ini" from program_dir. A missing file keeps the
// defaults; an unreadable one is reported by the reader.
void GB_ReadExtraSettings();
// Writes it through a temporary file beside it. 1 on success; otherwise 0,
// the old file unchanged and the reason in `error`.
int GB_WriteExtraSettings(char *error, int error_size);
// Parser and writer on memory (the file is "name=value" lines; sections and
// unknown names are passed over, values out of range keep the default).
void GB_ParseExtraSettings(const char *text);
std::string GB_FormatExtraSettings();
