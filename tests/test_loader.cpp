// The cartridge loader: the console report, refusals, the model choice,
// short images and the save-file base name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/machine.h"
#include "core/run.h"
#include "frontend/file_reader.h"
#include "frontend/settings.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "sgb/sgb.h"
#include "tests/test_support.h"
#include "video/lcd.h"
#include "video/render.h"

namespace {

// Loads the first `size` bytes of `rom` (all of it for 0) with a fresh
// console record.
bool Load(const std::vector<uint8_t> &rom, HardwareModel model, bool boot_rom = false,
          size_t size = 0) {
  // The console record grows across loads, so clearing it first lets a test compare the text with
  // one load's report.
  GB_HeadlessClearRecords();
  // Zero means the whole image, so an empty image cannot be requested through this helper.
  if (size == 0) return TestLoadOnly(rom, model, boot_rom);
  // `size` must not exceed rom.size(), or the iterator range runs past the vector;
  // ShortImageSaysBothSizes enlarges its image for this reason.
  return TestLoadOnly(std::vector<uint8_t>(rom.begin(), rom.begin() + size), model, boot_rom);
}

std::string Console() { return GB_HeadlessConsoleText(); }

// The cartridge, the settings and the program directory are globals that outlive a test, so the
// fixture puts them back after each one.
class LoaderTest : public ::testing::Test {
 protected:
  // A copy is needed because BootRomFile frees the original string. A null pointer is kept as an
  // empty string, and TearDown turns an empty string back into null.
  void SetUp() override { saved_dir_ = run.program_dir ? run.program_dir : ""; }
  // Restores the program directory even when an assertion ended the test.
  void TearDown() override {
    GB_UnloadCartridge();
    settings.load_boot_rom = 0;
    settings.hardware_type = HW_AUTO;
    // The directory is a heap string owned by `run`: whoever replaces it frees the old one and
    // stores a strdup copy.
    std::free(run.program_dir);
    run.program_dir = saved_dir_.empty() ? nullptr : strdup(saved_dir_.c_str());
  }
  std::string saved_dir_;
};

TEST_F(LoaderTest, ReportText) {
  CartHeader header;
  header.title = "TETRIS";
  header.type = 0x03;
  header.rom_size_code = 1;
  header.ram_size_code = 2;
  // Code 1 declares 4 banks, so the built image is whole and the exact comparison below also
  // proves that no short-image line appears.
  auto rom = CartNew(header);
  ASSERT_TRUE(Load(rom, HW_AUTO));
  char checksums[256];
  // The report prints the byte at 014E as the low half, so stored bytes B3 4B appear as 4bb3. The
  // expected text is built the same way from the image.
  std::snprintf(checksums, sizeof checksums,
                "Header checksum: %02x - Obtained: %02x\nCorrect!\n"
                "Global checksum: %04x - Obtained: %04x\nCorrect!\n",
                rom[0x14D], rom[0x14D], rom[0x14E] | (rom[0x14F] << 8),
                rom[0x14E] | (rom[0x14F] << 8));
  EXPECT_EQ(Console(), std::string("Checking cartridge...\n\n"
                                   "Game title: TETRIS\n"
                                   "GBC flag = 00\n"
                                   "Loading in GB mode...\n"
                                   "Cartridge type: 03 - MBC1+RAM+BATTERY\n"
                                   "RAM size 02 -- 1 banks\n"
                                   "ROM size 01 -- 4 banks\n") +
                           checksums + "\nAllocating memory...\nReady!");
  EXPECT_EQ(cart.loaded, 1u);
  EXPECT_EQ(mbc.mbc_type, MBC_1);
  EXPECT_EQ(cart.has_battery, 1u);
  EXPECT_EQ(mbc.rom_bank, 1u);
  // Comparing pointers shows that the window points into the image itself: bank 1 starts at 1 *
  // 0x4000.
  EXPECT_EQ(mem.rom_window, mem.rom_data + 0x4000);
  // The window is set although RAM access is still off; an MBC1 cartridge reads FF at A000 until
  // 0A is written to 0000-1FFF.
  EXPECT_EQ(mem.cart_ram_window, mem.cart_ram_banks[0]);

  // Damaged checksums are reported, not refused. The header byte 06 became
  // 07; the first global byte B3 became B2, and the sum, which covers 014D,
  // grew by one.
  rom[0x14D] ^= 1;
  // The global sum leaves out its own two bytes, so this flip changes only the stored value, 4bb3
  // to 4bb2. The flip at 014D raises the sum from B34B to B34C, printed with its bytes swapped as
  // 4cb3. CartFinish must not be called here, as it would make the checksums match again.
  rom[0x14E] ^= 1;
  ASSERT_TRUE(Load(rom, HW_AUTO));
  EXPECT_NE(Console().find("Header checksum: 07 - Obtained: 06\n"
                           "[!]INCORRECT! - Maybe a bad dump?\n[!]Game wouldn't work in real GB.\n"
                           "Global checksum: 4bb2 - Obtained: 4cb3\n"
                           "[!]INCORRECT! - Maybe a bad dump?\n\nAllocating memory...\n"),
            std::string::npos) << Console();
}

TEST_F(LoaderTest, Refusals) {
  // The first three rows fail on the cartridge type, the last two on a size code with the
  // supported type 01. Type 04 has no name, which leaves blanks around the dash.
  const struct {
    uint8_t type, rom_code, ram_code;
    const char *last_line;
  } cases[] = {
      {0x0B, 0, 0, "Cartridge type: 0b - MMM01\n[!]UNSUPPORTED CARTRIDGE\n"},
      {0x20, 0, 0, "Cartridge type: 20 - MBC6+RAM+BATTERY ???\n[!]UNSUPPORTED CARTRIDGE\n"},
      {0x04, 0, 0, "Cartridge type: 04 -  - \n[!]UNSUPPORTED CARTRIDGE\n"},
      {0x01, 0, 5, "[!]RAM SIZE UNKNOWN: 05\n"},
      {0x01, 0x52, 0, "[!]ROM SIZE UNKNOWN: 52\n"},
  };
  for (const auto &c : cases) {
    CartHeader header;
    header.type = c.type;
    header.rom_size_code = c.rom_code;
    header.ram_size_code = c.ram_code;
    EXPECT_FALSE(Load(CartNew(header), HW_GB));
    std::string text = Console();
    std::string tail = c.last_line;
    // Without this guard a report shorter than the tail would make the unsigned subtraction wrap,
    // and substr would throw instead of failing the check.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(cart.loaded, 0u);
  }
}

TEST_F(LoaderTest, TooSmallImagesAreRefused) {
  auto rom = CartNew({});
  // 0x14F is one byte below the smallest accepted size. The report gives sizes in decimal, so this
  // one reads 335.
  for (size_t size : {size_t{0x14F}, size_t{1}, size_t{0x100}}) {
    EXPECT_FALSE(Load(rom, HW_AUTO, false, size));
    EXPECT_NE(Console().find("[!]ROM IMAGE TOO SMALL: " + std::to_string(size) + " bytes\n"),
              std::string::npos);
  }
  // Exactly a header is enough; the rest reads as FF.
  ASSERT_TRUE(Load(rom, HW_AUTO, false, 0x150));
  // 0150 is the first address past the 336 bytes supplied, and 7FFF is the last ROM address.
  EXPECT_EQ(GB_MemRead(0x0150), 0xFFu);
  EXPECT_EQ(GB_MemRead(0x7FFF), 0xFFu);
}

TEST_F(LoaderTest, ImageShorterThanDeclaredIsPadded) {
  CartHeader header;
  header.type = 0x19;
  header.rom_size_code = 2;  // 8 banks = 128 KiB
  auto rom = CartNew(header);
  // Offset 0x8005 is 32773, which lies in bank 2 and before the cut at 40000, so the marker
  // survives and shows at 4005 once bank 2 is mapped.
  rom[2 * 0x4000 + 5] = 0x42;
  // The marker changes the global sum, so the checksums must be recomputed before the image is
  // cut.
  CartFinish(rom);
  ASSERT_TRUE(Load(rom, HW_AUTO, false, 40000));  // into bank 2
  EXPECT_EQ(mem.rom_size, 8u * 0x4000);
  GB_MemWrite(0x2000, 2);
  EXPECT_EQ(GB_MemRead(0x4005), 0x42u);
  // Bank 7 starts at 0x1C000, far past the 40000 bytes supplied, so the whole bank is padding.
  GB_MemWrite(0x2000, 7);
  EXPECT_EQ(GB_MemRead(0x4000), 0xFFu);
  EXPECT_EQ(GB_MemRead(0x7FFF), 0xFFu);
  // The sum covers the padded image; the builder's filler is FF as well,
  // so the header's checksum still matches.
  size_t global = Console().find("Global checksum: ");
  // If the line were absent, both searches below would start at npos, both return npos and compare
  // equal, so the test must stop here.
  ASSERT_NE(global, std::string::npos);
  // The match has to start at the newline ending the global line; the header checksum's own
  // "Correct!" comes earlier and cannot satisfy it.
  EXPECT_EQ(Console().find("\nCorrect!\n", global), Console().find('\n', global));
}

// An image shorter than its header's ROM size still loads; one console
// line, right after the ROM size, gives both sizes. A whole or longer image
// gets no such line.
TEST_F(LoaderTest, ShortImageSaysBothSizes) {
  CartHeader header;
  header.type = 0x19;
  header.rom_size_code = 2;  // 8 banks = 131072 bytes
  auto rom = CartNew(header);
  // Load can only cut an image down, so it is first made as long as the largest case.
  rom.resize(200000, 0xFF);
  const struct {
    size_t size;
    bool reported;
  } cases[] = {{0x150, true}, {40000, true}, {131071, true}, {131072, false}, {200000, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(Load(rom, HW_AUTO, false, c.size));
    // Joining the ROM size line and the notice in one search string checks their order as well as
    // their text.
    const std::string line = "ROM size 02 -- 8 banks\n[!]ROM file is " + std::to_string(c.size) +
                             " bytes, shorter than the 131072 bytes its header declares\n";
    EXPECT_EQ(Console().find(line) != std::string::npos, c.reported) << Console();
    // For the rows without a notice, the search above would also miss one with wrong numbers or in
    // the wrong place; this shorter search catches both.
    EXPECT_EQ(Console().find("[!]ROM file is") != std::string::npos, c.reported);
    // The header decides the size even for the 200000-byte file; its extra bytes are not counted.
    EXPECT_EQ(mem.rom_size, 131072u);
  }
}

TEST_F(LoaderTest, ModelChoice) {
  using Renderer = void (*)(uint32_t);
  const Renderer mono = GB_RenderLineMono, color = GB_RenderLineColor, sgb = GB_SgbRenderLine;
  // With HW_AUTO, a colour flag with bit 7 set wins even over a full SGB header, and 84 still
  // selects colour but warns. SGB needs both flag 03 and licensee 33; with flag 03 alone the model
  // is HW_GB. A configured model overrides the header, as in the C0 row forced to HW_GB.
  const struct {
    uint8_t cgb_flag, sgb_flag, licensee;
    HardwareModel configured, model;
    bool warning;
    Renderer renderer;
    uint32_t frame_blending;
  } cases[] = {
      {0x80, 0x00, 0x00, HW_AUTO, HW_GBC, false, color, 1},
      {0xC0, 0x00, 0x00, HW_AUTO, HW_GBC, false, color, 1},
      {0x84, 0x00, 0x00, HW_AUTO, HW_GBC, true, color, 1},
      {0x00, 0x03, 0x33, HW_AUTO, HW_SGB, false, sgb, 0},
      {0x00, 0x03, 0x00, HW_AUTO, HW_GB, false, mono, 1},
      {0x80, 0x03, 0x33, HW_AUTO, HW_GBC, false, color, 1},
      {0x00, 0x00, 0x00, HW_AUTO, HW_GB, false, mono, 1},
      {0xC0, 0x00, 0x00, HW_GB, HW_GB, false, mono, 1},
      {0x00, 0x00, 0x00, HW_GBA, HW_GBA, false, color, 0},
      {0x00, 0x00, 0x00, HW_SGB2, HW_SGB2, false, sgb, 0},
      {0x00, 0x00, 0x00, HW_GBP, HW_GBP, false, mono, 1},
  };
  // Indexed by the HardwareModel value, so the order must follow that enumeration. HW_AUTO has no
  // entry because a load resolves it to a real model.
  static const char *const kModeLines[] = {"GB", "GBP", "SGB", "SGB2", "GBC", "GBA"};
  for (const auto &c : cases) {
    CartHeader header;
    header.cgb_flag = c.cgb_flag;
    header.sgb_flag = c.sgb_flag;
    header.old_licensee = c.licensee;
    ASSERT_TRUE(Load(CartNew(header), c.configured));
    SCOPED_TRACE(kModeLines[c.model]);
    EXPECT_EQ(machine.model, c.model) << std::hex << int(c.cgb_flag);
    EXPECT_EQ(Console().find("[!]Unknown GBC flag...\n") != std::string::npos, c.warning);
    EXPECT_NE(Console().find(std::string("Loading in ") + kModeLines[c.model] + " mode...\n"),
              std::string::npos);
    bool is_color = c.model == HW_GBC || c.model == HW_GBA;
    bool is_sgb = c.model == HW_SGB || c.model == HW_SGB2;
    // The mode follows the chosen model and not the header: the HW_GBA row has colour flag 00 and
    // still expects 1.
    EXPECT_EQ(machine.cgb_mode, is_color ? 1u : 0u);
    EXPECT_EQ(machine.sgb_mode, is_sgb ? 1u : 0u);
    EXPECT_EQ(machine.dmg_compat, 0u);
    EXPECT_EQ(lcd.line_renderer, c.renderer);
    EXPECT_EQ(screen.frame_blending, c.frame_blending);
    // Work RAM banks 2-7 exist on Color hardware only.
    EXPECT_EQ(mem.wram_banks[7] != nullptr, is_color);
  }
}

TEST_F(LoaderTest, HeaderDetails) {
  CartHeader header;
  header.title = "ABCDEFGHIJKLMNOP";
  // Licensee 33 limits the title to 12 characters; with 01 all 16 are kept, and the stored copy
  // must still be terminated.
  header.old_licensee = 0x33;
  ASSERT_TRUE(Load(CartNew(header), HW_GB));
  EXPECT_STREQ(cart.title, "ABCDEFGHIJKL");
  header.old_licensee = 0x01;
  ASSERT_TRUE(Load(CartNew(header), HW_GB));
  EXPECT_STREQ(cart.title, "ABCDEFGHIJKLMNOP");

  // The MBC2 rows report one bank whatever the RAM code says (0 or 3), while type 0F with code 0
  // has a clock and a battery but no RAM.
  const struct {
    uint8_t type, ram_code;
    uint32_t mbc_type, ram_banks, battery, rtc;
  } cases[] = {
      {0x08, 2, MBC_NONE, 1, 0, 0}, {0x09, 2, MBC_NONE, 1, 1, 0}, {0x05, 0, MBC_2, 1, 0, 0},
      {0x06, 3, MBC_2, 1, 1, 0},    {0x0F, 0, MBC_3, 0, 1, 1},    {0x10, 3, MBC_3, 4, 1, 1},
      {0x1E, 4, MBC_5_RUMBLE, 16, 1, 0}, {0xFF, 2, MBC_HUC1, 1, 1, 0},
  };
  for (const auto &c : cases) {
    CartHeader s;
    s.type = c.type;
    s.ram_size_code = c.ram_code;
    ASSERT_TRUE(Load(CartNew(s), HW_GB));
    EXPECT_EQ(mbc.mbc_type, c.mbc_type) << std::hex << int(c.type);
    EXPECT_EQ(cart.ram_bank_count, c.ram_banks) << std::hex << int(c.type);
    EXPECT_EQ(cart.has_battery, c.battery) << std::hex << int(c.type);
    EXPECT_EQ(cart.has_rtc, c.rtc) << std::hex << int(c.type);
    // Checking all 16 entries also finds banks left over from the load before: the last row
    // expects 1 bank right after a row with 16.
    for (uint32_t i = 0; i < 16; i++)
      EXPECT_EQ(mem.cart_ram_banks[i] != nullptr, i < c.ram_banks);
  }
}

TEST_F(LoaderTest, BootRomFile) {
  std::string dir = TestTempDir() + "loaderprog/";
  mkdir(dir.c_str(), 0755);
  // The trailing slash in `dir` matters, since the loader's path is the directory followed
  // directly by boot/dmg_rom.bin.
  std::free(run.program_dir);
  run.program_dir = strdup(dir.c_str());

  // Missing file: silent, no boot ROM.
  ASSERT_TRUE(Load(CartNew({}), HW_GB, true));
  EXPECT_EQ(Console().find("Boot ROM"), std::string::npos);
  EXPECT_EQ(cart.boot_rom_loaded, 0u);
  // GB_ReadWholeFile reports a file it cannot open, as WholeFileReader shows, so an empty record
  // means a missing boot ROM does not lead to that message.
  EXPECT_EQ(GB_HeadlessMessages(), std::string());

  mkdir((dir + "boot").c_str(), 0755);
  std::vector<uint8_t> boot(0x100, 0x31);
  ASSERT_TRUE(CartWrite(boot, dir + "boot/dmg_rom.bin"));
  ASSERT_TRUE(Load(CartNew({}), HW_GB, true));
  // One search string pins the place of the boot line, after the model is settled and before the
  // cartridge type.
  EXPECT_NE(Console().find("Loading in GB mode...\nBoot ROM loaded from dmg_rom.bin!\n"
                           "Cartridge type: 00"),
            std::string::npos);
  EXPECT_EQ(cart.boot_rom_loaded, 1u);
  EXPECT_EQ(mem.boot_rom_mapped, 1u);
  // The boot image is filled with 31, so reading it at 0000 shows the boot ROM lying over the
  // cartridge there.
  EXPECT_EQ(GB_MemRead(0x0000), 0x31u);

  // A refused cartridge does not keep the boot ROM it read.
  CartHeader bad;
  bad.type = 0x0B;
  EXPECT_FALSE(Load(CartNew(bad), HW_GB, true));
  // The boot line proves the file was read before the type was refused, so the two checks below
  // test its release and not a skipped read.
  EXPECT_NE(Console().find("Boot ROM loaded"), std::string::npos);
  EXPECT_EQ(cart.boot_rom_loaded, 0u);
  EXPECT_EQ(mem.boot_rom, nullptr);

  // An empty boot file is reported by the reader and the load goes on.
  ASSERT_TRUE(CartWrite({}, dir + "boot/dmg_rom.bin"));
  ASSERT_TRUE(Load(CartNew({}), HW_GB, true));
  EXPECT_NE(std::string(GB_HeadlessMessages()).find("Size of " + dir + "boot/dmg_rom.bin is 0!"),
            std::string::npos);
  EXPECT_EQ(cart.boot_rom_loaded, 0u);
}

TEST_F(LoaderTest, WholeFileReader) {
  std::string dir = TestTempDir();
  // A non-zero start value shows that a failed read sets the size to 0 instead of leaving it
  // alone.
  uint32_t size = 123;
  GB_HeadlessClearRecords();
  EXPECT_EQ(GB_ReadWholeFile((dir + "missing.gb").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(CartWrite({}, dir + "empty.gb"));
  EXPECT_EQ(GB_ReadWholeFile((dir + "empty.gb").c_str(), &size), nullptr);
  EXPECT_EQ(std::string(GB_HeadlessMessages()),
            dir + "missing.gb couldn't be opened!\nSize of " + dir +
                "empty.gb is 0!\n");
  ASSERT_TRUE(CartWrite({'a', 'b', 'c'}, dir + "text.ini"));
  uint8_t *data = GB_ReadWholeFile((dir + "text.ini").c_str(), &size);
  ASSERT_NE(data, nullptr);
  // The size counts the file's bytes only; the terminating zero comes on top.
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(reinterpret_cast<char *>(data), "abc");  // zero-terminated
  // The caller owns the buffer and releases it with free.
  std::free(data);
}

TEST_F(LoaderTest, BaseName) {
  // Only the last dot of the last path component is cut, so a.b.c gives a.b. A dot that begins the
  // component, as in /games/.tetris, is part of the name and stays.
  const struct {
    const char *path, *base;
  } cases[] = {
      {"/games/tetris.gb", "/games/tetris"},
      {"/games.old/tetris", "/games.old/tetris"},  // directories are not scanned
      {"/games/.tetris", "/games/.tetris"},
      {"tetris.gb", "tetris"},
      {"/games.old/tetris.gbc", "/games.old/tetris"},
      {"tetris", "tetris"},
      {".hidden", ".hidden"},  // the first character is never examined
      {"a.b.c", "a.b"},
      {"x.", "x"},
  };
  for (const auto &c : cases) {
    GB_SetRomBaseName(c.path);
    EXPECT_STREQ(cart.rom_base_name, c.base) << c.path;
  }
}

}  // namespace
