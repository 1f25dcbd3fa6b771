// Helpers of the Super Game Boy tests: P1 write sequences that carry
// packets the way games send them, and commands built from their bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "frontend/settings.h"
#include "memory/io.h"
#include "sgb/sgb.h"
#include "tests/test_support.h"

// P1 values: reset pulse, zero bit (P14 low), one bit (P15 low), release.
enum : uint8_t { SGB_RESET = 0x00, SGB_ZERO = 0x20, SGB_ONE = 0x10, SGB_RELEASE = 0x30 };

// The writes of one packet: reset pulse, release, then each of the 128 data
// bits (least significant bit of each byte first) and the stop bit, each a
// pulse followed by a release.
inline std::vector<uint8_t> SgbPacketWrites(const uint8_t *bytes, uint8_t stop = SGB_ZERO) {
  std::vector<uint8_t> writes = {SGB_RESET, SGB_RELEASE};
  for (int n = 0; n < 16; n++)
    for (int bit = 0; bit < 8; bit++) {
      writes.push_back(((bytes[n] >> bit) & 1) ? SGB_ONE : SGB_ZERO);
      writes.push_back(SGB_RELEASE);
    }
  writes.push_back(stop);
  writes.push_back(SGB_RELEASE);
  return writes;
}

inline void SgbWriteP1(const std::vector<uint8_t> &writes) {
  for (uint8_t value : writes) GB_IoWrite(0xFF00, value);
}

// Sends `bytes` (header first) as whole packets, padded with zeros.
inline void SgbSend(std::vector<uint8_t> bytes) {
  bytes.resize((bytes.size() + 15) / 16 * 16, 0);
  for (size_t p = 0; p < bytes.size(); p += 16) SgbWriteP1(SgbPacketWrites(&bytes[p]));
}

// A command: code and packet count in the header, then its bytes from
// byte 1 on.
inline std::vector<uint8_t> SgbCommand(uint8_t code, uint8_t packets,
                                       std::vector<uint8_t> body = {}) {
  body.insert(body.begin(), static_cast<uint8_t>(code << 3 | packets));
  body.resize(16u * (packets ? packets : 1), 0);
  return body;
}

// Starts an SGB run on a looping cartridge; debug messages on or off, and
// the message record cleared.
inline bool SgbStart(bool debug_messages = true, HardwareModel model = HW_SGB) {
  if (!TestStart(TestLoopRom(), model)) return false;
  settings.debug_msg_enable = debug_messages;
  GB_HeadlessClearRecords();
  return true;
}

inline std::string SgbMessages() { return GB_HeadlessMessages(); }
