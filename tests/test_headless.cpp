// The headless runner: key scripts, exit statuses and outputs, run as the
// real tovaki-headless binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "frontend/headless.h"
#include "tests/test_support.h"

namespace {

// The built runner with `args`; see TestRunProgram.
TestRunResult RunHeadless(const std::string &args, const std::string &binary = TOVAKI_HEADLESS,
                          bool capture_stderr = false) {
  return TestRunProgram(binary, args, capture_stderr);
}

// Sends "Hello Passed" on the link port, one byte per transfer, then loops.
// Returns the file written, or "" when it could not be written.
// Sends A on the link port (internal clock) and waits until it is out.
const std::vector<uint8_t> kSendA = {0xE0, 0x01,   // ldh (SB),a
                                     0x3E, 0x81,   // ld a,81
                                     0xE0, 0x02,   // ldh (SC),a
                                     0xF0, 0x02,   // wait: ldh a,(SC)
                                     0xCB, 0x7F,   // bit 7,a
                                     0x20, 0xFA};  // jr nz,wait

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> code;
  for (const auto &part : parts) code.insert(code.end(), part.begin(), part.end());
  return code;
}

std::string SerialRom() {
  auto rom = TestCodeRom(Join({{0x21, 0x70, 0x01,  // ld hl,msg
                                0x2A,              // loop: ld a,(hl+)
                                0xB7,              // or a
                                0x28, 0x0E},       // jr z,done
                               kSendA,
                               {0x18, 0xEE,        // jr loop
                                0x18, 0xFE}}));    // done: jr done
  const char *msg = "Hello Passed";
  for (int i = 0; msg[i]; i++) rom[0x170 + i] = static_cast<uint8_t>(msg[i]);
  rom[0x170 + 12] = 0;
  CartFinish(rom);
  std::string path = TestTempDir() + "serial.gb";
  return CartWrite(rom, path) ? path : "";
}

// Sends eight bytes of fresh work RAM (C000-C007) on the link port and
// shows sixteen of them as tile 0, which fills the whole background.
std::string RandomRamRom() {
  auto rom = TestCodeRom(Join({{0x21, 0x00, 0xC0,  // ld hl,C000
                                0x06, 0x08,        // ld b,8
                                0x2A},             // send: ld a,(hl+)
                               kSendA,
                               {0x05,              // dec b
                                0x20, 0xF1,        // jr nz,send
                                0xAF,              // xor a
                                0xE0, 0x40,        // ldh (LCDC),a: off, VRAM free
                                0x21, 0x00, 0xC0,  // ld hl,C000
                                0x11, 0x00, 0x80,  // ld de,8000
                                0x06, 0x10,        // ld b,16
                                0x2A,              // copy: ld a,(hl+)
                                0x12,              // ld (de),a
                                0x13,              // inc de
                                0x05,              // dec b
                                0x20, 0xFA,        // jr nz,copy
                                0x3E, 0x91,        // ld a,91: on, tiles at 8000
                                0xE0, 0x40,        // ldh (LCDC),a
                                0x18, 0xFE}}));    // jr -2
  std::string path = TestTempDir() + "random.gb";
  return CartWrite(rom, path) ? path : "";
}

}  // namespace

TEST(HeadlessKeys, ParsesScripts) {
  struct Case {
    const char *script;
    int count;
    uint32_t frame0, press0, release0;
  } cases[] = {
      {"30:start", 1, 30, 0x08, 0},
      {"30:start,32:-start,90:a+right", 3, 30, 0x08, 0},
      {"5:a+b+select+up+down+left", 1, 5, 0x01 | 0x02 | 0x04 | 0x10 | 0x40 | 0x80, 0},
      {"7:-a+-left", 1, 7, 0, 0x81},
      {"", 0, 0, 0, 0},
      {"x:start", -1, 0, 0, 0},
      {"30start", -1, 0, 0, 0},
      {"30:jump", -1, 0, 0, 0},
      {"30:a,", -1, 0, 0, 0},
      {"30:a+", -1, 0, 0, 0},
      // Frame numbers have the range of --frames: no wrap-around to 32 bits.
      {"100000000:a", 1, 100000000, 0x01, 0},
      {"100000001:a", -1, 0, 0, 0},
      {"4294967296:a", -1, 0, 0, 0},
      {"18446744073709551617:a", -1, 0, 0, 0},
      {"0000000000000000000000000007:a", 1, 7, 0x01, 0},
  };
  for (const Case &c : cases) {
    GB_KeyEvent events[8] = {};
    int count = GB_ParseKeyScript(c.script, events, 8);
    EXPECT_EQ(count, c.count) << c.script;
    if (count > 0) {
      EXPECT_EQ(events[0].frame, c.frame0) << c.script;
      EXPECT_EQ(events[0].press, c.press0) << c.script;
      EXPECT_EQ(events[0].release, c.release0) << c.script;
    }
  }
  GB_KeyEvent events[4];
  ASSERT_EQ(GB_ParseKeyScript("30:start,32:-start,90:a+right", events, 4), 3);
  EXPECT_EQ(events[1].release, 0x08u);
  EXPECT_EQ(events[2].press, 0x21u);
  EXPECT_EQ(GB_ParseKeyScript("1:a,2:a,3:a", events, 2), -1);  // too many
  std::string endless = std::string(5000, '9') + ":a";
  EXPECT_EQ(GB_ParseKeyScript(endless.c_str(), events, 4), -1);
}

TEST(HeadlessRunner, ExitStatuses) {
  std::string rom = SerialRom();
  ASSERT_NE(rom, "");
  TestRunResult seen = RunHeadless("--serial --until Passed --frames 100 '" + rom + "'");
  EXPECT_EQ(seen.status, 0);
  EXPECT_EQ(seen.out, "Hello Passed");

  EXPECT_EQ(RunHeadless("--until Failed --frames 20 '" + rom + "'").status, 1);
  EXPECT_EQ(RunHeadless("--frames 20 '" + rom + "'").status, 0);
  EXPECT_EQ(RunHeadless("--bogus '" + rom + "'").status, 2);
  EXPECT_EQ(RunHeadless("--model gbx '" + rom + "'").status, 2);
  EXPECT_EQ(RunHeadless("--frames -3 '" + rom + "'").status, 2);
  EXPECT_EQ(RunHeadless("--keys 1:jump '" + rom + "'").status, 2);
  EXPECT_EQ(RunHeadless("").status, 2);
  EXPECT_EQ(RunHeadless("'" + TestTempDir() + "missing.gb'").status, 2);

  // A type the loader does not support is rejected with status 2.
  CartHeader header;
  header.type = 0xFE;  // HuC3
  std::string bad_path = TestTempDir() + "huc3.gb";
  ASSERT_TRUE(CartWrite(CartNew(header), bad_path));
  TestRunResult rejected = RunHeadless("'" + bad_path + "'", TOVAKI_HEADLESS, true);
  EXPECT_EQ(rejected.status, 2);
  EXPECT_NE(rejected.err.find("Cartridge type: fe - HuC3\n[!]UNSUPPORTED CARTRIDGE\n"),
            std::string::npos)
      << rejected.err;
  EXPECT_NE(rejected.err.find("tovaki-headless: the cartridge was rejected\n"), std::string::npos)
      << rejected.err;
}

// --help prints every option, one line each, on standard output; a bad
// command line prints what is wrong and the same text on standard error.
TEST(HeadlessRunner, UsageText) {
  TestRunResult help = RunHeadless("--help", TOVAKI_HEADLESS, true);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  ASSERT_EQ(help.out.rfind("usage: tovaki-headless [options] ROM\n", 0), 0u) << help.out;
  for (const char *option : {"--model M ", "--boot-rom ", "--frames N ", "--seed N ",
                             "--serial ", "--until TEXT ", "--keys SCRIPT ", "--png FILE ", "--wav FILE ",
                             "--battery ", "--bench ", "-h, --help "})
    EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option;
  TestRunResult short_help = RunHeadless("-h", TOVAKI_HEADLESS, true);
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.err, "");
  EXPECT_EQ(short_help.out, help.out);

  std::string rom = SerialRom();
  ASSERT_NE(rom, "");
  const struct {
    std::string args, problem;
  } bad[] = {
      {"--bogus '" + rom + "'", "unknown option --bogus"},
      {"--frames -3 '" + rom + "'", "--frames takes a whole number"},
      {"--seed 4294967296 '" + rom + "'", "--seed takes a whole number from 0 to 4294967295"},
      {"--seed", "--seed takes a whole number from 0 to 4294967295"},
      {"--keys 4294967296:a '" + rom + "'", "bad --keys script (example: 30:start,32:-start,90:a+right)"},
      {"", "no ROM named"},
  };
  for (const auto &c : bad) {
    TestRunResult result = RunHeadless(c.args, TOVAKI_HEADLESS, true);
    EXPECT_EQ(result.status, 2) << c.args;
    EXPECT_EQ(result.out, "") << c.args;
    EXPECT_EQ(result.err, "tovaki-headless: " + c.problem + "\n" + help.out) << c.args;
  }
}

// A directory named as the ROM gets the reader's open-failure message.
TEST(HeadlessRunner, DirectoryAsRom) {
  std::string dir = TestTempDir() + "romdir.gb";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  TestRunResult result = RunHeadless("'" + dir + "'", TOVAKI_HEADLESS, true);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "error: " + dir + " couldn't be opened!\ntovaki-headless: cannot read " +
                            dir + "\n");
}

// Fresh RAM comes from a generator seeded with --seed (0 by default): the
// same seed gives the same serial output and picture, another seed other
// RAM.
TEST(HeadlessRunner, SeedMakesRunsReproducible) {
  std::string rom = RandomRamRom();
  ASSERT_NE(rom, "");
  auto run_with = [&](const std::string &seed, const std::string &name) {
    std::string png = TestTempDir() + name + ".png";
    TestRunResult result = RunHeadless("--model gb --serial --frames 30 " + seed + " --png '" + png +
                                   "' '" + rom + "'");
    EXPECT_EQ(result.status, 0) << seed;
    EXPECT_EQ(result.out.size(), 8u) << seed;
    return std::pair{result.out, TestReadFile(png)};
  };
  auto first = run_with("", "default");
  auto second = run_with("--seed 0", "zero");
  auto third = run_with("--seed 0", "zero-again");
  auto other = run_with("--seed 12345", "other");
  EXPECT_FALSE(first.second.empty());
  EXPECT_EQ(first, second);
  EXPECT_EQ(second, third);
  EXPECT_NE(other.first, second.first);
  EXPECT_NE(other.second, second.second);
}

TEST(HeadlessRunner, StopWaitingForAKeyDoesNotHang) {
  std::string path = TestTempDir() + "stop.gb";
  ASSERT_TRUE(CartWrite(TestCodeRom({0x10, 0x00, 0x18, 0xFE}), path));  // stop; jr -2
  TestRunResult result = RunHeadless("--bench --frames 120 '" + path + "'");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("frames=120 "), std::string::npos) << result.out;
}

TEST(HeadlessRunner, BenchLine) {
  std::string rom = SerialRom();
  ASSERT_NE(rom, "");
  TestRunResult result = RunHeadless("--bench --frames 30 '" + rom + "'");
  ASSERT_EQ(result.status, 0);
  unsigned frames = 0;
  double seconds = 0, fps = 0, speed = 0;
  ASSERT_EQ(std::sscanf(result.out.c_str(), "frames=%u seconds=%lf fps=%lf speed=%lf",
                        &frames, &seconds, &fps, &speed),
            4)
      << result.out;
  EXPECT_EQ(frames, 30u);
  EXPECT_NEAR(speed, fps / 59.7275, 0.02 * speed + 0.01);

  // After serial output that did not end a line, the line starts afresh.
  result = RunHeadless("--serial --bench --frames 30 '" + rom + "'");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("Hello Passed\nframes=30 ", 0), 0u) << result.out;
}

TEST(HeadlessRunner, PngOfTheLastPicture) {
  struct Case {
    const char *model;
    int width, height;
  } cases[] = {{"gb", 160, 144}, {"gbc", 160, 144}, {"sgb", 256, 224}};
  std::string rom = SerialRom();
  ASSERT_NE(rom, "");
  for (const Case &c : cases) {
    std::string png = TestTempDir() + "last-" + c.model + ".png";
    std::remove(png.c_str());
    ASSERT_EQ(RunHeadless(std::string("--model ") + c.model + " --frames 10 --png '" + png +
                          "' '" + rom + "'")
                  .status,
              0)
        << c.model;
    GError *error = nullptr;
    GdkPixbuf *image = gdk_pixbuf_new_from_file(png.c_str(), &error);
    ASSERT_NE(image, nullptr) << c.model << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(image), c.width) << c.model;
    EXPECT_EQ(gdk_pixbuf_get_height(image), c.height) << c.model;
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(image));
    if (std::string(c.model) != "sgb") {
      // The fixture draws nothing on a blank background: colour 0 of BGP
      // (white on monochrome models, palette memory FF on Color).
      const guchar *pixel = gdk_pixbuf_get_pixels(image);
      EXPECT_EQ(pixel[0], 248) << c.model;
      EXPECT_EQ(pixel[1], 248) << c.model;
      EXPECT_EQ(pixel[2], 248) << c.model;
    }
    g_object_unref(image);
  }
  EXPECT_EQ(RunHeadless("--frames 5 --png /nonexistent-dir/x.png '" + rom + "'").status, 1);
}

// --boot-rom runs the model's boot ROM from boot/ beside the executable; a
// missing file is silent and the run starts at 0100.
TEST(HeadlessRunner, BootRomBesideTheExecutable) {
  std::string dir = TestTempDir() + "bootdir/";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "boot' && cp '" + TOVAKI_HEADLESS + "' '" + dir +
                         "tovaki-headless'")
                            .c_str()),
            0);
  std::string copy = dir + "tovaki-headless";
  std::string rom = SerialRom();
  ASSERT_NE(rom, "");
  std::string args = " --model gb --until Passed --frames 100 '" + rom + "'";

  TestRunResult missing = RunHeadless("--boot-rom" + args, copy, true);
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.err.find("Boot ROM loaded"), std::string::npos);

  // A minimal boot ROM: jump to 00FC, switch itself off there and fall
  // through to the cartridge's entry at 0100.
  std::vector<uint8_t> boot(256, 0x00);
  boot[0x00] = 0xC3, boot[0x01] = 0xFC, boot[0x02] = 0x00;  // jp 00FC
  boot[0xFC] = 0x3E, boot[0xFD] = 0x01;                     // ld a,1
  boot[0xFE] = 0xE0, boot[0xFF] = 0x50;                     // ldh (50),a
  ASSERT_TRUE(CartWrite(boot, dir + "boot/dmg_rom.bin"));
  TestRunResult booted = RunHeadless("--boot-rom" + args, copy, true);
  EXPECT_EQ(booted.status, 0) << booted.err;
  EXPECT_NE(booted.err.find("Boot ROM loaded from dmg_rom.bin!"), std::string::npos)
      << booted.err;
  // Without the option the file is not looked at.
  TestRunResult plain = RunHeadless(args, copy, true);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err.find("Boot ROM loaded"), std::string::npos);
}
