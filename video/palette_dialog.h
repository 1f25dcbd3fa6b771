// The "GB palette" colour dialog that tints the monochrome shades (desktop).
#pragma once

#include <cstdint>

// Runs the dialog modally; on OK the chosen colour becomes the base of the
// monochrome shades (GB_SetMonoPalette).
void GB_PaletteDialog();
// The colour last accepted, 16 bits a component; white (the base of the
// power-on shades) until the first.
struct GB_PaletteDialogState {
  uint16_t red, green, blue;
};
extern GB_PaletteDialogState palette_dialog;
