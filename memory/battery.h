// Battery RAM ("%s.sav") and cartridge clock ("%s.rtc") files.
#pragma once

void GB_LoadBatteryRam();
void GB_LoadClock();
void GB_SaveBatteryRam();
void GB_SaveClock();
