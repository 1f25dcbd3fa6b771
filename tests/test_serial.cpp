// The link port with nothing plugged in: transfer length per clock mode,
// the "greater than" end, the external clock, and the byte monitor.
#include <gtest/gtest.h>

#include <vector>

#include "core/interrupts.h"
#include "core/machine.h"
#include "memory/bus.h"
#include "serial/serial.h"
#include "tests/test_support.h"

namespace {

std::vector<uint32_t> monitored;
void Monitor(uint32_t byte) { monitored.push_back(byte); }

class SerialTest : public ::testing::Test {
 protected:
  void TearDown() override {
    serial.serial_monitor = nullptr;
    machine.double_speed = 0;
    TestEnd();
  }
};

TEST_F(SerialTest, TransferLengths) {
  const struct {
    HardwareModel model;
    uint32_t double_speed, sc, period;
  } cases[] = {
      {HW_GB, 0, 0x81, 4096},  {HW_GB, 0, 0x83, 4096},   // no fast clock
      {HW_GBC, 0, 0x81, 4096}, {HW_GBC, 0, 0x83, 128},
      {HW_GBC, 1, 0x83, 64},   {HW_GBC, 1, 0x81, 2048},
  };
  for (const auto &c : cases) {
    CartHeader header;
    header.cgb_flag = c.model == HW_GBC ? 0x80 : 0;
    ASSERT_TRUE(TestStart(CartNew(header), c.model));
    machine.double_speed = c.double_speed;
    mem.io_mem[REG_IF] = 0xE0;
    GB_MemWrite(0xFF01, 0x55);
    GB_MemWrite(0xFF02, c.sc);
    EXPECT_EQ(serial.serial_period, c.period);
    // A count equal to the period does not end the transfer.
    GB_SerialClock(c.period - 1);
    GB_SerialClock(1);
    EXPECT_EQ(serial.serial_active, 1u);
    EXPECT_EQ(mem.io_mem[REG_IF] & INT_SER, 0u);
    GB_SerialClock(1);
    EXPECT_EQ(serial.serial_active, 0u);
    EXPECT_EQ(GB_MemRead(0xFF01), 0xFFu);
    EXPECT_EQ(GB_MemRead(0xFF02), c.model == HW_GBC ? (c.sc & 0x7F) | 0x7C : 0x7Fu);
    EXPECT_NE(mem.io_mem[REG_IF] & INT_SER, 0u);
    machine.double_speed = 0;
    TestEnd();
  }
}

TEST_F(SerialTest, ExternalClockNeverEnds) {
  ASSERT_TRUE(TestStart(CartNew({}), HW_GB));
  monitored.clear();
  serial.serial_monitor = Monitor;
  GB_MemWrite(0xFF01, 0x42);
  GB_MemWrite(0xFF02, 0x80);
  EXPECT_EQ(monitored, std::vector<uint32_t>{0x42});  // the byte leaves at once
  GB_SerialClock(100000);
  EXPECT_EQ(serial.serial_active, 1u);
  EXPECT_EQ(GB_MemRead(0xFF02), 0xFEu);
  EXPECT_EQ(GB_MemRead(0xFF01), 0x42u);
}

TEST_F(SerialTest, ControlWriteWithoutStartOnlyStores) {
  ASSERT_TRUE(TestStart(CartNew({}), HW_GB));
  monitored.clear();
  serial.serial_monitor = Monitor;
  GB_MemWrite(0xFF02, 0x01);
  EXPECT_EQ(serial.serial_active, 0u);
  EXPECT_TRUE(monitored.empty());
  EXPECT_EQ(GB_MemRead(0xFF02), 0x7Fu);
  // A plugged printer waiting for a packet answers 0, not the empty port's
  // FF (its packets are tested with the printer).
  GB_SerialPlug(SERIAL_GBPRINTER);
  EXPECT_EQ(serial.serial_plugged, SERIAL_GBPRINTER);
  GB_MemWrite(0xFF01, 0x33);
  GB_MemWrite(0xFF02, 0x81);
  GB_SerialClock(4097);
  EXPECT_EQ(GB_MemRead(0xFF01), 0x00u);
  GB_SerialReset(SERIAL_NONE);
  EXPECT_EQ(serial.serial_plugged, SERIAL_NONE);
}

}  // namespace
