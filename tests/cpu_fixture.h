// Shared by the CPU, interrupt and timer tests: a blank cartridge whose
// interrupt handlers are NOPs, code poked into work RAM through the bus,
// and a clock count read back from the divider.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/timer.h"
#include "memory/bus.h"
#include "tests/test_support.h"

// Work RAM address where the tests place their code.
constexpr uint32_t kCode = 0xC000;

// Starts `model` on a blank cartridge (Color-flagged for the Color models)
// and switches the LCD off, so that no VBL or STAT request comes in the
// middle of a test. ROM byte 0000 is 42 and 0001 is 24 for the PC-wrap
// test; every interrupt handler starts with a NOP.
inline void StartBlank(HardwareModel model) {
  CartHeader header;
  if (model == HW_GBC || model == HW_GBA) header.cgb_flag = 0x80;
  std::vector<uint8_t> rom = CartNew(header);
  CartPlace(rom, 0x0000, {0x42, 0x24});
  for (uint32_t handler = 0x40; handler <= 0x60; handler += 8)
    CartPlace(rom, handler, {0x00});
  CartFinish(rom);
  ASSERT_TRUE(TestStart(rom, model));
  GB_MemWrite(0xFF40, 0x00);
}

// Writes `code` at `address` through the bus and points PC at it.
inline void LoadCode(uint32_t address, const std::vector<uint8_t> &code) {
  uint32_t a = address;
  for (uint8_t byte : code) GB_MemWrite(a++, byte);
  cpu.pc = address;
}

// Every clock handed out reaches the divider: DIV * 256 + div_clock, plus
// the clocks still pending in the lazy distribution, is the clock count
// modulo 65536, whether or not the timer step has folded the latest clocks
// into DIV yet.
inline uint32_t ClockCount() {
  return mem.io_mem[REG_DIV] * 256u + timer_state.div_clock + clock_state.pending;
}

// One CPU step; returns the clocks it handed to the clock distribution.
inline uint32_t StepClocks() {
  const uint32_t before = ClockCount();
  GB_RunInstruction();
  return (ClockCount() - before) & 0xFFFF;
}

inline void Steps(int count) {
  for (int i = 0; i < count; i++) GB_RunInstruction();
}
