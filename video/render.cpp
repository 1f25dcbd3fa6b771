// Placeholder until the module lands.
#include "video/render.h"
GB_Screen screen;
void GB_RenderLineMono(uint32_t) {}
void GB_RenderLineColor(uint32_t) {}
void GB_RenderLineMonoOnColor(uint32_t) {}
void GB_RenderLineNone(uint32_t) {}
void GB_ScreenClear() {}
