// The test-cartridge builder writes headers the loader accepts as correct.
#include <gtest/gtest.h>

#include <string>

#include "core/host.h"
#include "tests/test_support.h"

TEST(CartBuilder, HeaderAndChecksumsPassTheLoader) {
  struct Case {
    uint8_t type, rom_code, ram_code, cgb;
    uint32_t size;
  } cases[] = {
      {0x00, 0, 0, 0x00, 0x8000},
      {0x03, 2, 3, 0x80, 0x20000},
      {0x1B, 5, 4, 0xC0, 0x100000},
  };
  for (const Case &c : cases) {
    CartHeader header;
    header.title = "BUILDER";
    header.type = c.type;
    header.rom_size_code = c.rom_code;
    header.ram_size_code = c.ram_code;
    header.cgb_flag = c.cgb;
    auto rom = CartNew(header);
    CartPlace(rom, 0x4000 * (rom.size() / 0x4000 - 1), {0x12, 0x34});  // last bank
    CartFinish(rom);
    ASSERT_EQ(rom.size(), c.size);
    GB_HeadlessClearRecords();
    ASSERT_TRUE(TestStart(rom, HW_AUTO));
    std::string log = GB_HeadlessConsoleText();
    EXPECT_NE(log.find("Game title: BUILDER\n"), std::string::npos) << log;
    // Both the header and the global checksum are reported correct.
    size_t first = log.find("Correct!\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("Correct!\n", first + 1), std::string::npos) << log;
    EXPECT_EQ(rom[0x101], 0xC3);  // nop; jp 0150 at the entry point
    EXPECT_EQ(rom[0x102] | rom[0x103] << 8, 0x150);
    TestEnd();
  }
}
