// What a game sees right after the hand-over without a boot ROM and right
// after switching the LCD on: the first reads, the LCD position (every
// change of STAT and LY on a 4-clock grid), IF, and the logo the boot ROM
// leaves in video RAM. The expected timelines were measured with the probe
// cartridges of tools/startup_probe.h on the peer cores (tools/peer_probe.sh,
// mGBA for every model; Gambatte agrees on the monochrome LY and IF).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/run.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "video/lcd.h"
#include "tests/test_support.h"
#include "tools/startup_probe.h"

namespace {

const char *ModelName(HardwareModel m) {
  static const char *names[] = {"GB", "GBP", "SGB", "SGB2", "GBC", "GBA"};
  return names[m];
}

// Runs one probe until it has finished; returns work RAM C000-DFFF.
std::vector<uint8_t> RunProbe(const std::vector<uint8_t> &rom, HardwareModel model) {
  std::vector<uint8_t> ram;
  if (!TestStart(rom, model)) {
    ADD_FAILURE() << "probe rejected";
    return ram;
  }
  for (int frame = 0; frame < 60 && GB_MemRead(PROBE_DONE) != PROBE_DONE_MARK; frame++)
    TestRunFrames(1);
  EXPECT_EQ(GB_MemRead(PROBE_DONE), PROBE_DONE_MARK) << "probe did not finish";
  for (uint32_t a = 0xC000; a < 0xE000; a++) ram.push_back(static_cast<uint8_t>(GB_MemRead(a)));
  TestEnd();
  return ram;
}

// The probe family's samples merged onto one grid (delays 0-9), as the
// first `count` changes: "clock REG=value" separated by ", ".
std::string Timeline(ProbeKind kind, HardwareModel model, uint8_t cgb_flag, size_t count) {
  const uint32_t base = kind == ProbeKind::HandOver ? 76 : 12;
  std::vector<int> stat(8000, -1), ly(8000, -1);
  for (uint32_t delay = 0; delay < PROBE_SAMPLE_CLOCKS / 4; delay++) {
    std::vector<uint8_t> ram = RunProbe(ProbeRom(kind, delay, {}, cgb_flag), model);
    if (ram.empty()) return "";
    for (uint32_t k = 0; k < PROBE_SAMPLE_COUNT; k++) {
      uint32_t t = base + 4 * delay + PROBE_SAMPLE_CLOCKS * k;
      stat[t] = ram[PROBE_SAMPLES - 0xC000 + 2 * k];
      ly[t + 20] = ram[PROBE_SAMPLES - 0xC000 + 2 * k + 1];
    }
  }
  std::string out;
  int last_stat = -1, last_ly = -1;
  size_t changes = 0;
  for (uint32_t t = 0; t < stat.size() && changes < count; t++) {
    char text[32];
    if (stat[t] >= 0 && stat[t] != last_stat && changes < count) {
      std::snprintf(text, sizeof text, "%s%u STAT=%02x", out.empty() ? "" : ", ", t, stat[t]);
      out += text;
      last_stat = stat[t];
      changes++;
    }
    if (ly[t] >= 0 && ly[t] != last_ly && changes < count) {
      std::snprintf(text, sizeof text, "%s%u LY=%02x", out.empty() ? "" : ", ", t, ly[t]);
      out += text;
      last_ly = ly[t];
      changes++;
    }
  }
  return out;
}

// The monochrome models hand over 48 clocks before line 0 begins, in the
// tail of line 153 (20 clocks pass before 0150, where the clocks count
// from); the Color models 12 clocks before the end of line 144, so that
// the first LY read gives 145. The first change listed is the first sample.
TEST(StartUp, HandOverPositionMatchesPeer) {
  const char *mono =
      "76 STAT=86, 96 LY=00, 108 STAT=87, 280 STAT=84, 484 STAT=82, 484 LY=01, "
      "564 STAT=83, 736 STAT=80, 940 STAT=82, 940 LY=02";
  const char *color =
      "76 STAT=81, 96 LY=91, 448 LY=92, 904 LY=93, 1360 LY=94, 1816 LY=95, 2272 LY=96, "
      "2728 LY=97, 3184 LY=98, 3640 LY=99, 3648 STAT=85, 3648 LY=00, 4096 STAT=86, "
      "4176 STAT=87, 4348 STAT=84, 4552 STAT=82, 4552 LY=01";
  struct Case {
    HardwareModel model;
    uint8_t cgb_flag;
    const char *timeline;
  } cases[] = {{HW_GB, 0x00, mono},    {HW_GBP, 0x00, mono},   {HW_SGB, 0x00, mono},
               {HW_SGB2, 0x00, mono},  {HW_GBC, 0x80, color},  {HW_GBA, 0x80, color}};
  for (const Case &c : cases) {
    size_t count = 1;
    for (const char *p = c.timeline; *p; p++) count += *p == ',';
    EXPECT_EQ(Timeline(ProbeKind::HandOver, c.model, c.cgb_flag, count), c.timeline)
        << ModelName(c.model);
  }
}

// The first reads at 0150: LY, IF (the vertical blank's flag pending, as
// the boot ROM leaves it) and STAT.
TEST(StartUp, FirstReadsMatchPeer) {
  struct Case {
    HardwareModel model;
    uint8_t cgb_flag;
    uint8_t ly, if_reg, stat;
  } cases[] = {{HW_GB, 0x00, 0x00, 0xE1, 0x86},   {HW_GBP, 0x00, 0x00, 0xE1, 0x86},
               {HW_SGB, 0x00, 0x00, 0xE1, 0x86},  {HW_SGB2, 0x00, 0x00, 0xE1, 0x86},
               {HW_GBC, 0x80, 0x91, 0xE1, 0x81},  {HW_GBA, 0x80, 0x91, 0xE1, 0x81},
               // A monochrome cartridge on Color hardware hands over at the
               // Color position too.
               {HW_GBC, 0x00, 0x91, 0xE1, 0x81}};
  for (const Case &c : cases) {
    std::vector<uint8_t> ram = RunProbe(ProbeRom(ProbeKind::HandOver, 0, {}, c.cgb_flag), c.model);
    ASSERT_FALSE(ram.empty());
    EXPECT_EQ(ram[0], c.ly) << ModelName(c.model) << " LY";
    EXPECT_EQ(ram[1], c.if_reg) << ModelName(c.model) << " IF";
    EXPECT_EQ(ram[2], c.stat) << ModelName(c.model) << " STAT";
  }
}

// Switching the LCD on starts line 0 at once: mode 0 (no OAM search) for
// 76 clocks, mode 3, the horizontal blank, and LY reads 1 452 clocks after
// the write, on every model, in Color mode as well.
TEST(StartUp, SwitchOnTimingMatchesPeer) {
  const char *expected =
      "12 STAT=84, 32 LY=00, 76 STAT=87, 248 STAT=84, 452 STAT=82, 452 LY=01, "
      "532 STAT=83, 704 STAT=80, 908 STAT=82, 908 LY=02";
  struct Case {
    HardwareModel model;
    uint8_t cgb_flag;
  } cases[] = {{HW_GB, 0x00},  {HW_GBP, 0x00}, {HW_SGB, 0x00},
               {HW_SGB2, 0x00}, {HW_GBC, 0x80}, {HW_GBA, 0x80}, {HW_GBC, 0x00}};
  for (const Case &c : cases)
    EXPECT_EQ(Timeline(ProbeKind::SwitchOn, c.model, c.cgb_flag, 10), expected)
        << ModelName(c.model) << " flag " << int(c.cgb_flag);
}

// Fletcher-32 style checksum of the probe's copies, as tools/peer_probe_report.py.
uint32_t Fletcher(const uint8_t *data, size_t size) {
  uint32_t a = 0, b = 0;
  for (size_t i = 0; i < size; i++) {
    a = (a + data[i]) % 65535;
    b = (b + a) % 65535;
  }
  return b << 16 | a;
}

// Video RAM as the boot ROM leaves it, from a logo of our own: each header
// nibble doubled to a byte, two rows each, in the first bit plane; the
// registered mark in tile 25; the map rows on the monochrome models and for
// a monochrome cartridge on Color hardware, no map for a Color cartridge.
TEST(StartUp, VideoRamHoldsTheHeaderLogo) {
  std::vector<uint8_t> logo(48, 0x00);
  logo[0] = 0xC5;   // 1100 0101 -> F0, 33
  logo[1] = 0x3A;   // 0011 1010 -> 0F, CC
  logo[47] = 0xF1;  // 1111 0001 -> FF, 03 (the last tile's last rows)
  struct Case {
    HardwareModel model;
    uint8_t cgb_flag;
    bool map;
  } cases[] = {{HW_GB, 0x00, true},  {HW_SGB2, 0x00, true}, {HW_GB, 0x80, true},
               {HW_GBC, 0x80, false}, {HW_GBA, 0x80, false}, {HW_GBC, 0x00, true}};
  for (const Case &c : cases) {
    std::vector<uint8_t> ram =
        RunProbe(ProbeRom(ProbeKind::HandOver, 0, logo, c.cgb_flag), c.model);
    ASSERT_FALSE(ram.empty());
    std::vector<uint8_t> tiles(0x800, 0), map(0x800, 0);
    for (uint32_t i : {0u, 2u}) {
      tiles[0x10 + i] = 0xF0;
      tiles[0x14 + i] = 0x33;
      tiles[0x18 + i] = 0x0F;
      tiles[0x1C + i] = 0xCC;
      tiles[0x188 + i] = 0xFF;
      tiles[0x18C + i] = 0x03;
    }
    const uint8_t mark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
    for (uint32_t row = 0; row < 8; row++) tiles[0x190 + 2 * row] = mark[row];
    if (c.map) {
      for (uint32_t i = 0; i < 12; i++) {
        map[0x104 + i] = static_cast<uint8_t>(1 + i);
        map[0x124 + i] = static_cast<uint8_t>(13 + i);
      }
      map[0x110] = 25;
    }
    const std::string what = std::string(ModelName(c.model)) + " flag " + std::to_string(c.cgb_flag);
    for (uint32_t i = 0; i < 0x800; i++) {
      EXPECT_EQ(ram[PROBE_TILES_COPY - 0xC000 + i], tiles[i]) << what << " at " << std::hex << 0x8000 + i;
      EXPECT_EQ(ram[PROBE_MAP_COPY - 0xC000 + i], map[i]) << what << " at " << std::hex << 0x9800 + i;
    }
    EXPECT_EQ(ram[4] | ram[5] << 8, 0) << what << ": 8800-97FF";
    if (c.cgb_flag && c.model >= HW_GBC) {
      EXPECT_EQ(ram[6] | ram[7] << 8, 0) << what << ": bank 1";
    }
  }
}

// With the cartridge logo of a public test ROM, video RAM matches what the
// peer cores leave byte for byte (checksums measured on mGBA and Gambatte).
TEST(StartUp, VideoRamChecksumsMatchPeer) {
  std::vector<uint8_t> source = TestReadFile(std::string(TOVAKI_TESTROMS) +
                                             "/blargg/cpu_instrs/cpu_instrs.gb");
  if (source.size() < 0x150) GTEST_SKIP() << "../shared/testroms is absent";
  std::vector<uint8_t> logo(source.begin() + 0x104, source.begin() + 0x134);
  struct Case {
    HardwareModel model;
    uint8_t cgb_flag;
    uint32_t tiles, map;
  } cases[] = {{HW_GB, 0x00, 0xE1D36B8C, 0xB9780145},  {HW_GBP, 0x00, 0xE1D36B8C, 0xB9780145},
               {HW_SGB, 0x00, 0xE1D36B8C, 0xB9780145}, {HW_SGB2, 0x00, 0xE1D36B8C, 0xB9780145},
               {HW_GBC, 0x80, 0xE1D36B8C, 0x00000000}, {HW_GBA, 0x80, 0xE1D36B8C, 0x00000000}};
  for (const Case &c : cases) {
    std::vector<uint8_t> ram =
        RunProbe(ProbeRom(ProbeKind::HandOver, 0, logo, c.cgb_flag), c.model);
    ASSERT_FALSE(ram.empty());
    EXPECT_EQ(Fletcher(&ram[PROBE_TILES_COPY - 0xC000], 0x800), c.tiles) << ModelName(c.model);
    EXPECT_EQ(Fletcher(&ram[PROBE_MAP_COPY - 0xC000], 0x800), c.map) << ModelName(c.model);
    EXPECT_EQ(ram[4] | ram[5] << 8, 0) << ModelName(c.model);
  }
}

// A boot ROM run starts with nothing pending (the boot ROM's own frames set
// the flag), with empty video RAM (the boot ROM draws the logo itself) and
// the LCD as the power-on write switched it on.
TEST(StartUp, BootRomRunStartsClean) {
  std::string dir = TestUseProgramDir("bootprog");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(mkdir((dir + "boot").c_str(), 0755), 0);
  ASSERT_TRUE(CartWrite(std::vector<uint8_t>(0x100, 0x00), dir + "boot/dmg_rom.bin"));
  std::vector<uint8_t> logo(48, 0xFF);
  ASSERT_TRUE(TestLoadOnly(ProbeRom(ProbeKind::HandOver, 0, logo), HW_GB, true));
  ASSERT_EQ(cart.boot_rom_loaded, 1u);
  GB_PowerOn(SERIAL_NONE);
  EXPECT_EQ(GB_MemRead(0xFF0F), 0xE0u);
  EXPECT_EQ(cpu.pc, 0x0000u);
  bool vram_empty = true;
  for (uint32_t i = 0; i < 0x2000; i++) vram_empty = vram_empty && mem.vram[i] == 0;
  EXPECT_TRUE(vram_empty);
  EXPECT_EQ(lcd.switch_on_line, 1u);
  EXPECT_EQ(lcd.lcd_line, 0u);
  GB_ShutdownHardware();
  GB_UnloadCartridge();
  TestRestoreProgramDir();
}

}  // namespace
