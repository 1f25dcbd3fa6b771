// ROMs inside zip archives: the first Game Boy ROM entry is the image; a
// damaged or empty archive, one without a ROM, and entries of impossible
// sizes are refused with the reason; the headless runner takes archives too.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/host.h"
#include "frontend/rom_archive.h"
#include "tests/test_support.h"
#include "tools/cart_builder.h"

namespace {

struct Entry {
  std::string name;
  std::vector<uint8_t> data;
};

std::string MakeZip(const std::string &path, const std::vector<Entry> &entries) {
  int error = 0;
  zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  if (!archive) return path;
  for (const Entry &e : entries) {
    zip_source_t *source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    EXPECT_GE(zip_file_add(archive, e.name.c_str(), source, 0), 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

std::string Messages() { return GB_HeadlessMessages(); }

TEST(RomArchive, FirstGameBoyEntryIsTheImage) {
  const std::string dir = TestNewDir("zip");
  const std::vector<uint8_t> first(32768, 0x11), second(65536, 0x22), text = {'h', 'i'};
  const struct {
    const char *what;
    std::vector<Entry> entries;
    uint8_t fill;
    size_t size;
  } cases[] = {
      {"only a ROM", {{"game.gb", first}}, 0x11, 32768},
      {"text first", {{"readme.txt", text}, {"game.gbc", second}}, 0x22, 65536},
      {"two ROMs", {{"a.sgb", first}, {"b.gb", second}}, 0x11, 32768},
      {"upper case, in a folder", {{"roms/", {}}, {"roms/GAME.GB", second}}, 0x22, 65536},
      {"a .bin is no cartridge name", {{"boot.bin", second}, {"x.gb", first}}, 0x11, 32768},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeZip(dir + "case" + std::to_string(n++) + ".zip", c.entries);
    GB_HeadlessClearRecords();
    uint32_t size = 0;
    uint8_t *image = GB_ReadRomImage(path.c_str(), &size);
    ASSERT_NE(image, nullptr) << Messages();
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(image[0], c.fill);
    EXPECT_EQ(image[size - 1], c.fill);
    EXPECT_EQ(image[size], 0) << "the reader's terminating zero";
    std::free(image);
    EXPECT_EQ(Messages(), "");
  }
  EXPECT_TRUE(GB_IsZipPath("/a/b.ZIP"));
  EXPECT_FALSE(GB_IsZipPath("/a/b.zip.gb"));
}

TEST(RomArchive, BadArchivesAreRefusedWithTheReason) {
  const std::string dir = TestNewDir("badzip");
  // A good archive, then cut short and with a flipped byte in the data.
  std::vector<uint8_t> noise(4096);
  uint32_t seed = 12345;  // bytes that do not compress, so the data is long
  for (uint8_t &b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  const std::string good = MakeZip(dir + "good.zip", {{"game.gb", noise}});
  std::vector<uint8_t> bytes = TestReadFile(good);
  ASSERT_GT(bytes.size(), 200u);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 60);
  std::vector<uint8_t> flipped = bytes;
  flipped[100] ^= 0xFF;  // inside the stored data (the local header is 30 + 7 bytes)
  // The end-of-directory record alone: an archive with no entries.
  std::vector<uint8_t> empty = {'P', 'K', 5, 6};
  empty.resize(22, 0);
  const struct {
    const char *name;
    std::vector<uint8_t> data;
    std::string message;  // what the message starts with
  } cases[] = {
      {"cut.zip", cut, "Couldn't read the archive " + dir + "cut.zip: "},
      {"text.zip", {'n', 'o', 't', ' ', 'z', 'i', 'p'}, "Couldn't read the archive " + dir + "text.zip: Not a zip archive"},
      {"empty.zip", empty, dir + "empty.zip holds no Game Boy ROM (.gb, .gbc or .sgb)."},
      {"nothing.zip", {}, "Size of " + dir + "nothing.zip is 0!"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CartWrite(c.data, dir + c.name));
    GB_HeadlessClearRecords();
    uint32_t size = 1;
    EXPECT_EQ(GB_ReadRomImage((dir + c.name).c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Messages().rfind(c.message, 0), 0u) << Messages();
  }
  // A flipped byte in the compressed data: the stream or its CRC fails.
  ASSERT_TRUE(CartWrite(flipped, dir + "flipped.zip"));
  GB_HeadlessClearRecords();
  uint32_t size = 0;
  EXPECT_EQ(GB_ReadRomImage((dir + "flipped.zip").c_str(), &size), nullptr);
  EXPECT_EQ(Messages().rfind("Couldn't read the archive " + dir + "flipped.zip: ", 0), 0u)
      << Messages();

  const std::string no_rom = MakeZip(dir + "norom.zip", {{"notes.txt", {'x'}}});
  GB_HeadlessClearRecords();
  EXPECT_EQ(GB_ReadRomImage(no_rom.c_str(), &size), nullptr);
  EXPECT_EQ(Messages(), no_rom + " holds no Game Boy ROM (.gb, .gbc or .sgb).\n");

  const std::string zero = MakeZip(dir + "zero.zip", {{"zero.gb", {}}});
  GB_HeadlessClearRecords();
  EXPECT_EQ(GB_ReadRomImage(zero.c_str(), &size), nullptr);
  EXPECT_EQ(Messages(), "Size of zero.gb in " + zero + " is 0!\n");

  // More than the largest cartridge: refused before anything is read.
  const std::string big =
      MakeZip(dir + "big.zip", {{"big.gb", std::vector<uint8_t>(ROM_IMAGE_MAX + 1, 0)}});
  GB_HeadlessClearRecords();
  EXPECT_EQ(GB_ReadRomImage(big.c_str(), &size), nullptr);
  EXPECT_EQ(Messages(), "big.gb in " + big + " is too large for a Game Boy ROM (8388609 bytes).\n");
}

}  // namespace
