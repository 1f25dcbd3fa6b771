// Placeholder until the module lands.
#include "memory/battery.h"
void GB_LoadBatteryRam() {}
void GB_LoadClock() {}
void GB_SaveBatteryRam() {}
void GB_SaveClock() {}
