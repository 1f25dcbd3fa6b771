// The GB Printer: the packet state machine and its replies, the commands,
// the ten-slot limit, run-length decoding, the picture layout, the file
// numbering and the PNG pages, and the plug/reset wiring of the link port.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "memory/bus.h"
#include "serial/printer.h"
#include "serial/serial.h"
#include "tests/printer_fixture.h"
#include "tests/test_support.h"
#include "video/screenshot.h"

namespace {

using namespace printer_fixture;

// Sends bytes one at a time and collects what the game would read back
// after each.
Bytes SendBytes(const Bytes &bytes) {
  Bytes replies;
  for (uint8_t b : bytes) {
    GB_PrinterSend(b);
    replies.push_back(static_cast<uint8_t>(GB_PrinterReceive()));
  }
  return replies;
}

Bytes SendPacket(uint8_t command, uint8_t compressed = 0, const Bytes &data = {}) {
  return SendBytes(Packet(command, compressed, data));
}

uint32_t White(int, int) { return 0; }

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_dir = TestUseProgramDir("printer");
    ASSERT_NE(program_dir, "");
    pages = program_dir + "screenshots/";
    settings.debug_msg_enable = 1;
    GB_PrinterReset();
    GB_HeadlessClearRecords();
  }
  void TearDown() override {
    GB_PrinterReset();
    settings.debug_msg_enable = 0;
    TestRestoreProgramDir();
    TestEnd();
  }
  std::string Page(uint32_t n) { return pages + "printer" + std::to_string(n) + ".png"; }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    if (DIR *dir = opendir(pages.c_str())) {
      while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  Bytes Picture() {
    Bytes picture(PRINTER_PICTURE_BYTES, 0xEE);
    GB_PrinterBuildPicture(picture.data());
    return picture;
  }

  std::string program_dir, pages;
};

// Where the machine stands after a byte sequence: a packet starts only with
// 88 33, and an empty data part goes straight to the trailer.
TEST_F(PrinterTest, PacketStates) {
  const struct {
    const char *name;
    Bytes bytes;
    uint32_t state;
  } cases[] = {
      {"nothing", {}, 0},
      {"stray bytes", {0x00, 0x33, 0x12}, 0},
      {"88", {0x88}, 1},
      {"88 33", {0x88, 0x33}, 2},
      {"88 88 33", {0x88, 0x88, 0x33}, 0},
      {"88 34", {0x88, 0x34}, 0},
      {"header, length 0", {0x88, 0x33, 0x04, 0x00, 0x00, 0x00}, 7},
      {"header, length 2", {0x88, 0x33, 0x04, 0x00, 0x02, 0x00}, 6},
      {"two data bytes", {0x88, 0x33, 0x04, 0x00, 0x02, 0x00, 0xAA, 0xBB}, 7},
      {"three trailer bytes", {0x88, 0x33, 0x0F, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00}, 7},
      {"whole packet", Packet(0x0F, 0, {}), 0},
  };
  for (const auto &c : cases) {
    GB_PrinterReset();
    SendBytes(c.bytes);
    EXPECT_EQ(printer.printer_state, c.state) << c.name;
  }
  // After 88 88 33 a real packet is still understood.
  GB_PrinterReset();
  SendBytes({0x88, 0x88, 0x33});
  SendPacket(0x04, 0, {1, 2, 3});
  EXPECT_EQ(printer.printer_slots, 1u);
}

// What the game reads back: 0 for every byte, except 81 after the third
// trailer byte; the fourth (the status) is 0, ready and no error.
TEST_F(PrinterTest, ReplyBytes) {
  const struct {
    uint8_t command;
    Bytes data;
  } cases[] = {{0x01, {}}, {0x04, {}}, {0x04, {9, 8, 7}}, {0x0F, {}}, {0x0F, {1}}, {0x02, {0x01, 0x13, 0xE4, 0x40}}};
  for (const auto &c : cases) {
    GB_PrinterReset();
    Bytes replies = SendPacket(c.command, 0, c.data);
    Bytes expected(replies.size(), 0x00);
    expected[expected.size() - 2] = 0x81;
    EXPECT_EQ(replies, expected) << "command " << int(c.command);
    Bytes trailer(replies.end() - 4, replies.end());
    EXPECT_EQ(trailer, (Bytes{0x00, 0x00, 0x81, 0x00}));
  }
  // Waiting for a packet, whatever arrives reads 0.
  GB_PrinterReset();
  EXPECT_EQ(SendBytes({0x12, 0x34}), (Bytes{0x00, 0x00}));
  EXPECT_STREQ(GB_HeadlessMessages(), "");
}

// Commands: 04 keeps the data (also an empty one), 01 forgets everything,
// 02 prints and keeps the slots, others do nothing; the checksum is not
// checked.
TEST_F(PrinterTest, Commands) {
  const Bytes data = {0x11, 0x22, 0x33};
  struct Step {
    uint8_t command;
    Bytes data;
  };
  const struct {
    const char *name;
    std::vector<Step> steps;
    uint32_t slots;
    size_t pages;
  } cases[] = {
      {"data", {{0x04, data}}, 1, 0},
      {"empty data", {{0x04, {}}}, 1, 0},
      {"data, data", {{0x04, data}, {0x04, data}}, 2, 0},
      {"data, initialise", {{0x04, data}, {0x01, {}}}, 0, 0},
      {"data, status", {{0x04, data}, {0x0F, {}}}, 1, 0},
      {"data, unknown with data", {{0x04, data}, {0x7E, data}}, 1, 0},
      {"data, print", {{0x04, data}, {0x02, {0x01, 0x13, 0xE4, 0x40}}}, 1, 1},
      {"print, print", {{0x02, {}}, {0x02, {}}}, 0, 2},
  };
  for (const auto &c : cases) {
    GB_PrinterReset();
    size_t before = Files().size();
    for (const Step &s : c.steps) SendPacket(s.command, 0, s.data);
    EXPECT_EQ(printer.printer_slots, c.slots) << c.name;
    EXPECT_EQ(Files().size() - before, c.pages) << c.name;
    EXPECT_EQ(printer.printer_data, nullptr) << c.name;  // nothing kept back
  }
  GB_PrinterReset();
  SendPacket(0x04, 0, {});
  EXPECT_EQ(printer.slots[0].length, 0u);
  // A wrong checksum changes nothing.
  Bytes packet = Packet(0x04, 0, data);
  packet[packet.size() - 4] ^= 0xFF;
  SendBytes(packet);
  ASSERT_EQ(printer.printer_slots, 2u);
  EXPECT_EQ(Bytes(printer.slots[1].data, printer.slots[1].data + 3), data);
  EXPECT_STREQ(GB_HeadlessMessages(), "");
}

// An eleventh data packet is refused with a message and its data freed (the
// leak checker of the sanitizer build sees it otherwise); the ten slots stay
// as they were, and an initialise makes room again.
TEST_F(PrinterTest, EleventhDataPacket) {
  for (uint8_t i = 0; i < 10; i++) SendPacket(0x04, 0, {i, i, i});
  EXPECT_STREQ(GB_HeadlessMessages(), "");
  SendPacket(0x04, 0, {0xAA, 0xBB});
  EXPECT_STREQ(GB_HeadlessMessages(), "GB Printer packet limit reached.\n");
  EXPECT_EQ(printer.printer_slots, 10u);
  EXPECT_EQ(printer.printer_data, nullptr);
  for (uint8_t i = 0; i < 10; i++) {
    ASSERT_EQ(printer.slots[i].length, 3u);
    EXPECT_EQ(printer.slots[i].data[0], i);
  }
  GB_HeadlessClearRecords();
  SendPacket(0x04, 0, {});  // an empty one is refused as well
  EXPECT_STREQ(GB_HeadlessMessages(), "GB Printer packet limit reached.\n");
  SendPacket(0x01);
  SendPacket(0x04, 0, {0x42});
  EXPECT_EQ(printer.printer_slots, 1u);
}

// The length field's whole range is taken: 65535 bytes arrive into one
// slot; only the first 5760 reach the picture, nothing is written past it.
TEST_F(PrinterTest, LongestPacket) {
  Bytes data(65535);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7 + 3);
  Bytes replies = SendPacket(0x04, 0, data);
  EXPECT_EQ(replies[replies.size() - 2], 0x81);
  ASSERT_EQ(printer.printer_slots, 1u);
  ASSERT_EQ(printer.slots[0].length, 65535u);
  Bytes picture(PRINTER_PICTURE_BYTES + 16, 0xEE);
  EXPECT_EQ(GB_PrinterBuildPicture(picture.data()), 65535u);
  EXPECT_EQ(Bytes(picture.begin(), picture.begin() + PRINTER_PICTURE_BYTES),
            Bytes(data.begin(), data.begin() + PRINTER_PICTURE_BYTES));
  EXPECT_EQ(Bytes(picture.end() - 16, picture.end()), Bytes(16, 0xEE));
  // A compressed slot that expands past the picture stops at its end too.
  GB_PrinterReset();
  Bytes runs;
  for (int i = 0; i < 60; i++) runs.insert(runs.end(), {0xFF, static_cast<uint8_t>(i)});
  SendPacket(0x04, 1, runs);  // 60 runs of 129 bytes: 7740
  std::fill(picture.begin(), picture.end(), 0xEE);
  EXPECT_EQ(GB_PrinterBuildPicture(picture.data()), 60u * 129u);
  EXPECT_EQ(picture[PRINTER_PICTURE_BYTES - 1], (PRINTER_PICTURE_BYTES - 1) / 129);
  EXPECT_EQ(Bytes(picture.end() - 16, picture.end()), Bytes(16, 0xEE));
}

// Run-length decoding of one compressed slot, and the overrun message with
// the (negative) number of bytes left; decoding never reads past the slot.
TEST_F(PrinterTest, Decoder) {
  const struct {
    Bytes coded;
    Bytes decoded;
    const char *message;
  } cases[] = {
      {{0x83, 0x55}, Bytes(5, 0x55), ""},
      {{0x02, 0x11, 0x22, 0x33}, {0x11, 0x22, 0x33}, ""},
      {{0x80, 0x07}, {0x07, 0x07}, ""},
      {{0x00, 0x09}, {0x09}, ""},
      {{0x81, 0xAB, 0x01, 0x01, 0x02, 0x80, 0xCD}, {0xAB, 0xAB, 0xAB, 0x01, 0x02, 0xCD, 0xCD}, ""},
      {{0x02, 0x11, 0x22}, {}, "GB_PrinterPrint: size < 0 (-1)\n"},
      {{0x85}, {}, "GB_PrinterPrint: size < 0 (-1)\n"},
      {{0x01, 0xAA, 0xBB, 0x7F}, {0xAA, 0xBB}, "GB_PrinterPrint: size < 0 (-128)\n"},
      {{0x82, 0x10, 0x05, 0x20}, {0x10, 0x10, 0x10, 0x10}, "GB_PrinterPrint: size < 0 (-5)\n"},
  };
  for (const auto &c : cases) {
    GB_PrinterReset();
    GB_HeadlessClearRecords();
    // The slot's own buffer holds exactly the coded bytes, so a read past
    // it shows in the sanitizer build.
    SendPacket(0x04, 1, c.coded);
    Bytes picture = Picture();
    Bytes expected(PRINTER_PICTURE_BYTES, 0x00);
    std::copy(c.decoded.begin(), c.decoded.end(), expected.begin());
    EXPECT_EQ(picture, expected) << testing::PrintToString(c.coded);
    EXPECT_STREQ(GB_HeadlessMessages(), c.message) << testing::PrintToString(c.coded);
  }
  // Raw slots and compressed slots follow each other in slot order.
  GB_PrinterReset();
  SendPacket(0x04, 0, {0x83, 0x55});
  SendPacket(0x04, 1, {0x83, 0x55});
  SendPacket(0x04, 0, {0x01});
  Bytes picture = Picture();
  EXPECT_EQ(Bytes(picture.begin(), picture.begin() + 8),
            (Bytes{0x83, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}));
}

// Nine 640-byte packets and an empty one fill the 5760-byte picture and all
// ten slots; the page shows it tile by tile in the four fixed greys.
TEST_F(PrinterTest, FullPage) {
  const Bytes tiles = Tiles(Colour);
  SendPacket(0x01);
  for (int i = 0; i < 9; i++)
    SendPacket(0x04, 0, Bytes(tiles.begin() + i * 640, tiles.begin() + (i + 1) * 640));
  SendPacket(0x04, 0, {});
  EXPECT_EQ(printer.printer_slots, 10u);
  Bytes picture(PRINTER_PICTURE_BYTES);
  EXPECT_EQ(GB_PrinterBuildPicture(picture.data()), 5760u);
  EXPECT_EQ(picture, tiles);
  uint32_t n = printer.printer_number;
  SendPacket(0x02, 0, {0x01, 0x13, 0xE4, 0x40});
  EXPECT_EQ(printer.printer_number, n + 1);
  EXPECT_EQ(PageMismatches(Page(n), Colour), 0);
  EXPECT_STREQ(GB_HeadlessMessages(), "");
}

uint32_t TopTwoBands(int x, int y) { return y < 32 ? Colour(x, y) : 0; }

// Two 640-byte packets fill the top 32 rows; the rest of the page is white.
TEST_F(PrinterTest, TwoPacketsFillTheTop) {
  const Bytes tiles = Tiles(Colour);
  SendPacket(0x04, 0, Bytes(tiles.begin(), tiles.begin() + 640));
  SendPacket(0x04, 0, Bytes(tiles.begin() + 640, tiles.begin() + 1280));
  uint32_t n = printer.printer_number;
  GB_PrinterPrint();
  EXPECT_EQ(PageMismatches(Page(n), TopTwoBands), 0);
}

// Pages have their own numbers: existing screenshots do not move them, and
// printing does not move the screenshot number. The search starts at the
// number last used and never goes back.
TEST_F(PrinterTest, NumberingSeparateFromScreenshots) {
  uint32_t n = printer.printer_number;
  uint32_t shot = GB_ScreenshotNumber();
  for (uint32_t i = 0; i < 3; i++) {
    std::string name = pages + "screenshot" + std::to_string(shot + i) + ".png";
    std::FILE *f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::FILE *f = std::fopen(Page(n).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  GB_PrinterPrint();
  EXPECT_TRUE(TestFileExists(Page(n + 1)));
  EXPECT_EQ(printer.printer_number, n + 2);
  EXPECT_EQ(GB_ScreenshotNumber(), shot);
  std::remove(Page(n).c_str());
  GB_PrinterPrint();
  EXPECT_FALSE(TestFileExists(Page(n)));
  EXPECT_TRUE(TestFileExists(Page(n + 2)));
  // Only the pages and the placeholders are there: no temporary files.
  size_t pages_seen = 0;
  for (const std::string &name : Files())
    if (name.rfind("printer", 0) == 0) pages_seen++;
  EXPECT_EQ(pages_seen, 2u);
  EXPECT_EQ(Files().size(), 3u + 2u);
  // And the next screenshot carries on after its own files.
  uint32_t pages_next = printer.printer_number;
  GB_Screenshot();
  EXPECT_TRUE(TestFileExists(pages + "screenshot" + std::to_string(shot + 3) + ".png"));
  EXPECT_EQ(printer.printer_number, pages_next);
}

// Printing twice without an initialise gives the same page in two files.
TEST_F(PrinterTest, PrintingTwice) {
  const Bytes tiles = Tiles(Colour);
  SendPacket(0x04, 0, Bytes(tiles.begin(), tiles.begin() + 640));
  SendPacket(0x04, 1, {0x8F, 0xFF, 0x8F, 0x00});  // 34 bytes, compressed
  uint32_t n = printer.printer_number;
  SendPacket(0x02);
  SendPacket(0x02);
  EXPECT_EQ(printer.printer_slots, 2u);
  Bytes first = TestReadFile(Page(n));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, TestReadFile(Page(n + 1)));
  EXPECT_GT(PageMismatches(Page(n), White), 0);
}

// The first page makes the missing "screenshots" directory. A page that
// cannot be written shows the reason, uses up its number, and leaves no
// file under its name: when a file holds the directory's name, and when the
// write breaks off (a file size limit stands in for a full disk), where the
// toolkit's own error text is shown.
TEST_F(PrinterTest, MissingDirectoryAndFailedSaves) {
  SendPacket(0x04, 0, Bytes(640, 0x5A));
  uint32_t n = printer.printer_number;
  ASSERT_EQ(rmdir(pages.c_str()), 0);
  GB_PrinterPrint();
  EXPECT_TRUE(TestFileExists(Page(n)));
  EXPECT_STREQ(GB_HeadlessMessages(), "");

  ASSERT_EQ(std::system(("rm -rf '" + pages + "' && touch '" + program_dir + "screenshots'").c_str()), 0);
  n = printer.printer_number;
  GB_PrinterPrint();
  EXPECT_EQ(printer.printer_number, n + 1);
  EXPECT_EQ(std::string(GB_HeadlessMessages()),
            "Couldn't create the folder " + pages + ": " + std::strerror(ENOTDIR) + "\n");
  ASSERT_EQ(std::remove((program_dir + "screenshots").c_str()), 0);

  ASSERT_EQ(mkdir(pages.c_str(), 0755), 0);
  GB_HeadlessClearRecords();
  n = printer.printer_number;
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  GB_PrinterPrint();
  char error[512] = "";
  std::vector<uint8_t> rgb(160 * 144 * 3, 0);
  int saved_ok = GB_SaveRgbPng(rgb.data(), 160, 144, Page(n).c_str(), error, sizeof error);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(saved_ok, 0);
  std::string messages = GB_HeadlessMessages();
  EXPECT_NE(messages.find(Page(n)), std::string::npos) << messages;
  EXPECT_EQ(TestMaskTempNames(messages), TestMaskTempNames(std::string(error) + "\n"));
  EXPECT_EQ(printer.printer_number, n + 1);
  EXPECT_TRUE(Files().empty()) << testing::PrintToString(Files());
}

// Random packets (fixed seed): random commands other than print, random
// compression flags, lengths and contents, stray bytes between packets.
// Building the picture after each stays within the slots and the picture
// (the sanitizer build checks every access) and never holds more than ten
// slots.
TEST_F(PrinterTest, RandomPackets) {
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  settings.debug_msg_enable = 0;
  Bytes picture(PRINTER_PICTURE_BYTES + 64, 0xEE);
  for (int round = 0; round < 400; round++) {
    const uint8_t commands[] = {0x01, 0x04, 0x04, 0x04, 0x0F, static_cast<uint8_t>(next())};
    uint8_t command = commands[next() % 6];
    if (command == 0x02) command = 0x04;
    Bytes data(next() % 3 == 0 ? next() % 8 : next() % 1500);
    for (uint8_t &b : data) b = static_cast<uint8_t>(next());
    if (next() % 4 == 0) SendBytes({static_cast<uint8_t>(next()), 0x88});
    SendPacket(command, static_cast<uint8_t>(next() % 3), data);
    ASSERT_LE(printer.printer_slots, 10u);
    GB_PrinterBuildPicture(picture.data());
    ASSERT_EQ(Bytes(picture.end() - 64, picture.end()), Bytes(64, 0xEE));
  }
}

// Plugging: the printer is installed and reset by the link port, replies
// through SB, and loses its slots when unplugged or when the run ends.
TEST_F(PrinterTest, PluggedIntoTheLinkPort) {
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  EXPECT_EQ(serial.serial_plugged, SERIAL_NONE);
  GB_SerialPlug(SERIAL_GBPRINTER);
  EXPECT_EQ(serial.serial_plugged, SERIAL_GBPRINTER);
  Bytes replies;
  for (uint8_t b : Packet(0x04, 0, {1, 2, 3})) {
    GB_MemWrite(0xFF01, b);
    GB_MemWrite(0xFF02, 0x81);
    GB_SerialClock(4097);
    replies.push_back(static_cast<uint8_t>(GB_MemRead(0xFF01)));
  }
  EXPECT_EQ(Bytes(replies.end() - 4, replies.end()), (Bytes{0x00, 0x00, 0x81, 0x00}));
  EXPECT_EQ(printer.printer_slots, 1u);
  GB_SerialPlug(SERIAL_GBPRINTER);  // choosing it again starts it afresh
  EXPECT_EQ(printer.printer_slots, 0u);
  SendPacket(0x04, 0, {1});
  SendBytes({0x88, 0x33, 0x04});  // a packet under way
  GB_SerialPlug(SERIAL_NONE);
  EXPECT_EQ(printer.printer_slots, 0u);
  EXPECT_EQ(printer.printer_state, 0u);
  GB_MemWrite(0xFF02, 0x81);
  GB_SerialClock(4097);
  EXPECT_EQ(GB_MemRead(0xFF01), 0xFFu);
  GB_SerialPlug(SERIAL_GBPRINTER);
  SendPacket(0x04, 0, {1, 2});
  TestEnd();
  EXPECT_EQ(printer.printer_slots, 0u);

  // Power-on plugs the configured device, always starting empty.
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  SendPacket(0x04, 0, {1, 2});
  serial.serial_plugged = SERIAL_NONE;
  GB_SerialReset(SERIAL_GBPRINTER);
  EXPECT_EQ(serial.serial_plugged, SERIAL_GBPRINTER);
  EXPECT_EQ(printer.printer_slots, 0u);
  settings.serial_device = SERIAL_NONE;
  TestEnd();
  GB_SerialPlug(SERIAL_NONE);
}

}  // namespace
