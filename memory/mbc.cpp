// Placeholder until the module lands.
#include "memory/mbc.h"
GB_Mbc mbc;
void GB_MbcWrite(uint32_t, uint32_t) {}
uint32_t GB_MbcRead(uint32_t) { return 0xFF; }
void GB_RtcTick() {}
GB_RtcClock GB_RtcGetLive() { return mbc.rtc_live; }
void GB_RtcSetLive(const GB_RtcClock &c) { mbc.rtc_live = c; }
void GB_RtcClearLatched() {}
GB_RtcClock GB_RtcGetLatched() { return mbc.rtc_latched; }
