/*
 * Feeds the first joystick into the shared gamepad state in one of two ways. During a run,
 * GB_GamepadOpen opens it and GB_GamepadEvent passes its events on; with no video window,
 * GB_GamepadPoll reads the buttons itself. The polling flag tells which of them opened the pad, so
 * GB_GamepadStopPolling leaves a run's pad alone.
 */
#include "video/gamepad_sdl.h"

#include <SDL.h>

#include "frontend/gamepad.h"

namespace {

struct GamepadDevice {
  SDL_Joystick *joystick;  // the first pad, or null
  bool polling;            // opened by GB_GamepadPoll, not by a run
};
GamepadDevice device;

void OpenFirst() {
  device.joystick = SDL_NumJoysticks() > 0 ? SDL_JoystickOpen(0) : nullptr;
}

}  // namespace

void GB_GamepadOpen() {
  GB_GamepadStopPolling();
  GB_GamepadRelease();
  // SDL 1.2 looks for pads only when its joystick part starts.
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
  OpenFirst();
  SDL_JoystickEventState(SDL_ENABLE);
}

bool GB_GamepadOpened() { return device.joystick != nullptr; }

void GB_GamepadClose() {
  // Once the joystick part has been shut down the handle is no longer valid, so it is only
  // forgotten.
  if (device.joystick && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(device.joystick);
  device.joystick = nullptr;
  device.polling = false;
  GB_GamepadRelease();
}

bool GB_GamepadEvent(const SDL_Event *event) {
  switch (event->type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (event->jbutton.which == 0)
        GB_GamepadButton(event->jbutton.button, event->type == SDL_JOYBUTTONDOWN);
      return true;
    case SDL_JOYAXISMOTION:
      if (event->jaxis.which == 0) GB_GamepadAxis(event->jaxis.axis, event->jaxis.value);
      return true;
    case SDL_JOYHATMOTION:
      if (event->jhat.which == 0 && event->jhat.hat == 0) GB_GamepadHat(event->jhat.value);
      return true;
    case SDL_JOYBALLMOTION:
      return true;
    default:
      return false;
  }
}

void GB_GamepadPoll() {
  // A run's window is open: its event loop keeps the state.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) {
    device.joystick = nullptr;  // gone with the SDL of a run that ended
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
  }
  if (!device.joystick) {
    OpenFirst();
    // Set even when no pad was found, so that GB_GamepadStopPolling still shuts down the joystick
    // part.
    device.polling = true;
  }
  if (!device.joystick) return;
  // No event loop refreshes the button states here.
  SDL_JoystickUpdate();
  const int buttons = SDL_JoystickNumButtons(device.joystick);
  for (int i = 0; i < buttons && i < 32; i++) {
    const bool down = SDL_JoystickGetButton(device.joystick, i) != 0;
    // Only changes are passed on, as with button events.
    if (down != ((gamepad.buttons >> i & 1) != 0)) GB_GamepadButton(i, down);
  }
}

void GB_GamepadStopPolling() {
  if (!device.polling) return;
  GB_GamepadClose();
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_WasInit(SDL_INIT_JOYSTICK))
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
