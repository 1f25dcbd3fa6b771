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
// `path` as PNG through GB_WriteFileSafely (a link is written through, a
// device or FIFO in place). Returns 1 on success; otherwise 0, the reason
// in `error` ("Couldn't write PATH: REASON", or the toolkit's text when the
// picture could not be encoded), and no file (not even a partial one) under
// `path`.
int GB_SavePicturePng(const char *path, char *error, int error_size);
// Writes a packed RGB picture (3 bytes a pixel, rows top to bottom) to
// `path` as PNG through GB_PixbufSetPixel. Like GB_SavePicturePng, a failed
// save leaves no file under `path` and puts the reason in `error`.
int GB_SaveRgbPng(const uint8_t *rgb, int width, int height, const char *path,
                  char *error, int error_size);
// The first free "<picture directory><stem><n>.png" from *number upward:
// while an entry of that name exists (of any kind), *number grows.
// Screenshots and the GB Printer keep their own numbers.
void GB_FreePicturePath(const char *stem, uint32_t *number, char *path, int size);
// The directory pictures are saved in: "<program dir>screenshots/", or
// "./" when the program directory is unknown. Shared with the GB Printer.
void GB_PictureDirectory(char *buffer, int size);
// Creates the picture directory (GB_PictureDirectory) when it is missing.
// Returns 1 when it exists; otherwise 0 and the reason in `error`. Shared
// with the GB Printer.
int GB_EnsureScreenshotDir(char *error, int error_size);
// The next screenshot number to try (for tests; it only grows).
uint32_t GB_ScreenshotNumber();
