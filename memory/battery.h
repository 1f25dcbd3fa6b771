// Battery RAM ("%s.sav") and cartridge clock ("%s.rtc") files.
#pragma once

#include <cstdint>

void GB_LoadBatteryRam();
void GB_LoadClock();
void GB_SaveBatteryRam();
void GB_SaveClock();

// Adds `elapsed` seconds to `clock`, field by field with the carries, as
// the clock file's time stamp does on loading.
struct GB_RtcClock;
void GB_RtcCatchUp(GB_RtcClock &clock, int64_t elapsed);

// --- internal: the clock file at a given time (seconds since the epoch),
// for tests; GB_LoadClock and GB_SaveClock pass the current time.
void GB_LoadClockAt(int64_t now);
void GB_SaveClockAt(int64_t now);
