// The first gamepad through SDL 1.2's joystick API (desktop): opened with
// every video window, so a pad plugged in between runs is found at the next
// start; its events feed frontend/gamepad.h.
#pragma once

union SDL_Event;

// Starts SDL's joystick part afresh (which lists the pads again) and opens
// the first pad, if any. Nothing is reported when there is none.
void GB_GamepadOpen();
void GB_GamepadClose();
// A pad is open (SDL's event pump reads it).
bool GB_GamepadOpened();
// Takes a joystick event of the first pad into the gamepad state; true for
// every joystick event (those of other pads are dropped).
bool GB_GamepadEvent(const SDL_Event *event);
// For the controls dialog while no game runs (no SDL event loop then):
// reads the first pad's buttons directly into the gamepad state, opening
// the pad on first use. GB_GamepadStopPolling lets it go.
void GB_GamepadPoll();
void GB_GamepadStopPolling();
