/*
 * Holds the live table that gives each action one key and one gamepad button, and lets it change
 * only through checked bindings or a reset to the defaults. The constant tables and input_map are
 * parallel arrays indexed by GB_InputAction, so their order must follow that enum. A binding call
 * first makes a readable name for the key or button, then tests range, reserved keys (keyboard
 * only) and duplicates, and writes the map last, so a refusal changes nothing.
 */
#include "frontend/input_map.h"

#include <cstdio>

#include "core/run.h"

namespace {

// SDL 1.2 key codes (SDLKey) of the keys named below; the core does not see
// SDL's header, the numbers are SDL's stable ABI.
enum : int32_t {
  // Letters, digits and punctuation are missing here because their codes equal their ASCII values.
  // For the keypad digits and function keys only the ends of each run are named, and the code
  // counts from there.
  KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_ESCAPE = 27, KEY_SPACE = 32,
  KEY_DELETE = 127, KEY_KP0 = 256, KEY_KP9 = 265, KEY_KP_PERIOD = 266, KEY_KP_DIVIDE = 267,
  KEY_KP_MULTIPLY = 268, KEY_KP_MINUS = 269, KEY_KP_PLUS = 270, KEY_KP_ENTER = 271,
  KEY_UP = 273, KEY_DOWN = 274, KEY_RIGHT = 275, KEY_LEFT = 276, KEY_INSERT = 277,
  KEY_HOME = 278, KEY_END = 279, KEY_PAGEUP = 280, KEY_PAGEDOWN = 281, KEY_F1 = 282,
  KEY_F15 = 296, KEY_CAPSLOCK = 301, KEY_RSHIFT = 303, KEY_LSHIFT = 304, KEY_RCTRL = 305,
  KEY_LCTRL = 306, KEY_RALT = 307, KEY_LALT = 308, KEY_MODE = 313,
};

constexpr int32_t kDefaultKeys[INPUT_ACTIONS] = {
    'x', 'z', KEY_RSHIFT, KEY_RETURN, KEY_UP, KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_SPACE};
// The directions have no button, hence -1. Values are 0-based, so fast forward's 4 is shown to the
// user as "Button 5".
constexpr int32_t kDefaultButtons[INPUT_ACTIONS] = {0, 1, 2, 3, -1, -1, -1, -1, 4};
constexpr uint32_t kBits[INPUT_ACTIONS] = {JOY_A,  JOY_B,     JOY_SELECT, JOY_START,
                                           JOY_UP, JOY_RIGHT, JOY_DOWN,   JOY_LEFT,
                                           JOY_FAST_FORWARD};
const char *const kActionNames[INPUT_ACTIONS] = {
    "A", "B", "Select", "Start", "Up", "Right", "Down", "Left", "Fast forward"};

// Names for keys that no range rule in GB_KeyName covers.
const struct {
  int32_t key;
  const char *name;
} kKeyNames[] = {
    {KEY_BACKSPACE, "Backspace"}, {KEY_TAB, "Tab"},           {KEY_RETURN, "Return"},
    {KEY_ESCAPE, "Escape"},       {KEY_SPACE, "Space"},       {KEY_DELETE, "Delete"},
    {KEY_KP_PERIOD, "Keypad ."},  {KEY_KP_DIVIDE, "Keypad /"}, {KEY_KP_MULTIPLY, "Keypad *"},
    {KEY_KP_MINUS, "Keypad -"},   {KEY_KP_PLUS, "Keypad +"},  {KEY_KP_ENTER, "Keypad Enter"},
    {KEY_UP, "Up"},               {KEY_DOWN, "Down"},         {KEY_RIGHT, "Right"},
    {KEY_LEFT, "Left"},           {KEY_INSERT, "Insert"},     {KEY_HOME, "Home"},
    {KEY_END, "End"},             {KEY_PAGEUP, "Page Up"},    {KEY_PAGEDOWN, "Page Down"},
    {KEY_CAPSLOCK, "Caps Lock"},  {KEY_RSHIFT, "Right Shift"}, {KEY_LSHIFT, "Left Shift"},
    {KEY_RCTRL, "Right Ctrl"},    {KEY_LCTRL, "Left Ctrl"},   {KEY_RALT, "Right Alt"},
    {KEY_LALT, "Left Alt"},       {KEY_MODE, "Alt Gr"},
};

// The format must take exactly two strings; callers with only one to show pass "" for the other. A
// null message or a size of 0 drops the text, so callers may ignore the reason.
void Say(char *message, int size, const char *format, const char *a, const char *b) {
  if (message && size > 0) std::snprintf(message, static_cast<size_t>(size), format, a, b);
}

}  // namespace

// Filled from constants at compile time, so the map is usable before GB_InputMapDefaults is ever
// called.
GB_InputMap input_map = {
    {kDefaultKeys[0], kDefaultKeys[1], kDefaultKeys[2], kDefaultKeys[3], kDefaultKeys[4],
     kDefaultKeys[5], kDefaultKeys[6], kDefaultKeys[7], kDefaultKeys[8]},
    {kDefaultButtons[0], kDefaultButtons[1], kDefaultButtons[2], kDefaultButtons[3],
     kDefaultButtons[4], kDefaultButtons[5], kDefaultButtons[6], kDefaultButtons[7],
     kDefaultButtons[8]}};

void GB_InputMapDefaults() {
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    input_map.keys[i] = kDefaultKeys[i];
    input_map.buttons[i] = kDefaultButtons[i];
  }
}

// The action is used as an index unchecked, so it must be below INPUT_ACTIONS.
uint32_t GB_InputActionBit(GB_InputAction action) { return kBits[action]; }
const char *GB_InputActionName(GB_InputAction action) { return kActionNames[action]; }

const char *GB_KeyName(int32_t key, char *out, int size) {
  const size_t n = static_cast<size_t>(size);
  for (const auto &entry : kKeyNames)
    if (entry.key == key) {
      std::snprintf(out, n, "%s", entry.name);
      return out;
    }
  // Letter codes are lowercase but shown as capitals: 'x' is 120, and 120 - 97 + 65 gives 88, 'X'.
  // In the same way 259 becomes "Keypad 3" and 284 becomes "F3"; a code outside the ranges is
  // shown as its number.
  if (key >= 'a' && key <= 'z')
    std::snprintf(out, n, "%c", static_cast<char>(key - 'a' + 'A'));
  else if (key > KEY_SPACE && key < KEY_DELETE)
    std::snprintf(out, n, "%c", static_cast<char>(key));
  else if (key >= KEY_KP0 && key <= KEY_KP9)
    std::snprintf(out, n, "Keypad %d", key - KEY_KP0);
  else if (key >= KEY_F1 && key <= KEY_F15)
    std::snprintf(out, n, "F%d", key - KEY_F1 + 1);
  else
    std::snprintf(out, n, "Key %d", key);
  return out;
}

bool GB_KeyReserved(int32_t key) {
  return key == 'f' || key == 'm' || key == 'p' || key == 's' || key == KEY_ESCAPE ||
         key == KEY_BACKSPACE || (key >= KEY_F1 && key <= KEY_F15);
}

bool GB_BindKey(GB_InputAction action, int32_t key, char *message, int size) {
  char name[32];
  GB_KeyName(key, name, sizeof name);
  // Codes 1 to 511 are accepted; 0 and negative values are refused here.
  if (key <= 0 || key >= 512) {
    Say(message, size, "%s%s cannot be bound.", name, "");
    return false;
  }
  if (GB_KeyReserved(key)) {
    Say(message, size, "%s is a key of the video window%s and cannot be bound.", name, "");
    return false;
  }
  // The action's own entry is skipped, so binding it again to the key it has succeeds. With the
  // defaults, giving 'z' to A is refused with "Z is already bound to B."; swapping two keys
  // therefore needs a free third key in between.
  for (int i = 0; i < INPUT_ACTIONS; i++)
    if (i != action && input_map.keys[i] == key) {
      Say(message, size, "%s is already bound to %s.", name, kActionNames[i]);
      return false;
    }
  input_map.keys[action] = key;
  return true;
}

bool GB_BindButton(GB_InputAction action, int32_t button, char *message, int size) {
  char name[32];
  std::snprintf(name, sizeof name, "Button %d", button + 1);
  // Buttons 0 to 31 are accepted. As -1 is refused, a button cannot be unbound through this call,
  // and entries without a button never count as duplicates below.
  if (button < 0 || button >= 32) {
    Say(message, size, "%s%s cannot be bound.", name, "");
    return false;
  }
  for (int i = 0; i < INPUT_ACTIONS; i++)
    if (i != action && input_map.buttons[i] == button) {
      Say(message, size, "%s is already bound to %s.", name, kActionNames[i]);
      return false;
    }
  input_map.buttons[action] = button;
  return true;
}
