// Placeholder until the module lands.
#include "serial/serial.h"
GB_Serial serial;
void GB_SerialClock(uint32_t) {}
void GB_SerialPlug(SerialDevice) {}
void GB_SerialReset() {}
void GB_SerialRelease() {}
void GB_SerialControlWrite(uint32_t) {}
