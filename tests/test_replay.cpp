// Input recordings that do not fit: every header field wrong in turn, the
// events cut short or out of order, a state hash that differs. Each is
// refused with its reason before the run starts, or the replay stops with
// "Replay out of sync at frame N"; the headless runner then exits with
// status 2.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/host.h"
#include "core/run.h"
#include "frontend/replay.h"
#include "memory/bus.h"
#include "tests/replay_fixture.h"
#include "tests/test_support.h"
#include "tools/cart_builder.h"

namespace {

using replay_fixture::Bytes;
using replay_fixture::ClockCart;
using replay_fixture::Record;

// Where the fields sit in the file of Record's cartridge.
constexpr size_t kBattery = 4 * 0x2000;
constexpr size_t kClockSize = 52 + kBattery;
constexpr size_t kEvents = kClockSize + 4 + 24;

void Put32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const Bytes &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Offset of the first event of `kind` in a recording.
size_t FindEvent(const Bytes &b, uint8_t kind) {
  size_t at = kEvents;
  while (at + 5 <= b.size()) {
    const uint8_t k = b[at + 4];
    if (k == kind) return at;
    at += 5 + (k == REPLAY_DEBUG_STEPS ? 4 : k == REPLAY_STATE_HASH ? 8
              : (k == REPLAY_CLOCK_TICK || k == REPLAY_END) ? 0 : 1);
  }
  return 0;
}

enum Outcome { kRefused, kOutOfSync, kReplayed };

struct Damage {
  const char *name;
  std::function<void(Bytes &)> change;
  Outcome outcome;
  const char *reason;  // the refusal's text, or the out-of-sync frame number
};

// Runs a (damaged) recording as the runner would: parse, check the ROM,
// start, replay every frame. Returns what happened and the reason.
Outcome Replay(const Bytes &rom, const Bytes &file, std::string *reason) {
  GB_ReplayFile recording;
  char error[256] = "";
  if (!GB_ReplayParse(file.data(), file.size(), &recording, error, sizeof error)) {
    *reason = error;
    return kRefused;
  }
  if (!TestStartReplay(rom, recording, reason)) return kRefused;
  GB_HeadlessClearRecords();
  const uint32_t frames = GB_ReplayFrames();
  for (uint32_t frame = 0; frame < frames; frame++) {
    if (!GB_ReplayFrameStart()) break;
    GB_RunFrame(nullptr);
    GB_ReplayFrameEnd();
  }
  const bool out = GB_ReplayOutOfSync();
  *reason = out ? std::to_string(GB_ReplayOutOfSyncFrame()) : "";
  if (out) {
    EXPECT_NE(std::string(GB_HeadlessMessages()).find("Replay out of sync at frame " + *reason),
              std::string::npos);
  }
  TestEnd();
  return out ? kOutOfSync : kReplayed;
}

const Damage kDamages[] = {
    {"intact", [](Bytes &) {}, kReplayed, ""},
    {"magic", [](Bytes &b) { b[3] ^= 1; }, kRefused, "not an input recording"},
    {"version_zero", [](Bytes &b) { Put32(b, 8, 0); }, kRefused, "recorded by a newer version"},
    {"version_newer", [](Bytes &b) { Put32(b, 8, 2); }, kRefused, "recorded by a newer version"},
    {"rom_size", [](Bytes &b) { Put32(b, 12, Get32(b, 12) * 2); }, kRefused,
     "recorded with another ROM"},
    {"rom_crc", [](Bytes &b) { b[16] ^= 0x40; }, kRefused, "recorded with another ROM"},
    {"model_unknown", [](Bytes &b) { Put32(b, 20, 6); }, kRefused, "unknown hardware model"},
    {"model_other", [](Bytes &b) { Put32(b, 20, HW_GB); }, kOutOfSync, "0"},
    {"flags_unknown", [](Bytes &b) { b[24] |= 0x80; }, kRefused, "unknown flags"},
    {"boot_rom_missing", [](Bytes &b) { b[24] |= REPLAY_FLAG_BOOT_ROM; }, kRefused,
     "the recorded boot ROM is not installed"},
    {"boot_crc_without_boot_rom", [](Bytes &b) { Put32(b, 28, 1234); }, kRefused,
     "boot ROM checksum without a boot ROM"},
    {"seed", [](Bytes &b) { Put32(b, 32, Get32(b, 32) + 1); }, kOutOfSync, "0"},
    {"shades", [](Bytes &b) { b[37] |= 0x80; }, kRefused, "bad monochrome colours"},
    {"serial_device", [](Bytes &b) { Put32(b, 44, 2); }, kRefused, "unknown serial device"},
    {"battery_size_odd", [](Bytes &b) { Put32(b, 48, kBattery - 1); }, kRefused,
     "bad battery RAM size"},
    {"battery_size_huge", [](Bytes &b) { Put32(b, 48, 0xFFFFFFF0u); }, kRefused,
     "bad battery RAM size"},
    {"battery_size_other", [](Bytes &b) {
       b.erase(b.begin() + 52, b.begin() + 52 + 0x2000);
       Put32(b, 48, kBattery - 0x2000);
     }, kRefused, "battery RAM of another size"},
    {"battery_bytes", [](Bytes &b) { b[52 + 0x1000] ^= 0xFF; }, kOutOfSync, "0"},
    {"clock_size", [](Bytes &b) { Put32(b, kClockSize, 12); }, kRefused, "bad clock size"},
    {"clock_missing", [](Bytes &b) {
       b.erase(b.begin() + kClockSize + 4, b.begin() + kEvents);
       Put32(b, kClockSize, 0);
     }, kRefused, "clock data does not fit the cartridge"},
    {"clock_field", [](Bytes &b) { Put32(b, kClockSize + 4 + 8, 40); }, kRefused,
     "bad clock fields"},
    {"clock_value", [](Bytes &b) { Put32(b, kClockSize + 4 + 4, 7); }, kOutOfSync, "0"},
    {"event_kind", [](Bytes &b) { b[FindEvent(b, REPLAY_JOYPAD) + 4] = 99; }, kRefused,
     "unknown event"},
    {"event_order", [](Bytes &b) { Put32(b, FindEvent(b, REPLAY_END), 0); }, kRefused,
     "events out of order"},
    {"hash_off_frame", [](Bytes &b) { Put32(b, FindEvent(b, REPLAY_STATE_HASH), 1); }, kRefused,
     "state hash off its frame"},
    {"hash_value", [](Bytes &b) { b[FindEvent(b, REPLAY_STATE_HASH) + 5] ^= 1; }, kOutOfSync,
     "0"},
    // The held keys are part of the machine, read by the game or not.
    {"keys", [](Bytes &b) { b[FindEvent(b, REPLAY_JOYPAD) + 5] ^= 0x80; }, kOutOfSync, "0"},
    {"no_end", [](Bytes &b) { b.erase(b.end() - 5, b.end()); }, kRefused, "truncated events"},
    {"after_end", [](Bytes &b) { b.push_back(0); }, kRefused, "data after the end"},
};

class DamagedRecording : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedRecording, RefusedOrStopsOutOfSync) {
  const Damage &d = GetParam();
  const Bytes rom = ClockCart();
  Bytes file = Record(rom, 130);
  ASSERT_GT(file.size(), kEvents);
  d.change(file);
  std::string reason;
  EXPECT_EQ(Replay(rom, file, &reason), d.outcome) << reason;
  EXPECT_EQ(reason, d.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecording, ::testing::ValuesIn(kDamages),
                         [](const auto &info) { return std::string(info.param.name); });

// Cut short anywhere, a recording is refused (its end event is missing).
TEST(DamagedRecordingCut, EveryTruncationIsRefused) {
  const Bytes rom = ClockCart();
  const Bytes file = Record(rom, 70);
  ASSERT_GT(file.size(), kEvents);
  GB_ReplayFile recording;
  char error[256];
  for (size_t length = 0; length < file.size(); length++)
    ASSERT_FALSE(GB_ReplayParse(file.data(), length, &recording, error, sizeof error))
        << "cut at " << length;
  EXPECT_TRUE(GB_ReplayParse(file.data(), file.size(), &recording, error, sizeof error));
}

// The headless runner: status 2 with the reason for a refused recording or
// one that goes out of sync, 0 for a good one; the replay gives the picture
// of the recorded run.
TEST(HeadlessReplay, StatusAndPicture) {
  const std::string dir = TestNewDir("headless_replay");
  ASSERT_TRUE(CartWrite(ClockCart(), dir + "clock.gb"));
  const std::string headless = TOVAKI_HEADLESS;
  TestRunResult recorded = TestRunProgram(
      headless, "--frames 200 --keys 10:a,50:-a+start --seed 5 --record '" + dir +
                    "run.rec' --png '" + dir + "recorded.png' '" + dir + "clock.gb'",
      true);
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  TestRunResult replayed = TestRunProgram(
      headless, "--replay '" + dir + "run.rec' --png '" + dir + "replayed.png' '" + dir +
                    "clock.gb'",
      true);
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(TestReadFile(dir + "recorded.png"), TestReadFile(dir + "replayed.png"));

  Bytes file = TestReadFile(dir + "run.rec");
  Bytes bad_hash = file;
  const size_t at = FindEvent(bad_hash, REPLAY_STATE_HASH);
  ASSERT_NE(at, 0u);
  // The second hash (frame 60) instead of the first.
  size_t second = at + 13;
  while (bad_hash[second + 4] != REPLAY_STATE_HASH) second += 6;  // key events between
  bad_hash[second + 5] ^= 1;
  ASSERT_TRUE(CartWrite(bad_hash, dir + "bad_hash.rec"));
  TestRunResult out = TestRunProgram(
      headless, "--replay '" + dir + "bad_hash.rec' '" + dir + "clock.gb'", true);
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.err.find("Replay out of sync at frame 60"), std::string::npos) << out.err;

  Bytes bad_magic = file;
  bad_magic[0] = 'X';
  ASSERT_TRUE(CartWrite(bad_magic, dir + "bad_magic.rec"));
  TestRunResult refused = TestRunProgram(
      headless, "--replay '" + dir + "bad_magic.rec' '" + dir + "clock.gb'", true);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("not an input recording"), std::string::npos) << refused.err;
}

}  // namespace

namespace {

// The CRC32 of zip and PNG that the recordings keep of the ROM and the boot
// ROM, on lengths around the eight-byte rounds.
TEST(ReplayCrc32, KnownValues) {
  const struct {
    const char *text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"1234567", 0x5003699Fu},
      {"12345678", 0x9AE0DAAFu},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GB_ReplayCrc32(reinterpret_cast<const uint8_t *>(c.text), std::strlen(c.text)),
              c.crc)
        << c.text;
}

}  // namespace
