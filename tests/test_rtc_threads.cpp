// The one-second tick runs on the host's timer thread while the game reads,
// writes and latches the clock through the bus. Run under ThreadSanitizer
// this shows that every shared clock field is accessed under the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "tests/test_support.h"
#include "video/frame_timer.h"

// The value of this test is what ThreadSanitizer reports about the races it
// sets up, plus the halt check: no value read here can be predicted, so
// none is compared.
TEST(RtcThreads, TickRacesWithBusAccess) {
  CartHeader header;
  header.type = 0x10;
  header.ram_size_code = 3;
  ASSERT_TRUE(TestLoadOnly(CartNew(header), HW_GB));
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
  for (uint32_t i = 0; i < 20000 || ticks.load() < 1000; i++) {
    uint32_t reg = 8 + i % 5;
    GB_MemWrite(0x4000, reg);
    if (i % 7 == 0) GB_MemWrite(0xA000, reg == 12 ? (i & 0x81) : i & 0x3F);
    if (i % 3 == 0) GB_MemWrite(0x6000, 1);
    GB_MemRead(0xA000);
    if (i % 101 == 0) {
      GB_RtcGetLive();
      GB_RtcGetLatched();
    }
  }
  stop = true;
  timer.join();
  // Every day-high write above leaves bit 6 clear, so the clock is not halted.
  EXPECT_EQ(GB_RtcGetLive().halt, 0u);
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
  // Frames run until the first tick came; the deadline only keeps a broken
  // timer from hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(GB_LastFps() > 0 && GB_RtcGetLive().seconds >= 1) &&
         std::chrono::steady_clock::now() < deadline)
    TestRunFrames(1);
  EXPECT_GE(GB_RtcGetLive().seconds, 1u);
  EXPECT_GT(GB_LastFps(), 0u);
  TestEnd();
}
