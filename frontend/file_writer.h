// Replaces a file as a whole, so that an interrupted or failed write never
// leaves it empty or cut short.
#pragma once

#include <cstdint>

// Writes the blocks in order to "<path>.tmp" beside the file, checking every
// write, flushes it to the disk, then renames it over `path`. On any failure
// the temporary file is removed, `path` is left as it was, and the system's
// error number is stored in *error_number (when not null). Returns true on
// success.
bool GB_WriteFileSafely(const char *path, const uint8_t *const *blocks, const uint32_t *sizes,
                        int count, int *error_number);
