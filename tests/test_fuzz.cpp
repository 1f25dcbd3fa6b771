// Robustness: random and damaged ROM images, each either refused or run
// for 30 frames. Run under ASan+UBSan this shows that no header value, no
// lying size and no register hammering reads or writes out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "memory/cartridge.h"
#include "tests/test_support.h"

namespace {

constexpr uint8_t kTypes[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x0F, 0x10,
                              0x11, 0x12, 0x13, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0xFF};
constexpr HardwareModel kModels[] = {HW_AUTO, HW_GB,   HW_GBP, HW_SGB,
                                     HW_SGB2, HW_GBC, HW_GBA};

// Registers worth hammering: bank controllers, DMA, and the I/O page,
// LCDC included (a program that keeps switching the LCD on never finishes a
// frame; the frame runner's step budget still returns).
uint16_t PickAddress(std::mt19937 &rng) {
  switch (rng() % 6) {
    case 0: return static_cast<uint16_t>(rng() % 0x8000);          // controller
    case 1: return static_cast<uint16_t>(0xA000 + rng() % 0x2000);  // cart RAM/clock
    case 2: return 0xFF46;                                          // OAM DMA
    case 3: return static_cast<uint16_t>(0xFF51 + rng() % 5);       // Color DMA
    case 4: return static_cast<uint16_t>(0xFF40 + rng() % 0x40);    // LCD, banks
    default: return static_cast<uint16_t>(0xFF00 + rng() % 0x80);
  }
}

// Code at 0150: a run of "ld a,n; ld (nn),a", then a jump back to the start.
void PlaceHammerCode(std::vector<uint8_t> &rom, std::mt19937 &rng) {
  uint32_t pc = 0x150;
  while (pc + 5 + 3 < 0x3F00 && pc + 8 < rom.size()) {
    uint16_t address = PickAddress(rng);
    CartPlace(rom, pc, {0x3E, static_cast<uint8_t>(rng()), 0xEA,
                        static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)});
    pc += 5;
    if (rng() % 64 == 0) break;
  }
  CartPlace(rom, pc, {0xC3, 0x50, 0x01});
}

std::vector<uint8_t> MakeImage(std::mt19937 &rng, int index) {
  CartHeader header;
  header.type = kTypes[rng() % std::size(kTypes)];
  header.rom_size_code = static_cast<uint8_t>(rng() % 4);
  header.ram_size_code = static_cast<uint8_t>(rng() % 5);
  header.cgb_flag = (rng() & 1) ? 0x80 : 0x00;
  std::vector<uint8_t> rom;
  switch (index % 5) {
    case 0: {  // pure noise of any size, including tiny ones
      rom.resize(rng() % 0x9000);
      for (auto &b : rom) b = static_cast<uint8_t>(rng());
      break;
    }
    case 1:  // valid cartridge running hammer code
      rom = CartNew(header);
      PlaceHammerCode(rom, rng);
      CartFinish(rom);
      break;
    case 2:  // header claims more than the file holds
      rom = CartNew(header);
      PlaceHammerCode(rom, rng);
      rom[0x148] = static_cast<uint8_t>(4 + rng() % 5);
      rom.resize(0x150 + rng() % 0x8000);
      break;
    case 3: {  // random code after a valid header
      rom = CartNew(header);
      for (uint32_t i = 0x150; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(rng());
      break;
    }
    default: {  // mutated header bytes, then a truncation
      rom = CartNew(header);
      PlaceHammerCode(rom, rng);
      for (int i = 0; i < 4; i++) rom[0x134 + rng() % 0x1C] = static_cast<uint8_t>(rng());
      if (rng() & 1) rom.resize(rng() % rom.size());
      break;
    }
  }
  return rom;
}

TEST(Fuzz, DamagedImagesLoadOrAreRefused) {
  std::mt19937 rng(20240611);
  int loaded = 0;
  const int kImages = 300;
  for (int i = 0; i < kImages; i++) {
    std::vector<uint8_t> rom = MakeImage(rng, i);
    HardwareModel model = kModels[rng() % std::size(kModels)];
    if (!TestStart(rom, model)) continue;
    loaded++;
    TestRunFrames(30);
    TestEnd();
  }
  // Most generated images are valid enough to load.
  EXPECT_GT(loaded, kImages / 3);
  EXPECT_EQ(cart.loaded, 0u);
}

}  // namespace
