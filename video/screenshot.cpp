// Placeholder until the module lands.
#include "video/screenshot.h"
void GB_Screenshot() {}
void GB_PixbufSetPixel(GdkPixbuf *, int, int, uint32_t, uint32_t, uint32_t) {}
int GB_SavePicturePng(const char *, char *, int) { return 0; }
