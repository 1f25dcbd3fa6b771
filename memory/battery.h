// Battery RAM ("%s.sav") and cartridge clock ("%s.rtc") files.
#pragma once

#include <cstdint>

void GB_LoadBatteryRam();
void GB_LoadClock();
void GB_SaveBatteryRam();
void GB_SaveClock();

// --- internal: the clock file at a given time (seconds since the epoch),
// for tests; GB_LoadClock and GB_SaveClock pass the current time.
void GB_LoadClockAt(int64_t now);
void GB_SaveClockAt(int64_t now);
