// The recording fixture of the replay and fuzz tests: a clock cartridge
// with battery RAM, and an in-process recording of it.
#pragma once

#include <string>
#include <vector>

#include "core/run.h"
#include "frontend/replay.h"
#include "memory/bus.h"
#include "tests/test_support.h"
#include "tools/cart_builder.h"

namespace replay_fixture {

using Bytes = std::vector<uint8_t>;

// An MBC3 cartridge with clock, battery and 32 KiB of RAM whose program
// copies DIV over its RAM without end, so its RAM, the clock and the
// fresh-memory seed all reach the machine state.
inline Bytes ClockCart() {
  CartHeader h;
  h.title = "REPLAYCLOCK";
  h.type = 0x10;
  h.ram_size_code = 0x03;
  Bytes rom = CartNew(h);
  CartPlace(rom, 0x150, {0x3E, 0x0A, 0xEA, 0x00, 0x00,    // RAM and clock on
                         0x21, 0x00, 0xA0,                // hl = A000
                         0xF0, 0x04, 0x22,                // loop: [hl+] = DIV
                         0x7C, 0xFE, 0xC0, 0x20, 0xF8,    // until C000
                         0x26, 0xA0, 0x18, 0xF4});        // h = A0, again
  CartFinish(rom);
  return rom;
}

// Records `frames` frames with a few keys; returns the file's bytes.
inline Bytes Record(const Bytes &rom, int frames) {
  const std::string path = TestNewDir("rec") + "run.rec";
  GB_SetRandomSeed(4242);
  if (!TestStart(rom, HW_GBC)) return {};
  char error[256] = "";
  const uint32_t size = static_cast<uint32_t>(rom.size());
  if (!GB_RecordStart(path.c_str(), GB_ReplayHeaderOfRun(size, GB_ReplayCrc32(rom.data(), size)),
                      error, sizeof error))
    return {};
  for (int frame = 0; frame < frames; frame++) {
    GB_SetJoypad(frame % 40 < 10 ? uint32_t{JOY_A} : 0u);
    GB_ReplayFrameStart();
    GB_RunFrame(nullptr);
    GB_ReplayFrameEnd();
  }
  GB_RecordStop(error, sizeof error);
  TestEnd();
  return TestReadFile(path);
}

}  // namespace replay_fixture
