// The I/O register file FF00-FF7F: masks, the joypad register, the boot ROM
// switch, VBK/SVBK and the minor Color registers; forwards each register to
// the module that owns its behaviour.
#pragma once

#include <cstdint>

uint32_t GB_IoRead(uint32_t address);
void GB_IoWrite(uint32_t address, uint32_t value);
