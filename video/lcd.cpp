// Placeholder until the module lands.
#include "video/lcd.h"
GB_LcdState lcd;
void GB_LcdStep() {}
void GB_LcdCheckStat() {}
void GB_LcdCompareLyc() {}
void GB_LcdReset() {}
void GB_LcdcWrite(uint32_t) {}
void GB_StatWrite(uint32_t) {}
void GB_LycWrite(uint32_t) {}
uint32_t GB_StatRead() { return 0xFF; }
uint32_t GB_LyRead() { return 0; }
