#include "frontend/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/run.h"
#include "frontend/file_reader.h"
#include "frontend/file_writer.h"

GB_Settings settings = {0, HW_AUTO, SERIAL_NONE, 1};

namespace {

// Names in the file, in value order: hardware names start at Auto (-1).
const char *const kHardwareNames[] = {"Auto", "GB", "GBP", "SGB", "SGB2", "GBC", "GBA"};
const char *const kSerialNames[] = {"None", "GBPrinter"};
constexpr int kHardwareCount = sizeof kHardwareNames / sizeof kHardwareNames[0];
constexpr int kSerialCount = sizeof kSerialNames / sizeof kSerialNames[0];

// Where the value of `key` starts: just after its first occurrence and one
// separator character ('='). Not found when the key is absent. A key too
// close to the end of the text yields the terminator, so a truncated value
// compares as empty instead of reading past the buffer.
struct Value {
  bool found;
  const char *text;
};

Value FindValue(const char *text, const char *key) {
  const char *at = std::strstr(text, key);
  if (!at) return {false, nullptr};
  const size_t offset = std::strlen(key) + 1;
  const char *end = text + std::strlen(text);
  size_t left = static_cast<size_t>(end - at);
  return {true, offset <= left ? at + offset : end};
}

bool IsTrue(const char *value) { return std::strncmp(value, "true", 4) == 0; }

// Prefix test against each name in turn; the last name that matches wins
// ("GBP" over "GB", "SGB2" over "SGB"). -1 when none matches.
int MatchName(const char *value, const char *const *names, int count) {
  int match = -1;
  for (int i = 0; i < count; i++)
    if (std::strncmp(value, names[i], std::strlen(names[i])) == 0) match = i;
  return match;
}

}  // namespace

const char *GB_HardwareName(HardwareModel model) { return kHardwareNames[model + 1]; }

GB_RunConfig GB_SettingsRunConfig() {
  return GB_RunConfig{settings.hardware_type, settings.load_boot_rom, settings.serial_device};
}

void GB_SettingsDefaults() { settings = GB_Settings{0, HW_AUTO, SERIAL_NONE, 1}; }

void GB_ParseSettings(const char *text) {
  Value v = FindValue(text, "debug_msg_enable");
  if (v.found) settings.debug_msg_enable = IsTrue(v.text);

  v = FindValue(text, "hardware_type");
  if (v.found) {
    int match = MatchName(v.text, kHardwareNames, kHardwareCount);
    settings.hardware_type = match < 0 ? HW_AUTO : static_cast<HardwareModel>(match - 1);
  }

  v = FindValue(text, "serial_device");
  if (v.found) {
    int match = MatchName(v.text, kSerialNames, kSerialCount);
    settings.serial_device = match < 0 ? SERIAL_NONE : static_cast<SerialDevice>(match);
  }

  v = FindValue(text, "load_boot_rom");
  if (v.found) settings.load_boot_rom = IsTrue(v.text);
}

int GB_FormatSettings(char *out, int size) {
  int hardware = static_cast<int>(settings.hardware_type) + 1;
  if (hardware < 0 || hardware >= kHardwareCount) hardware = 0;
  int serial_device = static_cast<int>(settings.serial_device);
  if (serial_device < 0 || serial_device >= kSerialCount) serial_device = 0;
  int length = std::snprintf(out, static_cast<size_t>(size),
                             "[General]\r\n"
                             "debug_msg_enable=%s\r\n"
                             "\r\n"
                             "[GameBoy]\r\n"
                             "hardware_type=%s\r\n"
                             "serial_device=%s\r\n"
                             "load_boot_rom=%s\r\n"
                             "\r\n",
                             settings.debug_msg_enable ? "true" : "false",
                             kHardwareNames[hardware], kSerialNames[serial_device],
                             settings.load_boot_rom ? "true" : "false");
  return length < size ? length : size - 1;
}

bool GB_SettingsFilePath(const char *name, char *path, size_t size) {
  int length = std::snprintf(path, size, "%s%s", run.program_dir ? run.program_dir : "", name);
  return length >= 0 && static_cast<size_t>(length) < size;
}

void GB_ReadSettingsFile(const char *name, void (*parse)(const char *text)) {
  char path[4096];
  if (!GB_SettingsFilePath(name, path, sizeof path)) return;
  // The first start has no settings file yet: the defaults apply without a
  // word. A file that exists but is empty or unreadable is reported by the
  // reader.
  struct stat info;
  if (stat(path, &info) != 0 && errno == ENOENT) return;
  uint32_t size = 0;
  uint8_t *text = GB_ReadWholeFile(path, &size);
  if (!text) return;
  // The reader's zero byte after the contents bounds every search.
  parse(reinterpret_cast<const char *>(text));
  std::free(text);
}

int GB_WriteSettingsFile(const char *name, const char *text, size_t length, char *error,
                         int error_size) {
  char path[4096];
  bool fits = GB_SettingsFilePath(name, path, sizeof path);
  // Replaced as a whole: a kill or a full disk mid-write keeps the old file.
  const GB_FileBlock block = {reinterpret_cast<const uint8_t *>(text), length};
  int reason = fits ? GB_WriteFileSafely(path, &block, 1) : ENAMETOOLONG;
  if (reason == 0) return 1;
  if (error && error_size > 0)
    std::snprintf(error, static_cast<size_t>(error_size), "Couldn't save the settings to %s: %s",
                  path, std::strerror(reason));
  return 0;
}

void GB_ReadSettings() { GB_ReadSettingsFile("Tovaki.ini", GB_ParseSettings); }

int GB_WriteSettings(char *error, int error_size) {
  char text[256];
  int length = GB_FormatSettings(text, sizeof text);
  return GB_WriteSettingsFile("Tovaki.ini", text, static_cast<size_t>(length), error, error_size);
}
