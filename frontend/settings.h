// The four user settings and the settings file "Tovaki.ini".
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/machine.h"
#include "core/run.h"

struct GB_Settings {
  uint32_t debug_msg_enable;      // default false
  HardwareModel hardware_type;    // default HW_AUTO
  SerialDevice serial_device;     // default SERIAL_NONE
  uint32_t load_boot_rom;         // default true
};
extern GB_Settings settings;

// The name of a hardware setting as the settings file, the loader's report
// and the headless runner spell it: "Auto", "GB", "GBP", "SGB", "SGB2",
// "GBC", "GBA" for HW_AUTO (-1) to HW_GBA (5).
const char *GB_HardwareName(HardwareModel model);

void GB_SettingsDefaults();
// What the next run starts with (hardware, boot ROM, serial device).
GB_RunConfig GB_SettingsRunConfig();
// Reads "%sTovaki.ini" from program_dir. A missing file keeps the defaults.
void GB_ReadSettings();
// Writes "%sTovaki.ini" through a temporary file beside it. Returns 1 on
// success; otherwise 0, the old file unchanged and the reason in `error`.
int GB_WriteSettings(char *error, int error_size);
// The settings files' common reader and writer, for a file `name` in
// program_dir: the reader hands the zero-terminated contents to `parse` (a
// missing file keeps the defaults, other failures are reported by the file
// reader); the writer replaces the file as a whole and returns as
// GB_WriteSettings does. GB_SettingsFilePath is false when the name does not
// fit (a cut name would be some other file).
bool GB_SettingsFilePath(const char *name, char *path, size_t size);
void GB_ReadSettingsFile(const char *name, void (*parse)(const char *text));
int GB_WriteSettingsFile(const char *name, const char *text, size_t length, char *error,
                         int error_size);
// Parser and writer on memory, for tests: text must be zero-terminated.
void GB_ParseSettings(const char *text);
// Writes the file's exact bytes into out (at least 256 bytes); returns the
// length.
int GB_FormatSettings(char *out, int size);
