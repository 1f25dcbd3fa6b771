#include "frontend/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// Links followed before giving up with ELOOP, as the kernel does.
constexpr int kMaxLinks = 40;

struct WriterTestHook {
  std::string prefix;
  int error = 0;
};
WriterTestHook writer_hook;

int Errno() { return errno ? errno : EIO; }

// The simulated failure that applies to `target`, or 0.
int SimulatedFailure(const std::string &target) {
  if (!writer_hook.error || target.compare(0, writer_hook.prefix.size(), writer_hook.prefix) != 0)
    return 0;
  return writer_hook.error;
}

// Follows `path` through symbolic links to the name that is finally written:
// the link's own folder is the base of a relative link text. Returns 0 with
// the result in *target (which may not exist yet), or an errno.
int FinalTarget(const char *path, std::string *target) {
  *target = path;
  for (int links = 0;; links++) {
    struct stat info;
    if (lstat(target->c_str(), &info) != 0) return errno == ENOENT ? 0 : Errno();
    if (!S_ISLNK(info.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    std::string text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    ssize_t length;
    for (;;) {
      length = readlink(target->c_str(), text.data(), text.size());
      if (length < 0) return Errno();
      if (static_cast<size_t>(length) < text.size()) break;
      text.resize(text.size() * 2);  // the link grew meanwhile
    }
    text.resize(static_cast<size_t>(length));
    if (text.empty()) return ENOENT;
    if (text[0] == '/') {
      *target = text;
    } else {
      size_t slash = target->rfind('/');
      *target = slash == std::string::npos ? text : target->substr(0, slash + 1) + text;
    }
  }
}

int WriteAll(int fd, const GB_FileBlock *blocks, int count, int simulated) {
  for (int i = 0; i < count; i++) {
    const uint8_t *data = blocks[i].data;
    size_t left = blocks[i].size;
    while (left > 0) {
      if (simulated) return simulated;
      ssize_t done = write(fd, data, left);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) return Errno();
      if (done == 0) return ENOSPC;
      data += done;
      left -= static_cast<size_t>(done);
    }
  }
  return 0;
}

// A device or a FIFO takes the bytes as they come: there is no file to
// replace, and renaming over it would put a regular file in its place.
int WriteStream(int fd, const GB_FileBlock *blocks, int count, int simulated) {
  int error = 0;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = Errno();
  if (!error) error = WriteAll(fd, blocks, count, simulated);
  if (close(fd) != 0 && !error) error = Errno();
  return error;
}

// A short name that no other file in the folder has: a dot (hidden), the
// program's short name and six characters from the time, the process and
// a counter. 14 bytes, so it fits wherever the final name fits.
std::string TemporaryName(unsigned attempt) {
  static const char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static unsigned counter = 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t mix = (static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull) ^
                 (static_cast<uint64_t>(getpid()) << 32) ^
                 ((counter++ + attempt) * 0xBF58476D1CE4E5B9ull);
  std::string name = ".tovaki-";
  for (int i = 0; i < 6; i++) {
    name += kDigits[mix % 62];
    mix /= 62;
  }
  return name;
}

// Replaces the regular file `name` (or makes it) in the folder `dir_fd`.
int ReplaceFile(int dir_fd, const std::string &name, const struct stat *old,
                const GB_FileBlock *blocks, int count, int simulated) {
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; attempt++) {
    temp = TemporaryName(attempt);
    // O_EXCL with O_NOFOLLOW: never an existing file, never through a link.
    fd = openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Errno();
  }
  if (fd < 0) return EEXIST;
  int error = 0;
  // The new file keeps the permissions the user gave the old one.
  if (old && fchmod(fd, old->st_mode & 07777) != 0) error = Errno();
  if (!error) error = WriteAll(fd, blocks, count, simulated);
  // On the disk before the rename, so that a crash of the whole system
  // cannot leave the new name on blocks that were never written.
  if (!error && fsync(fd) != 0) error = Errno();
  if (close(fd) != 0 && !error) error = Errno();
  if (!error && renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) error = Errno();
  if (error) {
    unlinkat(dir_fd, temp.c_str(), 0);
    return error;
  }
  fsync(dir_fd);  // the rename itself; not every file system can
  return 0;
}

}  // namespace

int GB_WriteFileSafely(const char *path, const GB_FileBlock *blocks, int count) {
  errno = 0;
  std::string target;
  if (int error = FinalTarget(path, &target)) return error;
  const int simulated = SimulatedFailure(target);

  struct stat info;
  bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return Errno();
  if (exists && S_ISDIR(info.st_mode)) return EISDIR;
  if (exists && !S_ISREG(info.st_mode)) {
    // Without waiting: a FIFO nobody reads gives ENXIO, not a hang.
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Errno();
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
      int error = Errno();
      close(fd);
      return error;
    }
    if (!S_ISREG(opened.st_mode)) return WriteStream(fd, blocks, count, simulated);
    close(fd);  // became a regular file meanwhile: replaced below
    info = opened;
  }

  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return EISDIR;
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return Errno();
  int error = ReplaceFile(dir_fd, name, exists ? &info : nullptr, blocks, count, simulated);
  close(dir_fd);
  return error;
}

void GB_SimulateWriteFailure(const char *path_prefix, int error) {
  writer_hook.prefix = path_prefix ? path_prefix : "";
  writer_hook.error = path_prefix ? error : 0;
}
