// Reading a ROM image for a run: a plain file whole, or the first Game Boy
// ROM (.gb, .gbc, .sgb) inside a .zip archive (core, libzip).
#pragma once

#include <cstdint>

// The largest cartridge ROM there is (MBC5, 512 banks of 16 KiB): an
// archive entry claiming more is refused before anything is allocated.
enum : uint32_t { ROM_IMAGE_MAX = 8u << 20 };

// True for a path ending in ".zip" (any case).
bool GB_IsZipPath(const char *path);
// A path ending in ".zip" is read as an archive, anything else with the
// whole-file reader. Returns a malloc'ed buffer with a zero byte after the
// image and its size in *size, or null after showing why (the whole-file
// reader's message, or the archive reader's for a damaged archive, or that
// the archive holds no ROM).
uint8_t *GB_ReadRomImage(const char *path, uint32_t *size);
