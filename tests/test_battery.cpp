// Battery RAM and clock files: sizes, round trips, clock catch-up, short
// and future-dated files, and saves that must not destroy the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "frontend/file_writer.h"
#include "frontend/save_path.h"
#include "memory/battery.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "tests/test_support.h"

namespace {

std::string Dir() {
  std::string dir = TestTempDir() + "battery/";
  mkdir(dir.c_str(), 0755);
  return dir;
}

long FileSize(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

std::vector<uint8_t> Cart(uint8_t type, uint8_t ram_code) {
  CartHeader header;
  header.type = type;
  header.ram_size_code = ram_code;
  return CartNew(header);
}

std::vector<uint8_t> ClockFile(const GB_RtcClock &c, int64_t stamp) {
  const uint32_t words[7] = {c.seconds,   c.minutes, c.hours,
                             c.days,      c.day_carry, c.halt,
                             static_cast<uint32_t>(static_cast<int32_t>(stamp))};
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return bytes;
}

class BatteryTest : public ::testing::Test {
 protected:
  void TearDown() override { TestEnd(); }
};

TEST_F(BatteryTest, RamFileSizes) {
  const struct {
    uint8_t type, ram_code;
    long size;  // -1: no file
  } cases[] = {
      {0x03, 0, -1},     {0x03, 2, 8192},  {0x03, 3, 32768}, {0x06, 0, 512},
      {0x02, 2, -1},     {0x09, 2, 8192},  {0x08, 2, -1},    {0x1B, 4, 131072}, {0xFF, 2, 8192},
      {0x0F, 0, -1},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string path = Dir() + "sizes" + std::to_string(n++) + ".gb";
    ASSERT_TRUE(TestStart(Cart(c.type, c.ram_code), HW_GB, path));
    GB_SaveBatteryRam();
    std::string sav = path.substr(0, path.size() - 3) + ".sav";
    EXPECT_EQ(FileSize(sav), c.size) << std::hex << int(c.type);
    EXPECT_EQ(FileSize(sav + ".tmp"), -1);
    TestEnd();
  }
}

TEST_F(BatteryTest, RamRoundTripAndShortFile) {
  std::string path = Dir() + "roundtrip.gb";
  ASSERT_TRUE(TestStart(Cart(0x1B, 3), HW_GB, path));
  for (uint32_t bank = 0; bank < 4; bank++)
    std::memset(mem.cart_ram_banks[bank], 0x10 + bank, 0x2000);
  GB_SaveBatteryRam();
  TestEnd();
  ASSERT_TRUE(TestStart(Cart(0x1B, 3), HW_GB, path));
  for (uint32_t bank = 0; bank < 4; bank++) {
    EXPECT_EQ(mem.cart_ram_banks[bank][0], 0x10 + bank);
    EXPECT_EQ(mem.cart_ram_banks[bank][0x1FFF], 0x10 + bank);
  }
  TestEnd();

  // A 100-byte file fills the first 100 bytes only.
  std::vector<uint8_t> shorter(100, 0xAA);
  ASSERT_TRUE(CartWrite(shorter, Dir() + "roundtrip.sav"));
  ASSERT_TRUE(TestStart(Cart(0x1B, 3), HW_GB, path));
  EXPECT_EQ(mem.cart_ram_banks[0][0], 0xAA);
  EXPECT_EQ(mem.cart_ram_banks[0][99], 0xAA);
}

TEST_F(BatteryTest, Mbc2SavesFirst512Bytes) {
  std::string path = Dir() + "mbc2.gb";
  ASSERT_TRUE(TestStart(Cart(0x06, 0), HW_GB, path));
  for (int i = 0; i < 512; i++) mem.cart_ram_banks[0][i] = i & 0x0F;
  GB_SaveBatteryRam();
  auto bytes = TestReadFile(Dir() + "mbc2.sav");
  ASSERT_EQ(bytes.size(), 512u);
  for (int i = 0; i < 512; i++) EXPECT_EQ(bytes[i], i & 0x0F);
}

TEST_F(BatteryTest, ClockCatchUp) {
  const int64_t stamp = 1700000000;
  const struct {
    const char *what;
    GB_RtcClock saved;
    int64_t elapsed;
    GB_RtcClock expected;
  } cases[] = {
      {"45 seconds over the hour", {30, 59, 10, 5, 0, 0}, 45, {15, 0, 11, 5, 0, 0}},
      {"two days past the counter", {0, 0, 0, 511, 0, 0}, 2 * 86400, {0, 0, 0, 1, 1, 0}},
      {"halted clock", {1, 2, 3, 4, 0, 1}, 1000000, {1, 2, 3, 4, 0, 1}},
      {"future time stamp", {1, 2, 3, 4, 0, 0}, -5000, {1, 2, 3, 4, 0, 0}},
      {"nothing passed", {59, 59, 23, 511, 1, 0}, 0, {59, 59, 23, 511, 1, 0}},
      {"a day and a second", {59, 59, 23, 0, 0, 0}, 86401, {0, 0, 0, 2, 0, 0}},
  };
  std::string path = Dir() + "clock.gb";
  ASSERT_TRUE(TestStart(Cart(0x10, 3), HW_GB, path));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CartWrite(ClockFile(c.saved, stamp), Dir() + "clock.rtc"));
    GB_RtcSetLive({9, 9, 9, 9, 0, 0});
    GB_LoadClockAt(stamp + c.elapsed);
    GB_RtcClock got = GB_RtcGetLive();
    TestExpectClock(got, c.expected);
  }

  // A file shorter than 28 bytes is ignored: the clock starts at zero.
  auto bytes = ClockFile({1, 2, 3, 4, 0, 0}, stamp);
  bytes.resize(27);
  ASSERT_TRUE(CartWrite(bytes, Dir() + "clock.rtc"));
  GB_RtcSetLive({9, 9, 9, 9, 0, 0});
  GB_LoadClockAt(stamp);
  EXPECT_EQ(GB_RtcGetLive().seconds, 0u);
  EXPECT_EQ(GB_RtcGetLive().days, 0u);
}

// The time stamp holds the low 32 bits of the time; the elapsed time is
// their wrap-around difference, a difference above 2^31 being a stamp in
// the future (no time added). Old files load as before.
TEST_F(BatteryTest, ClockStampWrapsPast2038) {
  const struct {
    int64_t saved, loaded;
    uint32_t added;  // seconds the clock moved on
  } cases[] = {
      {1700000000, 1700000100, 100},
      {0x7FFFFFF0, 0x80000010, 0x20},            // across January 2038
      {2200000000, 2200003600, 3600},            // 2039
      {0xFFFFFFF0, 0x100000010, 0x20},           // across the 32-bit wrap (2106)
      {1700000100, 1700000000, 0},               // set back: future stamp
      {2200000000, 1700000000, 0},               // far in the future
      {1700000000, 1700000000 + 0x80000001ll, 0},  // more than 2^31: future
      {1700000000, 1700000000 + 0x7FFFFFFFll, 0x7FFFFFFF % (512 * 86400)},
  };
  std::string path = Dir() + "stamp.gb";
  ASSERT_TRUE(TestStart(Cart(0x10, 3), HW_GB, path));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.loaded);
    GB_RtcSetLive({});
    GB_SaveClockAt(c.saved);
    GB_LoadClockAt(c.loaded);
    GB_RtcClock got = GB_RtcGetLive();
    uint32_t total = got.seconds + 60 * got.minutes + 3600 * got.hours + 86400 * got.days;
    EXPECT_EQ(total, c.added);
  }
}

// Fields read from the clock file are limited to the widths of their
// registers (seconds and minutes 6 bits, hours 5, days 9, flags 1).
TEST_F(BatteryTest, ClockFieldsMaskedToRegisterWidths) {
  std::string path = Dir() + "widths.gb";
  ASSERT_TRUE(TestStart(Cart(0x10, 3), HW_GB, path));
  ASSERT_TRUE(CartWrite(ClockFile({0xFFFFFFF0, 0x01234567, 0xFFFFFFFF, 0xFFFF, 2, 0xFFFFFFFF}, 5),
                        Dir() + "widths.rtc"));
  GB_LoadClockAt(5);
  GB_RtcClock got = GB_RtcGetLive();
  TestExpectClock(got, {0x30, 0x27, 0x1F, 0x1FF, 0, 1});
}

// Loading a cartridge resets its clock before its file is read: without a
// usable file it does not inherit the previous cartridge's clock.
TEST_F(BatteryTest, ClockResetAtEveryLoad) {
  const struct {
    const char *what;
    uint8_t type;
    size_t rtc_bytes;  // of a valid file written for the second cartridge; 0: none
  } cases[] = {{"no clock file", 0x10, 0}, {"short clock file", 0x10, 20}, {"no clock", 0x13, 0}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(TestStart(Cart(0x10, 3), HW_GB, Dir() + "first.gb"));
    GB_RtcSetLive({5, 6, 7, 8, 1, 0});
    TestEnd();
    std::string second = Dir() + "second" + std::to_string(n++);
    if (c.rtc_bytes) {
      auto bytes = ClockFile({1, 2, 3, 4, 0, 1}, 0);
      bytes.resize(c.rtc_bytes);
      ASSERT_TRUE(CartWrite(bytes, second + ".rtc"));
    }
    ASSERT_TRUE(TestStart(Cart(c.type, 3), HW_GB, second + ".gb"));
    GB_RtcClock got = GB_RtcGetLive();
    EXPECT_EQ(got.seconds + got.minutes + got.hours + got.days + got.day_carry, 0u);
    TestEnd();
  }
}

// Bytes past the RAM in an existing .sav (other programs append their clock
// there) survive a save; a file named like the temporary file of older
// versions ("<file>.tmp"), even a stale link, is neither written through nor
// touched, and no temporary file of the save stays behind.
TEST_F(BatteryTest, SaveKeepsBytesPastRamAndClearsLeftovers) {
  const struct {
    const char *what;
    uint8_t type, ram_code;
    size_t ram_size, extra;
    int leftover;  // 0 none, 1 a file, 2 a link to another file
  } cases[] = {
      {"8 KiB and a clock", 0x03, 2, 8192, 48, 0},
      {"32 KiB and a clock", 0x1B, 3, 32768, 44, 1},
      {"MBC2 in a longer image", 0x06, 0, 512, 8192 - 512, 2},
      {"no extra bytes", 0x03, 2, 8192, 0, 2},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string base = Dir() + "extra" + std::to_string(n++);
    std::vector<uint8_t> old_file(c.ram_size + c.extra);
    for (size_t i = 0; i < old_file.size(); i++) old_file[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(CartWrite(old_file, base + ".sav"));
    std::vector<uint8_t> sentinel(100, 0xEE);
    if (c.leftover == 1) {
      ASSERT_TRUE(CartWrite({1, 2, 3}, base + ".sav.tmp"));
    }
    if (c.leftover == 2) {
      ASSERT_TRUE(CartWrite(sentinel, base + ".other"));
      ASSERT_EQ(symlink((base + ".other").c_str(), (base + ".sav.tmp").c_str()), 0);
    }
    ASSERT_TRUE(TestStart(Cart(c.type, c.ram_code), HW_GB, base + ".gb"));
    for (uint32_t b = 0; b < cart.ram_bank_count; b++)
      std::memset(mem.cart_ram_banks[b], 0x30 + b, 0x2000);
    GB_HeadlessClearRecords();
    GB_SaveBatteryRam();
    EXPECT_EQ(std::string(GB_HeadlessMessages()), "");
    auto saved = TestReadFile(base + ".sav");
    ASSERT_EQ(saved.size(), old_file.size());
    for (size_t i = 0; i < c.ram_size; i += 511) EXPECT_EQ(saved[i], 0x30 + i / 0x2000) << i;
    EXPECT_TRUE(std::equal(saved.begin() + c.ram_size, saved.end(),
                           old_file.begin() + c.ram_size));
    struct stat st;
    ASSERT_EQ(lstat((base + ".sav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (c.leftover == 1) {
      EXPECT_EQ(TestReadFile(base + ".sav.tmp"), std::vector<uint8_t>({1, 2, 3}));
    }
    if (c.leftover == 2) {
      EXPECT_EQ(TestReadFile(base + ".other"), sentinel);
      ASSERT_EQ(lstat((base + ".sav.tmp").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    for (const std::string &name : TestListDir(Dir()))
      EXPECT_NE(name.rfind(".tovaki-", 0), 0u) << name;
    std::remove((base + ".sav.tmp").c_str());
    TestEnd();
  }
}

TEST_F(BatteryTest, ClockFileFormat) {
  std::string path = Dir() + "format.gb";
  ASSERT_TRUE(TestStart(Cart(0x0F, 0), HW_GB, path));
  GB_RtcSetLive({1, 2, 3, 0x1FF, 1, 1});
  GB_SaveClockAt(0x12345678);
  EXPECT_EQ(TestReadFile(Dir() + "format.rtc"), ClockFile({1, 2, 3, 0x1FF, 1, 1}, 0x12345678));
  // No clock: no file.
  TestEnd();
  std::string other = Dir() + "noclock.gb";
  ASSERT_TRUE(TestStart(Cart(0x13, 3), HW_GB, other));
  GB_SaveClockAt(1);
  EXPECT_EQ(FileSize(Dir() + "noclock.rtc"), -1);
}

// A save that cannot be completed leaves the previous file untouched.
TEST_F(BatteryTest, FailedSaveKeepsOldFile) {
  std::string path = Dir() + "keep.gb";
  std::vector<uint8_t> old_ram(8192, 0x5C);
  std::vector<uint8_t> old_clock = ClockFile({1, 2, 3, 4, 0, 1}, 77);
  ASSERT_TRUE(CartWrite(old_ram, Dir() + "keep.sav"));
  ASSERT_TRUE(CartWrite(old_clock, Dir() + "keep.rtc"));
  ASSERT_TRUE(TestStart(Cart(0x10, 2), HW_GB, path));
  std::memset(mem.cart_ram_banks[0], 0x11, 0x2000);

  // Neither the ROM's folder nor the fallback folder takes the files (both
  // read-only).
  GB_SimulateWriteFailure(TestTempDir().c_str(), EROFS);
  GB_HeadlessClearRecords();
  GB_SaveBatteryRam();
  GB_SaveClock();
  GB_SimulateWriteFailure(nullptr, 0);
  // The dialogs keep their text; the console names each file and the
  // reason, one line each.
  EXPECT_EQ(std::string(GB_HeadlessMessages()), "Couldn't save ram.\nCouldn't save rtc.\n");
  std::string reason = std::strerror(EROFS);
  EXPECT_EQ(std::string(GB_HeadlessConsoleText()),
            "Couldn't write " + Dir() + "keep.sav: " + reason + "\nCouldn't write " +
                TestSaveFolder() + "keep.sav: " + reason + "\nCouldn't write " + Dir() +
                "keep.rtc: " + reason + "\nCouldn't write " + TestSaveFolder() + "keep.rtc: " +
                reason + "\n");
  EXPECT_EQ(TestReadFile(Dir() + "keep.sav"), old_ram);
  EXPECT_EQ(TestReadFile(Dir() + "keep.rtc"), old_clock);
  EXPECT_EQ(TestListDir(TestSaveFolder()), std::vector<std::string>{});

  // The writes fail (the file size limit stands in for a full disk):
  // detected at the latest at close.
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  struct rlimit small = limit;
  small.rlim_cur = 4096;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  GB_HeadlessClearRecords();
  GB_SaveBatteryRam();
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_NE(std::strstr(GB_HeadlessMessages(), "Couldn't save ram."), nullptr);
  EXPECT_EQ(std::string(GB_HeadlessConsoleText()),
            "Couldn't write " + Dir() + "keep.sav: " + std::strerror(EFBIG) +
                "\nCouldn't write " + TestSaveFolder() + "keep.sav: " + std::strerror(EFBIG) +
                "\n");
  EXPECT_EQ(TestReadFile(Dir() + "keep.sav"), old_ram);
  EXPECT_EQ(TestListDir(TestSaveFolder()), std::vector<std::string>{});
  for (const std::string &name : TestListDir(Dir()))
    EXPECT_NE(name.rfind(".tovaki-", 0), 0u) << name;

  // With the way clear the save replaces the file.
  GB_HeadlessClearRecords();
  GB_SaveBatteryRam();
  EXPECT_EQ(std::string(GB_HeadlessMessages()), "");
  EXPECT_EQ(TestReadFile(Dir() + "keep.sav"), std::vector<uint8_t>(8192, 0x11));
}

// The fallback folder: $XDG_DATA_HOME/tovaki/saves/ when XDG_DATA_HOME is
// an absolute path, else ~/.local/share/tovaki/saves/; the file keeps the
// ROM's name.
TEST_F(BatteryTest, FallbackFolderFollowsTheDataFolderRules) {
  const std::string saved_data = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const struct {
    const char *data, *home;  // null: unset
    const char *folder;
  } cases[] = {
      {"/d/x", "/h", "/d/x/tovaki/saves/"},
      {"/d/x//", "/h", "/d/x/tovaki/saves/"},
      {nullptr, "/home/p/", "/home/p/.local/share/tovaki/saves/"},
      {"relative/x", "/h", "/h/.local/share/tovaki/saves/"},
      {"", "/h", "/h/.local/share/tovaki/saves/"},
      {nullptr, "/home/p", "/home/p/.local/share/tovaki/saves/"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.data) setenv("XDG_DATA_HOME", c.data, 1); else unsetenv("XDG_DATA_HOME");
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    EXPECT_EQ(GB_FallbackSaveFolder(), c.folder);
    GB_SavePaths paths = GB_SavePathsFor("/roms/dotted.dir/Game.v1", ".sav");
    EXPECT_EQ(paths.beside, "/roms/dotted.dir/Game.v1.sav");
    EXPECT_EQ(paths.fallback, std::string(c.folder) + "Game.v1.sav");
  }
  // A ROM inside the fallback folder has one place only.
  setenv("XDG_DATA_HOME", "/d", 1);
  EXPECT_EQ(GB_SavePathsFor("/d/tovaki/saves/Game", ".rtc").fallback, "");
  setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

// A save the ROM's folder cannot take (read-only, full: simulated here; the
// headless tests use real mounts) goes to the fallback folder, made on the
// way; the console says where and why, and no dialog appears. The next load
// reads it from there, or from beside the ROM, whichever was written last.
TEST_F(BatteryTest, SaveFallsBackWhenTheRomFolderRefusesIt) {
  const std::string dir = TestNewDir("readonly");
  const std::string rom = dir + "game.gb";
  const std::string sav = TestSaveFolder() + "game.sav", rtc = TestSaveFolder() + "game.rtc";
  for (int error : {EROFS, ENOSPC}) {
    SCOPED_TRACE(std::strerror(error));
    std::remove(sav.c_str());
    std::remove(rtc.c_str());
    std::vector<uint8_t> old_ram(8192, 0x41);
    ASSERT_TRUE(CartWrite(old_ram, dir + "game.sav"));
    ASSERT_TRUE(TestStart(Cart(0x10, 2), HW_GB, rom));
    EXPECT_EQ(mem.cart_ram_banks[0][0], 0x41);
    std::memset(mem.cart_ram_banks[0], 0x42, 0x2000);
    GB_RtcSetLive({1, 2, 3, 4, 0, 1});
    GB_SimulateWriteFailure(dir.c_str(), error);
    GB_HeadlessClearRecords();
    GB_SaveBatteryRam();
    GB_SaveClockAt(1000);
    EXPECT_EQ(std::string(GB_HeadlessMessages()), "");
    const std::string reason = std::strerror(error);
    EXPECT_EQ(std::string(GB_HeadlessConsoleText()),
              "Couldn't write " + dir + "game.sav: " + reason + "; saved to " + sav +
                  " instead\nCouldn't write " + dir + "game.rtc: " + reason + "; saved to " +
                  rtc + " instead\n");
    EXPECT_EQ(TestReadFile(sav), std::vector<uint8_t>(8192, 0x42));
    EXPECT_EQ(TestReadFile(rtc), ClockFile({1, 2, 3, 4, 0, 1}, 1000));
    EXPECT_EQ(TestReadFile(dir + "game.sav"), old_ram);
    EXPECT_FALSE(TestFileExists(dir + "game.rtc"));
    TestEnd();

    // The older copy beside the ROM does not hide the newer one.
    struct timespec older[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "game.sav").c_str(), older, 0), 0);
    GB_HeadlessClearRecords();
    ASSERT_TRUE(TestStart(Cart(0x10, 2), HW_GB, rom));
    EXPECT_EQ(mem.cart_ram_banks[0][0], 0x42);
    EXPECT_EQ(GB_RtcGetLive().hours, 3u);
    EXPECT_NE(std::string(GB_HeadlessConsoleText()).find("Ready!\nReading " + sav + "\nReading " +
                                                         rtc + "\n"),
              std::string::npos)
        << GB_HeadlessConsoleText();
    // Once the ROM's folder takes the save again, the copy beside the ROM is
    // the newer one and is read.
    GB_SimulateWriteFailure(nullptr, 0);
    std::memset(mem.cart_ram_banks[0], 0x43, 0x2000);
    GB_HeadlessClearRecords();
    GB_SaveBatteryRam();
    EXPECT_EQ(std::string(GB_HeadlessConsoleText()), "");
    TestEnd();
    struct timespec oldest[2] = {{900000000, 0}, {900000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sav.c_str(), oldest, 0), 0);
    ASSERT_TRUE(TestStart(Cart(0x10, 2), HW_GB, rom));
    EXPECT_EQ(mem.cart_ram_banks[0][0], 0x43);
    TestEnd();
    std::remove((dir + "game.sav").c_str());
  }
  // Without a save beside the ROM, the fallback one is read.
  ASSERT_TRUE(CartWrite(std::vector<uint8_t>(8192, 0x44), sav));
  ASSERT_TRUE(TestStart(Cart(0x10, 2), HW_GB, rom));
  EXPECT_EQ(mem.cart_ram_banks[0][0], 0x44);
  TestEnd();
  // The fallback folder is the process's: the next test finds it empty.
  std::remove(sav.c_str());
  std::remove(rtc.c_str());
}

// A save kept elsewhere through a symbolic link (a synced folder) is
// written into the link's target, the link stays, and loads read through it.
TEST_F(BatteryTest, SavesThroughLinksKeepTheLinks) {
  const std::string dir = TestNewDir("linked");
  ASSERT_EQ(mkdir((dir + "synced").c_str(), 0755), 0);
  ASSERT_TRUE(CartWrite(std::vector<uint8_t>(8192, 0x51), dir + "synced/game.sav"));
  ASSERT_EQ(symlink((dir + "synced/game.sav").c_str(), (dir + "game.sav").c_str()), 0);
  ASSERT_EQ(symlink("synced/game.rtc", (dir + "game.rtc").c_str()), 0);  // not there yet
  ASSERT_TRUE(TestStart(Cart(0x10, 2), HW_GB, dir + "game.gb"));
  EXPECT_EQ(mem.cart_ram_banks[0][0], 0x51);
  std::memset(mem.cart_ram_banks[0], 0x52, 0x2000);
  GB_RtcSetLive({5, 6, 7, 8, 0, 1});
  GB_HeadlessClearRecords();
  GB_SaveBatteryRam();
  GB_SaveClockAt(77);
  EXPECT_EQ(std::string(GB_HeadlessMessages()) + GB_HeadlessConsoleText(), "");
  struct stat info;
  for (const char *name : {"game.sav", "game.rtc"}) {
    ASSERT_EQ(lstat((dir + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
  EXPECT_EQ(TestReadFile(dir + "synced/game.sav"), std::vector<uint8_t>(8192, 0x52));
  EXPECT_EQ(TestReadFile(dir + "synced/game.rtc"), ClockFile({5, 6, 7, 8, 0, 1}, 77));
  EXPECT_EQ(TestListDir(dir + "synced"), (std::vector<std::string>{"game.rtc", "game.sav"}));
}

// ROM names whose base has 248-251 bytes: "<base>.sav" fits the 255-byte
// name limit, and so must the temporary file it is written through.
TEST_F(BatteryTest, LongRomNamesSave) {
  const std::string dir = TestNewDir("long");
  for (size_t length : {248u, 249u, 250u, 251u}) {
    SCOPED_TRACE(length);
    const std::string base = dir + std::string(length, 'g');
    ASSERT_TRUE(TestStart(Cart(0x10, 2), HW_GB, base + ".gb"));
    std::memset(mem.cart_ram_banks[0], static_cast<int>(length & 0xFF), 0x2000);
    GB_HeadlessClearRecords();
    GB_SaveBatteryRam();
    GB_SaveClock();
    EXPECT_EQ(std::string(GB_HeadlessMessages()) + GB_HeadlessConsoleText(), "");
    EXPECT_EQ(TestReadFile(base + ".sav"), std::vector<uint8_t>(8192, length & 0xFF));
    EXPECT_EQ(FileSize(base + ".rtc"), 28);
    EXPECT_FALSE(TestFileExists(TestSaveFolder() + std::string(length, 'g') + ".sav"));
    TestEnd();
  }
}

// The reason reaches the console before the dialog, on a line of its own
// even right after the loader's "Ready!".
TEST_F(BatteryTest, FailureLineStartsALineOfItsOwn) {
  const std::string dir = TestNewDir("ownline");
  ASSERT_TRUE(TestStart(Cart(0x03, 2), HW_GB, dir + "ownline.gb"));
  ASSERT_EQ(std::string(GB_HeadlessConsoleText()).back(), '!') << GB_HeadlessConsoleText();
  GB_SimulateWriteFailure(TestTempDir().c_str(), EIO);
  GB_SaveBatteryRam();
  GB_SimulateWriteFailure(nullptr, 0);
  const std::string reason = std::strerror(EIO);
  const std::string text = GB_HeadlessConsoleText();
  EXPECT_NE(text.find("Ready!\nCouldn't write " + dir + "ownline.sav: " + reason +
                      "\nCouldn't write " + TestSaveFolder() + "ownline.sav: " + reason + "\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::string(GB_HeadlessMessages()), "Couldn't save ram.\n");
}

}  // namespace
