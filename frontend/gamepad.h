// The first gamepad's held buttons, hat and stick as SDL reports them, and
// the joypad bits they stand for under the input map (core; the SDL side
// is video/gamepad_sdl.cpp).
#pragma once

#include <cstdint>

// Hat bits as SDL 1.2 gives them.
enum : uint32_t { GAMEPAD_HAT_UP = 1, GAMEPAD_HAT_RIGHT = 2, GAMEPAD_HAT_DOWN = 4,
                  GAMEPAD_HAT_LEFT = 8 };
// A stick must be pushed past this (of 32767) to count: worn sticks rest
// a little off centre.
enum : int32_t { GAMEPAD_DEAD_ZONE = 8000 };

struct GB_Gamepad {
  uint32_t buttons;   // bit n: button n held (buttons 0-31)
  uint32_t hat;       // GAMEPAD_HAT_* of the first hat
  int32_t axis_x;     // first axis, -32768 (left) to 32767 (right)
  int32_t axis_y;     // second axis, -32768 (up) to 32767 (down)
  uint32_t pressed;   // buttons pressed since GB_GamepadTakePress last ran
};
extern GB_Gamepad gamepad;

void GB_GamepadButton(int button, bool down);
// Axes past the second are not used.
void GB_GamepadAxis(int axis, int value);
void GB_GamepadHat(uint32_t bits);
// Everything released (a gamepad unplugged or closed).
void GB_GamepadRelease();
// The JOY_* bits of what is held: bound buttons, and the d-pad from the
// hat and from the stick beyond the dead zone.
uint32_t GB_GamepadJoypad();
// The lowest button pressed since the last call, or -1; forgets the rest
// (the controls dialog waits for one press).
int GB_GamepadTakePress();
