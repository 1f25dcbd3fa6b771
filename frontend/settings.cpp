// Placeholder until the module lands.
#include "frontend/settings.h"
GB_Settings settings = {0, HW_AUTO, SERIAL_NONE, 1};
void GB_SettingsDefaults() {}
void GB_ReadSettings() {}
void GB_WriteSettings() {}
void GB_ParseSettings(const char *) {}
int GB_FormatSettings(char *, int) { return 0; }
