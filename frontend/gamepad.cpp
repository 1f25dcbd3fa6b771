/*
 * Keeps the latest gamepad state in one global and turns it into joypad bits. The event functions
 * only store what they are told; GB_GamepadJoypad works out the held keys afresh on each call,
 * joining buttons, hat and stick with OR.
 */
#include "frontend/gamepad.h"

#include "core/run.h"
#include "frontend/input_map.h"

GB_Gamepad gamepad;

void GB_GamepadButton(int button, bool down) {
  if (button < 0 || button >= 32) return;
  const uint32_t bit = uint32_t{1} << button;
  if (down) {
    gamepad.buttons |= bit;
    // Stays set after the button is let go, until GB_GamepadTakePress or GB_GamepadRelease clears
    // it.
    gamepad.pressed |= bit;
  } else {
    gamepad.buttons &= ~bit;
  }
}

void GB_GamepadAxis(int axis, int value) {
  if (axis == 0) gamepad.axis_x = value;
  if (axis == 1) gamepad.axis_y = value;
}

void GB_GamepadHat(uint32_t bits) { gamepad.hat = bits & 15; }

void GB_GamepadRelease() { gamepad = GB_Gamepad{}; }

uint32_t GB_GamepadJoypad() {
  uint32_t state = 0;
  for (int i = 0; i < INPUT_ACTIONS; i++) {
    const int32_t button = input_map.buttons[i];
    if (button >= 0 && button < 32 && (gamepad.buttons >> button & 1))
      state |= GB_InputActionBit(static_cast<GB_InputAction>(i));
  }
  // The stick comparison is strict: -8000 still counts as centred, -8001 as up.
  if ((gamepad.hat & GAMEPAD_HAT_UP) || gamepad.axis_y < -GAMEPAD_DEAD_ZONE) state |= JOY_UP;
  if ((gamepad.hat & GAMEPAD_HAT_DOWN) || gamepad.axis_y > GAMEPAD_DEAD_ZONE) state |= JOY_DOWN;
  if ((gamepad.hat & GAMEPAD_HAT_LEFT) || gamepad.axis_x < -GAMEPAD_DEAD_ZONE) state |= JOY_LEFT;
  if ((gamepad.hat & GAMEPAD_HAT_RIGHT) || gamepad.axis_x > GAMEPAD_DEAD_ZONE)
    state |= JOY_RIGHT;
  return state;
}

int GB_GamepadTakePress() {
  const uint32_t pressed = gamepad.pressed;
  gamepad.pressed = 0;
  for (int i = 0; i < 32; i++)
    if (pressed >> i & 1) return i;
  return -1;
}
