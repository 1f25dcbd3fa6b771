#include "frontend/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

bool GB_WriteFileSafely(const char *path, const uint8_t *const *blocks, const uint32_t *sizes,
                        int count, int *error_number) {
  const std::string temp = std::string(path) + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error_number) *error_number = errno;
    return false;
  }
  int failure = 0;
  for (int i = 0; i < count && !failure; i++) {
    const uint8_t *data = blocks[i];
    uint32_t left = sizes[i];
    while (left > 0) {
      ssize_t done = write(fd, data, left);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        failure = done < 0 ? errno : ENOSPC;
        break;
      }
      data += done;
      left -= static_cast<uint32_t>(done);
    }
  }
  // Flushed before the rename, so that a crash of the whole system cannot
  // leave the new name on blocks that were never written.
  if (!failure && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && !failure) failure = errno;
  if (!failure && std::rename(temp.c_str(), path) != 0) failure = errno;
  if (!failure) return true;
  unlink(temp.c_str());
  if (error_number) *error_number = failure;
  return false;
}
