// Placeholder until the module lands.
#include "memory/dma.h"
GB_Dma dma;
int GB_DmaStep() { return 0; }
void GB_DmaReset() {}
void GB_OamDmaWrite(uint32_t) {}
void GB_HdmaRegisterWrite(uint32_t, uint32_t) {}
