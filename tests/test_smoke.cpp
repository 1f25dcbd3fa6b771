/*
 * Checks the ROM built from a default spec.
 */
#include <gtest/gtest.h>

#include "tests/test_support.h"

TEST(Smoke, BuilderMakesHeader) {
  CartSpec spec;
  auto rom = CartNew(spec);
  EXPECT_EQ(rom.size(), 0x8000u);
  // Opcode of JP a16, one byte past entry point 0x100.
  EXPECT_EQ(rom[0x101], 0xC3);
}
