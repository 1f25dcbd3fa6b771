// Reads a whole file into memory.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens `path` for reading only when it is a regular file, without waiting
// on the way: a directory, a pipe (a FIFO without a writer would block the
// open forever) or a device gives null, as does a missing file. Nothing is
// reported; errno tells why (ENOENT when absent, EINVAL when not a
// regular file). The caller closes the stream.
FILE *GB_OpenRegularFile(const char *path);

// Returns a malloc'ed buffer of the file's bytes followed by one zero byte
// (so text can be searched as a string) and stores the size in *size; null
// after showing the reason through GB_ErrorMsg. The caller frees it.
uint8_t *GB_ReadWholeFile(const char *path, uint32_t *size);
