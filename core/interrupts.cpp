// Placeholder until the module lands.
#include "core/interrupts.h"
void GB_SetInterrupt(uint32_t) {}
int GB_DispatchInterrupt() { return 0; }
void GB_IfWrite(uint32_t) {}
void GB_Key1Write(uint32_t) {}
uint32_t GB_Key1Read() { return 0xFF; }
void GB_ExecuteStop() {}
void GB_StopExitCheck() {}
