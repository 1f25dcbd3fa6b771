// Screenshots as PNG files in "<program dir>/screenshots/".
#pragma once

#include <cstdint>

typedef struct _GdkPixbuf GdkPixbuf;

// Saves the last completed picture under the first free
// "screenshot%d.png", creating the directory when it is missing; errors are
// shown through GB_ErrorMsg.
void GB_Screenshot();
// Writes one RGB pixel using the image's stride and channel count.
void GB_PixbufSetPixel(GdkPixbuf *image, int x, int y, uint32_t red,
                       uint32_t green, uint32_t blue);
// Writes the last completed picture (160 x 144, 256 x 224 in SGB mode) to
// `path` as PNG. Returns 1 on success; otherwise 0 and the toolkit's error
// text in `error`.
int GB_SavePicturePng(const char *path, char *error, int error_size);
// The directory pictures are saved in: "<program dir>screenshots/", or
// "./" when the program directory is unknown. Shared with the GB Printer.
void GB_PictureDirectory(char *buffer, int size);
// Creates the picture directory (GB_PictureDirectory) when it is missing.
// Returns 1 when it exists; otherwise 0 and the reason in `error`. Shared
// with the GB Printer.
int GB_EnsureScreenshotDir(char *error, int error_size);
// The next screenshot number to try (for tests; it only grows).
uint32_t GB_ScreenshotNumber();
