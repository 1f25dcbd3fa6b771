// The memory map: echo RAM, the boot ROM overlay per model, the unusable
// area, high RAM and IE, and 16-bit accesses that wrap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/host.h"
#include "core/run.h"
#include "frontend/settings.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "tests/test_support.h"

namespace {

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_dir_ = run.program_dir ? run.program_dir : ""; }
  // Restores the program directory even when an assertion ended the test.
  void TearDown() override {
    GB_UnloadCartridge();
    settings.load_boot_rom = 0;
    std::free(run.program_dir);
    run.program_dir = saved_dir_.empty() ? nullptr : strdup(saved_dir_.c_str());
  }
  // Points the program directory at a fresh one whose boot/ holds one image
  // per model, each filled with its own byte, the monochrome ones 256
  // bytes, the Color ones 0x900.
  void MakeBootDir() {
    dir_ = TestTempDir() + "busprog/";
    mkdir(dir_.c_str(), 0755);
    mkdir((dir_ + "boot").c_str(), 0755);
    ASSERT_TRUE(CartWrite(std::vector<uint8_t>(0x100, 0xD0), dir_ + "boot/dmg_rom.bin"));
    ASSERT_TRUE(CartWrite(std::vector<uint8_t>(0x100, 0x50), dir_ + "boot/sgb_rom.bin"));
    ASSERT_TRUE(CartWrite(std::vector<uint8_t>(0x900, 0xC0), dir_ + "boot/cgb_rom.bin"));
    ASSERT_TRUE(CartWrite(std::vector<uint8_t>(0x900, 0xA0), dir_ + "boot/agb_rom.bin"));
    std::free(run.program_dir);
    run.program_dir = strdup(dir_.c_str());
  }
  std::string saved_dir_, dir_;
};

TEST_F(BusTest, EchoRamMirrorsWorkRam) {
  ASSERT_TRUE(TestLoadOnly(CartNew({}), HW_GB));
  GB_MemWrite(0xC123, 0x5A);
  EXPECT_EQ(GB_MemRead(0xE123), 0x5Au);
  GB_MemWrite(0xFDFF, 0x77);
  EXPECT_EQ(GB_MemRead(0xDDFF), 0x77u);
  EXPECT_EQ(mem.wram_window[0xDFF], 0x77);
  GB_MemWrite(0xE000, 0x12);
  EXPECT_EQ(mem.wram0[0], 0x12);
}

TEST_F(BusTest, BootRomOverlayPerModel) {
  ASSERT_NO_FATAL_FAILURE(MakeBootDir());
  auto rom = CartNew({});
  for (uint32_t a : {0x0050u, 0x0250u, 0x08FFu, 0x0900u}) rom[a] = 0x11;
  rom[0x0150] = 0x11;
  struct Case {
    HardwareModel model;
    uint32_t address;
    uint32_t expected;
  } cases[] = {
      {HW_GBC, 0x0050, 0xC0}, {HW_GBC, 0x0150, 0x11}, {HW_GBC, 0x0250, 0xC0},
      {HW_GBC, 0x08FF, 0xC0}, {HW_GBC, 0x0900, 0x11}, {HW_GB, 0x0050, 0xD0},
      {HW_GB, 0x0150, 0x11},  {HW_GB, 0x0250, 0x11},  {HW_SGB, 0x0050, 0x50},
      {HW_SGB, 0x0250, 0x11}, {HW_GBA, 0x0050, 0xA0}, {HW_GBA, 0x0150, 0x11},
      {HW_GBA, 0x0250, 0xA0}, {HW_GBA, 0x08FF, 0xA0}, {HW_GBA, 0x0900, 0x11},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(TestLoadOnly(rom, c.model, true));
    EXPECT_EQ(GB_MemRead(c.address), c.expected)
        << "model " << c.model << " address " << std::hex << c.address;
    // Unmapping (any FF50 write) shows the cartridge everywhere.
    GB_MemWrite(0xFF50, 0x00);
    EXPECT_EQ(GB_MemRead(c.address), 0x11u);
  }

  // A boot file shorter than the overlay is padded: nothing past it is read.
  ASSERT_TRUE(CartWrite(std::vector<uint8_t>(0x10, 0xD0), dir_ + "boot/dmg_rom.bin"));
  ASSERT_TRUE(CartWrite(std::vector<uint8_t>(0x100, 0xC0), dir_ + "boot/cgb_rom.bin"));
  ASSERT_TRUE(TestLoadOnly(rom, HW_GB, true));
  EXPECT_EQ(GB_MemRead(0x000F), 0xD0u);
  EXPECT_EQ(GB_MemRead(0x00FF), 0xFFu);
  ASSERT_TRUE(TestLoadOnly(rom, HW_GBC, true));
  EXPECT_EQ(GB_MemRead(0x0250), 0xFFu);
  EXPECT_EQ(GB_MemRead(0x08FF), 0xFFu);
}

TEST_F(BusTest, UnusableAreaPerModel) {
  const struct {
    HardwareModel model;
    uint32_t expected;
  } cases[] = {{HW_GB, 0x00},   {HW_GBP, 0x00}, {HW_SGB, 0x00},
               {HW_SGB2, 0x00}, {HW_GBC, 0xFF}, {HW_GBA, 0x00}};
  for (const auto &c : cases) {
    ASSERT_TRUE(TestLoadOnly(CartNew({}), c.model));
    GB_MemWrite(0xFEA0, 0x12);  // ignored
    EXPECT_EQ(GB_MemRead(0xFEA0), c.expected) << c.model;
    EXPECT_EQ(GB_MemRead(0xFEFF), c.expected) << c.model;
  }
}

TEST_F(BusTest, HighRamIeAndWrappingWord) {
  auto rom = CartNew({});
  rom[0x0000] = 0x34;
  ASSERT_TRUE(TestLoadOnly(rom, HW_GB));
  for (uint32_t a = 0xFF80; a <= 0xFFFF; a++) GB_MemWrite(a, (a * 7) & 0xFF);
  for (uint32_t a = 0xFF80; a <= 0xFFFF; a++) EXPECT_EQ(GB_MemRead(a), (a * 7) & 0xFF);
  GB_MemWrite(0xFFFF, 0x12);
  EXPECT_EQ(GB_MemRead16(0xFFFF), 0x3412u);  // high byte from 0000
  GB_MemWrite16(0xC000, 0xBEEF);
  EXPECT_EQ(GB_MemRead(0xC000), 0xEFu);
  EXPECT_EQ(GB_MemRead(0xC001), 0xBEu);
  // OAM and VRAM are plain memory.
  GB_MemWrite(0xFE9F, 0x44);
  EXPECT_EQ(mem.oam[159], 0x44);
  GB_MemWrite(0x9FFF, 0x55);
  EXPECT_EQ(GB_MemRead(0x9FFF), 0x55u);
  // ROM is never written.
  GB_MemWrite(0x0000, 0x99);
  EXPECT_EQ(GB_MemRead(0x0000), 0x34u);
}

TEST_F(BusTest, AddressAbove16BitsIsReportedAndWrapped) {
  ASSERT_TRUE(TestLoadOnly(CartNew({}), HW_GB));
  settings.debug_msg_enable = 1;
  GB_HeadlessClearRecords();
  cpu.pc = 0x1234;
  EXPECT_EQ(GB_MemRead(0x1C000), 0xFFu);  // low 16 bits outside the I/O page
  EXPECT_NE(std::strstr(GB_HeadlessMessages(), "Read address 1c000\nPC: 1234\nROM: 1"),
            nullptr);
  GB_MemWrite(0x1C000, 0x42);
  EXPECT_EQ(mem.wram0[0], 0x42);
  EXPECT_NE(std::strstr(GB_HeadlessMessages(), "Wrote address 1c000"), nullptr);
  settings.debug_msg_enable = 0;
}

}  // namespace

namespace {

// The page entries a refresh of every window gives, after the entries the
// bank write left: only the pages that moved were refreshed there.
void ExpectPagesAsRebuilt(const char *what) {
  SCOPED_TRACE(what);
  uintptr_t reads[16], writes[16];
  std::memcpy(reads, mem.read_pages, sizeof reads);
  std::memcpy(writes, mem.write_pages, sizeof writes);
  GB_BusRefreshPages();
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(reads[i], mem.read_pages[i]) << "read page " << i;
    EXPECT_EQ(writes[i], mem.write_pages[i]) << "write page " << i;
  }
}

}  // namespace

TEST_F(BusTest, BankWritesLeaveThePagesAsAFullRebuild) {
  // Each bank write refreshes only its own pages; a rebuild of all of them
  // must find nothing to change, and reads see the bank selected.
  const struct {
    const char *name;
    uint8_t type;  // cartridge type: 01 MBC1, 19 MBC5
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    uint32_t address, expected;  // a read after the writes
  } cases[] = {
      {"MBC5 ROM bank", 0x19, {{0x2000, 5}}, 0x4000, 5},
      {"MBC5 ROM bank 0 at 4000", 0x19, {{0x2000, 0}}, 0x4000, 0},
      {"MBC1 ROM bank", 0x01, {{0x2000, 3}}, 0x4000, 3},
      {"MBC1 mode 1 shows bank 32 at 0000", 0x01, {{0x4000, 1}, {0x6000, 1}}, 0x0000, 32},
      {"MBC1 bank 0 is bank 1", 0x01, {{0x2000, 0}}, 0x5000, 1},
      {"VBK bank 1", 0x19, {{0x9000, 0xAA}, {0xFF4F, 1}, {0x9000, 0x55}, {0xFF4F, 1}}, 0x9000,
       0x55},
      {"VBK back to bank 0", 0x19, {{0x9000, 0xAA}, {0xFF4F, 1}, {0x9000, 0x55}, {0xFF4F, 0}},
       0x9000, 0xAA},
      {"SVBK bank 3", 0x19, {{0xFF70, 3}, {0xD010, 0x33}, {0xFF70, 2}, {0xD010, 0x22},
                             {0xFF70, 3}}, 0xD010, 0x33},
      {"SVBK 0 is bank 1", 0x19, {{0xFF70, 1}, {0xD010, 0x11}, {0xFF70, 0}}, 0xD010, 0x11},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // 64 banks, each filled with its own number (the header bank too,
    // outside the header itself).
    std::vector<uint8_t> rom = CartNew({.type = c.type, .rom_size_code = 5, .cgb_flag = 0x80});
    for (uint32_t bank = 1; bank < 64; bank++)
      std::memset(rom.data() + bank * 0x4000, static_cast<int>(bank), 0x4000);
    rom[0] = 0;
    CartFinish(rom);
    ASSERT_TRUE(TestStart(rom, HW_GBC));
    ExpectPagesAsRebuilt("at power-on");
    for (const auto &w : c.writes) {
      GB_MemWrite(w.first, w.second);
      ExpectPagesAsRebuilt("after a write");
    }
    EXPECT_EQ(GB_MemRead(c.address), c.expected);
    // Pages the debugger watches stay on the full path through bank
    // writes, and the reads still see the bank selected.
    bus_watch.read_slow = 0x0230;  // 4000-4FFF, 5000-5FFF, 9000-9FFF
    bus_watch.write_slow = 0x2200;  // 9000-9FFF, D000-DFFF
    GB_BusRefreshPages();
    for (const auto &w : c.writes) {
      GB_MemWrite(w.first, w.second);
      ExpectPagesAsRebuilt("after a write, pages watched");
    }
    for (uint32_t page : {4u, 5u, 9u}) EXPECT_EQ(mem.read_pages[page], 0u) << page;
    for (uint32_t page : {9u, 0xDu}) EXPECT_EQ(mem.write_pages[page], 0u) << page;
    EXPECT_EQ(GB_MemRead(c.address), c.expected);
    bus_watch.read_slow = bus_watch.write_slow = 0;
    TestEnd();
  }
}

// While rewind tracks writes, each write to video or work RAM marks the
// 4 KiB block it lands in, whichever bank is mapped, and nothing else; a
// page's fast entry comes back after its first write and goes again with a
// switch to a clean bank.
TEST_F(BusTest, TrackedWritesMarkTheirBlocks) {
  CartHeader h;
  h.cgb_flag = 0x80;
  ASSERT_TRUE(TestStart(CartNew(h), HW_GBC));
  GB_BusDirtyStart(true);
  const struct {
    uint8_t vbk, svbk;
    uint32_t address, vram, wram;
  } cases[] = {
      {0, 1, 0x8000, 0x1, 0}, {0, 1, 0x9FFF, 0x2, 0},    {1, 1, 0x8123, 0x4, 0},
      {1, 1, 0x9800, 0x8, 0}, {0, 1, 0xC000, 0, 0x1},    {0, 1, 0xE456, 0, 0x1},
      {0, 1, 0xD000, 0, 0x2}, {0, 3, 0xD7FF, 0, 0x8},    {0, 7, 0xFDFF, 0, 0x80},
      {0, 5, 0xF000, 0, 0x20}, {0, 0, 0xDABC, 0, 0x2},  // SVBK 0 maps bank 1
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " VBK " << int{c.vbk}
                                    << " SVBK " << int{c.svbk});
    GB_MemWrite(0xFF4F, c.vbk);
    GB_MemWrite(0xFF70, c.svbk);
    GB_BusDirtyClear();
    const uint32_t page = c.address >> 12;
    EXPECT_EQ(mem.write_pages[page], 0u) << "a clean block's page takes the full path";
    if (page != 0xF) {
      EXPECT_NE(mem.read_pages[page], 0u) << "reads stay direct";
    }
    GB_MemWrite(c.address, 0x5A);
    EXPECT_EQ(bus_dirty.vram, c.vram);
    EXPECT_EQ(bus_dirty.wram, c.wram);
    EXPECT_EQ(GB_MemRead(c.address), 0x5Au);
    if (page != 0xF) {
      EXPECT_NE(mem.write_pages[page], 0u) << "the entry is back";
    }
    GB_MemWrite(c.address ^ 1, 0xA5);  // a second write changes no mark
    EXPECT_EQ(bus_dirty.vram, c.vram);
    EXPECT_EQ(bus_dirty.wram, c.wram);
  }
  GB_MemWrite(0xFF70, 2);
  GB_BusDirtyClear();
  GB_MemWrite(0xD000, 1);
  EXPECT_NE(mem.write_pages[0xD], 0u);
  GB_MemWrite(0xFF70, 3);
  EXPECT_EQ(mem.write_pages[0xD], 0u) << "bank 3 is clean";
  GB_MemWrite(0xD001, 2);
  EXPECT_EQ(bus_dirty.wram, 0x4u | 0x8u);
  // A full refresh (a restore, a load) marks everything; off, every page is
  // direct.
  GB_BusRefreshPages();
  EXPECT_EQ(bus_dirty.vram & 0xF, 0xFu);
  EXPECT_EQ(bus_dirty.wram & 0xFF, 0xFFu);
  GB_BusDirtyStart(false);
  GB_BusDirtyClear();
  for (uint32_t page : {0x8u, 0x9u, 0xCu, 0xDu, 0xEu}) EXPECT_NE(mem.write_pages[page], 0u);
  TestEnd();
}
