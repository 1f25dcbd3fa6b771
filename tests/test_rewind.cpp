// The rewind ring over plain byte buffers: every snapshot comes back whole,
// newest first, whatever the pattern of changes between them; the arena's
// use never passes its size, and when it is full the oldest snapshots go
// and the newer ones stay intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/rewind.h"

namespace {

using Bytes = std::vector<uint8_t>;

// How one snapshot differs from the one before.
enum Change {
  kNone,          // identical
  kFewBytes,      // a handful of scattered bytes, as a frame of a game
  kBlock,         // one run of 2 KiB rewritten
  kEverything,    // every byte new (a RAM test, a fresh bank)
  kEveryFifth,    // one byte in five: the coding's worst case
  kNearlyEqual,   // runs of three equal bytes between changes
};

void Mutate(Bytes &b, Change change, std::mt19937 &rng) {
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  switch (change) {
    case kNone: break;
    case kFewBytes:
      for (int i = 0; i < 12; i++) b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      break;
    case kBlock: {
      size_t at = rng() % (b.size() - 2048);
      for (size_t i = 0; i < 2048; i++) b[at + i] = byte();
      break;
    }
    case kEverything:
      for (auto &v : b) v = byte();
      break;
    case kEveryFifth:
      for (size_t i = 0; i < b.size(); i += 5) b[i] ^= 0x5A;
      break;
    case kNearlyEqual:
      for (size_t i = 0; i < b.size(); i += 4) b[i] ^= 0xA5;
      break;
  }
}

struct RingCase {
  const char *name;
  size_t arena;       // arena bytes
  uint32_t size;      // snapshot bytes
  int pushes;
  std::vector<Change> pattern;  // repeated
};

class RewindRing : public ::testing::TestWithParam<RingCase> {
 protected:
  void TearDown() override { GB_RewindFree(); }
};

// Pushes the case's snapshots, checking the arena after each, then drops
// them newest first and compares each with what was pushed.
TEST_P(RewindRing, SnapshotsComeBackNewestFirst) {
  const RingCase &c = GetParam();
  ASSERT_TRUE(GB_RewindInit(c.arena));
  std::mt19937 rng(1234);
  Bytes current(c.size);
  for (auto &v : current) v = static_cast<uint8_t>(rng());
  std::vector<Bytes> pushed;
  for (int i = 0; i < c.pushes; i++) {
    if (i) Mutate(current, c.pattern[i % c.pattern.size()], rng);
    if (i % 2) {
      ASSERT_TRUE(GB_RewindPush(current.data(), c.size, 1000 + i));
    } else {
      // In pieces of 1 to 700 bytes, as a machine image is handed in: the
      // pieces cut runs of changes anywhere.
      ASSERT_TRUE(GB_RewindPushBegin(c.size, nullptr, 0));
      for (uint32_t at = 0; at < c.size;) {
        const uint32_t n = std::min<uint32_t>(c.size - at, 1 + rng() % 700);
        GB_RewindPushBytes(current.data() + at, n);
        at += n;
      }
      ASSERT_TRUE(GB_RewindPushEnd(1000 + i));
    }
    pushed.push_back(current);
    ASSERT_LE(GB_RewindUsed(), c.arena) << "push " << i;
  }
  const uint32_t held = GB_RewindCount();
  ASSERT_GE(held, 1u);
  ASSERT_LE(held, static_cast<uint32_t>(c.pushes));
  for (uint32_t k = 0; k < held; k++) {
    const size_t index = pushed.size() - 1 - k;
    uint64_t tag = 0;
    uint32_t size = 0;
    const uint8_t *data = GB_RewindNewest(&tag, &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(tag, 1000 + index);
    ASSERT_EQ(size, c.size);
    ASSERT_EQ(std::memcmp(data, pushed[index].data(), c.size), 0) << "snapshot " << index;
    EXPECT_EQ(GB_RewindDropNewest(), k + 1 < held);
  }
  EXPECT_EQ(GB_RewindCount(), 0u);
  EXPECT_EQ(GB_RewindNewest(nullptr, nullptr), nullptr);
  EXPECT_EQ(GB_RewindUsed(), 0u);
}

const RingCase kRingCases[] = {
    // Everything fits: all snapshots come back.
    {"sparse_frames", 1 << 20, 34000, 300, {kFewBytes, kFewBytes, kNone}},
    {"blocks_and_unchanged", 4 << 20, 82000, 120, {kBlock, kNone, kFewBytes}},
    {"worst_coding", 8 << 20, 20000, 40, {kEveryFifth, kNearlyEqual}},
    // A small arena: it wraps many times and the oldest go.
    {"wraps_with_sparse_frames", 64 << 10, 34000, 2000, {kFewBytes, kBlock}},
    {"wraps_with_big_changes", 200 << 10, 50000, 300, {kEverything, kFewBytes, kBlock}},
    // An arena many times the worst delta: deltas are coded in place, and
    // it wraps.
    {"wraps_coded_in_place", 1 << 20, 20000, 2000, {kBlock, kFewBytes, kEveryFifth}},
    // A delta larger than the arena: only the newest snapshot survives it.
    {"delta_larger_than_arena", 16 << 10, 40000, 30, {kFewBytes, kEverything}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RewindRing, ::testing::ValuesIn(kRingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A full arena keeps as many of the newest as fit: after a long run of
// equal-sized deltas the ring holds about arena / delta snapshots, not a
// handful. In the small arena deltas are coded aside; in the large one in
// place, where the room kept for the worst delta costs a few percent.
TEST(RewindRingFill, FullArenaHoldsTheNewestThatFit) {
  struct Fill {
    size_t arena;
    uint32_t at_least, at_most;
  };
  for (const Fill &fill : {Fill{256 << 10, 100, 128}, Fill{4 << 20, 1900, 2048}}) {
    SCOPED_TRACE(fill.arena);
    ASSERT_TRUE(GB_RewindInit(fill.arena));
    std::mt19937 rng(99);
    Bytes current(30000, 0);
    for (int i = 0; i < 5000; i++) {
      Mutate(current, kBlock, rng);
      ASSERT_TRUE(GB_RewindPush(current.data(), 30000, i));
      ASSERT_LE(GB_RewindUsed(), fill.arena);
    }
    // One delta of a 2 KiB block is a little over 2 KiB.
    EXPECT_GE(GB_RewindCount(), fill.at_least);
    EXPECT_LE(GB_RewindCount(), fill.at_most);
    EXPECT_GT(rewind_ring.drops_oldest, 5000u - fill.at_most);
    GB_RewindFree();
  }
}

// Ranges declared unchanged are not read: the newest keeps the bytes it had
// there even when the caller's buffer holds others (which a correct caller
// never has), and they cost nothing in the arena.
TEST(RewindRingClean, DeclaredCleanRangesCostNothing) {
  ASSERT_TRUE(GB_RewindInit(1 << 20));
  constexpr uint32_t kSize = 8 * 8192 + 100;
  Bytes first(kSize), second;
  std::mt19937 rng(5);
  for (auto &v : first) v = static_cast<uint8_t>(rng());
  ASSERT_TRUE(GB_RewindPush(first.data(), kSize, 1));
  second = first;
  for (uint32_t i = 0; i < kSize; i++) second[i] ^= 0xFF;  // every bank "changed"
  const GB_RewindSpan clean[] = {{100, 8192 * 8}};
  ASSERT_TRUE(GB_RewindPushBegin(kSize, clean, 1));
  // In pieces that start and end inside the clean range and outside it.
  for (uint32_t at = 0; at < kSize;) {
    const uint32_t n = std::min<uint32_t>(kSize - at, 3000);
    GB_RewindPushBytes(second.data() + at, n);
    at += n;
  }
  ASSERT_TRUE(GB_RewindPushEnd(2));
  EXPECT_LT(GB_RewindUsed(), 140u);
  const uint8_t *newest = GB_RewindNewest(nullptr, nullptr);
  EXPECT_EQ(std::memcmp(newest, second.data(), 100), 0);
  EXPECT_EQ(std::memcmp(newest + 100, first.data() + 100, kSize - 100), 0);
  ASSERT_TRUE(GB_RewindDropNewest());
  uint64_t tag = 0;
  const uint8_t *back = GB_RewindNewest(&tag, nullptr);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(std::memcmp(back, first.data(), kSize), 0);
  GB_RewindFree();
}

// A snapshot of another size starts the ring afresh (a new run).
TEST(RewindRingClean, AnotherSizeStartsAfresh) {
  ASSERT_TRUE(GB_RewindInit(1 << 20));
  Bytes a(1000, 1), b(2000, 2);
  ASSERT_TRUE(GB_RewindPush(a.data(), 1000, 1));
  ASSERT_TRUE(GB_RewindPush(a.data(), 1000, 2));
  ASSERT_TRUE(GB_RewindPush(b.data(), 2000, 3));
  EXPECT_EQ(GB_RewindCount(), 1u);
  uint32_t size = 0;
  EXPECT_NE(GB_RewindNewest(nullptr, &size), nullptr);
  EXPECT_EQ(size, 2000u);
  EXPECT_FALSE(GB_RewindDropNewest());
  GB_RewindFree();
}

// A push whose pieces do not add up to the snapshot's size is refused, and
// nothing half new is ever handed out.
TEST(RewindRingClean, PiecesOfTheWrongSizeAreRefused) {
  ASSERT_TRUE(GB_RewindInit(1 << 20));
  Bytes a(1000, 1), b(1000, 2);
  ASSERT_TRUE(GB_RewindPush(a.data(), 1000, 1));
  ASSERT_TRUE(GB_RewindPush(a.data(), 1000, 2));
  for (size_t n : {size_t{600}, size_t{1200}}) {
    ASSERT_TRUE(GB_RewindPushBegin(1000, nullptr, 0));
    GB_RewindPushBytes(b.data(), std::min<size_t>(n, 1000));
    if (n > 1000) GB_RewindPushBytes(b.data(), n - 1000);
    EXPECT_FALSE(GB_RewindPushEnd(3)) << n;
    EXPECT_EQ(GB_RewindCount(), 0u) << n;
    EXPECT_EQ(GB_RewindNewest(nullptr, nullptr), nullptr) << n;
  }
  // The ring goes on afresh.
  ASSERT_TRUE(GB_RewindPush(b.data(), 1000, 4));
  EXPECT_EQ(GB_RewindCount(), 1u);
  GB_RewindFree();
}

}  // namespace

// --- on a running machine -------------------------------------------------

#include "core/host.h"
#include "core/run.h"
#include "core/state.h"
#include "frontend/rewind_run.h"
#include "sound/sound.h"
#include "tests/test_support.h"
#include "tools/cart_builder.h"

namespace {

// A Color game that rewrites all 16 KiB of video RAM every frame from
// another 16 KiB bank of random ROM bytes (general-purpose DMA, 2 KiB a
// transfer), so every snapshot differs from the one before in about 16 KiB.
std::vector<uint8_t> VramChurnCart() {
  CartHeader h;
  h.title = "VRAMCHURN";
  h.type = 0x19;           // MBC5
  h.rom_size_code = 0x05;  // 1 MiB, 64 banks
  h.cgb_flag = 0x80;
  std::vector<uint8_t> rom = CartNew(h);
  std::mt19937 rng(77);
  for (size_t i = 0x4000; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(rng());
  std::vector<uint8_t> code = {0xF3, 0x1E, 0x01};  // di; ld e,1
  const size_t loop = 0x150 + code.size();
  auto emit = [&](std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); };
  emit({0x7B, 0xEA, 0x00, 0x20});                  // ld a,e; ld (2000),a: ROM bank e
  for (uint8_t bank = 0; bank < 2; bank++) {
    emit({0x3E, bank, 0xE0, 0x4F});                // VBK
    for (uint8_t part = 0; part < 4; part++) {
      const uint8_t src = static_cast<uint8_t>(0x40 + 0x20 * bank + 0x08 * part);
      emit({0x3E, src, 0xE0, 0x51, 0xAF, 0xE0, 0x52,                            // source
            0x3E, static_cast<uint8_t>(0x80 + 0x08 * part), 0xE0, 0x53, 0xAF, 0xE0, 0x54,  // dest
            0x3E, 0x7F, 0xE0, 0x55});              // 128 blocks at once
    }
  }
  emit({0x1C, 0x7B, 0xE6, 0x3F, 0x20, 0x01, 0x3C, 0x5F});  // e = next bank, 1-63
  emit({0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA});      // wait for LY 144
  emit({0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA});      // and past it
  emit({0xC3, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});  // jp loop
  CartPlace(rom, 0x150, code);
  CartFinish(rom);
  return rom;
}

// A long run with a snapshot every frame: the ring fills its 64 MiB, drops
// its oldest from then on, never uses more, and what it keeps still
// restores the machine exactly.
TEST(RewindMachine, LongRunStaysInTheArena) {
  ASSERT_TRUE(TestStart(VramChurnCart(), HW_GBC));
  ASSERT_TRUE(GB_RewindRunStart(true));
  ASSERT_EQ(rewind_ring.arena_size, kRewindArenaBytes);
  std::vector<uint64_t> hashes;
  uint64_t first_drop = 0;
  for (int frame = 0; first_drop == 0 || frame < static_cast<int>(first_drop) + 300; frame++) {
    hashes.push_back(GB_StateHash());
    GB_RewindFrameStart();
    ASSERT_LE(GB_RewindUsed(), kRewindArenaBytes);
    if (!first_drop && rewind_ring.drops_oldest) first_drop = static_cast<uint64_t>(frame);
    ASSERT_LT(frame, 20000) << "the ring never filled";
    GB_RunFrame(nullptr);
  }
  // About 16 KiB a frame: the arena holds some 4,000 of them.
  EXPECT_GT(GB_RewindCount(), 3000u);
  EXPECT_LT(GB_RewindCount(), 5000u);
  const size_t frames = hashes.size();
  for (uint32_t back = 1; back < 200; back++) {
    ASSERT_TRUE(GB_RewindFrameBack());
    ASSERT_EQ(GB_StateHash(), hashes[frames - back]) << "back " << back;
  }
  GB_RewindRunEnd();
  TestEnd();
}

// Whether the audio device hears the samples in the ring.
bool DevicePlays() {
  GB_SoundResetBuffer();
  GB_HostAudioLock();
  for (int i = 0; i < 8; i++) sound_output.sound_ring[i].store(static_cast<int16_t>(i + 1));
  sound_output.ring_write = 8;
  sound_output.ring_fill.store(4);
  uint8_t block[4] = {};
  GB_SoundCallback(block, sizeof block);
  GB_HostAudioUnlock();
  return block[0] != 0 || block[1] != 0;
}

// Going back silences the device until the game goes forward again; a run
// that ends meanwhile leaves no silence to the next one, rewind or not.
TEST(RewindMachine, GoingBackSilencesTheDeviceUntilForwardOrTheRunsEnd) {
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  ASSERT_TRUE(GB_RewindRunStart(true));
  for (int frame = 0; frame < 3; frame++) {
    GB_RewindFrameStart();
    GB_RunFrame(nullptr);
  }
  ASSERT_TRUE(DevicePlays());
  ASSERT_TRUE(GB_RewindFrameBack());
  EXPECT_FALSE(DevicePlays());
  GB_RewindFrameStart();
  EXPECT_TRUE(DevicePlays()) << "forward again";
  ASSERT_TRUE(GB_RewindFrameBack());
  GB_RewindRunEnd();
  EXPECT_TRUE(DevicePlays()) << "after the run";
  ASSERT_TRUE(GB_RewindRunStart(true));
  GB_RewindFrameStart();
  GB_RunFrame(nullptr);
  GB_RewindFrameStart();
  ASSERT_TRUE(GB_RewindFrameBack());
  ASSERT_FALSE(DevicePlays());
  ASSERT_TRUE(GB_RewindRunStart(false));
  EXPECT_TRUE(DevicePlays()) << "a new run without rewind";
  TestEnd();
}

}  // namespace
