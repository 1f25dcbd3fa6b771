// The save state keys of the video window (desktop): Shift+F1 ... Shift+F9
// save slot 1-9, F1 ... F9 load it.
#pragma once

// Handles `key` (an SDLKey) pressed with the modifiers `mod` (SDLMod) when
// it is a state key; returns false for every other key.
bool GB_StateHotKey(int key, int mod);
