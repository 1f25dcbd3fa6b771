// Super Game Boy: packets through P1, commands, picture.
#pragma once

#include <cstdint>

// P1 read hook: returns 1 and sets *value when the SGB answers the read
// itself (multiplayer), else 0.
int GB_SgbP1Read(uint32_t *value);
void GB_SgbP1Write(uint32_t value);
void GB_SgbReset();
void GB_SgbRelease();
