#include "frontend/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

int GB_WriteFileSafely(const char *path, const GB_FileBlock *blocks, int count) {
  const std::string temp = std::string(path) + ".tmp";
  unlink(temp.c_str());  // usually absent
  // O_NOFOLLOW: never through a link that appeared since.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno ? errno : EIO;
  int error = 0;
  for (int i = 0; i < count && !error; i++) {
    const uint8_t *data = blocks[i].data;
    size_t left = blocks[i].size;
    while (left > 0) {
      ssize_t done = write(fd, data, left);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        error = done < 0 && errno ? errno : ENOSPC;
        break;
      }
      data += done;
      left -= static_cast<size_t>(done);
    }
  }
  // On the disk before the rename, so that a crash of the whole system
  // cannot leave the new name on blocks that were never written.
  if (!error && fsync(fd) != 0) error = errno ? errno : EIO;
  if (close(fd) != 0 && !error) error = errno ? errno : EIO;
  if (!error && std::rename(temp.c_str(), path) != 0) error = errno ? errno : EIO;
  if (error) unlink(temp.c_str());
  return error;
}
