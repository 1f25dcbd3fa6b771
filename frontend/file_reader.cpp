#include "frontend/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "frontend/messages.h"

FILE *GB_OpenRegularFile(const char *path) {
  // Only a regular file has a size to read: a directory opens but has no
  // contents, and a pipe or a device could block or never end. Opened
  // without blocking so that a pipe without a writer cannot hang the open.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  FILE *file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

uint8_t *GB_ReadWholeFile(const char *path, uint32_t *size) {
  if (size) *size = 0;
  FILE *file = GB_OpenRegularFile(path);
  if (!file) {
    GB_ErrorMsg("%s couldn't be opened!", path);
    return nullptr;
  }
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    GB_ErrorMsg("Error while reading.");
    return nullptr;
  }
  if (length == 0) {
    std::fclose(file);
    GB_ErrorMsg("Size of %s is 0!", path);
    return nullptr;
  }
  // The size travels as 32 bits, with room for the terminating zero.
  uint8_t *buffer = nullptr;
  if (static_cast<unsigned long>(length) < 0xFFFFFFFFul)
    buffer = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length) + 1));
  if (!buffer) {
    std::fclose(file);
    GB_ErrorMsg("Not enought memory to load %s!", path);
    return nullptr;
  }
  size_t got = std::fread(buffer, 1, static_cast<size_t>(length), file);
  std::fclose(file);
  if (got != static_cast<size_t>(length)) {
    std::free(buffer);
    GB_ErrorMsg("Error while reading.");
    return nullptr;
  }
  buffer[length] = 0;
  if (size) *size = static_cast<uint32_t>(length);
  return buffer;
}
