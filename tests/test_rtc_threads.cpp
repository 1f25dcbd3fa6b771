// The one-second tick runs on the host's timer thread while the game reads,
// writes and latches the clock through the bus. Run under ThreadSanitizer
// this shows that every shared clock field is accessed under the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "frontend/settings.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "tests/test_support.h"

TEST(RtcThreads, TickRacesWithBusAccess) {
  TestEnd();
  CartSpec spec;
  spec.type = 0x10;
  spec.ram_size_code = 3;
  auto rom = CartNew(spec);
  settings.hardware_type = HW_GB;
  settings.load_boot_rom = 0;
  uint8_t *image = static_cast<uint8_t *>(std::malloc(rom.size()));
  std::memcpy(image, rom.data(), rom.size());
  ASSERT_TRUE(GB_LoadCartridge(image, static_cast<uint32_t>(rom.size())));
  GB_RtcSetLive({});
  GB_MemWrite(0x0000, 0x0A);

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> ticks{0};
  std::thread timer([&] {
    while (!stop.load()) {
      GB_RtcTick();
      ticks++;
    }
  });
  uint32_t checksum = 0;
  for (uint32_t i = 0; i < 20000 || ticks.load() < 1000; i++) {
    uint32_t reg = 8 + i % 5;
    GB_MemWrite(0x4000, reg);
    if (i % 7 == 0) GB_MemWrite(0xA000, reg == 12 ? (i & 0x81) : i & 0x3F);
    if (i % 3 == 0) GB_MemWrite(0x6000, 1);
    checksum += GB_MemRead(0xA000);
    if (i % 101 == 0) checksum += GB_RtcGetLive().seconds + GB_RtcGetLatched().days;
  }
  stop = true;
  timer.join();
  // The clock ran (halt is cleared by every day-high write above, as bit 6
  // is never written) and every value read was a byte.
  EXPECT_GT(ticks.load(), 0u);
  EXPECT_EQ(GB_RtcGetLive().halt, 0u);
  (void)checksum;
  GB_UnloadCartridge();
}
