// Placeholder until the module lands.
#include "memory/cartridge.h"
GB_Cartridge cart;
int GB_LoadCartridge(uint8_t *, uint32_t) { return 0; }
void GB_SetRomBaseName(const char *) {}
void GB_UnloadCartridge() {}
