// Screenshots: the last completed picture of the screen buffer as a PNG
// file under the first free number in the program's "screenshots"
// directory.
#include "video/screenshot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/host.h"
#include "core/machine.h"
#include "core/messages.h"
#include "core/run.h"
#include "video/render.h"

namespace {

// The next number to try; it only grows, so deleting an old picture does
// not make its number be used again.
uint32_t screenshot_number = 0;

void CopyError(GError *error, char *text, int size) {
  if (text && size > 0)
    std::snprintf(text, static_cast<size_t>(size), "%s",
                  error && error->message ? error->message : "unknown error");
}

GdkPixbuf *NewImage(int width, int height, char *error, int error_size) {
  GdkPixbuf *image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!image && error && error_size > 0)
    std::snprintf(error, static_cast<size_t>(error_size), "Out of memory");
  return image;
}

// The PNG is encoded in memory and written through the safe writer: a full
// disk or a failing write never leaves a truncated picture under the final
// name, a link is written through to its target, and a device or a FIFO
// gets the bytes in place.
int SavePixbuf(GdkPixbuf *image, const char *path, char *error, int error_size) {
  GError *failure = nullptr;
  gchar *png = nullptr;
  gsize png_size = 0;
  if (!gdk_pixbuf_save_to_buffer(image, &png, &png_size, "png", &failure, nullptr)) {
    CopyError(failure, error, error_size);
    if (failure) g_error_free(failure);
    g_free(png);
    return 0;
  }
  int reason = GB_HostWriteFile(path, reinterpret_cast<const uint8_t *>(png), png_size);
  g_free(png);
  if (reason && error && error_size > 0)
    std::snprintf(error, static_cast<size_t>(error_size), "Couldn't write %s: %s", path,
                  std::strerror(reason));
  return reason ? 0 : 1;
}

}  // namespace

void GB_PictureDirectory(char *buffer, int size) {
  if (run.program_dir)
    std::snprintf(buffer, static_cast<size_t>(size), "%s%s/", run.program_dir, "screenshots");
  else
    std::snprintf(buffer, static_cast<size_t>(size), "./");
}

int GB_EnsureScreenshotDir(char *error, int error_size) {
  char directory[1024];
  GB_PictureDirectory(directory, sizeof directory);
  // A program directory too long for the buffer would leave a cut name that
  // names some other folder (or a prefix of a name beside it): refused.
  const size_t needed =
      run.program_dir ? std::strlen(run.program_dir) + std::strlen("screenshots/") : 2;
  struct stat info;
  int reason = ENAMETOOLONG;
  if (needed < sizeof directory) {
    if (stat(directory, &info) == 0 && S_ISDIR(info.st_mode)) return 1;
    // Made on first use; a folder that appeared meanwhile is as good.
    if (mkdir(directory, 0777) == 0) return 1;
    reason = errno;
  }
  if (reason == EEXIST) {
    if (stat(directory, &info) == 0 && S_ISDIR(info.st_mode)) return 1;
    reason = ENOTDIR;  // something else has the name
  }
  if (error && error_size > 0)
    std::snprintf(error, static_cast<size_t>(error_size), "Couldn't create the folder %s: %s",
                  directory, std::strerror(reason));
  return 0;
}

void GB_PixbufSetPixel(GdkPixbuf *image, int x, int y, uint32_t red, uint32_t green,
                       uint32_t blue) {
  guchar *pixel = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                  x * gdk_pixbuf_get_n_channels(image);
  pixel[0] = static_cast<guchar>(red);
  pixel[1] = static_cast<guchar>(green);
  pixel[2] = static_cast<guchar>(blue);
}

int GB_SavePicturePng(const char *path, char *error, int error_size) {
  // The SGB picture is the whole frame with its border; otherwise the game
  // picture in the top-left corner.
  int width = machine.sgb_mode ? SCREEN_CELLS_X : SCREEN_WIDTH;
  int height = machine.sgb_mode ? SCREEN_CELLS_Y : SCREEN_HEIGHT;
  GdkPixbuf *image = NewImage(width, height, error, error_size);
  if (!image) return 0;
  const auto &frame = screen.ScreenBuffer[screen.screen_draw_index ^ 1];
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t v = frame[y][x];
      GB_PixbufSetPixel(image, x, y, (v & 0x1F) * 8, ((v >> 5) & 0x1F) * 8,
                        ((v >> 10) & 0x1F) * 8);
    }
  int ok = SavePixbuf(image, path, error, error_size);
  g_object_unref(image);
  return ok;
}

int GB_SaveRgbPng(const uint8_t *rgb, int width, int height, const char *path, char *error,
                  int error_size) {
  GdkPixbuf *image = NewImage(width, height, error, error_size);
  if (!image) return 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const uint8_t *p = rgb + (y * width + x) * 3;
      GB_PixbufSetPixel(image, x, y, p[0], p[1], p[2]);
    }
  int ok = SavePixbuf(image, path, error, error_size);
  g_object_unref(image);
  return ok;
}

void GB_FreePicturePath(const char *stem, uint32_t *number, char *path, int size) {
  char directory[1024];
  GB_PictureDirectory(directory, sizeof directory);
  for (;;) {
    std::snprintf(path, static_cast<size_t>(size), "%s%s%u.png", directory, stem, *number);
    // Any entry of that name counts as taken, whatever it is: opening it
    // to see would wait for ever on a pipe without a writer.
    struct stat info;
    if (lstat(path, &info) != 0) return;
    (*number)++;
  }
}

void GB_Screenshot() {
  char error[1024];
  if (!GB_EnsureScreenshotDir(error, sizeof error)) {
    GB_ErrorMsg("%s", error);
    return;
  }
  char name[1100];
  GB_FreePicturePath("screenshot", &screenshot_number, name, sizeof name);
  if (!GB_SavePicturePng(name, error, sizeof error)) GB_ErrorMsg("%s", error);
}

uint32_t GB_ScreenshotNumber() { return screenshot_number; }
