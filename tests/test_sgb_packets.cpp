// The SGB packet receiver, driven through P1 writes as a game makes them:
// bit order, stop bits, damaged packets, commands of several packets,
// multiplayer identification and the end of reception by ICON_EN.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/run.h"
#include "memory/bus.h"
#include "memory/io.h"
#include "tests/sgb_test_support.h"

namespace {

constexpr uint8_t kMaskEn = 0x17, kMltReq = 0x11, kIconEn = 0x0E, kAttrLin = 0x05;

// MASK_EN with `mask` as one packet: its effect is easy to see.
std::vector<uint8_t> MaskPacket(uint8_t mask, uint8_t stop = SGB_ZERO) {
  auto bytes = SgbCommand(kMaskEn, 1, {mask});
  return SgbPacketWrites(bytes.data(), stop);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The packet's writes up to (not including) data bit `bit`.
std::vector<uint8_t> Cut(std::vector<uint8_t> writes, int bit) {
  writes.resize(2 + 2 * bit);
  return writes;
}

class SgbPackets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SgbStart()); }
  void TearDown() override { TestEnd(); }
};

}  // namespace

// Bits arrive least significant first: a one bit followed by seven zero
// bits is the byte 0x01. The header 0xB9 (MASK_EN, 1 packet) is written
// bit by bit here, not through the helper.
TEST_F(SgbPackets, BitsArriveLeastSignificantFirst) {
  std::vector<uint8_t> writes = {SGB_RESET, SGB_RELEASE};
  auto bits = [&](const char *text) {
    for (; *text; text++) {
      writes.push_back(*text == '1' ? SGB_ONE : SGB_ZERO);
      writes.push_back(SGB_RELEASE);
    }
  };
  bits("10011101");  // 0xB9, least significant bit first
  bits("10000000");  // 0x01
  for (int n = 2; n < 16; n++) bits("00000000");
  writes.push_back(SGB_ZERO);  // stop bit
  writes.push_back(SGB_RELEASE);
  SgbWriteP1(writes);
  EXPECT_EQ(sgb.sgb_packets[0][0], 0xB9);
  EXPECT_EQ(sgb.sgb_packets[0][1], 0x01);
  EXPECT_EQ(sgb.sgb_mask, 1u);
  EXPECT_EQ(SgbMessages(), "");
}

// Each case: the writes, then whether the MASK_EN 2 it carries ran, the
// debug messages, and whether the receiver is left inside a packet.
TEST_F(SgbPackets, StopBitsAndDamage) {
  const std::vector<uint8_t> good = MaskPacket(2);
  const struct {
    const char *name;
    std::vector<uint8_t> writes;
    uint32_t mask;
    std::string messages;
  } cases[] = {
      {"stop bit with P14 low", good, 2, ""},
      {"stop bit with P14 low, P15 low (reset pulse)", MaskPacket(2, SGB_RESET), 2, ""},
      {"stop bit with P14 high", MaskPacket(2, SGB_ONE), 0, "CORRUPTED SGB PACKET\n"},
      // Two releases in a row after a bit pulse: the second one is a pulse
      // with both lines high.
      {"release twice", Join({Cut(good, 5), {SGB_RELEASE}}), 0, "CORRUPTED SGB PACKET?\n"},
      // A reset pulse after a release inside the packet is damage too; the
      // game's next reset pulse then starts the command afresh.
      {"reset pulse inside a packet, then the packet again",
       Join({Cut(good, 40), {SGB_RESET}, good}), 2, "CORRUPTED SGB PACKET?\n"},
      {"damaged stop bit, then the packet again", Join({MaskPacket(3, SGB_ONE), good}), 2,
       "CORRUPTED SGB PACKET\n"},
      // Only bits 4 and 5 count: 0xEF is a zero bit, 0xDF a one bit.
      {"other bits ignored", [&] {
         std::vector<uint8_t> w = good;
         for (auto &v : w) v |= 0xCF;
         return w;
       }(), 2, ""},
      // Pulses without a release before them are not taken.
      {"repeated pulses", [&] {
         std::vector<uint8_t> w;
         for (size_t i = 0; i < good.size(); i++) {
           w.push_back(good[i]);
           if (i >= 2 && good[i] != SGB_RELEASE) w.push_back(good[i]);
         }
         return w;
       }(), 2, ""},
      {"nothing before the reset pulse counts", Join({{SGB_ONE, SGB_RELEASE, SGB_ZERO}, good}),
       2, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SgbStart());
    SgbWriteP1(c.writes);
    EXPECT_EQ(sgb.sgb_mask, c.mask);
    EXPECT_EQ(SgbMessages(), c.messages);
    EXPECT_EQ(sgb.sgb_receiving, 0u);
    EXPECT_EQ(sgb.sgb_packet_index, 0u);
  }
}

TEST_F(SgbPackets, DamageIsReportedOnlyWithDebugMessages) {
  ASSERT_TRUE(SgbStart(false));
  SgbWriteP1(Join({MaskPacket(3, SGB_ONE), Cut(MaskPacket(3), 9), {SGB_RELEASE}}));
  EXPECT_EQ(SgbMessages(), "");
  EXPECT_EQ(sgb.sgb_mask, 0u);
  SgbWriteP1(MaskPacket(2));
  EXPECT_EQ(sgb.sgb_mask, 2u);
}

// ATTR_LIN of 3 packets with 40 lines: the last one (byte 41, in the third
// packet) sets row 17 to palette 3. Nothing runs after two packets.
TEST_F(SgbPackets, CommandOfThreePackets) {
  std::vector<uint8_t> body(41, 0x00);  // column 0, palette 0 ...
  body[0] = 40;
  body[40] = 0x80 | 0x60 | 17;  // ... and last row 17, palette 3
  auto bytes = SgbCommand(kAttrLin, 3, body);
  SgbWriteP1(SgbPacketWrites(&bytes[0]));
  SgbWriteP1(SgbPacketWrites(&bytes[16]));
  EXPECT_EQ(sgb.sgb_packet_index, 2u);
  EXPECT_EQ(sgb.sgb_attr_files[0][17][5], 0u);
  SgbWriteP1(SgbPacketWrites(&bytes[32]));
  EXPECT_EQ(sgb.sgb_packet_index, 0u);
  EXPECT_EQ(std::memcmp(sgb.sgb_packets, bytes.data(), 48), 0);
  for (int x = 0; x < 20; x++) EXPECT_EQ(sgb.sgb_attr_files[0][17][x], 3u) << x;
  // A damaged packet in the middle drops the whole command.
  std::memset(sgb.sgb_attr_files[0], 1, sizeof sgb.sgb_attr_files[0]);
  SgbWriteP1(SgbPacketWrites(&bytes[0]));
  SgbWriteP1(SgbPacketWrites(&bytes[16], SGB_ONE));
  SgbWriteP1(SgbPacketWrites(&bytes[32]));  // starts a new "command" of its own
  EXPECT_EQ(sgb.sgb_attr_files[0][17][5], 1u);
}

// A header declaring 0 packets is never executed, however many packets
// follow; the store is never written past its seventh slot, and the next
// proper command runs.
TEST_F(SgbPackets, ZeroPacketCommandIsDropped) {
  auto zero = SgbCommand(kMaskEn, 0, {2});
  for (int i = 0; i < 9; i++) SgbWriteP1(SgbPacketWrites(zero.data()));
  EXPECT_EQ(sgb.sgb_mask, 0u);
  EXPECT_LT(sgb.sgb_packet_index, 7u);
  SgbWriteP1(MaskPacket(3));
  EXPECT_EQ(sgb.sgb_mask, 3u);
}

// MLT_REQ 1 (two players) starts at player 1: P1 with both groups
// deselected reads 0xFF minus the player; each sequence of both groups
// selected once and a release moves on to the next player.
TEST_F(SgbPackets, MultiplayerIdentification) {
  const struct {
    uint8_t request;
    std::vector<uint8_t> writes;  // after the request's packet
    uint32_t read;
  } cases[] = {
      {0x01, {0x30}, 0xFE},
      {0x01, {0x10, 0x20, 0x30}, 0xFF},
      {0x01, {0x20, 0x10, 0x30}, 0xFF},
      {0x01, {0x10, 0x20, 0x30, 0x20, 0x10, 0x30}, 0xFE},
      // One group only does not count; a release between the two groups
      // does not forget the first (the player moves on at the second).
      {0x01, {0x10, 0x30, 0x10, 0x30}, 0xFE},
      {0x01, {0x10, 0x30, 0x20, 0x30}, 0xFF},
      // Either select line low: no key of any player reads as held.
      {0x01, {0x20}, 0xFF},
      {0x01, {0x10}, 0xFF},
      {0x01, {0x00}, 0xFF},
      // Four players count 1, 2, 3, 0.
      {0x03, {0x10, 0x20, 0x30}, 0xFD},
      {0x03, {0x10, 0x20, 0x30, 0x10, 0x20, 0x30}, 0xFC},
      {0x03, {0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30}, 0xFF},
      // Multiplayer off: the ordinary key read (Right held: 0xEE).
      {0x00, {0x20}, 0xEE},
      {0x00, {0x30}, 0xFF},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(SgbStart());
    run.joypad_state = 0x01 | 0x20;  // A and Right held: unseen in multiplayer
    SgbSend(SgbCommand(kMltReq, 1, {c.request}));
    SgbWriteP1(c.writes);
    EXPECT_EQ(GB_IoRead(0xFF00), c.read)
        << "request " << int(c.request) << ", " << c.writes.size() << " writes";
    // The answer is not stored into P1.
    if (c.request) {
      EXPECT_EQ(mem.io_mem[REG_P1], c.writes.back());
    }
  }
}

// A packet sent while multiplayer is on still runs: the select patterns
// are followed only between packets.
TEST_F(SgbPackets, PacketsStillArriveInMultiplayer) {
  SgbSend(SgbCommand(kMltReq, 1, {0x01}));
  SgbWriteP1(MaskPacket(2));
  EXPECT_EQ(sgb.sgb_mask, 2u);
  SgbSend(SgbCommand(kMltReq, 1, {0x00}));
  EXPECT_EQ(sgb.sgb_players, 0u);
  EXPECT_EQ(sgb.sgb_player, 0u);
}

// ICON_EN with bit 0 ends reception: later packets do nothing until the
// next run powers the SGB on again.
TEST_F(SgbPackets, IconEnableEndsReceptionUntilNextRun) {
  for (uint8_t bits : {0x01, 0x04}) {
    ASSERT_TRUE(SgbStart());
    SgbSend(SgbCommand(kIconEn, 1, {bits}));
    SgbWriteP1(MaskPacket(2));
    EXPECT_EQ(sgb.sgb_mask, 0u) << int(bits);
    EXPECT_EQ(sgb.sgb_receiving, 0u);
    ASSERT_TRUE(SgbStart());
    SgbWriteP1(MaskPacket(2));
    EXPECT_EQ(sgb.sgb_mask, 2u);
  }
}

// Outside SGB mode P1 writes go nowhere but P1.
TEST_F(SgbPackets, OnlyInSgbMode) {
  ASSERT_TRUE(SgbStart(true, HW_GB));
  std::memset(&sgb, 0, sizeof sgb);
  SgbWriteP1(MaskPacket(2));
  EXPECT_EQ(sgb.sgb_mask, 0u);
  EXPECT_EQ(sgb.sgb_receiving, 0u);
  EXPECT_EQ(SgbMessages(), "");
  EXPECT_EQ(mem.io_mem[REG_P1], SGB_RELEASE);
}
