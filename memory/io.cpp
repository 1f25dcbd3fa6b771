// Placeholder until the module lands.
#include "memory/io.h"
uint32_t GB_IoRead(uint32_t) { return 0xFF; }
void GB_IoWrite(uint32_t, uint32_t) {}
