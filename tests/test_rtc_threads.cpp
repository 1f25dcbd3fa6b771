// The one-second tick runs on the host's timer thread while the game reads,
// writes and latches the clock through the bus. Run under ThreadSanitizer
// this shows that every shared clock field is accessed under the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "frontend/settings.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "tests/test_support.h"
#include "video/frame_timer.h"

TEST(RtcThreads, TickRacesWithBusAccess) {
  TestEnd();
  CartHeader header;
  header.type = 0x10;
  header.ram_size_code = 3;
  auto rom = CartNew(header);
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

// The real one-second timer of the host ticks the frame counter and the
// cartridge clock while frames run on this thread.
TEST(SecondTimerThreads, TicksWhileFramesRun) {
  CartHeader header;
  header.type = 0x10;  // MBC3 + timer + RAM + battery
  header.ram_size_code = 2;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x3E, 0x0A, 0xEA, 0x00, 0x00,   // ld a,0A; ld (0000),a
                         0x3E, 0x08, 0xEA, 0x00, 0x40,   // ld a,08; ld (4000),a
                         0x3E, 0x01, 0xEA, 0x00, 0x60,   // loop: ld a,1; ld (6000),a
                         0xFA, 0x00, 0xA0,               // ld a,(A000)
                         0x18, 0xF6});                   // jr loop
  CartFinish(rom);
  ASSERT_TRUE(TestStart(rom, HW_GB));
  GB_RtcSetLive({});
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
  while (std::chrono::steady_clock::now() < until) TestRunFrames(1);
  // At least two ticks came: the clock advanced and the frame rate was read.
  EXPECT_GE(GB_RtcGetLive().seconds, 2u);
  EXPECT_GT(GB_LastFps(), 0u);
  TestEnd();
}
