/*
 * Turns the window scale, the key and gamepad tables and the recent ROMs into "name=value" text
 * and back, with the common settings reader and writer doing the file work. The parser collects
 * keys and buttons in a copy of input_map and commits each table only if it is valid as a whole,
 * while the window scale and the ROM paths take effect line by line. It resets nothing itself, so
 * GB_ExtraSettingsDefaults has to run before a read that should start from the defaults.
 */
#include "frontend/settings_extra.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/settings.h"
#include "frontend/input_map.h"
#include "frontend/recent_roms.h"
#include "video/scale.h"

GB_ExtraSettings extra_settings = {VIDEO_SCALE_DEFAULT};

namespace {

// The names of the actions in the file.
const char *const kActionKeys[INPUT_ACTIONS] = {"a",  "b",    "select", "start",       "up",
                                                "right", "down", "left", "fast_forward"};

// A whole decimal number and nothing else, within [low, high].
bool ParseNumber(const std::string &text, long low, long high, int32_t *out) {
  // strtol gives 0 for an empty text and leaves `end` on the terminator, so without this test
  // "button_a=" would be taken as button 0.
  if (text.empty()) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would reject
  // a good number.
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (errno || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// A table whose entries clash or that holds a key the video window keeps
// would leave an action without its key: the whole table falls back.
bool KeysValid(const int32_t *keys) {
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    // A key must lie in 1 to 511; 0 is refused, so every action needs a key.
    if (keys[i] <= 0 || keys[i] >= 512 || GB_KeyReserved(keys[i])) return false;
    for (int j = 0; j < i; j++)
      if (keys[j] == keys[i]) return false;
  }
  return true;
}

bool ButtonsValid(const int32_t *buttons) {
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    // -1 passes the range test and is exempt from the clash test below, so several actions may
    // hold it at once.
    if (buttons[i] < -1 || buttons[i] >= 32) return false;
    for (int j = 0; j < i; j++)
      if (buttons[i] >= 0 && buttons[j] == buttons[i]) return false;
  }
  return true;
}

}  // namespace

void GB_ExtraSettingsDefaults() {
  extra_settings = GB_ExtraSettings{VIDEO_SCALE_DEFAULT};
  GB_InputMapDefaults();
  GB_RecentRomsClear();
}

void GB_ParseExtraSettings(const char *text) {
  // Actions the text does not name keep their present values and still count in the check at the
  // end: a lone "key_a" set to the key that "b" holds now rejects the whole key table.
  GB_InputMap parsed = input_map;
  const char *line = text;
  while (*line) {
    const char *end = std::strchr(line, '\n');
    // The last line may lack its newline.
    if (!end) end = line + std::strlen(line);
    std::string entry(line, end);
    // Moves on before any `continue` below, or a skipped line would loop forever.
    line = *end ? end + 1 : end;
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    // Only the first '=' splits, so a ROM path may contain others.
    const size_t equals = entry.find('=');
    if (entry.empty() || entry[0] == '[' || entry[0] == '#' || equals == std::string::npos)
      continue;
    const std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
    int32_t number;
    if (name == "window_scale") {
      if (ParseNumber(value, VIDEO_SCALE_MIN, VIDEO_SCALE_MAX, &number))
        extra_settings.window_scale = static_cast<uint32_t>(number);
    } else if (name == "recent_rom") {
      if (!value.empty() && value[0] == '/') GB_RecentRomsAppend(value.c_str());
    } else {
      for (int i = 0; i < INPUT_ACTIONS; i++) {
        if (name == std::string("key_") + kActionKeys[i] && ParseNumber(value, 1, 511, &number))
          parsed.keys[i] = number;
        if (name == std::string("button_") + kActionKeys[i] &&
            ParseNumber(value, -1, 31, &number))
          parsed.buttons[i] = number;
      }
    }
  }
  // The two tables are judged apart: a clash among the keys does not discard good buttons.
  if (KeysValid(parsed.keys)) std::memcpy(input_map.keys, parsed.keys, sizeof parsed.keys);
  if (ButtonsValid(parsed.buttons))
    std::memcpy(input_map.buttons, parsed.buttons, sizeof parsed.buttons);
}

std::string GB_FormatExtraSettings() {
  std::string out = "[Video]\nwindow_scale=" + std::to_string(extra_settings.window_scale) +
                    "\n\n[Keys]\n";
  for (int i = 0; i < INPUT_ACTIONS; i++)
    out += std::string("key_") + kActionKeys[i] + "=" + std::to_string(input_map.keys[i]) + "\n";
  out += "\n[Gamepad]\n";
  for (int i = 0; i < INPUT_ACTIONS; i++)
    out += std::string("button_") + kActionKeys[i] + "=" + std::to_string(input_map.buttons[i]) +
           "\n";
  out += "\n[Recent]\n";
  // Written in list order, so the parser hands the paths to GB_RecentRomsAppend in that same
  // order.
  for (int i = 0; i < recent_roms.count; i++)
    out += std::string("recent_rom=") + recent_roms.paths[i] + "\n";
  return out;
}

void GB_ReadExtraSettings() { GB_ReadSettingsFile("Tovaki-extra.ini", GB_ParseExtraSettings); }

int GB_WriteExtraSettings(char *error, int error_size) {
  const std::string text = GB_FormatExtraSettings();
  return GB_WriteSettingsFile("Tovaki-extra.ini", text.data(), text.size(), error, error_size);
}
