// Reads a whole file into memory.
#pragma once

#include <cstdint>

// Returns a malloc'ed buffer of the file's bytes followed by one zero byte
// (so text can be searched as a string) and stores the size in *size; null
// after showing the reason through GB_ErrorMsg. The caller frees it.
uint8_t *GB_ReadWholeFile(const char *path, uint32_t *size);
