// OAM DMA and the Color DMA engine: what is copied, when, and what the
// transfers cost the CPU.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "memory/dma.h"
#include "tests/cpu_fixture.h"
#include "tests/test_support.h"
#include "video/lcd.h"

namespace {

uint8_t Reg(uint32_t offset) { return mem.io_mem[offset]; }

class DmaTest : public ::testing::Test {
 protected:
  void Start(HardwareModel model) {
    ASSERT_TRUE(TestStart(TestLoopRom(model >= HW_GBC ? 0x80 : 0x00), model));
  }
  void SetUp() override { Start(HW_GBC); }
  void TearDown() override { TestEnd(); }

  // Source bytes in work RAM and a cleared video RAM.
  void FillSource(uint32_t address, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i++) GB_MemWrite(address + i, (i * 7 + 3) & 0xFF);
    std::memset(mem.vram, 0, sizeof mem.vram);
  }
  void SetAddresses(uint32_t source, uint32_t destination) {
    GB_MemWrite(0xFF51, source >> 8);
    GB_MemWrite(0xFF52, source & 0xFF);
    GB_MemWrite(0xFF53, destination >> 8);
    GB_MemWrite(0xFF54, destination & 0xFF);
  }
  // The DMA turn of a CPU step followed by 4 clocks of time, for tests
  // that watch when blocks are copied (what they cost is measured through
  // real CPU steps below); returns the turn's code.
  int Step() {
    int code = GB_DmaStep();
    GB_ClockAdvance(4);
    GB_LcdStep();
    return code;
  }
};

TEST_F(DmaTest, OamDmaCopiesPagesUpToF1) {
  // Each source page holds i ^ pattern at offset i; pattern -1: nothing is
  // copied and OAM keeps its EE.
  struct Case {
    HardwareModel model;
    uint8_t page;
    int pattern;
  } cases[] = {{HW_GB, 0xC1, 0x5A},  {HW_GB, 0x80, 0x77},  {HW_GBC, 0xD0, 0xA5},
               {HW_GB, 0xF1, 0x3C},  {HW_GB, 0xF2, -1},    {HW_GB, 0xF5, -1},
               {HW_GBC, 0xFF, -1},   {HW_GB, 0x00, 0x69}};
  for (const Case &c : cases) {
    auto rom = TestLoopRom(c.model >= HW_GBC ? 0x80 : 0x00);
    for (uint32_t i = 0; i < 0x100; i++) rom[i] = static_cast<uint8_t>(i ^ 0x69);
    CartFinish(rom);
    TestEnd();
    ASSERT_TRUE(TestStart(rom, c.model));
    for (uint32_t i = 0; i < 0x100; i++) {
      GB_MemWrite(0xC100 + i, i ^ 0x5A);
      GB_MemWrite(0xD000 + i, i ^ 0xA5);
      GB_MemWrite(0xD100 + i, i ^ 0x3C);  // read back through F100 (echo)
      GB_MemWrite(0x8000 + i, i ^ 0x77);
    }
    for (int i = 0; i < 160; i++) mem.oam[i] = 0xEE;
    GB_MemWrite(0xFF46, c.page);
    EXPECT_EQ(GB_MemRead(0xFF46), c.page);
    for (uint32_t i = 0; i < 160; i++) {
      uint32_t expected = c.pattern < 0 ? 0xEE : i ^ c.pattern;
      ASSERT_EQ(mem.oam[i], expected) << "page " << std::hex << int(c.page) << " byte " << i;
    }
  }
}

// A general-purpose transfer of n blocks, through real CPU steps: 28
// waiting steps, the first block, then a block a step: 224 + 8n clocks in
// which no instruction runs, with every byte in place and the registers
// advanced.
TEST_F(DmaTest, GeneralPurposeTransferCost) {
  struct Case {
    uint8_t ctrl;
    uint32_t source, destination, clocks;
  } cases[] = {{0x00, 0xC000, 0x0000, 232}, {0x01, 0xC200, 0x1230, 240},
               {0x0F, 0xD000, 0x0800, 352}, {0x7F, 0xC000, 0x0000, 1248}};
  for (const Case &c : cases) {
    uint32_t blocks = (c.ctrl & 0x7F) + 1u;
    FillSource(c.source, blocks * 16);
    SetAddresses(c.source, c.destination);
    GB_MemWrite(0xFF55, c.ctrl);
    EXPECT_EQ(dma.hdma_mode, 1u);
    const uint32_t pc = cpu.pc;
    uint32_t clocks = 0;
    for (int steps = 0; dma.hdma_mode && steps < 1000; steps++) clocks += StepClocks();
    EXPECT_EQ(clocks, c.clocks) << int(c.ctrl);
    EXPECT_EQ(cpu.pc, pc) << "an instruction ran during the transfer";
    EXPECT_EQ(dma.hdma_mode, 0u);
    EXPECT_EQ(GB_MemRead(0xFF55), 0xFFu);
    for (uint32_t i = 0; i < blocks * 16; i++)
      ASSERT_EQ(mem.vram[c.destination + i], (i * 7 + 3) & 0xFF) << i;
    uint32_t source_end = c.source + blocks * 16;
    uint32_t destination_end = (c.destination + blocks * 16) & 0x1FFF;
    EXPECT_EQ(Reg(REG_HDMA1), source_end >> 8);
    EXPECT_EQ(Reg(REG_HDMA2), source_end & 0xFF);
    EXPECT_EQ(Reg(REG_HDMA3), destination_end >> 8);
    EXPECT_EQ(Reg(REG_HDMA4), destination_end & 0xFF);
  }
}

// A transfer that reaches the end of video RAM carries on at its start.
TEST_F(DmaTest, DestinationWrapsToVideoRamStart) {
  FillSource(0xC000, 32);
  SetAddresses(0xC000, 0x1FF0);
  GB_MemWrite(0xFF55, 0x01);
  while (Step() != DMA_NONE) {
  }
  EXPECT_EQ(mem.vram[0x1FF0], 3);
  EXPECT_EQ(mem.vram[0x0000], (16 * 7 + 3) & 0xFF);
  EXPECT_EQ(Reg(REG_HDMA3), 0x00);
  EXPECT_EQ(Reg(REG_HDMA4), 0x10);
}

// The HBlank transfer: one block per horizontal blank, CTRL counting down.
TEST_F(DmaTest, HblankTransferOneBlockPerBlank) {
  FillSource(0xC000, 64);
  SetAddresses(0xC000, 0x0100);
  // Start it in mode 2 of some line so no blank is in progress.
  while (!(lcd.lcd_mode == 2 && lcd.lcd_line == 20)) Step();
  GB_MemWrite(0xFF55, 0x83);
  EXPECT_EQ(GB_MemRead(0xFF55), 0x03u);
  struct Block {
    uint32_t line, mode, ctrl_after;
  };
  std::vector<Block> blocks;
  for (int i = 0; i < 10 * 456 && dma.hdma_mode; i++)
    if (Step() == DMA_BLOCK) blocks.push_back({lcd.lcd_line, lcd.lcd_mode, GB_MemRead(0xFF55)});
  ASSERT_EQ(blocks.size(), 4u);
  const uint32_t ctrl[4] = {0x02, 0x01, 0x00, 0xFF};
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(blocks[i].line, 20 + i);
    EXPECT_EQ(blocks[i].mode, 0u);
    EXPECT_EQ(blocks[i].ctrl_after, ctrl[i]);
  }
  EXPECT_EQ(dma.hdma_mode, 0u);
  for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(mem.vram[0x100 + i], (i * 7 + 3) & 0xFF);
}

TEST_F(DmaTest, HblankTransferStartedInBlankCopiesAtOnce) {
  FillSource(0xC000, 32);
  SetAddresses(0xC000, 0x0000);
  while (lcd.lcd_mode != 0 || lcd.lcd_line == 0) Step();
  GB_MemWrite(0xFF55, 0x81);
  EXPECT_EQ(Step(), DMA_BLOCK);
  EXPECT_EQ(Step(), DMA_NONE);  // only one block per blank
}

TEST_F(DmaTest, HblankTransferStopsOnCtrlWrite) {
  FillSource(0xC000, 16 * 8);
  SetAddresses(0xC000, 0x0000);
  GB_MemWrite(0xFF55, 0x87);
  int copied = 0;
  while (copied < 2)
    if (Step() == DMA_BLOCK) copied++;
  // Bit 7 set: a new count, the transfer goes on.
  GB_MemWrite(0xFF55, 0x85);
  EXPECT_EQ(dma.hdma_mode, 2u);
  EXPECT_EQ(GB_MemRead(0xFF55), 0x85u);
  // Bit 7 clear: stopped, CTRL reads the value with bit 7 set.
  GB_MemWrite(0xFF55, 0x00);
  EXPECT_EQ(dma.hdma_mode, 0u);
  EXPECT_EQ(GB_MemRead(0xFF55), 0x80u);
  for (int i = 0; i < 3 * 456; i++) ASSERT_EQ(Step(), DMA_NONE);
}

// The HBlank transfer waits while the LCD is off and while the CPU halts.
TEST_F(DmaTest, HblankTransferWaits) {
  struct Case {
    const char *name;
    bool lcd_off, halted;
  } cases[] = {{"lcd off", true, false}, {"halted", false, true}};
  for (const Case &c : cases) {
    FillSource(0xC000, 16);
    SetAddresses(0xC000, 0x0000);
    if (c.lcd_off) GB_MemWrite(0xFF40, 0x11);
    if (c.halted) cpu.cpu_state = CPU_HALTED;
    GB_MemWrite(0xFF55, 0x80);
    for (int i = 0; i < 3 * 70224 / 4; i++) ASSERT_EQ(Step(), DMA_NONE) << c.name;
    EXPECT_EQ(mem.vram[0], 0) << c.name;
    GB_MemWrite(0xFF40, 0x91);
    cpu.cpu_state = CPU_RUNNING;
    int code = DMA_NONE;
    for (int i = 0; i < 2 * 70224 / 4 && code == DMA_NONE; i++) code = Step();
    EXPECT_EQ(code, DMA_BLOCK) << c.name;
    EXPECT_EQ(lcd.lcd_mode, 0u) << c.name;
    EXPECT_EQ(mem.vram[0], 3) << c.name;
  }
}

TEST_F(DmaTest, AddressRegisterMasksAndFreeze) {
  struct Case {
    uint32_t address;
    uint8_t value, stored;
  } cases[] = {{0xFF51, 0xC7, 0xC7}, {0xFF52, 0x4F, 0x40}, {0xFF53, 0xFF, 0x1F},
               {0xFF54, 0x3C, 0x30}};
  for (const Case &c : cases) {
    GB_MemWrite(c.address, c.value);
    EXPECT_EQ(GB_MemRead(c.address), c.stored) << std::hex << c.address;
  }
  // Writes during a running transfer are ignored.
  GB_MemWrite(0xFF55, 0x85);
  for (const Case &c : cases) {
    GB_MemWrite(c.address, 0x00);
    EXPECT_EQ(GB_MemRead(c.address), c.stored) << std::hex << c.address;
  }
}

TEST_F(DmaTest, ColorRegistersIgnoredOnGb) {
  TestEnd();
  Start(HW_GB);
  GB_MemWrite(0xFF55, 0x00);
  EXPECT_EQ(dma.hdma_mode, 0u);
  EXPECT_EQ(GB_MemRead(0xFF55), 0xFFu);
}

}  // namespace
