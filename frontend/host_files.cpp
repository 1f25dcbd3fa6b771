// The host's file services, the same for the desktop and headless: whole
// files read only when regular, replaced through the safe writer, and the
// printer's pages stored as pictures.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/host.h"
#include "frontend/file_reader.h"
#include "frontend/file_writer.h"
#include "frontend/save_path.h"
#include "video/screenshot.h"

// Returns 0 or an errno value, and data is left empty on failure. errno is cleared first so that a
// refused open which sets none comes back as EIO, not as some older error.
int GB_HostReadFile(const char *path, size_t max_size, std::vector<uint8_t> *data) {
  data->clear();
  errno = 0;
  FILE *file = GB_OpenRegularFile(path);
  if (!file) return errno ? errno : EIO;
  int error = 0;
  struct stat info;
  if (fstat(fileno(file), &info) != 0) {
    error = errno ? errno : EIO;
  } else if (static_cast<unsigned long long>(info.st_size) > max_size) {
    // A file of exactly max_size bytes still passes. The comparison is made in the wider type, so
    // the narrowing to size_t below cannot cut the length short.
    error = EFBIG;
  } else {
    data->resize(static_cast<size_t>(info.st_size));
    const size_t got = data->empty() ? 0 : std::fread(data->data(), 1, data->size(), file);
    // A file that changed length meanwhile is read as far as it goes; one
    // that grew past what stat said is cut at that size.
    if (got < data->size()) {
      // A short count alone is no failure: if fstat said 100 bytes and 60 arrive without a stream
      // error, data shrinks to 60 and the result is 0.
      if (std::ferror(file)) error = errno ? errno : EIO;
      data->resize(got);
    }
  }
  std::fclose(file);
  if (error) data->clear();
  return error;
}

int GB_HostWriteFile(const char *path, const uint8_t *data, size_t size) {
  const GB_FileBlock block = {data, size};
  return GB_WriteFileSafely(path, &block, 1);
}

int GB_HostWriteBlocks(const char *path, const GB_HostBlock *blocks, int count) {
  std::vector<GB_FileBlock> pieces;
  // Only the descriptors are rebuilt for the writer, in the caller's order, so the blocks must
  // stay valid until the write returns.
  for (int i = 0; i < count; i++) pieces.push_back({blocks[i].data, blocks[i].size});
  return GB_WriteFileSafely(path, pieces.data(), count);
}

FILE *GB_HostOpenFile(const char *path) { return GB_OpenRegularFile(path); }

bool GB_HostStorePrintedPage(const uint8_t *rgb, int width, int height, uint32_t *number,
                             char *error, int error_size) {
  // The folder comes before the search for a free name; when it cannot be made, number is not
  // touched.
  if (!GB_EnsureScreenshotDir(error, error_size)) return false;
  char path[1100];
  GB_FreePicturePath("printer", number, path, sizeof path);
  return GB_SaveRgbPng(rgb, width, height, path, error, error_size) != 0;
}

int GB_HostWriteSave(const char *rom_base_name, const char *extension, const uint8_t *data,
                     size_t size, std::string *written) {
  const GB_SavePaths paths = GB_SavePathsFor(rom_base_name, extension);
  int error = GB_HostWriteFile(paths.beside.c_str(), data, size);
  if (!error) {
    *written = paths.beside;
    return 0;
  }
  // The fallback is tried only after the first write failed, and its folder has to exist before
  // the file is written.
  if (!paths.fallback.empty() && GB_MakeFolderFor(paths.fallback) == 0 &&
      GB_HostWriteFile(paths.fallback.c_str(), data, size) == 0) {
    *written = paths.fallback;
    return 0;
  }
  // The reason given is the one for the first path, even when the fallback failed too; written is
  // then unchanged.
  return error;
}

std::string GB_HostSaveToRead(const char *rom_base_name, const char *extension) {
  return GB_SaveToRead(GB_SavePathsFor(rom_base_name, extension));
}

// A directory counts as existing too, and a path that cannot be examined counts as missing.
bool GB_HostFileExists(const char *path) {
  struct stat info;
  return stat(path, &info) == 0;
}

bool GB_HostFileTime(const char *path, int64_t *when) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  *when = static_cast<int64_t>(info.st_mtime);
  return true;
}
