// Placeholder until the module lands.
#include "memory/bus.h"
GB_Memory mem;
uint32_t GB_MemRead(uint32_t) { return 0xFF; }
void GB_MemWrite(uint32_t, uint32_t) {}
uint32_t GB_MemRead16(uint32_t) { return 0xFFFF; }
void GB_MemWrite16(uint32_t, uint32_t) {}
void GB_FillRandom(uint8_t *, uint32_t) {}
