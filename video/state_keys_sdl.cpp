#include "video/state_keys.h"

#include <SDL.h>

#include "frontend/state_menu.h"

bool GB_StateHotKey(int key, int mod) {
  if (key < SDLK_F1 || key > SDLK_F9) return false;
  // Ctrl and Alt are left to the desktop (Ctrl+Alt+F1 switches consoles).
  if (mod & (KMOD_CTRL | KMOD_ALT | KMOD_META)) return false;
  GB_StateSlotCommand((mod & KMOD_SHIFT) != 0, key - SDLK_F1 + 1);
  return true;
}
