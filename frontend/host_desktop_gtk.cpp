// Placeholder until the desktop host lands.
#include "core/host.h"
void GB_HostShowMessage(GB_MessageKind, const char *) {}
void GB_HostConsoleAppend(const char *) {}
uint32_t GB_HostTicks() { return 0; }
int GB_HostStartSecondTimer(void (*)(), char *, int) { return 0; }
void GB_HostStopSecondTimer() {}
void GB_HostSetCaption(const char *) {}
int GB_HostAudioOpen(int, int, void (*)(uint8_t *, int), char *, int) { return 0; }
void GB_HostAudioClose() {}
void GB_HostAudioLock() {}
void GB_HostAudioUnlock() {}
