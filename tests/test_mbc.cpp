// Bank controllers: ROM and RAM banking edge cases per controller, RAM
// enable rules, MBC3 clock registers and the clock tick.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "tests/test_support.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// An image whose every bank carries its number at 3000-3001 of the bank.
std::vector<uint8_t> BankedRom(uint8_t type, uint8_t rom_code, uint8_t ram_code) {
  CartHeader header;
  header.type = type;
  header.rom_size_code = rom_code;
  header.ram_size_code = ram_code;
  auto rom = CartNew(header);
  for (uint32_t bank = 0; bank < rom.size() / 0x4000; bank++) {
    rom[bank * 0x4000 + 0x3000] = bank & 0xFF;
    rom[bank * 0x4000 + 0x3001] = bank >> 8;
  }
  CartFinish(rom);
  return rom;
}

void Load(const std::vector<uint8_t> &rom) { ASSERT_TRUE(TestLoadOnly(rom, HW_GB)); }

uint32_t BankShown() { return GB_MemRead(0x7000) | (GB_MemRead(0x7001) << 8); }

void Apply(const Writes &writes) {
  for (auto [address, value] : writes) GB_MemWrite(address, value);
}

class MbcTest : public ::testing::Test {
 protected:
  void TearDown() override { GB_UnloadCartridge(); }
};

TEST_F(MbcTest, RomBanking) {
  const struct {
    const char *what;
    uint8_t type, rom_code;
    Writes writes;
    uint32_t bank;
  } cases[] = {
      {"none ignores writes", 0x00, 0, {{0x2000, 3}}, 1},
      {"MBC1 0 is 1", 0x01, 5, {{0x2000, 0x00}}, 1},
      {"MBC1 upper bits", 0x01, 5, {{0x2000, 0x00}, {0x4000, 0x01}}, 0x21},
      {"MBC1 low keeps upper", 0x01, 5, {{0x2000, 0x00}, {0x4000, 0x01}, {0x2000, 0x20}}, 0x21},
      {"MBC1 2 banks: 02 maps 0", 0x01, 0, {{0x2000, 0x02}}, 0},
      {"MBC1 mode 1 keeps upper bits", 0x03, 5, {{0x2000, 3}, {0x6000, 1}, {0x4000, 1}}, 0x23},
      {"MBC1 mode back keeps them", 0x03, 5,
       {{0x2000, 3}, {0x6000, 1}, {0x4000, 1}, {0x6000, 0}}, 0x23},
      {"MBC1 upper bits masked", 0x03, 5, {{0x2000, 3}, {0x6000, 1}, {0x4000, 2}}, 3},
      {"HuC1 as MBC1", 0xFF, 5, {{0x2000, 0x00}, {0x4000, 0x01}}, 0x21},
      {"MBC2 bank", 0x05, 3, {{0x2100, 0x05}}, 5},
      {"MBC2 bank at 0100 (address bit 8)", 0x05, 3, {{0x0100, 0x06}}, 6},
      {"MBC2 bit 8 clear is no bank", 0x05, 3, {{0x2000, 0x05}}, 1},
      {"MBC2 four bits, 0 is 1", 0x05, 3, {{0x2100, 0x10}}, 1},
      {"MBC2 0 is 1 before the mask", 0x05, 1, {{0x3F00, 0x08}}, 0},
      {"MBC3 80 on 128 banks", 0x11, 6, {{0x2000, 0x80}}, 1},
      {"MBC3 0 is 1", 0x11, 6, {{0x2000, 0x00}}, 1},
      {"MBC3 7 bits", 0x11, 6, {{0x2000, 0x45}}, 0x45},
      {"MBC5 bank 0", 0x19, 8, {{0x2000, 0x00}}, 0},
      {"MBC5 bit 8", 0x19, 8, {{0x2000, 0x34}, {0x3000, 0x01}}, 0x134},
      {"MBC5 masked", 0x19, 1, {{0x2000, 0x07}}, 3},
      {"MBC5 rumble as MBC5", 0x1C, 8, {{0x3000, 0x01}, {0x2000, 0x02}}, 0x102},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load(BankedRom(c.type, c.rom_code, c.type == 0x03 ? 3 : 0));
    EXPECT_EQ(BankShown(), 1u);
    Apply(c.writes);
    EXPECT_EQ(mbc.rom_bank, c.bank);
    EXPECT_EQ(BankShown(), c.bank);
  }
}

TEST_F(MbcTest, RamEnableAndAccess) {
  const struct {
    const char *what;
    uint8_t type, ram_code;
    Writes writes;        // then A000 = 0x5A is written
    uint32_t read_back;   // A000 read afterwards
  } cases[] = {
      {"MBC1 disabled at load", 0x03, 2, {}, 0xFF},
      {"MBC1 enabled", 0x03, 2, {{0x0000, 0x0A}}, 0x5A},
      {"MBC1 only low nibble counts", 0x03, 2, {{0x1FFF, 0xFA}}, 0x5A},
      {"MBC1 disabled again", 0x03, 2, {{0x0000, 0x0A}, {0x0000, 0x00}}, 0xFF},
      {"HuC1 0E disables", 0xFF, 2, {{0x0000, 0x0A}, {0x0000, 0x0E}}, 0xFF},
      {"MBC1 without RAM never enables", 0x01, 0, {{0x0000, 0x0A}}, 0xFF},
      {"MBC2 bit 8 set ignored", 0x06, 0, {{0x0100, 0x0A}}, 0xFF},
      {"MBC2 nibbles, upper bits 1", 0x06, 0, {{0x0000, 0x0A}}, 0xFA},
      {"MBC2 enable up to 3FFF", 0x06, 0, {{0x3E00, 0x0A}}, 0xFA},
      {"MBC3 register 0 after load", 0x13, 3, {{0x0000, 0x0A}}, 0xFF},
      {"MBC3 RAM bank mapped", 0x13, 3, {{0x0000, 0x0A}, {0x4000, 0x00}}, 0x5A},
      {"MBC3 clock-only cartridge, RAM bank", 0x0F, 0, {{0x0000, 0x0A}, {0x4000, 0x00}}, 0xFF},
      {"MBC5 enabled", 0x1B, 3, {{0x0000, 0x0A}}, 0x5A},
      {"ROM+RAM: always connected", 0x08, 2, {}, 0x5A},
      {"ROM+RAM+battery", 0x09, 2, {{0x0000, 0x00}}, 0x5A},
      {"ROM only: nothing there", 0x00, 0, {}, 0xFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load(BankedRom(c.type, 1, c.ram_code));
    Apply(c.writes);
    GB_MemWrite(0xA000, 0x5A);
    EXPECT_EQ(GB_MemRead(0xA000), c.read_back);
  }
}

TEST_F(MbcTest, RamBanksAreDistinctAndMasked) {
  const struct {
    uint8_t type;
    uint32_t select_base;  // value bits that pick the bank
  } cases[] = {{0x1B, 0x00}, {0x1E, 0x08}, {0x13, 0x00}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    Load(BankedRom(c.type, 1, 3));  // 4 banks
    GB_MemWrite(0x0000, 0x0A);
    for (uint32_t b = 0; b < 4; b++) {
      GB_MemWrite(0x4000, c.select_base | b);
      GB_MemWrite(0xBFFF, 0x40 + b);
    }
    for (uint32_t b = 0; b < 4; b++) {
      GB_MemWrite(0x4000, c.select_base | b);
      EXPECT_EQ(GB_MemRead(0xBFFF), 0x40 + b);
      EXPECT_EQ(mem.cart_ram_banks[b][0x1FFF], 0x40 + b);
    }
    // Bank 5 on 4 banks is bank 1 (the rumble motor bit is not a bank bit);
    // the MBC3 ignores register numbers 4-7.
    GB_MemWrite(0x4000, c.select_base | 5);
    EXPECT_EQ(mbc.ram_bank, c.type == 0x13 ? 3u : 1u);
  }
  // MBC1 in RAM banking mode.
  Load(BankedRom(0x03, 5, 3));
  GB_MemWrite(0x0000, 0x0A);
  GB_MemWrite(0x6000, 1);
  GB_MemWrite(0x4000, 2);
  GB_MemWrite(0xA000, 0x22);
  EXPECT_EQ(mem.cart_ram_banks[2][0], 0x22);
  EXPECT_EQ(mbc.rom_bank, 1u);  // bit 6 lies past 1 MB
}

// The MBC1's 2-bit register applies to ROM bank bits 5-6 at 4000-7FFF in
// both modes; mode 1 also makes it the RAM bank and (from 1 MB of ROM) the
// bank at 0000-3FFF. Mode switches re-apply the stored bits.
TEST_F(MbcTest, Mbc1ModesOnLargeCartridges) {
  const struct {
    const char *what;
    uint8_t rom_code, ram_code;
    Writes writes;
    uint32_t rom_bank, bank0, ram_bank;
  } cases[] = {
      {"1 MB mode 0", 5, 3, {{0x2000, 3}, {0x4000, 1}}, 0x23, 0, 0},
      {"1 MB mode 1", 5, 3, {{0x2000, 3}, {0x4000, 1}, {0x6000, 1}}, 0x23, 0x20, 1},
      {"1 MB mode 1 then 0", 5, 3, {{0x2000, 3}, {0x4000, 1}, {0x6000, 1}, {0x6000, 0}},
       0x23, 0, 0},
      {"1 MB bit 6 masked", 5, 3, {{0x2000, 3}, {0x4000, 3}, {0x6000, 1}}, 0x23, 0x20, 3},
      {"2 MB mode 1", 6, 0, {{0x4000, 3}, {0x6000, 1}, {0x2000, 0}}, 0x61, 0x60, 3},
      {"512 KiB, 32 KiB RAM mode 1", 4, 3, {{0x2000, 5}, {0x4000, 3}, {0x6000, 1}}, 5, 0, 3},
      {"512 KiB RAM bank comes back", 4, 3,
       {{0x6000, 1}, {0x4000, 3}, {0x6000, 0}, {0x2000, 5}, {0x6000, 1}}, 5, 0, 3},
      {"512 KiB mode 0 RAM bank 0", 4, 3, {{0x6000, 1}, {0x4000, 3}, {0x6000, 0}}, 1, 0, 0},
      {"2 banks", 0, 0, {{0x4000, 1}, {0x2000, 0}, {0x6000, 1}}, 1, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load(BankedRom(0x03, c.rom_code, c.ram_code));
    GB_MemWrite(0x0000, 0x0A);
    Apply(c.writes);
    EXPECT_EQ(mbc.rom_bank, c.rom_bank);
    EXPECT_EQ(BankShown(), c.rom_bank);
    EXPECT_EQ(GB_MemRead(0x3000) | (GB_MemRead(0x3001) << 8), c.bank0);
    EXPECT_EQ(mbc.ram_bank, c.ram_bank);
    if (cart.ram_bank_count) {
      GB_MemWrite(0xA123, 0x60 + c.ram_bank);
      EXPECT_EQ(mem.cart_ram_banks[c.ram_bank][0x123], 0x60 + c.ram_bank);
    }
  }
}

// A made-up header logo copied into the second game's header at 0x40104,
// as a 1 MB MBC1 collection carries one.
std::vector<uint8_t> MulticartRom(uint8_t type, uint8_t rom_code, bool copy_logo = true,
                                  uint8_t logo_byte = 0) {
  auto rom = BankedRom(type, rom_code, 0);
  for (uint32_t i = 0; i < 48; i++) {
    uint8_t b = logo_byte ? logo_byte : static_cast<uint8_t>(0x11 * i + 3);
    rom[0x104 + i] = b;
    if (copy_logo && 0x40104 + i < rom.size()) rom[0x40104 + i] = b;
  }
  CartFinish(rom);
  return rom;
}

TEST_F(MbcTest, Mbc1MulticartDetection) {
  std::vector<uint8_t> one_byte_off = MulticartRom(0x01, 5);
  one_byte_off[0x40133] ^= 1;
  CartFinish(one_byte_off);
  const struct {
    const char *what;
    std::vector<uint8_t> rom;
    uint32_t multicart;
  } cases[] = {
      {"1 MB MBC1 with a second logo", MulticartRom(0x01, 5), 1},
      {"1 MB MBC1+RAM+BATTERY too", MulticartRom(0x03, 5), 1},
      {"second logo differs in its last byte", one_byte_off, 0},
      {"no second logo", MulticartRom(0x01, 5, false), 0},
      {"blank logos at both places", MulticartRom(0x01, 5, true, 0xFF), 0},
      {"2 MB MBC1", MulticartRom(0x01, 6), 0},
      {"1 MB MBC5", MulticartRom(0x19, 5), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.rom);
    EXPECT_EQ(mbc.mbc1_multicart, c.multicart);
    // 2000 = 0x13, 4000 = 1: bank 0x33 on a plain MBC1, 0x13 on a
    // multicart (bit 4 of the 5-bit register unconnected, the 2-bit
    // register on bits 4-5).
    Apply({{0x2000, 0x13}, {0x4000, 1}});
    EXPECT_EQ(BankShown(), c.multicart ? 0x13u : mbc.mbc_type == MBC_1 ? 0x33u : 0x13u);
    GB_UnloadCartridge();
  }
}

TEST_F(MbcTest, Mbc1MulticartMapping) {
  const struct {
    const char *what;
    Writes writes;
    uint32_t rom_bank, bank0;
  } cases[] = {
      {"power-on", {}, 1, 0},
      {"0 is 1", {{0x2000, 0x00}}, 1, 0},
      {"bits 0-3 from 2000", {{0x2000, 0x0F}}, 0x0F, 0},
      {"bit 4 of 2000 unconnected", {{0x2000, 0x13}}, 0x03, 0},
      {"0x10 maps bank 0 of the game", {{0x4000, 2}, {0x2000, 0x10}}, 0x20, 0},
      {"bits 4-5 from 4000", {{0x2000, 0x05}, {0x4000, 3}}, 0x35, 0},
      {"mode 1: each game's bank 0 at 0000", {{0x4000, 1}, {0x6000, 1}, {0x2000, 2}}, 0x12, 0x10},
      {"mode 1, last game", {{0x4000, 3}, {0x6000, 1}}, 0x31, 0x30},
      {"mode back to 0", {{0x4000, 3}, {0x6000, 1}, {0x6000, 0}}, 0x31, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load(MulticartRom(0x01, 5));
    ASSERT_EQ(mbc.mbc1_multicart, 1u);
    Apply(c.writes);
    EXPECT_EQ(mbc.rom_bank, c.rom_bank);
    EXPECT_EQ(BankShown(), c.rom_bank);
    EXPECT_EQ(GB_MemRead(0x3000) | (GB_MemRead(0x3001) << 8), c.bank0);
    GB_UnloadCartridge();
  }
}

// Without RAM the bank number is stored unreduced; it must never index the
// 16-entry bank table.
TEST_F(MbcTest, RamBankSelectWithoutRamIsHarmless) {
  for (uint8_t type : {0x19, 0x01, 0x11, 0x1C}) {
    SCOPED_TRACE(type);
    Load(BankedRom(type, 1, 0));
    GB_MemWrite(0x6000, 1);
    GB_MemWrite(0x4000, 0xFF);
    GB_MemWrite(0x0000, 0x0A);
    GB_MemWrite(0xA000, 0x12);
    EXPECT_EQ(GB_MemRead(0xA000), 0xFFu);
    EXPECT_EQ(mbc.ram_enable, 0u);
  }
}

// The MBC2's RAM is 512 four-bit cells, mirrored over all of A000-BFFF;
// the missing upper bits read 1. The cells are the first 512 bytes of the
// RAM block, where the battery file keeps them.
TEST_F(MbcTest, Mbc2FourBitCellsMirrored) {
  Load(BankedRom(0x06, 1, 0));
  EXPECT_EQ(cart.ram_bank_count, 1u);
  GB_MemWrite(0x0000, 0x0A);
  for (uint32_t a = 0xA000; a < 0xC000; a += 0x11) EXPECT_GE(GB_MemRead(a), 0xF0u);
  GB_MemWrite(0xA1FF, 0xAB);
  EXPECT_EQ(GB_MemRead(0xA1FF), 0xFBu);
  EXPECT_EQ(mem.cart_ram_banks[0][0x1FF], 0x0B);
  const struct {
    uint32_t write, read;
  } mirrors[] = {{0xA200, 0xA000}, {0xBFFF, 0xA1FF}, {0xA000, 0xB600}, {0xB123, 0xA123}};
  uint8_t value = 1;
  for (const auto &m : mirrors) {
    GB_MemWrite(m.write, value);
    EXPECT_EQ(GB_MemRead(m.read), 0xF0u | value) << std::hex << m.write;
    EXPECT_EQ(mem.cart_ram_banks[0][m.read & 0x1FF], value);
    value++;
  }
}

// A clock cartridge without RAM (type 0F): the enable reaches the clock.
TEST_F(MbcTest, Mbc3ClockWithoutRam) {
  Load(BankedRom(0x0F, 1, 0));
  GB_RtcSetLive({});
  GB_RtcClearLatched();
  GB_MemWrite(0x0000, 0x0A);
  EXPECT_EQ(mbc.ram_enable, 1u);
  GB_MemWrite(0x4000, 0x08);
  GB_MemWrite(0xA000, 0x21);
  EXPECT_EQ(GB_RtcGetLive().seconds, 0x21u);
  GB_MemWrite(0x6000, 1);
  EXPECT_EQ(GB_MemRead(0xA000), 0x21u);
  GB_MemWrite(0x0000, 0x00);
  EXPECT_EQ(GB_MemRead(0xA000), 0xFFu);
}

TEST_F(MbcTest, Mbc3ClockRegisters) {
  Load(BankedRom(0x10, 1, 3));
  GB_RtcSetLive({});
  GB_RtcClearLatched();
  GB_MemWrite(0x0000, 0x0A);
  // Only the low nibble selects: 18 is register 8.
  GB_MemWrite(0x4000, 0x18);
  EXPECT_EQ(mbc.ram_bank, 8u);
  EXPECT_EQ(mbc.mbc_mode, 0u);
  const struct {
    uint32_t reg, value;
  } writes[] = {{8, 30}, {9, 45}, {10, 13}, {11, 0x34}, {12, 0x81}};
  for (const auto &w : writes) {
    GB_MemWrite(0x4000, w.reg);
    GB_MemWrite(0xA000, w.value);
  }
  TestExpectClock(GB_RtcGetLive(), {30, 45, 13, 0x134, 1, 0});
  // Reads show the latched copy until a latch (every write of 1).
  GB_MemWrite(0x4000, 8);
  EXPECT_EQ(GB_MemRead(0xA000), 0u);
  GB_MemWrite(0x6000, 1);
  for (const auto &w : writes) {
    GB_MemWrite(0x4000, w.reg);
    EXPECT_EQ(GB_MemRead(0xA000), w.value) << w.reg;
  }
  // Setting halt shows at once and stops the tick.
  GB_MemWrite(0x4000, 12);
  GB_MemWrite(0xA000, 0x41);
  EXPECT_EQ(GB_MemRead(0xA000), 0xC1u);  // latched carry still 1, halt new
  GB_RtcTick();
  EXPECT_EQ(GB_RtcGetLive().seconds, 30u);
  // Register 13 does not exist.
  GB_MemWrite(0x4000, 13);
  EXPECT_EQ(mbc.ram_bank, 12u);
  // Switching back to a RAM bank maps RAM again.
  GB_MemWrite(0x4000, 0x01);
  EXPECT_EQ(mbc.mbc_mode, 1u);
  GB_MemWrite(0xA000, 0x77);
  EXPECT_EQ(mem.cart_ram_banks[1][0], 0x77);
}

TEST_F(MbcTest, ClockTick) {
  const struct {
    const char *what;
    GB_RtcClock before, after;
  } cases[] = {
      {"second", {10, 0, 0, 0, 0, 0}, {11, 0, 0, 0, 0, 0}},
      {"minute carry", {59, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
      {"hour carry", {59, 59, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
      {"day carry", {59, 59, 23, 7, 0, 0}, {0, 0, 0, 8, 0, 0}},
      {"day counter overflow", {59, 59, 23, 511, 0, 0}, {0, 0, 0, 0, 1, 0}},
      {"seconds beyond range", {200, 3, 0, 0, 0, 0}, {141, 4, 0, 0, 0, 0}},
      {"hours beyond range", {59, 59, 30, 0, 0, 0}, {0, 0, 7, 1, 0, 0}},
      {"halted", {59, 59, 23, 511, 0, 1}, {59, 59, 23, 511, 0, 1}},
  };
  Load(BankedRom(0x10, 1, 3));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    GB_RtcSetLive(c.before);
    GB_RtcTick();
    GB_RtcClock got = GB_RtcGetLive();
    TestExpectClock(got, c.after);
  }
  // A cartridge without a clock does not tick.
  Load(BankedRom(0x13, 1, 3));
  GB_RtcSetLive({5, 0, 0, 0, 0, 0});
  GB_RtcTick();
  EXPECT_EQ(GB_RtcGetLive().seconds, 5u);
}

}  // namespace
