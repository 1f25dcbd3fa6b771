// The safe writer and the PNG writer on every kind of target: links are
// written through, devices and FIFOs in place, folders refused, regular
// files replaced whole with their permissions, and long names saved.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/machine.h"
#include "frontend/file_writer.h"
#include "tests/test_support.h"
#include "video/screenshot.h"

namespace {

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

int Write(const std::string &path, const std::vector<uint8_t> &bytes) {
  const GB_FileBlock block = {bytes.data(), bytes.size()};
  return GB_WriteFileSafely(path.c_str(), &block, 1);
}

mode_t Kind(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// Entries the writer may have left: its temporary files start with a dot.
std::vector<std::string> Hidden(const std::string &dir) {
  std::vector<std::string> hidden;
  for (const std::string &name : TestListDir(dir))
    if (name[0] == '.') hidden.push_back(name);
  return hidden;
}

// Reads what a FIFO holds, without waiting (the writer has closed it).
std::vector<uint8_t> Drain(int fd) {
  std::vector<uint8_t> bytes;
  uint8_t piece[4096];
  ssize_t got;
  while ((got = read(fd, piece, sizeof piece)) > 0) bytes.insert(bytes.end(), piece, piece + got);
  return bytes;
}

// A symbolic link is followed to its final target, which is replaced (or
// made) there; the links themselves stay links, pointing where they did.
TEST(SafeWriter, LinksAreWrittenThrough) {
  const struct {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links;  // name, link text
    const char *written;  // the name the first link finally names
    bool target_exists;
  } cases[] = {
      {"absolute link", {{"a.sav", "@synced/a.sav"}}, "synced/a.sav", true},
      {"relative link", {{"b.sav", "synced/b.sav"}}, "synced/b.sav", true},
      {"link to a link", {{"c.sav", "c2.sav"}, {"c2.sav", "synced/c.sav"}}, "synced/c.sav", true},
      {"relative to the link's folder", {{"synced/d.sav", "../e.sav"}}, "e.sav", true},
      {"dangling link", {{"f.sav", "synced/new.sav"}}, "synced/new.sav", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = TestNewDir("links");
    ASSERT_EQ(mkdir((dir + "synced").c_str(), 0755), 0);
    for (const auto &[name, text] : c.links) {
      std::string link_text = text[0] == '@' ? dir + text.substr(1) : text;
      ASSERT_EQ(symlink(link_text.c_str(), (dir + name).c_str()), 0);
    }
    if (c.target_exists) {
      ASSERT_TRUE(CartWrite(kOld, dir + c.written));
    }
    const std::vector<uint8_t> fresh = {1, 2, 3, 4, 5};
    ASSERT_EQ(Write(dir + c.links[0].first, fresh), 0);
    EXPECT_EQ(TestReadFile(dir + c.written), fresh);
    EXPECT_EQ(Kind(dir + c.written), S_IFREG);
    for (const auto &link : c.links) EXPECT_EQ(Kind(dir + link.first), S_IFLNK) << link.first;
    EXPECT_EQ(Hidden(dir), std::vector<std::string>{});
    EXPECT_EQ(Hidden(dir + "synced"), std::vector<std::string>{});
  }
  // A loop of links is refused like the kernel refuses it.
  std::string dir = TestNewDir("loop");
  ASSERT_EQ(symlink("y", (dir + "x").c_str()), 0);
  ASSERT_EQ(symlink("x", (dir + "y").c_str()), 0);
  EXPECT_EQ(Write(dir + "x", kOld), ELOOP);
  EXPECT_EQ(Kind(dir + "x"), S_IFLNK);
}

// What is not a regular file is never replaced: a FIFO with a reader and a
// device take the bytes in place, a FIFO without one and a socket refuse
// them, a folder is refused as the reader refuses it.
TEST(SafeWriter, TargetsThatAreNotRegularFiles) {
  std::string dir = TestNewDir("special");
  const std::vector<uint8_t> bytes(20000, 0x5A);

  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0644), 0);
  int reader = open((dir + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Write(dir + "fifo", bytes), 0);
  EXPECT_EQ(Drain(reader), bytes);
  close(reader);
  EXPECT_EQ(Kind(dir + "fifo"), S_IFIFO);
  // Nobody reads: refused at once instead of waiting.
  EXPECT_EQ(Write(dir + "fifo", bytes), ENXIO);
  EXPECT_EQ(Kind(dir + "fifo"), S_IFIFO);
  // Through a link, too.
  ASSERT_EQ(symlink("fifo", (dir + "to-fifo").c_str()), 0);
  reader = open((dir + "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Write(dir + "to-fifo", bytes), 0);
  EXPECT_EQ(Drain(reader), bytes);
  close(reader);
  EXPECT_EQ(Kind(dir + "to-fifo"), S_IFLNK);

  ASSERT_EQ(mkdir((dir + "folder").c_str(), 0755), 0);
  ASSERT_TRUE(CartWrite(kOld, dir + "folder/inside"));
  EXPECT_EQ(Write(dir + "folder", bytes), EISDIR);
  EXPECT_EQ(Kind(dir + "folder"), S_IFDIR);
  EXPECT_EQ(TestReadFile(dir + "folder/inside"), kOld);

  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string sock_path = dir + "sock";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  EXPECT_EQ(Write(sock_path, bytes), ENXIO);
  EXPECT_EQ(Kind(sock_path), S_IFSOCK);
  close(sock);
  EXPECT_EQ(Hidden(dir), std::vector<std::string>{});
}

// Device nodes made here (not the system's own): the null device takes
// everything, the full device fails as a full disk; both stay devices.
TEST(SafeWriter, DevicesAreWrittenInPlace) {
  std::string dir = TestNewDir("devices");
  if (mknod((dir + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod((dir + "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
  int probe = open((dir + "null").c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened here (nodev)";
  close(probe);
  EXPECT_EQ(Write(dir + "null", kOld), 0);
  EXPECT_EQ(Kind(dir + "null"), S_IFCHR);
  EXPECT_EQ(Write(dir + "full", kOld), ENOSPC);
  EXPECT_EQ(Kind(dir + "full"), S_IFCHR);
  EXPECT_EQ(Hidden(dir), std::vector<std::string>{});
}

// A regular file is replaced whole, keeping its permission bits; a failure
// at any write (simulated full disk) leaves the old file and no temporary.
TEST(SafeWriter, RegularFilesReplacedWholeOrNotAtAll) {
  std::string dir = TestNewDir("regular");
  ASSERT_TRUE(CartWrite(kOld, dir + "game.sav"));
  ASSERT_EQ(chmod((dir + "game.sav").c_str(), 0600), 0);
  const std::vector<uint8_t> fresh(70000, 0x33);
  ASSERT_EQ(Write(dir + "game.sav", fresh), 0);
  EXPECT_EQ(TestReadFile(dir + "game.sav"), fresh);
  struct stat info;
  ASSERT_EQ(stat((dir + "game.sav").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  for (int error : {ENOSPC, EROFS, EIO}) {
    SCOPED_TRACE(std::strerror(error));
    GB_SimulateWriteFailure(dir.c_str(), error);
    EXPECT_EQ(Write(dir + "game.sav", kOld), error);
    EXPECT_EQ(Write(dir + "new.sav", kOld), error);
    GB_SimulateWriteFailure(nullptr, 0);
    EXPECT_EQ(TestReadFile(dir + "game.sav"), fresh);
    EXPECT_EQ(TestListDir(dir), std::vector<std::string>{"game.sav"});
  }
  // Another folder is not affected by the simulation.
  std::string other = TestNewDir("other");
  GB_SimulateWriteFailure(dir.c_str(), ENOSPC);
  EXPECT_EQ(Write(other + "x", kOld), 0);
  GB_SimulateWriteFailure(nullptr, 0);
}

// Names of 248 to 255 bytes: whenever the final name fits the file
// system's 255-byte limit, so does the temporary one.
TEST(SafeWriter, LongestNamesAreWritten) {
  std::string dir = TestNewDir("long");
  for (size_t length : {1u, 248u, 250u, 251u, 255u}) {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    ASSERT_EQ(Write(dir + name, kOld), 0);
    EXPECT_EQ(TestReadFile(dir + name), kOld);
    ASSERT_EQ(Write(dir + name, {9}), 0);  // and replaced
    EXPECT_EQ(TestReadFile(dir + name), std::vector<uint8_t>{9});
  }
  EXPECT_EQ(Write(dir + std::string(256, 'n'), kOld), ENAMETOOLONG);
  EXPECT_EQ(Hidden(dir), std::vector<std::string>{});
}

// The PNG writer goes the same way: through a link, into a FIFO with a
// reader, refused by a folder with the path and the reason.
TEST(SafeWriter, PicturesFollowTheSameRules) {
  machine.sgb_mode = 0;
  std::string dir = TestNewDir("png");
  char error[512] = "";
  ASSERT_EQ(mkdir((dir + "real").c_str(), 0755), 0);
  ASSERT_TRUE(CartWrite(kOld, dir + "real/shot.png"));
  ASSERT_EQ(symlink("real/shot.png", (dir + "shot.png").c_str()), 0);
  ASSERT_EQ(GB_SavePicturePng((dir + "shot.png").c_str(), error, sizeof error), 1) << error;
  EXPECT_EQ(Kind(dir + "shot.png"), S_IFLNK);
  std::vector<uint8_t> png = TestReadFile(dir + "real/shot.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

  ASSERT_EQ(mkfifo((dir + "pipe.png").c_str(), 0644), 0);
  int reader = open((dir + "pipe.png").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(GB_SavePicturePng((dir + "pipe.png").c_str(), error, sizeof error), 1) << error;
  EXPECT_EQ(Drain(reader), png);
  close(reader);
  EXPECT_EQ(Kind(dir + "pipe.png"), S_IFIFO);

  ASSERT_EQ(mkdir((dir + "folder.png").c_str(), 0755), 0);
  EXPECT_EQ(GB_SavePicturePng((dir + "folder.png").c_str(), error, sizeof error), 0);
  EXPECT_EQ(std::string(error),
            "Couldn't write " + dir + "folder.png: " + std::strerror(EISDIR));
  EXPECT_EQ(Kind(dir + "folder.png"), S_IFDIR);
  EXPECT_EQ(Hidden(dir), std::vector<std::string>{});
  EXPECT_EQ(Hidden(dir + "real"), std::vector<std::string>{});
}

}  // namespace
