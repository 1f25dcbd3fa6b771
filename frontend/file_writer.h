// Replaces a file as a whole, so that an interrupted or failed write never
// leaves it empty or cut short (the settings file, save and clock files).
#pragma once

#include <cstddef>
#include <cstdint>

struct GB_FileBlock {
  const uint8_t *data;
  size_t size;
};

// Writes the blocks in order to "<path>.tmp" beside the file, checking every
// write, flushes it to the disk, then renames it over `path`. Returns 0, or
// the errno of the step that failed; then the temporary file is gone and
// `path` is as it was. A temporary file left by an interrupted write is
// unlinked first rather than opened: it may not be writable any more, and
// opening a stale symbolic link would write wherever it points.
int GB_WriteFileSafely(const char *path, const GB_FileBlock *blocks, int count);
