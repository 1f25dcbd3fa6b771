// Super Game Boy packets are not decoded yet: SGB models run as a
// monochrome Game Boy whose P1 writes go nowhere else.
#include "sgb/sgb.h"

int GB_SgbP1Read(uint32_t *) { return 0; }
void GB_SgbP1Write(uint32_t) {}
void GB_SgbReset() {}
void GB_SgbRelease() {}
