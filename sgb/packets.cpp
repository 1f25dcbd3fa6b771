// The SGB packet receiver: the game clocks command packets into the SGB
// through the two select lines of P1, P14 (bit 4) and P15 (bit 5).
//
// A packet is a reset pulse (both lines low), then 129 times a release
// (both high) followed by a pulse: 128 data bits, least significant bit of
// each byte first (P14 low = 0, P15 low = 1), and a stop bit with P14 low.
// A command of N packets (the low 3 bits of its first byte) is N packets in
// a row. The receiver reacts only to the order of the values written, not
// to the time between them.
#include <cstring>

#include "core/messages.h"
#include "memory/bus.h"
#include "sgb/sgb.h"

GB_Sgb sgb;

namespace {

// Levels of P14/P15 in a written value (bits 5-4).
enum : uint32_t {
  LINES_RESET = 0x00,    // both low
  LINES_ONE = 0x10,      // P14 high, P15 low
  LINES_ZERO = 0x20,     // P14 low, P15 high
  LINES_RELEASE = 0x30,  // both high
};

// With 2 players the number wraps from 1 to 0, with 4 from 3 to 0.
void AdvancePlayer() {
  sgb.sgb_player = (sgb.sgb_player + 1) % (sgb.sgb_players == 4 ? 4 : 2);
}

void Damaged(const char *message) {
  sgb.sgb_receiving = 0;
  sgb.sgb_packet_index = 0;  // the command is abandoned
  GB_DebugMsg("%s", message);
}

void StopBit(uint32_t lines) {
  if (lines & LINES_ONE) {  // P14 high
    Damaged("CORRUPTED SGB PACKET");
    return;
  }
  // P15 does not matter: a reset pulse ends the packet as well.
  sgb.sgb_receiving = 0;
  if (sgb.sgb_packet_index == 0) sgb.sgb_packet_count = sgb.sgb_packets[0][0] & 7;
  // A command declaring 0 packets is never executed; it is dropped at its
  // first stop bit, so that further packets start a new command instead of
  // running past the seventh slot of the store.
  if (sgb.sgb_packet_count == 0) {
    sgb.sgb_packet_index = 0;
    return;
  }
  if (++sgb.sgb_packet_index == sgb.sgb_packet_count) {
    GB_SgbExecute();
    sgb.sgb_packet_index = 0;
  }
}

}  // namespace

void GB_SgbP1Write(uint32_t value) {
  if (sgb.sgb_disabled) return;
  uint32_t lines = value & 0x30;
  if (!sgb.sgb_receiving) {
    if (sgb.sgb_players != 0) {
      // Between packets a multiplayer game selects each key group once per
      // player and releases both: that moves on to the next player.
      if (lines == LINES_RELEASE) {
        if (sgb.sgb_select_seen == 0x30) {
          AdvancePlayer();
          sgb.sgb_select_seen = 0;
        }
        return;
      }
      if (lines == LINES_ONE) sgb.sgb_select_seen |= 0x10;
      if (lines == LINES_ZERO) sgb.sgb_select_seen |= 0x20;
    }
    if (lines == LINES_RESET) {
      if (sgb.sgb_packet_index == 0) {  // a new command begins
        std::memset(sgb.sgb_packets, 0, sizeof sgb.sgb_packets);
        sgb.sgb_packet_count = SGB_PACKET_SLOTS;
      }
      sgb.sgb_bit_index = 0;
      sgb.sgb_byte_index = 0;
      sgb.sgb_released = 0;
      sgb.sgb_receiving = 1;
    }
    return;
  }
  // Each bit is a release followed by a pulse.
  if (!sgb.sgb_released) {
    if (lines == LINES_RELEASE) sgb.sgb_released = 1;
    return;
  }
  sgb.sgb_released = 0;
  if (sgb.sgb_byte_index == SGB_PACKET_BYTES) {
    StopBit(lines);
    return;
  }
  if (lines == LINES_RESET || lines == LINES_RELEASE) {
    Damaged("CORRUPTED SGB PACKET?");
    return;
  }
  if (lines == LINES_ONE)
    sgb.sgb_packets[sgb.sgb_packet_index][sgb.sgb_byte_index] |=
        static_cast<uint8_t>(1u << sgb.sgb_bit_index);
  if (++sgb.sgb_bit_index == 8) {
    sgb.sgb_bit_index = 0;
    sgb.sgb_byte_index++;
  }
}

int GB_SgbP1Read(uint32_t *value) {
  if (sgb.sgb_players == 0) return 0;
  // Multiplayer: with both groups deselected the SGB answers with the
  // number of the player it is ready for (0xFF - n); otherwise no key of
  // any player reads as held. The value is not stored into P1.
  uint32_t p1 = mem.io_mem[REG_P1] & 0xF0;
  *value = (p1 & 0x30) == 0x30 ? 0xFF - sgb.sgb_player : 0xFF;
  return 1;
}
