// The I/O register file: read masks per register on monochrome and Color
// hardware, the joypad matrix, the bank registers and the FF50 switch.
#include <gtest/gtest.h>

#include "core/machine.h"
#include "core/run.h"
#include "memory/bus.h"
#include "tests/test_support.h"
#include "video/lcd.h"
#include "video/render.h"

namespace {

class IoTest : public ::testing::Test {
 protected:
  void TearDown() override { TestEnd(); }
};

std::vector<uint8_t> Rom(uint8_t cgb_flag = 0) {
  CartHeader header;
  header.cgb_flag = cgb_flag;
  return CartNew(header);
}

// Registers whose read-back this file decides (the others belong to the
// timer, LCD, interrupt, palette and DMA blocks and are tested there).
TEST_F(IoTest, ReadMasks) {
  const struct {
    uint32_t address, written, gb, gbc;
  } cases[] = {
      {0xFF01, 0x5A, 0x5A, 0x5A},  // SB
      {0xFF02, 0x00, 0x7E, 0x7C},  // SC
      {0xFF05, 0x12, 0x12, 0x12},  // TIMA
      {0xFF06, 0x34, 0x34, 0x34},  // TMA
      {0xFF10, 0x00, 0x80, 0x80},  // NR10
      {0xFF11, 0x00, 0x3F, 0x3F},  // NR11
      {0xFF12, 0xF3, 0xF3, 0xF3},  // NR12
      {0xFF13, 0x12, 0xFF, 0xFF},  // NR13
      {0xFF14, 0x00, 0xBF, 0xBF},  // NR14
      {0xFF15, 0x00, 0xFF, 0xFF},
      {0xFF16, 0x00, 0x3F, 0x3F},  // NR21
      {0xFF17, 0x77, 0x77, 0x77},  // NR22
      {0xFF18, 0x12, 0xFF, 0xFF},  // NR23
      {0xFF19, 0x00, 0xBF, 0xBF},  // NR24
      {0xFF1A, 0x00, 0x7F, 0x7F},  // NR30
      {0xFF1B, 0x12, 0xFF, 0xFF},  // NR31
      {0xFF1C, 0x00, 0x9F, 0x9F},  // NR32
      {0xFF1D, 0x12, 0xFF, 0xFF},  // NR33
      {0xFF1E, 0x00, 0xBF, 0xBF},  // NR34
      {0xFF1F, 0x00, 0xFF, 0xFF},
      {0xFF20, 0x12, 0xFF, 0xFF},  // NR41
      {0xFF21, 0x55, 0x55, 0x55},  // NR42
      {0xFF22, 0x66, 0x66, 0x66},  // NR43
      {0xFF23, 0x00, 0xBF, 0xBF},  // NR44
      {0xFF24, 0x77, 0x77, 0x77},  // NR50
      {0xFF25, 0xF3, 0xF3, 0xF3},  // NR51
      {0xFF30, 0x9C, 0x9C, 0x9C},  // wave RAM
      {0xFF3F, 0x01, 0x01, 0x01},
      {0xFF42, 0x21, 0x21, 0x21},  // SCY
      {0xFF43, 0x22, 0x22, 0x22},  // SCX
      {0xFF47, 0xE4, 0xE4, 0xE4},  // BGP
      {0xFF48, 0xD2, 0xD2, 0xD2},  // OBP0
      {0xFF49, 0x1B, 0x1B, 0x1B},  // OBP1
      {0xFF4A, 0x40, 0x40, 0x40},  // WY
      {0xFF4B, 0x07, 0x07, 0x07},  // WX
      {0xFF4D, 0x00, 0xFF, 0x7E},  // KEY1
      {0xFF4F, 0x00, 0xFF, 0xFE},  // VBK
      {0xFF50, 0x00, 0xFF, 0xFF},
      {0xFF56, 0x00, 0xFF, 0x3C},  // RP: fixed bits only
      {0xFF68, 0x00, 0xFF, 0x40},  // BCPS
      {0xFF6C, 0x00, 0xFF, 0xFE},
      {0xFF70, 0x00, 0xFF, 0xF9},  // SVBK: 0 selects 1
      {0xFF72, 0x12, 0xFF, 0xFF},
      {0xFF73, 0x12, 0xFF, 0xFF},
      {0xFF74, 0x12, 0xFF, 0x12},
      {0xFF75, 0x00, 0x8F, 0x8F},
      {0xFF76, 0x12, 0x00, 0x00},
      {0xFF77, 0x12, 0x00, 0x00},
      {0xFF03, 0x00, 0xFF, 0xFF},
      {0xFF08, 0x00, 0xFF, 0xFF},
      {0xFF27, 0x00, 0xFF, 0xFF},
      {0xFF4C, 0x00, 0xFF, 0xFF},
      {0xFF57, 0x00, 0xFF, 0xFF},
      {0xFF6D, 0x00, 0xFF, 0xFF},
      {0xFF71, 0x00, 0xFF, 0xFF},
      {0xFF7F, 0x00, 0xFF, 0xFF},
  };
  for (bool color : {false, true}) {
    ASSERT_TRUE(TestStart(Rom(color ? 0x80 : 0), color ? HW_GBC : HW_GB));
    GB_MemWrite(0xFF26, 0x80);  // sound on
    for (const auto &c : cases) {
      GB_MemWrite(c.address, c.written);
      EXPECT_EQ(GB_MemRead(c.address), color ? c.gbc : c.gb)
          << std::hex << c.address << (color ? " GBC" : " GB");
    }
    TestEnd();
  }
}

TEST_F(IoTest, Nr52KeepsStatusBitsAndGuardsWaveRam) {
  ASSERT_TRUE(TestStart(Rom(), HW_GB));
  GB_MemWrite(0xFF26, 0x80);  // sound on: a second on-write changes nothing
  GB_MemWrite(0xFF30, 0x12);
  GB_MemWrite(0xFF1A, 0x80);  // channel 3 playing
  GB_MemWrite(0xFF1E, 0x80);
  GB_MemWrite(0xFF26, 0xF3);    // bits 0-3 are not writable
  EXPECT_EQ(GB_MemRead(0xFF26), 0xF4u);
  GB_MemWrite(0xFF30, 0x34);
  EXPECT_EQ(GB_MemRead(0xFF30), 0xFFu);
  GB_MemWrite(0xFF1A, 0x00);  // the DAC off stops the channel
  EXPECT_EQ(GB_MemRead(0xFF26), 0xF0u);
  EXPECT_EQ(GB_MemRead(0xFF30), 0x12u);
}

TEST_F(IoTest, JoypadGroupSelection) {
  const struct {
    uint32_t held, p1, expected;
  } cases[] = {
      {JOY_RIGHT | JOY_A, 0x20, 0xEE},
      {JOY_RIGHT | JOY_A, 0x10, 0xDE},
      {JOY_RIGHT | JOY_A, 0x00, 0xCE},
      {JOY_RIGHT | JOY_A, 0x30, 0xFF},
      {JOY_LEFT | JOY_UP | JOY_DOWN, 0x20, 0xE1},
      {JOY_B | JOY_SELECT | JOY_START, 0x10, 0xD1},
      {JOY_B | JOY_SELECT | JOY_START, 0x20, 0xEF},
      {0, 0x0F, 0xCF},  // the low bits of a write are not kept
  };
  ASSERT_TRUE(TestStart(Rom(), HW_GB));
  for (const auto &c : cases) {
    run.joypad_state = c.held;
    GB_MemWrite(0xFF00, c.p1);
    EXPECT_EQ(GB_MemRead(0xFF00), c.expected) << std::hex << c.held << " " << c.p1;
    EXPECT_EQ(mem.io_mem[REG_P1], c.expected);  // refreshed by the read
  }
  run.joypad_state = 0;
}

TEST_F(IoTest, BankRegistersMoveTheWindows) {
  ASSERT_TRUE(TestStart(Rom(0x80), HW_GBC));
  for (uint32_t bank = 0; bank < 8; bank++) {
    GB_MemWrite(0xFF70, bank);
    uint32_t shown = bank ? bank : 1;
    EXPECT_EQ(GB_MemRead(0xFF70), 0xF8 | shown);
    GB_MemWrite(0xD010, 0x30 + bank);
    EXPECT_EQ(mem.wram_banks[shown][0x10], 0x30 + bank);
    EXPECT_EQ(GB_MemRead(0xF010), 0x30 + bank);  // echo follows the window
  }
  GB_MemWrite(0xFF4F, 0x01);
  GB_MemWrite(0x8000, 0xAB);
  EXPECT_EQ(mem.vram[0x2000], 0xAB);
  GB_MemWrite(0xFF4F, 0xFE);
  EXPECT_EQ(GB_MemRead(0x8000), mem.vram[0]);
  TestEnd();

  // Monochrome hardware ignores both.
  ASSERT_TRUE(TestStart(Rom(), HW_GB));
  uint8_t *window = mem.wram_window;
  GB_MemWrite(0xFF70, 3);
  GB_MemWrite(0xFF4F, 1);
  EXPECT_EQ(mem.wram_window, window);
  EXPECT_EQ(mem.vram_window, mem.vram);
}

TEST_F(IoTest, BootRomSwitch) {
  const struct {
    HardwareModel model;
    uint8_t cgb_flag;
    uint32_t ff6c;
    bool stays_color;
  } cases[] = {
      {HW_GBC, 0x00, 0x01, false},  // monochrome cartridge marked by the boot ROM
      {HW_GBC, 0x80, 0x00, true},
      {HW_GBA, 0x00, 0x01, false},
      {HW_GB, 0x00, 0x01, false},
  };
  for (const auto &c : cases) {
    // Loaded but not powered on: the state a boot ROM runs in (without one,
    // power-on itself hands a monochrome cartridge over).
    ASSERT_TRUE(TestLoadOnly(Rom(c.cgb_flag), c.model));
    bool was_color = machine.cgb_mode != 0;
    mem.boot_rom_mapped = 1;
    GB_MemWrite(0xFF6C, c.ff6c);
    GB_MemWrite(0xFF50, 0x00);
    EXPECT_EQ(mem.boot_rom_mapped, 0u);
    EXPECT_EQ(machine.cgb_mode != 0, c.stays_color) << c.model;
    if (was_color && !c.stays_color) {
      EXPECT_EQ(machine.dmg_compat, 1u);
      EXPECT_EQ(lcd.line_renderer, GB_RenderLineMonoOnColor);
      EXPECT_EQ(GB_MemRead(0xFF4F), 0xFFu);  // Color registers gone
    } else {
      EXPECT_EQ(machine.dmg_compat, 0u);
    }
    mem.boot_rom_mapped = 0;
    TestEnd();
  }
}

}  // namespace
