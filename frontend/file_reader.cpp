// Placeholder until the module lands.
#include "frontend/file_reader.h"
uint8_t *GB_ReadWholeFile(const char *, uint32_t *) { return nullptr; }
