// The settings file: exact bytes on write, the prefix-matching reader and
// its behaviour at the end of the buffer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/host.h"
#include "core/run.h"
#include "frontend/file_reader.h"
#include "frontend/file_writer.h"
#include "frontend/settings.h"
#include "tests/test_support.h"

namespace {

const GB_Settings kDefaults = {0, HW_AUTO, SERIAL_NONE, 1};

bool Same(const GB_Settings &a, const GB_Settings &b) {
  return a.debug_msg_enable == b.debug_msg_enable && a.hardware_type == b.hardware_type &&
         a.serial_device == b.serial_device && a.load_boot_rom == b.load_boot_rom;
}

// Parses from a heap block exactly as long as the text plus its zero, so
// that the address sanitizer sees any read past the end.
void ParseExact(const std::string &text) {
  char *block = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(block, text.c_str(), text.size() + 1);
  GB_ParseSettings(block);
  std::free(block);
}

std::string Format() {
  char out[256];
  int length = GB_FormatSettings(out, sizeof out);
  return std::string(out, static_cast<size_t>(length));
}

// Points program_dir at a fresh directory for one test.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_dir_ = run.program_dir ? run.program_dir : "";
    static int serial = 0;
    dir_ = TestTempDir() + "settings" + std::to_string(serial++) + "/";
    std::string command = "mkdir -p '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    GB_SetProgramDir((dir_ + "tovaki").c_str());
    GB_SettingsDefaults();
    GB_HeadlessClearRecords();
  }
  void TearDown() override {
    GB_SetProgramDir(saved_dir_.empty() ? nullptr : (saved_dir_ + "x").c_str());
    GB_SettingsDefaults();
  }
  void WriteFile(const std::string &bytes) {
    std::ofstream out(dir_ + "Tovaki.ini", std::ios::binary);
    out << bytes;
  }
  std::string saved_dir_, dir_;
};

}  // namespace

TEST(Settings, WriterProducesExactBytes) {
  GB_SettingsDefaults();
  EXPECT_EQ(Format(),
            "[General]\r\ndebug_msg_enable=false\r\n\r\n[GameBoy]\r\n"
            "hardware_type=Auto\r\nserial_device=None\r\nload_boot_rom=true\r\n\r\n");
  settings = {1, HW_SGB2, SERIAL_GBPRINTER, 0};
  EXPECT_EQ(Format(),
            "[General]\r\ndebug_msg_enable=true\r\n\r\n[GameBoy]\r\n"
            "hardware_type=SGB2\r\nserial_device=GBPrinter\r\nload_boot_rom=false\r\n\r\n");
  GB_SettingsDefaults();
}

TEST(Settings, EveryValueRoundTrips) {
  for (int hw = HW_AUTO; hw <= HW_GBA; hw++)
    for (int serial_device = SERIAL_NONE; serial_device <= SERIAL_GBPRINTER; serial_device++)
      for (uint32_t flags = 0; flags < 4; flags++) {
        GB_Settings wanted = {flags & 1, static_cast<HardwareModel>(hw),
                              static_cast<SerialDevice>(serial_device), flags >> 1};
        settings = wanted;
        std::string text = Format();
        GB_SettingsDefaults();
        ParseExact(text);
        EXPECT_TRUE(Same(settings, wanted)) << text;
      }
  GB_SettingsDefaults();
}

TEST(Settings, ReaderMatchesByPrefixAnywhere) {
  const struct {
    const char *text;
    GB_Settings expected;
  } cases[] = {
      {"hardware_type=SGB2\r\n", {0, HW_SGB2, SERIAL_NONE, 1}},
      {"hardware_type=GBC", {0, HW_GBC, SERIAL_NONE, 1}},
      {"hardware_type=GBP", {0, HW_GBP, SERIAL_NONE, 1}},
      {"hardware_type=SGB\n", {0, HW_SGB, SERIAL_NONE, 1}},
      {"hardware_type=GBA", {0, HW_GBA, SERIAL_NONE, 1}},
      {"hardware_type=GB", {0, HW_GB, SERIAL_NONE, 1}},
      {"hardware_type=Nintendo", {0, HW_AUTO, SERIAL_NONE, 1}},
      {"debug_msg_enable=True", {0, HW_AUTO, SERIAL_NONE, 1}},
      {"debug_msg_enable=true", {1, HW_AUTO, SERIAL_NONE, 1}},
      {"debug_msg_enable:truest", {1, HW_AUTO, SERIAL_NONE, 1}},
      {"load_boot_rom=false", {0, HW_AUTO, SERIAL_NONE, 0}},
      {"load_boot_rom=TRUE", {0, HW_AUTO, SERIAL_NONE, 0}},
      {"serial_device=GBPrinterDeluxe", {0, HW_AUTO, SERIAL_GBPRINTER, 1}},
      {"serial_device=Modem", {0, HW_AUTO, SERIAL_NONE, 1}},
      // Any order, any section, first occurrence only.
      {"[X]\nload_boot_rom=false\n[Y]\nserial_device=GBPrinter\nhardware_type=GBA\n"
       "debug_msg_enable=true\nhardware_type=GB\n",
       {1, HW_GBA, SERIAL_GBPRINTER, 0}},
      // Keys at the very end of the text, or values cut short.
      {"hardware_type", {0, HW_AUTO, SERIAL_NONE, 1}},
      {"hardware_type=", {0, HW_AUTO, SERIAL_NONE, 1}},
      {"hardware_type=SG", {0, HW_AUTO, SERIAL_NONE, 1}},
      {"debug_msg_enable", {0, HW_AUTO, SERIAL_NONE, 1}},
      {"debug_msg_enable=tru", {0, HW_AUTO, SERIAL_NONE, 1}},
      {"load_boot_rom", {0, HW_AUTO, SERIAL_NONE, 0}},
      {"serial_device=GBPrint", {0, HW_AUTO, SERIAL_NONE, 1}},
  };
  for (const auto &c : cases) {
    GB_SettingsDefaults();
    ParseExact(c.text);
    EXPECT_TRUE(Same(settings, c.expected)) << c.text;
  }
  GB_SettingsDefaults();
}

TEST(Settings, AbsentKeysKeepTheirValues) {
  settings = {1, HW_GBC, SERIAL_GBPRINTER, 0};
  ParseExact("[General]\r\nsomething_else=1\r\n");
  EXPECT_TRUE(Same(settings, GB_Settings{1, HW_GBC, SERIAL_GBPRINTER, 0}));
  // An unmatched value written back comes out as the fallback's name.
  ParseExact("hardware_type=???");
  EXPECT_NE(Format().find("hardware_type=Auto\r\n"), std::string::npos);
  GB_SettingsDefaults();
}

TEST_F(SettingsFile, WriteThenReadRestoresEverything) {
  settings = {1, HW_SGB, SERIAL_GBPRINTER, 0};
  char error[512] = "";
  EXPECT_EQ(GB_WriteSettings(error, sizeof error), 1) << error;
  EXPECT_EQ(TestReadText(dir_ + "Tovaki.ini"),
            "[General]\r\ndebug_msg_enable=true\r\n\r\n[GameBoy]\r\n"
            "hardware_type=SGB\r\nserial_device=GBPrinter\r\nload_boot_rom=false\r\n\r\n");
  GB_SettingsDefaults();
  GB_ReadSettings();
  EXPECT_TRUE(Same(settings, GB_Settings{1, HW_SGB, SERIAL_GBPRINTER, 0}));
  EXPECT_STREQ(GB_HeadlessMessages(), "");
  // No temporary file is left beside it.
  EXPECT_EQ(TestListDir(dir_), std::vector<std::string>{"Tovaki.ini"});
}

TEST_F(SettingsFile, MissingFileIsSilentEmptyFileIsReported) {
  GB_ReadSettings();
  EXPECT_TRUE(Same(settings, kDefaults));
  EXPECT_STREQ(GB_HeadlessMessages(), "");

  WriteFile("");
  GB_ReadSettings();
  EXPECT_TRUE(Same(settings, kDefaults));
  EXPECT_EQ(std::string(GB_HeadlessMessages()),
            "Size of " + dir_ + "Tovaki.ini is 0!\n");
}

TEST_F(SettingsFile, FileWithKeyAtTheEndAndZeroBytes) {
  // No line end after the last key; a zero byte hides what follows it.
  WriteFile(std::string("hardware_type=GBC\0serial_device=GBPrinter", 41) +
            "\r\nload_boot_rom");
  GB_ReadSettings();
  EXPECT_TRUE(Same(settings, GB_Settings{0, HW_GBC, SERIAL_NONE, 1}));
  WriteFile("serial_device=GBPrinter\r\nload_boot_rom");
  GB_SettingsDefaults();
  GB_ReadSettings();
  EXPECT_TRUE(Same(settings, GB_Settings{0, HW_AUTO, SERIAL_GBPRINTER, 0}));
}

// The file is replaced as a whole: when the new one cannot be written, the
// old one stays as it was and the caller gets the reason (shown once by
// the exit handler).
TEST_F(SettingsFile, FailedWriteKeepsTheOldFileAndSaysWhy) {
  const std::string old_text = "hardware_type=GBA\r\n";
  WriteFile(old_text);
  // The writes fail (a full disk): the file must not be rewritten in place
  // instead, and no temporary file stays behind.
  GB_SimulateWriteFailure(dir_.c_str(), ENOSPC);
  settings = {1, HW_GB, SERIAL_NONE, 0};
  char error[512] = "";
  EXPECT_EQ(GB_WriteSettings(error, sizeof error), 0);
  GB_SimulateWriteFailure(nullptr, 0);
  EXPECT_EQ(TestReadText(dir_ + "Tovaki.ini"), old_text);
  EXPECT_EQ(TestListDir(dir_), std::vector<std::string>{"Tovaki.ini"});
  EXPECT_EQ(std::string(error), "Couldn't save the settings to " + dir_ +
                                    "Tovaki.ini: " + std::strerror(ENOSPC));
  // A folder of the name is refused, not replaced.
  ASSERT_EQ(std::remove((dir_ + "Tovaki.ini").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "Tovaki.ini").c_str(), 0755), 0);
  EXPECT_EQ(GB_WriteSettings(error, sizeof error), 0);
  EXPECT_EQ(std::string(error), "Couldn't save the settings to " + dir_ +
                                    "Tovaki.ini: " + std::strerror(EISDIR));
  ASSERT_EQ(rmdir((dir_ + "Tovaki.ini").c_str()), 0);

  GB_SetProgramDir((dir_ + "missing/tovaki").c_str());
  EXPECT_EQ(GB_WriteSettings(error, sizeof error), 0);
  EXPECT_EQ(std::string(error), "Couldn't save the settings to " + dir_ +
                                    "missing/Tovaki.ini: " + std::strerror(ENOENT));
  EXPECT_STREQ(GB_HeadlessMessages(), "") << "reporting is the caller's";
}

// Only regular files are read: a directory (for Tovaki.ini, a ROM or a boot
// ROM), a pipe or a device gets the open-failure message, never "Not
// enought memory", and a pipe without a writer does not block the reader.
TEST_F(SettingsFile, ReaderRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkdir((dir_ + "folder.gb").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir_ + "pipe.gb").c_str(), 0644), 0);
  const std::string cases[] = {dir_ + "folder.gb", dir_ + "pipe.gb", "/dev/null", "/dev/zero"};
  for (const std::string &path : cases) {
    GB_HeadlessClearRecords();
    uint32_t size = 7;
    EXPECT_EQ(GB_ReadWholeFile(path.c_str(), &size), nullptr) << path;
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(std::string(GB_HeadlessMessages()), path + " couldn't be opened!\n");
  }
  // The settings file named by a directory: reported, defaults kept.
  ASSERT_EQ(mkdir((dir_ + "Tovaki.ini").c_str(), 0755), 0);
  GB_HeadlessClearRecords();
  GB_ReadSettings();
  EXPECT_TRUE(Same(settings, kDefaults));
  EXPECT_EQ(std::string(GB_HeadlessMessages()), dir_ + "Tovaki.ini couldn't be opened!\n");
}

// The program's own directory, whatever argv[0] says (a program started
// through PATH has only its name there).
TEST(ProgramDir, TakenFromTheRunningExecutable) {
  std::string saved = run.program_dir ? run.program_dir : "";
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  std::string path(exe, static_cast<size_t>(length));
  for (const char *argv0 : {"tovaki", "./tovaki", "/nowhere/tovaki"}) {
    GB_SetProgramDirFromExe(argv0);
    ASSERT_NE(run.program_dir, nullptr);
    EXPECT_EQ(std::string(run.program_dir), path.substr(0, path.rfind('/') + 1)) << argv0;
  }
  GB_SetProgramDir(saved.empty() ? nullptr : (saved + "x").c_str());
}
