// Which keyboard key and which gamepad button stand for each of the nine
// actions (the eight console buttons and fast forward), the key names the
// controls dialog shows, and the rules a new binding must pass (core: keys
// are SDL 1.2 key codes held as plain integers).
#pragma once

#include <cstdint>

enum GB_InputAction {
  INPUT_A, INPUT_B, INPUT_SELECT, INPUT_START,
  INPUT_UP, INPUT_RIGHT, INPUT_DOWN, INPUT_LEFT,
  INPUT_FAST_FORWARD,
  INPUT_ACTIONS
};

struct GB_InputMap {
  int32_t keys[INPUT_ACTIONS];     // SDL key code of each action
  int32_t buttons[INPUT_ACTIONS];  // gamepad button (0-based), -1 for none
};
extern GB_InputMap input_map;

// The keyboard table of the video window (x, z, right Shift, Return, the
// arrows, Space) and the gamepad's: buttons 1-4 A, B, Select, Start, 5 fast
// forward, the d-pad on the hat and the first two axes only.
void GB_InputMapDefaults();
// The joypad_state bit of an action (JOY_*).
uint32_t GB_InputActionBit(GB_InputAction action);
// "A", "B", "Select", "Start", "Up", "Right", "Down", "Left", "Fast forward".
const char *GB_InputActionName(GB_InputAction action);
// The name to show for a key code ("X", "Return", "Right Shift", "Key 400").
// Keeps the text in `out` and returns it.
const char *GB_KeyName(int32_t key, char *out, int size);
// True for the keys the video window keeps for itself (F, M, P, S, Esc, the
// function keys, Backspace): they cannot be a button too.
bool GB_KeyReserved(int32_t key);

// Binds `key` to `action` unless it is reserved or already bound to
// another action; then returns false with the reason in `message` and
// leaves the map as it was. Binding an action to its own key succeeds.
bool GB_BindKey(GB_InputAction action, int32_t key, char *message, int size);
// The same for a gamepad button (0-based).
bool GB_BindButton(GB_InputAction action, int32_t button, char *message, int size);
