// Placeholder until the module lands.
#include "core/cpu.h"
void GB_RunInstruction() {}
