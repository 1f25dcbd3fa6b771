// The files the headless runner reads and writes: battery files only with
// --battery, saves in read-only and full folders (real mounts, when the
// test may make them), the WAV file after a signal and through a link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/wav_writer.h"
#include "tests/test_support.h"

namespace {

// MBC1 with battery RAM: adds 1 to the byte at A000 at every start and
// sends it on the link port, so the output tells which save was read.
std::string StartCounterRom(const std::string &path) {
  CartHeader header;
  header.type = 0x03;
  header.ram_size_code = 2;
  std::vector<uint8_t> rom = CartNew(header);
  CartPlace(rom, 0x150,
            {0x3E, 0x0A,        // ld a,0A
             0xEA, 0x00, 0x00,  // ld (0000),a: RAM on
             0x21, 0x00, 0xA0,  // ld hl,A000
             0x34,              // inc (hl)
             0x7E,              // ld a,(hl)
             0xE0, 0x01,        // ldh (SB),a
             0x3E, 0x81,        // ld a,81
             0xE0, 0x02,        // ldh (SC),a
             0xF0, 0x02,        // wait: ldh a,(SC)
             0xCB, 0x7F,        // bit 7,a
             0x20, 0xFA,        // jr nz,wait
             0x18, 0xFE});      // jr -2
  CartFinish(rom);
  return CartWrite(rom, path) ? path : "";
}

std::string Quote(const std::string &text) { return "'" + text + "'"; }

uint32_t Le32(const std::vector<uint8_t> &bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

long FileSize(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Without --battery nothing is read or written: the same command gives the
// same result every time, whatever save lies beside the ROM. With it, the
// save is read at the start and written at the end, as on the desktop.
TEST(HeadlessFiles, BatteryFilesOnlyWithTheOption) {
  const std::string dir = TestNewDir("battery");
  const std::string rom = StartCounterRom(dir + "count.gb");
  ASSERT_NE(rom, "");
  const std::string plain = "--serial --frames 10 " + Quote(rom);
  TestRunResult first = TestRunProgram(TOVAKI_HEADLESS, plain);
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(first.out.size(), 1u);
  EXPECT_EQ(TestRunProgram(TOVAKI_HEADLESS, plain).out, first.out);
  EXPECT_EQ(TestListDir(dir), std::vector<std::string>{"count.gb"});

  const std::vector<uint8_t> old(8192, 0x41);
  ASSERT_TRUE(CartWrite(old, dir + "count.sav"));
  EXPECT_EQ(TestRunProgram(TOVAKI_HEADLESS, plain).out, first.out);
  EXPECT_EQ(TestReadFile(dir + "count.sav"), old);

  const std::string battery = "--battery " + plain;
  const struct {
    const char *out;
    uint8_t saved;
  } runs[] = {{"B", 0x42}, {"C", 0x43}};
  for (const auto &r : runs) {
    TestRunResult result = TestRunProgram(TOVAKI_HEADLESS, battery, true);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, r.out);
    std::vector<uint8_t> saved = TestReadFile(dir + "count.sav");
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(saved[0], r.saved);
  }
  EXPECT_EQ(TestListDir(dir), (std::vector<std::string>{"count.gb", "count.sav"}));
}

// Real read-only and full folders, made as mounts in a mount namespace of
// their own (skipped where that is not allowed). The save beside the ROM is
// never lost or replaced; the new one goes to the fallback folder, or, when
// that is read-only too, the console says why, on lines of their own,
// before the dialog.
TEST(HeadlessFiles, ReadOnlyAndFullFolders) {
  if (TestRunProgram("unshare", "-m true").status != 0)
    GTEST_SKIP() << "no mount namespace (unshare -m) here";
  const std::string src = TestNewDir("mountsrc");
  const std::string rom = StartCounterRom(src + "count.gb");
  ASSERT_NE(rom, "");
  ASSERT_TRUE(CartWrite(std::vector<uint8_t>(8192, 0x41), src + "old.sav"));
  const std::string rofs = std::strerror(EROFS), full = std::strerror(ENOSPC);
  const struct {
    const char *what;
    bool fill, rom_read_only, data_read_only;
  } cases[] = {
      {"read-only ROM folder", false, true, false},
      {"full ROM folder", true, false, false},
      {"both folders read-only", false, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string roms = TestNewDir("roms"), data = TestNewDir("data"),
                      out = TestNewDir("out");
    const std::string saves = data + "tovaki/saves/";
    const std::string run = "XDG_DATA_HOME=" + Quote(data) + " " + Quote(TOVAKI_HEADLESS) +
                            " --battery --serial --frames 10 " + Quote(roms + "count.gb");
    std::string script = "mount -t tmpfs -o size=64k tmpfs " + Quote(roms) + " || exit 77\n" +
                         "cp " + Quote(rom) + " " + Quote(src + "old.sav") + " " + Quote(roms) +
                         " && mv " + Quote(roms + "old.sav") + " " + Quote(roms + "count.sav") +
                         " && touch -d @1000000000 " + Quote(roms + "count.sav") + " || exit 3\n";
    if (c.fill)
      script += "dd if=/dev/zero of=" + Quote(roms + "filler") + " bs=4096 2>/dev/null\n";
    if (c.rom_read_only) script += "mount -o remount,ro " + Quote(roms) + " || exit 77\n";
    if (c.data_read_only)
      script += "mount -t tmpfs -o ro tmpfs " + Quote(data) + " || exit 77\n";
    for (int n = 1; n <= 2; n++) {
      script += run + " >" + Quote(out + "out" + std::to_string(n)) + " 2>" +
                Quote(out + "err" + std::to_string(n)) + "; echo $? >" +
                Quote(out + "status" + std::to_string(n)) + "\n";
    }
    script += "cp " + Quote(roms + "count.sav") + " " + Quote(out + "beside.sav") + "\n";
    ASSERT_TRUE(CartWrite(std::vector<uint8_t>(script.begin(), script.end()), out + "run.sh"));
    int status = TestRunProgram("unshare", "-m sh " + Quote(out + "run.sh")).status;
    if (status == 77) GTEST_SKIP() << "tmpfs cannot be mounted here";
    ASSERT_EQ(status, 0);

    // The save beside the ROM is as it was.
    EXPECT_EQ(TestReadFile(out + "beside.sav"), std::vector<uint8_t>(8192, 0x41));
    EXPECT_EQ(TestReadText(out + "status1"), "0\n");
    EXPECT_EQ(TestReadText(out + "out1"), "B");
    const std::string err = TestReadText(out + "err1");
    const std::string beside = roms + "count.sav", fallback = saves + "count.sav";
    if (c.data_read_only) {
      EXPECT_NE(err.find("Ready!\nCouldn't write " + beside + ": " + rofs + "\nCouldn't write " +
                         fallback + ": " + rofs + "\nerror: Couldn't save ram.\n"),
                std::string::npos)
          << err;
      // Nothing could be kept: the second run starts from the old save.
      EXPECT_EQ(TestReadText(out + "out2"), "B");
    } else {
      EXPECT_NE(err.find("Ready!\nCouldn't write " + beside + ": " +
                         (c.fill ? full : rofs) + "; saved to " + fallback + " instead\n"),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find("error:"), std::string::npos) << err;
      std::vector<uint8_t> kept = TestReadFile(fallback);
      ASSERT_EQ(kept.size(), 8192u);
      EXPECT_EQ(kept[0], 0x43);  // after the second run
      // The second run read the newer save from the fallback folder.
      EXPECT_EQ(TestReadText(out + "out2"), "C");
      EXPECT_NE(TestReadText(out + "err2").find("Reading " + fallback + "\n"), std::string::npos);
    }
  }
}

// A WAV recording ended by SIGINT or SIGTERM is complete: the run ends as
// after its last frame, the header's sizes match the data, and the status
// is 128 + the signal.
TEST(HeadlessFiles, SignalCompletesTheWav) {
  const std::string dir = TestNewDir("signal");
  const std::string rom = StartCounterRom(dir + "count.gb");
  ASSERT_NE(rom, "");
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    const std::string wav = dir + "cut" + std::to_string(number) + ".wav";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      execl(TOVAKI_HEADLESS, "tovaki-headless", "--frames", "100000000", "--wav", wav.c_str(),
            rom.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    // Wait until a good part of a second has been recorded (the handler is
    // in place before the file is made), within a generous bound.
    int raw = 0;
    bool ended = false;
    for (int i = 0; i < 60000 && FileSize(wav) < 44 + 60000; i++) {
      if (waitpid(child, &raw, WNOHANG) == child) {
        ended = true;
        break;
      }
      usleep(1000);
    }
    ASSERT_FALSE(ended) << "the run ended by itself";
    ASSERT_EQ(kill(child, number), 0);
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "killed by the signal instead of ending the run";
    EXPECT_EQ(WEXITSTATUS(raw), 128 + number);
    std::vector<uint8_t> bytes = TestReadFile(wav);
    ASSERT_GT(bytes.size(), 44u + 60000);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ((bytes.size() - 44) % 4096, 0u);  // whole 1024-frame blocks
  }
}

// While recording, the header's sizes follow the data at least every second
// of sound, so a recording cut off by a kill or a crash still opens.
TEST(HeadlessFiles, WavHeaderFollowsTheRecording) {
  const std::string path = TestNewDir("wavhead") + "rec.wav";
  char error[256] = "";
  ASSERT_TRUE(GB_WavOpen(path.c_str(), error, sizeof error)) << error;
  const std::vector<uint8_t> block(4096, 0x11);
  const uint32_t second = 22050 * 4;
  uint32_t written = 0;
  for (int n = 0; n < 100; n++) {
    GB_WavWrite(block.data(), static_cast<int>(block.size()));
    written += 4096;
    std::vector<uint8_t> bytes = TestReadFile(path);
    ASSERT_GE(bytes.size(), 44u);
    uint32_t data = Le32(bytes, 40);
    EXPECT_EQ(Le32(bytes, 4), data + 36);
    EXPECT_LE(data + 44, bytes.size());
    EXPECT_LE(data, written);
    EXPECT_LT(written - data, second) << "after " << written << " bytes";
  }
  ASSERT_TRUE(GB_WavClose(error, sizeof error)) << error;
  std::vector<uint8_t> bytes = TestReadFile(path);
  ASSERT_EQ(bytes.size(), 44u + written);
  EXPECT_EQ(Le32(bytes, 40), written);
}

// --wav writes through the name it is given: a link stays a link and its
// target gets the recording.
TEST(HeadlessFiles, WavThroughALink) {
  const std::string dir = TestNewDir("wavlink");
  const std::string rom = StartCounterRom(dir + "count.gb");
  ASSERT_NE(rom, "");
  ASSERT_EQ(mkdir((dir + "real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real/sound.wav", (dir + "sound.wav").c_str()), 0);
  TestRunResult result =
      TestRunProgram(TOVAKI_HEADLESS, "--frames 60 --wav " + Quote(dir + "sound.wav") + " " +
                                          Quote(rom), true);
  ASSERT_EQ(result.status, 0) << result.err;
  struct stat info;
  ASSERT_EQ(lstat((dir + "sound.wav").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  std::vector<uint8_t> bytes = TestReadFile(dir + "real/sound.wav");
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
}

}  // namespace
