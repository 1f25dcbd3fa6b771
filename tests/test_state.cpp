// Save states: the derived parts rebuilt after a restore equal the live
// ones on every bank controller; damaged and foreign images are refused
// with their reason and the machine untouched; older section versions and
// unknown sections load; slot files; the headless runner's --save-state
// and --load-state continue a run exactly, in a fresh process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/run.h"
#include "core/state.h"
#include "frontend/file_writer.h"
#include "frontend/headless.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "serial/printer.h"
#include "serial/serial.h"
#include "sgb/sgb.h"
#include "sound/sound.h"
#include "tests/printer_fixture.h"
#include "tests/state_support.h"
#include "tests/test_support.h"
#include "tools/demo_cart.h"
#include "video/lcd.h"
#include "video/render.h"

namespace {

// --- the derived parts --------------------------------------------------

struct Derived {
  uint8_t *rom0, *rom, *cart_ram, *vram, *wram;
  uintptr_t read_pages[16], write_pages[16];
  void (*renderer)(uint32_t);
  void (*send)(uint32_t);
  uint32_t (*receive)();
  bool operator==(const Derived &o) const {
    return rom0 == o.rom0 && rom == o.rom && cart_ram == o.cart_ram && vram == o.vram &&
           wram == o.wram && std::memcmp(read_pages, o.read_pages, sizeof read_pages) == 0 &&
           std::memcmp(write_pages, o.write_pages, sizeof write_pages) == 0 &&
           renderer == o.renderer && send == o.send && receive == o.receive;
  }
};

Derived TakeDerived() {
  Derived d;
  d.rom0 = mem.rom0_window;
  d.rom = mem.rom_window;
  d.cart_ram = mem.cart_ram_window;
  d.vram = mem.vram_window;
  d.wram = mem.wram_window;
  std::memcpy(d.read_pages, mem.read_pages, sizeof d.read_pages);
  std::memcpy(d.write_pages, mem.write_pages, sizeof d.write_pages);
  d.renderer = lcd.line_renderer;
  d.send = serial.serial_send;
  d.receive = serial.serial_receive;
  return d;
}

// Everything a restore must make again, made wrong.
void SpoilDerived() {
  mem.rom0_window = mem.rom_window = mem.rom_bank_table[0];
  mem.cart_ram_window = nullptr;
  mem.vram_window = mem.vram + 0x2000;
  mem.wram_window = mem.wram_banks[1];
  for (auto &page : mem.read_pages) page = 0;
  for (auto &page : mem.write_pages) page = 0;
  lcd.line_renderer = GB_RenderLineNone;
  serial.serial_send = nullptr;
  serial.serial_receive = nullptr;
}

struct ControllerCase {
  const char *name;
  uint8_t type, rom_code, ram_code;
  HardwareModel model;
  bool printer;
  std::vector<std::pair<uint16_t, uint8_t>> writes;  // bank registers, VBK, SVBK
};

const ControllerCase kControllers[] = {
    {"none", 0x00, 0, 0, HW_GB, false, {}},
    {"rom_ram", 0x08, 0, 2, HW_GBC, false, {{0xFF4F, 1}, {0xFF70, 5}}},
    {"mbc1_mode0", 0x03, 6, 3, HW_GB, true, {{0x0000, 0x0A}, {0x2000, 0x13}, {0x4000, 2}}},
    {"mbc1_mode1", 0x03, 6, 3, HW_GBC, false,
     {{0x0000, 0x0A}, {0x2000, 0x07}, {0x4000, 3}, {0x6000, 1}, {0xFF70, 0}}},
    {"mbc2", 0x06, 3, 0, HW_GB, false, {{0x0000, 0x0A}, {0x2100, 0x05}}},
    {"mbc3_clock_only", 0x0F, 4, 0, HW_SGB, false, {{0x0000, 0x0A}, {0x2000, 0x09}, {0x4000, 0x0A}}},
    // RAM bank 2, then a clock register: the window stays on bank 2.
    {"mbc3_ram_then_clock", 0x10, 5, 3, HW_GBC, false,
     {{0x0000, 0x0A}, {0x2000, 0x1F}, {0x4000, 2}, {0x4000, 0x08}, {0xFF4F, 1}, {0xFF70, 7}}},
    {"mbc5", 0x1B, 8, 4, HW_GBA, false,
     {{0x0000, 0x0A}, {0x2000, 0x34}, {0x3000, 1}, {0x4000, 0x0B}, {0xFF70, 3}}},
    {"mbc5_rumble", 0x1E, 2, 3, HW_GBC, false, {{0x2000, 0x05}, {0x4000, 0x0B}}},
    {"huc1", 0xFF, 5, 3, HW_GB, false, {{0x2000, 0x11}, {0x4000, 1}, {0x6000, 1}}},
};

void PrintTo(const ControllerCase &c, std::ostream *out) { *out << c.name; }

class StateRebuild : public ::testing::TestWithParam<ControllerCase> {};

TEST_P(StateRebuild, RebuiltPointersEqualTheLiveOnes) {
  const ControllerCase &c = GetParam();
  CartHeader header;
  header.type = c.type;
  header.rom_size_code = c.rom_code;
  header.ram_size_code = c.ram_code;
  header.cgb_flag = c.model >= HW_GBC ? 0x80 : 0x00;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x18, 0xFE});
  CartFinish(rom);
  ASSERT_TRUE(TestStart(rom, c.model));
  if (c.printer) GB_SerialPlug(SERIAL_GBPRINTER);
  TestRunFrames(3);
  for (auto [address, value] : c.writes) GB_MemWrite(address, value);
  const Derived live = TakeDerived();
  const uint64_t hash = GB_StateHash();
  const std::vector<uint8_t> image = StateCaptureNow();
  EXPECT_EQ(image.size(), GB_StateSize());
  SpoilDerived();
  char why[256] = "";
  ASSERT_TRUE(GB_StateRestore(image.data(), image.size(), why, sizeof why)) << why;
  EXPECT_TRUE(TakeDerived() == live);
  EXPECT_EQ(GB_StateHash(), hash);
  TestEnd();
}

INSTANTIATE_TEST_SUITE_P(Controllers, StateRebuild, ::testing::ValuesIn(kControllers),
                         [](const auto &info) { return std::string(info.param.name); });

// --- refusals --------------------------------------------------------------

// A Color machine with the MBC3 clock and cartridge RAM, or an SGB with the
// printer holding a packet: between them every section.
enum Machine { COLOR_CLOCK, SGB_PRINTER };

void StartMachine(Machine machine) {
  CartHeader header;
  header.title = machine == COLOR_CLOCK ? "CLOCK" : "PRINTER";
  if (machine == COLOR_CLOCK) {
    header.type = 0x10;
    header.ram_size_code = 3;
    header.cgb_flag = 0x80;
  } else {
    header.sgb_flag = 0x03;
    header.old_licensee = 0x33;
  }
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x18, 0xFE});
  CartFinish(rom);
  ASSERT_TRUE(TestStart(rom, machine == COLOR_CLOCK ? HW_GBC : HW_SGB));
  if (machine == SGB_PRINTER) {
    GB_SerialPlug(SERIAL_GBPRINTER);
    for (uint8_t b : printer_fixture::Packet(0x04, 0, printer_fixture::Bytes(640, 0x5A))) GB_PrinterSend(b);
    for (uint8_t b : printer_fixture::Packet(0x04, 0, printer_fixture::Bytes(100, 0x33))) GB_PrinterSend(b);
  }
  TestRunFrames(5);
}

using Damage = std::function<void(std::vector<uint8_t> &)>;

// Sets the 32-bit field at `offset` of section `tag` and fixes the checksum.
Damage Field(const char *tag, size_t offset, uint32_t value) {
  return [=](std::vector<uint8_t> &image) {
    StateSet32(image, StateSectionBody(image, tag) + offset, value);
    StateFixCrc(image);
  };
}
Damage Header(size_t offset, uint32_t value) {
  return [=](std::vector<uint8_t> &image) {
    StateSet32(image, offset, value);
    StateFixCrc(image);
  };
}

struct RefusalCase {
  const char *name;
  Machine machine;
  Damage damage;
  const char *why;  // part of the reason given
};

const RefusalCase kRefusals[] = {
    {"too_short", COLOR_CLOCK, [](auto &i) { i.resize(20); }, "too short"},
    {"magic", COLOR_CLOCK, [](auto &i) { i[3] ^= 1; StateFixCrc(i); }, "no Tovaki state"},
    {"newer_format", COLOR_CLOCK, Header(8, STATE_FORMAT_VERSION + 1), "newer version of Tovaki"},
    {"format_zero", COLOR_CLOCK, Header(8, 0), "format version is impossible"},
    {"header_size", COLOR_CLOCK, Header(12, 0x7FFFFFF0), "header size is impossible"},
    {"header_size_small", COLOR_CLOCK, Header(12, 8), "header size is impossible"},
    {"bad_checksum", COLOR_CLOCK, [](auto &i) { i[i.size() / 2] ^= 0x40; }, "bad checksum"},
    {"checksum_field", COLOR_CLOCK, [](auto &i) { i.back() ^= 1; }, "bad checksum"},
    {"other_model", COLOR_CLOCK, Header(16, HW_GBA), "another model (GBA)"},
    {"unknown_model", COLOR_CLOCK, Header(16, 99), "another model (unknown)"},
    {"flags_sgb", COLOR_CLOCK, Header(20, STATE_FLAG_SGB | STATE_FLAG_RTC), "flags do not match"},
    {"flags_unknown", COLOR_CLOCK, Header(20, STATE_FLAG_RTC | 0x100), "flags do not match"},
    {"flags_printer", COLOR_CLOCK, Header(20, STATE_FLAG_RTC | STATE_FLAG_PRINTER), "printer"},
    {"rom_size", COLOR_CLOCK, Header(24, 0x10000), "another game"},
    {"rom_crc", COLOR_CLOCK, Header(28, 0x12345678), "another game"},
    {"title", COLOR_CLOCK, [](auto &i) { i[33] = 'X'; StateFixCrc(i); }, "title differs"},
    {"ram_size", COLOR_CLOCK, Header(48, 0x2000), "cartridge RAM size (8192 bytes)"},
    {"too_many_sections", COLOR_CLOCK, Header(52, 65), "too many sections"},
    {"one_section_more", COLOR_CLOCK,
     [](auto &i) { StateSet32(i, 52, StateGet32(i, 52) + 1); StateFixCrc(i); }, "cut short"},
    {"one_section_less", COLOR_CLOCK,
     [](auto &i) { StateSet32(i, 52, StateGet32(i, 52) - 1); StateFixCrc(i); },
     "do not fill the file"},
    {"section_too_large", COLOR_CLOCK,
     [](auto &i) {
       const size_t body = StateSectionBody(i, "MBC");
       StateSet32(i, body - 4, StateGet32(i, body - 4) + 4);
       i.insert(i.begin() + static_cast<long>(body), 4, 0);
       StateFixCrc(i);
     },
     "MBC section is too large"},
    {"section_size_huge", COLOR_CLOCK,
     [](auto &i) { StateSet32(i, StateSectionBody(i, "LCD") - 4, 0xFFFFFFF0); StateFixCrc(i); },
     "cut short in section"},
    {"section_too_small", COLOR_CLOCK,
     [](auto &i) {
       const size_t body = StateSectionBody(i, "CPU");
       StateSet32(i, body - 4, StateGet32(i, body - 4) - 4);
       i.erase(i.begin() + static_cast<long>(body), i.begin() + static_cast<long>(body) + 4);
       StateFixCrc(i);
     },
     "CPU section is too small"},
    {"section_newer", COLOR_CLOCK,
     [](auto &i) { StateSet32(i, StateSectionBody(i, "TIMR") - 8, 2); StateFixCrc(i); },
     "TIMR section is of a newer version"},
    {"section_twice", COLOR_CLOCK,
     [](auto &i) {
       // The DMA section's tag becomes the CPU's (the sizes differ, the
       // tag is seen twice first).
       std::memcpy(i.data() + StateSectionBody(i, "DMA") - 12, "CPU ", 4);
       StateFixCrc(i);
     },
     "section twice"},
    {"section_missing", COLOR_CLOCK,
     [](auto &i) { std::memcpy(i.data() + StateSectionBody(i, "DMA") - 12, "XDMA", 4); StateFixCrc(i); },
     "lacks the DMA section"},
    {"section_foreign", COLOR_CLOCK,
     [](auto &i) { std::memcpy(i.data() + StateSectionBody(i, "RAND") - 12, "SGB ", 4); StateFixCrc(i); },
     "SGB section this machine lacks"},
    {"pc_above_16_bits", COLOR_CLOCK, Field("CPU", 20, 0x10000), "more than 16 bits"},
    {"flag_bits", COLOR_CLOCK, Field("CPU", 0, 0x01B7), "flags are impossible"},
    {"cpu_state", COLOR_CLOCK, Field("CPU", 40, 3), "control state"},
    {"model_field", COLOR_CLOCK, Field("MACH", 0, HW_GB), "another model"},
    {"modes", COLOR_CLOCK, Field("MACH", 12, 1), "modes are impossible"},
    {"double_speed", COLOR_CLOCK, Field("MACH", 16, 2), "modes are impossible"},
    {"keys", COLOR_CLOCK, Field("MACH", 20, 0x400), "held keys"},
    {"timer_period_zero", COLOR_CLOCK,
     [](auto &i) {
       StateSet32(i, StateSectionBody(i, "TIMR") + 12, 1);
       StateSet32(i, StateSectionBody(i, "TIMR") + 8, 0);
       StateFixCrc(i);
     },
     "timer's period"},
    {"timer_period_odd", COLOR_CLOCK,
     [](auto &i) {
       StateSet32(i, StateSectionBody(i, "TIMR") + 12, 1);
       StateSet32(i, StateSectionBody(i, "TIMR") + 8, 100);
       StateFixCrc(i);
     },
     "timer's period"},
    {"boot_rom", COLOR_CLOCK, Field("MEM", 0x51A0, 1), "boot ROM"},
    {"rom_bank", COLOR_CLOCK, Field("MBC", 4, 2), "ROM bank is out of range"},
    {"ram_bank", COLOR_CLOCK, Field("MBC", 8, 4), "RAM bank is out of range"},
    {"ram_window_bank", COLOR_CLOCK, Field("MBC", 28, 9), "RAM bank is out of range"},
    {"controller", COLOR_CLOCK, Field("MBC", 0, MBC_5), "bank controller differs"},
    {"clock_days", COLOR_CLOCK, Field("MBC", 32 + 12, 512), "clock is out of range"},
    {"clock_phase", COLOR_CLOCK, Field("MBC", 80, RTC_CLOCKS_PER_SECOND), "clock is out of range"},
    {"lcd_mode", COLOR_CLOCK, Field("LCD", 4, 4), "LCD's state"},
    {"lcd_line", COLOR_CLOCK, Field("LCD", 8, 154), "LCD's state"},
    {"hdma_mode", COLOR_CLOCK, Field("DMA", 0, 3), "DMA engine"},
    {"palette", COLOR_CLOCK, Field("PAL", 8, 0x100), "palette memory"},
    {"draw_index", COLOR_CLOCK, Field("SCRN", 2 * 144 * 320, 2), "line state"},
    {"duty", COLOR_CLOCK, Field("SND", offsetof(GB_Sound, channel[1].duty), 4), "sound channel"},
    {"wave", COLOR_CLOCK, Field("SND", offsetof(GB_Sound, wave_samples[3]), 200), "wave samples"},
    {"ring_write_odd", COLOR_CLOCK, Field("SOUT", 16384, 3), "sample ring"},
    {"ring_fill", COLOR_CLOCK, Field("SOUT", 16392, SOUND_RING_FRAMES + 1), "sample ring"},
    {"block_phase", COLOR_CLOCK,
     [](auto &i) {
       // The high half of the phase: after the ring (16384 bytes), its
       // three indices, the two clocks, the filter (8 + 16 bytes) and the
       // device's two counts.
       StateSet32(i, StateSectionBody(i, "SOUT") + 16384 + 5 * 4 + 24 + 8 + 4, 0xFFFF);
       StateFixCrc(i);
     },
     "audio block phase"},
    {"serial_period", COLOR_CLOCK, Field("SER", 8, 5), "link port's state"},
    {"serial_device", COLOR_CLOCK, Field("SER", 12, 7), "device is unknown"},
    {"generator", COLOR_CLOCK, Field("RAND", 124, 31), "generator"},
    {"attr_file", SGB_PRINTER,
     Field("SGB", offsetof(GB_Sgb, sgb_attr_index) - offsetof(GB_Sgb, sgb_packets), SGB_ATTR_FILES),
     "Super Game Boy"},
    {"printer_slots", SGB_PRINTER,
     [](auto &i) {
       // The slot count follows the fixed fields, the trailer and the
       // flag of the packet being received.
       StateSet32(i, StateSectionBody(i, "PRNT") + 32, 11);
       StateFixCrc(i);
     },
     "too many packets"},
    {"printer_slot_length", SGB_PRINTER,
     [](auto &i) {
       StateSet32(i, StateSectionBody(i, "PRNT") + 36, 700);
       StateFixCrc(i);
     },
     "printer"},
    {"printer_state", SGB_PRINTER, Field("PRNT", 0, 8), "packet state"},
    {"printer_unplugged", SGB_PRINTER, Field("SER", 12, SERIAL_NONE), "printer"},
    {"sgb_data_size", SGB_PRINTER,
     [](auto &i) {
       // An SGB data section of the wrong size, appended.
       const size_t end = i.size() - 4;
       std::vector<uint8_t> section = {'S', 'G', 'B', 'D', 1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
       i.insert(i.begin() + static_cast<long>(end), section.begin(), section.end());
       StateSet32(i, 52, StateGet32(i, 52) + 1);
       StateFixCrc(i);
     },
     "SGB data section has the wrong size"},
};

void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class StateRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StateRefusal, RefusedWithTheReasonAndTheMachineUntouched) {
  const RefusalCase &c = GetParam();
  StartMachine(c.machine);
  std::vector<uint8_t> image = StateCaptureNow();
  ASSERT_FALSE(image.empty());
  c.damage(image);
  TestRunFrames(2);  // the machine has moved on since the save
  const uint64_t hash = GB_StateHash();
  const Derived derived = TakeDerived();
  char why[256] = "";
  EXPECT_FALSE(GB_StateRestore(image.data(), image.size(), why, sizeof why));
  EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
  EXPECT_EQ(GB_StateHash(), hash);
  EXPECT_TRUE(TakeDerived() == derived);
  TestEnd();
}

INSTANTIATE_TEST_SUITE_P(Images, StateRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// Cut short at every section: inside its head and inside its body.
TEST(StateRefusal, TruncatedAtEverySection) {
  StartMachine(SGB_PRINTER);
  const std::vector<uint8_t> whole = StateCaptureNow();
  EXPECT_EQ(whole.size(), GB_StateSize());
  const uint64_t hash = GB_StateHash();
  const auto sections = StateSections(whole);
  ASSERT_GE(sections.size(), 15u);
  for (const StateSectionAt &s : sections)
    for (size_t cut : {s.head + 5, s.body + s.size / 2}) {
      std::vector<uint8_t> image(whole.begin(), whole.begin() + static_cast<long>(cut));
      image.resize(image.size() + 4);
      StateFixCrc(image);
      char why[256] = "";
      EXPECT_FALSE(GB_StateRestore(image.data(), image.size(), why, sizeof why)) << s.tag;
      EXPECT_NE(std::string(why).find("cut short"), std::string::npos) << s.tag << ": " << why;
      EXPECT_EQ(GB_StateHash(), hash) << s.tag;
    }
  TestEnd();
}

// An image of an older section version (a field added since is missing)
// loads with that field 0; a section of an unknown tag is skipped.
TEST(StateFormat, OlderSectionsAndUnknownSectionsLoad) {
  StartMachine(COLOR_CLOCK);
  TestRunFrames(90);  // the clock's emulated second is under way
  ASSERT_NE(mbc.rtc_clock, 0u);
  std::vector<uint8_t> image = StateCaptureNow();
  const uint64_t hash = GB_StateHash();
  const uint32_t phase = mbc.rtc_clock;
  // MBC at version 0, without its last field (the clock's phase).
  const size_t body = StateSectionBody(image, "MBC");
  const uint32_t size = StateGet32(image, body - 4);
  StateSet32(image, body - 8, 0);
  StateSet32(image, body - 4, size - 4);
  image.erase(image.begin() + static_cast<long>(body + size - 4),
              image.begin() + static_cast<long>(body + size));
  // A section from a later version, before the checksum.
  std::vector<uint8_t> later = {'N', 'E', 'W', 'S', 3, 0, 0, 0, 2, 0, 0, 0, 0xAB, 0xCD};
  image.insert(image.end() - 4, later.begin(), later.end());
  StateSet32(image, 52, StateGet32(image, 52) + 1);
  StateFixCrc(image);
  TestRunFrames(3);
  char why[256] = "";
  ASSERT_TRUE(GB_StateRestore(image.data(), image.size(), why, sizeof why)) << why;
  EXPECT_EQ(mbc.rtc_clock, 0u);
  // Everything else is the saved machine.
  mbc.rtc_clock = phase;
  EXPECT_EQ(GB_StateHash(), hash);
  TestEnd();
}

// A clock that follows wall time (the desktop's) catches up on the time
// since the save, as the clock file does; a halted one does not, and a
// clock counting emulated time (headless) saves no time at all.
TEST(StateFormat, WallClockCatchesUpOnTheTimeSinceTheSave) {
  StartMachine(COLOR_CLOCK);
  EXPECT_EQ(StateGet32(StateCaptureNow(), 56), 0u) << "emulated-time clock: no stamp";
  for (uint32_t halt : {0u, 1u}) {
    mbc.rtc_emulated = 0;  // as on the desktop
    GB_RtcSetLive(GB_RtcClock{10, 20, 3, 100, 0, halt});
    std::vector<uint8_t> image = StateCaptureNow();
    ASSERT_GT(StateGet32(image, 56), 0u);
    // Saved 1 day, 2 hours, 3 minutes and 4 seconds ago (by the clock read
    // on both sides of the restore, so that a second passing in between is
    // tried again rather than counted wrong).
    for (int attempt = 0; attempt < 5; attempt++) {
      const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
      StateSet32(image, 56, before - (86400 + 2 * 3600 + 3 * 60 + 4));
      StateFixCrc(image);
      char why[256] = "";
      ASSERT_TRUE(GB_StateRestore(image.data(), image.size(), why, sizeof why)) << why;
      if (static_cast<uint32_t>(std::time(nullptr)) != before) continue;
      const GB_RtcClock expected =
          halt ? GB_RtcClock{10, 20, 3, 100, 0, 1} : GB_RtcClock{14, 23, 5, 101, 0, 0};
      TestExpectClock(GB_RtcGetLive(), expected);
      break;
    }
  }
  TestEnd();
}

// Slots: "<base>.ss<n>" beside the ROM; the messages of the keys and menus.
TEST(StateSlots, SaveLoadAndTheirMessages) {
  const std::string dir = TestNewDir("slots");
  CartHeader header;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, {0x3C, 0xEA, 0x00, 0xC0, 0x18, 0xFA});  // inc a; ld (c000),a; jr
  CartFinish(rom);
  ASSERT_TRUE(TestStart(rom, HW_GB, dir + "game.gb"));
  char path[512], message[512];
  ASSERT_TRUE(GB_StateSlotPath(3, path, sizeof path));
  EXPECT_EQ(std::string(path), dir + "game.ss3");
  EXPECT_FALSE(GB_StateSlotPath(0, path, sizeof path));
  EXPECT_FALSE(GB_StateSlotPath(10, path, sizeof path));
  int64_t when = 0;
  EXPECT_FALSE(GB_StateSlotTime(3, &when));
  EXPECT_FALSE(GB_StateLoadSlot(3, message, sizeof message));
  EXPECT_STREQ(message, "State 3 not loaded: the slot is empty");

  TestRunFrames(10);
  const uint64_t hash = GB_StateHash();
  const uint8_t counter = mem.wram0[0];
  EXPECT_TRUE(GB_StateSaveSlot(3, message, sizeof message));
  EXPECT_STREQ(message, "State 3 saved");
  EXPECT_TRUE(GB_StateSlotTime(3, &when));
  EXPECT_GT(when, 0);
  TestRunFrames(10);
  EXPECT_NE(mem.wram0[0], counter);
  EXPECT_TRUE(GB_StateLoadSlot(3, message, sizeof message));
  EXPECT_STREQ(message, "State 3 loaded");
  EXPECT_EQ(GB_StateHash(), hash);
  EXPECT_EQ(mem.wram0[0], counter);

  // A damaged slot is refused with the reason, the machine as it was.
  std::vector<uint8_t> file = TestReadFile(dir + "game.ss3");
  file[100] ^= 1;
  FILE *out = std::fopen((dir + "game.ss3").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  TestRunFrames(4);
  const uint64_t moved = GB_StateHash();
  EXPECT_FALSE(GB_StateLoadSlot(3, message, sizeof message));
  EXPECT_STREQ(message, "State 3 not loaded: the state file is damaged (bad checksum)");
  EXPECT_EQ(GB_StateHash(), moved);

  // A slot the ROM's folder cannot take goes to the fallback folder of
  // saves, and is loaded from there.
  GB_SimulateWriteFailure(dir.c_str(), EROFS);
  const std::string fallback = TestSaveFolder() + "game.ss5";
  EXPECT_TRUE(GB_StateSaveSlot(5, message, sizeof message));
  EXPECT_EQ(std::string(message),
            "State 5 saved to " + fallback + " (" + dir + "game.ss5 cannot be written)");
  EXPECT_FALSE(TestFileExists(dir + "game.ss5"));
  EXPECT_TRUE(GB_StateSlotTime(5, &when));
  TestRunFrames(3);
  EXPECT_TRUE(GB_StateLoadSlot(5, message, sizeof message));
  EXPECT_STREQ(message, "State 5 loaded");
  EXPECT_EQ(GB_StateHash(), moved);
  // Neither place takes it: the reason of the ROM's folder.
  GB_SimulateWriteFailure(TestTempDir().c_str(), ENOSPC);
  EXPECT_FALSE(GB_StateSaveSlot(6, message, sizeof message));
  EXPECT_EQ(std::string(message), "State 6 not saved: couldn't write " + dir + "game.ss6: " +
                                      std::strerror(ENOSPC));
  GB_SimulateWriteFailure(nullptr, 0);
  // A folder named like a slot cannot be read.
  ASSERT_EQ(std::system(("mkdir '" + dir + "game.ss4'").c_str()), 0);
  EXPECT_FALSE(GB_StateLoadSlot(4, message, sizeof message));
  EXPECT_NE(std::string(message).find("State 4 not loaded: couldn't read"), std::string::npos)
      << message;
  std::remove(fallback.c_str());
  TestEnd();
  EXPECT_FALSE(GB_StateSaveSlot(1, message, sizeof message));
  EXPECT_STREQ(message, "State 1 not saved: no game is running");
}

// --- the headless runner ---------------------------------------------------

// The script's events at frame `shift` and later, moved back by `shift`
// (those before it are in the saved state's held keys).
std::string ShiftKeys(const std::string &script, uint32_t shift) {
  GB_KeyEvent events[64];
  const int count = GB_ParseKeyScript(script.c_str(), events, 64);
  static const char *const kNames[] = {"a", "b", "select", "start", "up", "right", "down", "left"};
  std::string out;
  for (int e = 0; e < count; e++) {
    if (events[e].frame < shift) continue;
    std::string keys;
    for (int bit = 0; bit < 8; bit++) {
      if (events[e].press & (1u << bit)) keys += (keys.empty() ? "" : "+") + std::string(kNames[bit]);
      if (events[e].release & (1u << bit))
        keys += (keys.empty() ? "-" : "+-") + std::string(kNames[bit]);
    }
    out += (out.empty() ? "" : ",") + std::to_string(events[e].frame - shift) + ":" + keys;
  }
  return out;
}

struct HeadlessCase {
  const char *name;
  const char *model;
  bool clock_cart;
  const char *keys;
  uint32_t before, after;
};

const HeadlessCase kHeadless[] = {
    {"demo_gb", "gb", false, "20:a,160:-a,165:right+b,190:-right,195:-b", 150, 90},
    {"demo_sgb", "sgb", false, "20:a,40:-a,130:start,131:-start,160:b,170:-b", 150, 60},
    {"demo_gbc", "gbc", false, "60:right+b,200:-right,201:-b", 120, 100},
    {"clock_gbc", "gbc", true, "", 150, 150},
};

void PrintTo(const HeadlessCase &c, std::ostream *out) { *out << c.name; }

class HeadlessState : public ::testing::TestWithParam<HeadlessCase> {};

// --frames B+A in one run, against --frames B --save-state and then
// --load-state --frames A in a new process: the same picture, the same
// state at the end (and so the same saved file).
TEST_P(HeadlessState, SaveThenLoadContinuesTheRun) {
  const HeadlessCase &c = GetParam();
  const std::string dir = TestNewDir(c.name);
  const std::string rom = dir + "game.gb";
  if (c.clock_cart) {
    CartHeader header;
    header.type = 0x10;
    header.ram_size_code = 2;
    header.cgb_flag = 0x80;
    auto image = CartNew(header);
    // Clock and RAM on; the latched seconds go to A000 again and again.
    CartPlace(image, 0x150, {0x3E, 0x0A, 0xEA, 0x00, 0x00,   // ld a,0A; ld (0000),a
                             0x3E, 0x01, 0xEA, 0x00, 0x60,   // loop: ld a,1; ld (6000),a
                             0x3E, 0x08, 0xEA, 0x00, 0x40,   // ld a,8; ld (4000),a
                             0xFA, 0x00, 0xA0, 0x47,         // ld a,(A000); ld b,a
                             0xAF, 0xEA, 0x00, 0x40,         // xor a; ld (4000),a
                             0x78, 0xEA, 0x00, 0xA0,         // ld a,b; ld (A000),a
                             0x18, 0xE8});                   // jr loop
    CartFinish(image);
    ASSERT_TRUE(CartWrite(image, rom));
  } else {
    ASSERT_TRUE(CartWrite(DemoCartBuild(), rom));
  }
  const std::string common = std::string("--model ") + c.model + " '" + rom + "'";
  const std::string keys = c.keys;
  auto keys_arg = [](const std::string &script) {
    return script.empty() ? std::string() : " --keys '" + script + "'";
  };
  TestRunResult whole = TestRunProgram(
      TOVAKI_HEADLESS, "--frames " + std::to_string(c.before + c.after) + keys_arg(keys) +
                           " --png '" + dir + "whole.png' --save-state '" + dir + "whole.ss" +
                           "' " + common);
  ASSERT_EQ(whole.status, 0);
  TestRunResult first = TestRunProgram(
      TOVAKI_HEADLESS, "--frames " + std::to_string(c.before) + keys_arg(keys) +
                           " --save-state '" + dir + "half.ss' " + common);
  ASSERT_EQ(first.status, 0);
  TestRunResult second = TestRunProgram(
      TOVAKI_HEADLESS, "--load-state '" + dir + "half.ss' --frames " + std::to_string(c.after) +
                           keys_arg(ShiftKeys(keys, c.before)) + " --png '" + dir +
                           "second.png' --save-state '" + dir + "second.ss' " + common);
  ASSERT_EQ(second.status, 0);
  const auto whole_png = TestReadFile(dir + "whole.png");
  ASSERT_FALSE(whole_png.empty());
  EXPECT_TRUE(whole_png == TestReadFile(dir + "second.png")) << "the pictures differ";
  const auto whole_state = TestReadFile(dir + "whole.ss");
  ASSERT_FALSE(whole_state.empty());
  EXPECT_TRUE(whole_state == TestReadFile(dir + "second.ss")) << "the saved states differ";
  EXPECT_FALSE(whole_state == TestReadFile(dir + "half.ss"));
}

INSTANTIATE_TEST_SUITE_P(Runs, HeadlessState, ::testing::ValuesIn(kHeadless),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HeadlessStateOptions, RefusedStatesExitWithStatus2) {
  const std::string dir = TestNewDir("refused");
  ASSERT_TRUE(CartWrite(DemoCartBuild(), dir + "demo.gb"));
  ASSERT_EQ(TestRunProgram(TOVAKI_HEADLESS, "--frames 5 --save-state '" + dir + "gb.ss' --model gb '" +
                                                dir + "demo.gb'")
                .status,
            0);
  TestRunResult other = TestRunProgram(
      TOVAKI_HEADLESS, "--load-state '" + dir + "gb.ss' --model gbc '" + dir + "demo.gb'", true);
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("tovaki-headless: cannot load state " + dir +
                           "gb.ss: the state is for another model (GB)"),
            std::string::npos)
      << other.err;
  TestRunResult missing = TestRunProgram(
      TOVAKI_HEADLESS, "--load-state '" + dir + "none.ss' '" + dir + "demo.gb'", true);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
  TestRunResult unwritable = TestRunProgram(
      TOVAKI_HEADLESS, "--frames 2 --save-state '" + dir + "' '" + dir + "demo.gb'", true);
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("cannot save state"), std::string::npos) << unwritable.err;
  EXPECT_EQ(TestRunProgram(TOVAKI_HEADLESS, "--load-state").status, 2);
}

}  // namespace
