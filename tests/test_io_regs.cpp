// The I/O register window's texts without the window: the frame layout,
// the bank controller and DMA frames, the clock counters (brought up to
// date, signed), and texts cut safely to small buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/timer.h"
#include "debugger/io_regs.h"
#include "memory/bus.h"
#include "memory/dma.h"
#include "memory/mbc.h"
#include "serial/serial.h"
#include "tests/test_support.h"
#include "video/lcd.h"

namespace {

// Positions in the table that GB_IoFrames returns, so reordering that table means changing these
// too.
enum { kMbcFrame = 11, kDmaFrame = 10, kClocksFrame = 13, kSpeedFrame = 14 };

// The buffer starts out full of 'x', so an empty result means that GB_IoFrameText itself wrote the
// terminator. `size` may be smaller than the buffer to force a cut, but must not exceed
// IO_TEXT_SIZE.
std::string FrameText(int index, int size = IO_TEXT_SIZE) {
  char text[IO_TEXT_SIZE];
  std::memset(text, 'x', sizeof text);
  GB_IoFrameText(index, text, size);
  return text;
}

class IoRegs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB)); }
  void TearDown() override { TestEnd(); }
};

}  // namespace

TEST(IoFrames, FillTheTableWithoutOverlapping) {
  bool used[IO_TABLE_ROWS][IO_TABLE_COLUMNS] = {};
  const GB_IoFrame *frames = GB_IoFrames();
  for (int i = 0; i < IO_FRAME_COUNT; i++) {
    const GB_IoFrame &f = frames[i];
    SCOPED_TRACE(f.title);
    // Right and bottom are exclusive. These bounds are asserted rather than expected because the
    // loops below index `used` with them.
    ASSERT_LT(f.left, f.right);
    ASSERT_LT(f.top, f.bottom);
    ASSERT_LE(f.right, IO_TABLE_COLUMNS);
    ASSERT_LE(f.bottom, IO_TABLE_ROWS);
    for (int row = f.top; row < f.bottom; row++)
      for (int column = f.left; column < f.right; column++) {
        EXPECT_FALSE(used[row][column]) << row << "," << column;
        used[row][column] = true;
      }
    // Strictly less, which leaves room for the terminating null.
    EXPECT_LT(std::strlen(f.initial_text), static_cast<size_t>(IO_TEXT_SIZE));
  }
}

TEST_F(IoRegs, BankControllerInDecimalAndUpperCaseHex) {
  const struct {
    uint32_t type, rom, ram, enable, mode;
    const char *text;
  } cases[] = {
      {1, 10, 0, 0, 0, "MBC:1\nROM:10(A)\nRAM:0(0)-0\nMODE:0"},
      {5, 0x1AB, 11, 1, 1, "MBC:5\nROM:427(1AB)\nRAM:11(B)-1\nMODE:1"},
      {3, 127, 8, 1, 0, "MBC:3\nROM:127(7F)\nRAM:8(8)-1\nMODE:0"},
  };
  for (const auto &c : cases) {
    // The fields are set directly, so the loop ROM from SetUp can stand in for each controller
    // type. Banks print in decimal with hex in brackets: 0x1AB gives 427(1AB).
    mbc.mbc_type = c.type;
    mbc.rom_bank = c.rom;
    mbc.ram_bank = c.ram;
    mbc.ram_enable = c.enable;
    mbc.mbc_mode = c.mode;
    EXPECT_EQ(FrameText(kMbcFrame), c.text);
  }
}

TEST_F(IoRegs, DmaModesAndStoredAddresses) {
  // Source bytes D0 and E0 join to D0E0. The destination 1FF0 is shown as the video RAM address
  // 9FF0, which is 1FF0 with 8000 added.
  mem.io_mem[0x51] = 0xD0;
  mem.io_mem[0x52] = 0xE0;
  mem.io_mem[0x53] = 0x1F;
  mem.io_mem[0x54] = 0xF0;
  const char *const modes[3] = {"NONE", "GDMA", "HDMA"};
  for (uint32_t mode = 0; mode < 3; mode++) {
    dma.hdma_mode = mode;
    EXPECT_EQ(FrameText(kDmaFrame),
              std::string("MODE: ") + modes[mode] + "\nSRC:  D0E0\nDST:  9FF0\nSIZE: 0010");
  }
  dma.hdma_mode = 0;
}

TEST_F(IoRegs, ClocksAreUpToDateSignedAndKeepTheirCase) {
  // Step until some clocks wait undistributed.
  for (int i = 0; i < 1000 && clock_state.pending == 0; i++) GB_RunInstruction();
  ASSERT_NE(clock_state.pending, 0u);
  // Both expected values are worked out before FrameText runs, because that call hands out the
  // pending clocks and leaves the counter at 0.
  int32_t screen = lcd.lcd_clock + static_cast<int32_t>(clock_state.pending);
  uint32_t div = timer_state.div_clock + clock_state.pending;
  std::string text = FrameText(kClocksFrame);
  EXPECT_EQ(text.substr(0, text.find("\nTimer")), "Screen:" + std::to_string(screen));
  EXPECT_NE(text.find("\nDiv:" + std::to_string(div) + "\n"), std::string::npos) << text;
  EXPECT_EQ(clock_state.pending, 0u);

  // Nothing is pending any more, so the values set from here on appear in the text unchanged.
  lcd.lcd_clock = -4;  // as line 153 leaves it
  timer_state.timer_clock = 12;
  timer_state.timer_enabled = 1;
  timer_state.timer_period = 1024;
  timer_state.div_clock = 200;
  serial.serial_clock = 5;
  serial.serial_active = 1;
  serial.serial_period = 4096;
  EXPECT_EQ(FrameText(kClocksFrame),
            "Screen:-4\nTimer:12-1\n   total:1024\nDiv:200\nSerial:5-1\n   total:4096");
  serial.serial_active = 0;
}

TEST_F(IoRegs, SpeedText) {
  machine.double_speed = 1;
  EXPECT_EQ(FrameText(kSpeedFrame), "Speed: 8Mhz (double)");
  machine.double_speed = 0;
  EXPECT_EQ(FrameText(kSpeedFrame), "Speed: 4Mhz(normal)");
}

TEST_F(IoRegs, TextsAreCutToTheBuffer) {
  // Eight bytes hold seven characters and the null.
  EXPECT_EQ(FrameText(0, 8), "LCDC-FF");
  EXPECT_EQ(FrameText(3, 1), "");
  lcd.lcd_clock = 4567;
  // Nine characters fit, so "Screen:4567" loses its last two digits.
  EXPECT_EQ(FrameText(kClocksFrame, 10), "Screen:45");
  // An index just outside either end of the table gives an empty text.
  EXPECT_EQ(FrameText(-1), "");
  EXPECT_EQ(FrameText(IO_FRAME_COUNT), "");
  // The longest text fits whole.
  EXPECT_EQ(FrameText(3).size(), std::strlen(GB_IoFrames()[3].initial_text));
}
