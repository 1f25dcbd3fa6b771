// Robustness: random and damaged ROM images, each either refused or run
// for 30 frames; random sound register writes; Super Game Boy packets and
// GB Printer byte streams, valid-looking and damaged; the I/O window texts
// and VRAM viewer pictures of random machine states; random bank writes on
// every controller; random save and clock files. Run under ASan+UBSan this
// shows that no header value, lying size, register write, packet or file
// reads or writes out of bounds or overflows.
//
// Every case runs a fixed number of rounds from a fixed seed. A longer
// campaign (tools/fuzz_campaign.sh) sets TOVAKI_FUZZ_SEED to vary the seeds
// and TOVAKI_FUZZ_SCALE to multiply the rounds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/run.h"
#include "debugger/io_regs.h"
#include "frontend/settings.h"
#include "memory/battery.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/dma.h"
#include "serial/printer.h"
#include "serial/serial.h"
#include "sgb/sgb.h"
#include "sound/sound.h"
#include "tests/printer_fixture.h"
#include "tests/sgb_test_support.h"
#include "tests/state_support.h"
#include "tests/test_support.h"
#include "video/palette.h"
#include "video/screenshot.h"
#include "video/vram_view.h"

namespace {

uint32_t EnvNumber(const char *name, uint32_t fallback) {
  const char *text = std::getenv(name);
  return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// The seed of a case: its own constant, moved by the campaign's seed.
uint32_t Seed(uint32_t base) { return base + 7919u * EnvNumber("TOVAKI_FUZZ_SEED", 0); }
int Rounds(int base) {
  uint32_t scale = EnvNumber("TOVAKI_FUZZ_SCALE", 1);
  return base * static_cast<int>(scale ? scale : 1);
}

constexpr uint8_t kTypes[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x0F, 0x10,
                              0x11, 0x12, 0x13, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0xFF};
constexpr HardwareModel kModels[] = {HW_AUTO, HW_GB,   HW_GBP, HW_SGB,
                                     HW_SGB2, HW_GBC, HW_GBA};

// Registers worth hammering: bank controllers, DMA, and the I/O page,
// LCDC included (a program that keeps switching the LCD on never finishes a
// frame; the frame runner's step budget still returns).
uint16_t PickAddress(std::mt19937 &rng) {
  switch (rng() % 6) {
    case 0: return static_cast<uint16_t>(rng() % 0x8000);          // controller
    case 1: return static_cast<uint16_t>(0xA000 + rng() % 0x2000);  // cart RAM/clock
    case 2: return 0xFF46;                                          // OAM DMA
    case 3: return static_cast<uint16_t>(0xFF51 + rng() % 5);       // Color DMA
    case 4: return static_cast<uint16_t>(0xFF40 + rng() % 0x40);    // LCD, banks
    default: return static_cast<uint16_t>(0xFF00 + rng() % 0x80);
  }
}

// Code at 0150: a run of "ld a,n; ld (nn),a", then a jump back to the start.
void PlaceHammerCode(std::vector<uint8_t> &rom, std::mt19937 &rng) {
  uint32_t pc = 0x150;
  while (pc + 5 + 3 < 0x3F00 && pc + 8 < rom.size()) {
    uint16_t address = PickAddress(rng);
    CartPlace(rom, pc, {0x3E, static_cast<uint8_t>(rng()), 0xEA,
                        static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)});
    pc += 5;
    if (rng() % 64 == 0) break;
  }
  CartPlace(rom, pc, {0xC3, 0x50, 0x01});
}

std::vector<uint8_t> MakeImage(std::mt19937 &rng, int index) {
  CartHeader header;
  header.type = kTypes[rng() % std::size(kTypes)];
  header.rom_size_code = static_cast<uint8_t>(rng() % 4);
  header.ram_size_code = static_cast<uint8_t>(rng() % 5);
  header.cgb_flag = (rng() & 1) ? 0x80 : 0x00;
  std::vector<uint8_t> rom;
  switch (index % 5) {
    case 0: {  // pure noise of any size, including tiny ones
      rom.resize(rng() % 0x9000);
      for (auto &b : rom) b = static_cast<uint8_t>(rng());
      break;
    }
    case 1:  // valid cartridge running hammer code
      rom = CartNew(header);
      PlaceHammerCode(rom, rng);
      CartFinish(rom);
      break;
    case 2:  // header claims more than the file holds
      rom = CartNew(header);
      PlaceHammerCode(rom, rng);
      rom[0x148] = static_cast<uint8_t>(4 + rng() % 5);
      rom.resize(0x150 + rng() % 0x8000);
      break;
    case 3: {  // random code after a valid header
      rom = CartNew(header);
      for (uint32_t i = 0x150; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(rng());
      break;
    }
    default: {  // mutated header bytes, then a truncation
      rom = CartNew(header);
      PlaceHammerCode(rom, rng);
      for (int i = 0; i < 4; i++) rom[0x134 + rng() % 0x1C] = static_cast<uint8_t>(rng());
      if (rng() & 1) rom.resize(rng() % rom.size());
      break;
    }
  }
  return rom;
}

TEST(Fuzz, DamagedImagesLoadOrAreRefused) {
  std::mt19937 rng(Seed(20240611));
  int loaded = 0;
  const int kImages = Rounds(300);
  for (int i = 0; i < kImages; i++) {
    std::vector<uint8_t> rom = MakeImage(rng, i);
    HardwareModel model = kModels[rng() % std::size(kModels)];
    if (!TestStart(rom, model)) continue;
    loaded++;
    TestRunFrames(30);
    TestEnd();
  }
  // Most generated images are valid enough to load.
  EXPECT_GT(loaded, kImages / 3);
  EXPECT_EQ(cart.loaded, 0u);
}


// Instructions of the running program, then back to the test. The program
// counter never reaches 10000, so this runs exactly `steps` instructions.
void RunSteps(uint32_t steps) { TestRunUntilPc(0x10000, steps); }

// --- Sound -----------------------------------------------------------------

// Writes to NR10-NR52 and wave RAM at random moments of a running program,
// the master switch turned off and on among them, with the device taking
// blocks of any length. The channel state stays within its registers'
// ranges.
TEST(Fuzz, SoundRegistersAtRandomTimes) {
  std::mt19937 rng(Seed(880));
  for (HardwareModel model : {HW_GB, HW_SGB, HW_GBC}) {
    ASSERT_TRUE(TestStart(TestLoopRom(model == HW_GBC ? 0x80 : 0x00), model));
    std::vector<uint8_t> block(8192 + 16);
    for (int i = 0; i < Rounds(20000); i++) {
      uint32_t kind = rng() % 16;
      uint32_t address = kind == 0   ? 0xFF26u
                         : kind < 4 ? 0xFF30u + rng() % 16
                                    : 0xFF10u + rng() % 0x17;
      uint32_t value = rng() & 0xFF;
      if (rng() % 3 == 0) value |= 0x80;  // more triggers
      GB_MemWrite(address, value);
      if (rng() % 4 == 0) RunSteps(rng() % 400);
      if (rng() % 64 == 0) {
        int length = static_cast<int>(rng() % 8192);
        GB_HostAudioLock();
        GB_SoundCallback(block.data(), length);
        GB_HostAudioUnlock();
      }
      if (rng() % 512 == 0) TestRunFrames(1);
    }
    TestRunFrames(2);
    for (const GB_SoundChannel &c : sound.channel) {
      EXPECT_LE(c.volume, 15u);
      EXPECT_LE(c.frequency, 2047u);
      EXPECT_LE(c.duty, 3u);
    }
    EXPECT_LE(sound.sweep_shift, 7u);
    TestEnd();
  }
}

// A device block that is no multiple of a frame
// (4 bytes) moved the read index by half a frame, so that left and right
// were swapped from then on. Each row: block lengths, then the left value
// the next whole frame must start with.
TEST(Fuzz, SoundBlocksOfOddLengths) {
  struct Case {
    int first;
    int16_t next_left;
  };
  const Case cases[] = {{4, 3}, {6, 3}, {5, 3}, {7, 3}, {8, 5}, {3, 1}};
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    GB_SoundResetBuffer();
    GB_HostAudioLock();
    for (int i = 0; i < 8; i++) sound_output.sound_ring[i].store(static_cast<int16_t>(i + 1));
    sound_output.ring_write = 8;
    sound_output.ring_fill.store(4);
    uint8_t block[16] = {};
    GB_SoundCallback(block, c.first);
    GB_SoundCallback(block, 4);
    GB_HostAudioUnlock();
    EXPECT_EQ(static_cast<int16_t>(block[0] | (block[1] << 8)), c.next_left);
    EXPECT_EQ(sound_output.ring_read % 2, 0u);
  }
  TestEnd();
}

// --- Super Game Boy ------------------------------------------------------

// Bytes that commands index or count with, and their neighbours: palette
// and file numbers, cell edges (columns 0-19, rows 0-17), counts.
constexpr uint8_t kSgbEdges[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x11, 0x12, 0x13, 0x14, 0x15,
                                 0x1F, 0x20, 0x2C, 0x2D, 0x3F, 0x40, 0x6E, 0x7F, 0x80, 0xC0, 0xFF};

uint8_t SgbByte(std::mt19937 &rng) {
  return rng() % 2 ? kSgbEdges[rng() % std::size(kSgbEdges)] : static_cast<uint8_t>(rng());
}

// The P1 writes of one random command, every so often damaged: a write
// left out or added, a wrong stop bit, fewer or more packets than
// declared, the other P1 bits set.
std::vector<uint8_t> SgbRandomWrites(std::mt19937 &rng) {
  uint32_t code = rng() % 0x20;
  uint32_t packets = rng() % 5 == 0 ? rng() % 8 : 1 + rng() % 7;
  uint32_t sent = rng() % 6 == 0 ? rng() % 9 : packets ? packets : 1;
  std::vector<uint8_t> bytes(16 * (sent ? sent : 1));
  for (uint8_t &b : bytes) b = SgbByte(rng);
  bytes[0] = static_cast<uint8_t>(code << 3 | packets);
  if (code == 0x0F || code == 0x10) {  // DATA_SND/TRN: addresses near the end
    uint32_t address = rng() % 2 ? 0x1FF0 + rng() % 0x20 : rng() & 0xFFFF;
    bytes[1] = static_cast<uint8_t>(address);
    bytes[2] = static_cast<uint8_t>(address >> 8);
    if (rng() % 2) bytes[3] = 0;
  }
  if (code == 0x0E && rng() % 4) bytes[1] &= 0x02;  // ICON_EN rarely ends reception
  std::vector<uint8_t> writes;
  for (uint32_t p = 0; p < sent; p++) {
    std::vector<uint8_t> packet =
        SgbPacketWrites(&bytes[16 * p], rng() % 16 == 0 ? SGB_ONE : SGB_ZERO);
    writes.insert(writes.end(), packet.begin(), packet.end());
  }
  if (rng() % 4 == 0) {
    for (int n = 0; n < 1 + static_cast<int>(rng() % 3) && !writes.empty(); n++) {
      size_t at = rng() % writes.size();
      switch (rng() % 3) {
        case 0: writes.erase(writes.begin() + static_cast<long>(at)); break;
        case 1: writes.insert(writes.begin() + static_cast<long>(at), (rng() % 4) << 4); break;
        default: writes[at] = static_cast<uint8_t>(rng()); break;
      }
    }
  }
  if (rng() % 8 == 0)
    for (uint8_t &w : writes) w = static_cast<uint8_t>(w | (rng() & 0xCF));
  return writes;
}

// Commands of every code with random packet counts and contents, intact
// and damaged, sent by a running SGB program with random video memory
// behind the transfers; frames are drawn in between, and multiplayer reads
// of P1 follow MLT_REQ.
TEST(Fuzz, SgbPackets) {
  std::mt19937 rng(Seed(990));
  CartHeader header;
  header.sgb_flag = 0x03;
  header.old_licensee = 0x33;
  std::vector<uint8_t> rom = CartNew(header);
  CartPlace(rom, 0x150, {0x18, 0xFE});
  CartFinish(rom);
  int starts = 0;
  bool running = false;
  for (int i = 0; i < Rounds(3000); i++) {
    if (!running) {
      ASSERT_TRUE(TestStart(rom, starts++ % 2 ? HW_SGB2 : HW_SGB));
      settings.debug_msg_enable = starts % 8 == 1;  // messages format packet bytes
      running = true;
    }
    if (rng() % 3 == 0) {
      for (uint8_t &b : mem.vram) b = static_cast<uint8_t>(rng());
      GB_MemWrite(0xFF40, rng() & 0xFF);
    }
    SgbWriteP1(SgbRandomWrites(rng));
    for (int r = 0; r < 4; r++) GB_MemRead(0xFF00);
    ASSERT_LT(sgb.sgb_attr_index, static_cast<uint32_t>(SGB_ATTR_FILES));
    ASSERT_LT(sgb.sgb_packet_index, static_cast<uint32_t>(SGB_PACKET_SLOTS));
    ASSERT_LE(sgb.sgb_byte_index, static_cast<uint32_t>(SGB_PACKET_BYTES));
    ASSERT_LE(sgb.sgb_overlay_count, static_cast<uint32_t>(SGB_OVERLAY_MAX));
    if (rng() % 4 == 0) RunSteps(rng() % 2000);
    if (rng() % 16 == 0) TestRunFrames(1);
    if (rng() % 64 == 0) GB_HeadlessClearRecords();
    if (sgb.sgb_disabled) {  // ICON_EN: nothing more until power-on
      TestEnd();
      running = false;
    }
  }
  for (const auto &file : sgb.sgb_attr_files)
    for (const auto &row : file)
      for (uint8_t cell : row) ASSERT_LE(cell, 3);
  TestEnd();
  GB_HeadlessClearRecords();
}

// --- GB Printer --------------------------------------------------------------

using printer_fixture::Bytes;

// A packet as a game might send it, or something near one: any command,
// compression flag and length (up to 65535), run-length code valid or not,
// the checksum wrong, the stream cut short or with stray bytes before it.
Bytes PrinterStream(std::mt19937 &rng, bool allow_print) {
  static const uint8_t kCommands[] = {0x01, 0x02, 0x04, 0x04, 0x04, 0x0F, 0x00, 0x08, 0xFF};
  uint8_t command = kCommands[rng() % std::size(kCommands)];
  if (command == 0x02 && !allow_print) command = 0x04;
  uint8_t compressed = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % 2);
  Bytes data;
  if (command == 0x02) {
    // Sheets, margins, palette, exposure: any values, any count.
    data.resize(rng() % 7);
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
  } else {
    uint32_t kind = rng() % 8;
    size_t length = kind == 0 ? 0 : kind == 1 ? 640 : kind == 2 ? 0x8000 + rng() % 0x8000 : rng() % 1400;
    if (kind == 1 || (compressed && rng() % 2)) {
      // Picture data, run-length coded when flagged.
      Bytes band(length);
      for (size_t k = 0; k < band.size(); k++) band[k] = static_cast<uint8_t>(rng() % 3 ? 0 : rng());
      data = compressed ? printer_fixture::Compress(band) : band;
      if (data.size() > 0xFFFF) data.resize(0xFFFF);
    } else {
      data.resize(length);
      for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    }
  }
  Bytes stream = printer_fixture::Packet(command, compressed, data);
  if (rng() % 4 == 0) stream[stream.size() - 4 + rng() % 2] ^= 0x5A;  // bad checksum
  if (rng() % 6 == 0) stream.resize(rng() % stream.size());          // cut short
  if (rng() % 6 == 0) stream.insert(stream.begin(), {static_cast<uint8_t>(rng()), 0x88});
  return stream;
}

// Byte streams into the printer, directly and through the link port of a
// running game; a few of them print. The slots never exceed ten and the
// picture assembly never writes past the picture.
TEST(Fuzz, PrinterStreams) {
  std::mt19937 rng(Seed(1010));
  std::string dir = TestTempDir() + "printer-fuzz/";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "screenshots").c_str(), 0755), 0);
  char *saved_dir = run.program_dir;
  run.program_dir = strdup(dir.c_str());
  ASSERT_TRUE(TestStart(TestLoopRom(), HW_GB));
  GB_SerialPlug(SERIAL_GBPRINTER);
  Bytes picture(PRINTER_PICTURE_BYTES + 64, 0xEE);
  int prints = 0;
  for (int i = 0; i < Rounds(1000); i++) {
    Bytes stream = PrinterStream(rng, prints < 12);
    if (stream.size() >= 3 && stream[2] == 0x02 && stream.size() >= 10) prints++;
    if (stream.size() < 200 && rng() % 2) {
      for (uint8_t b : stream) {  // through SB/SC as a game sends it
        GB_MemWrite(0xFF01, b);
        GB_MemWrite(0xFF02, 0x81);
        GB_SerialClock(4097);
        GB_MemRead(0xFF01);
      }
    } else {
      for (uint8_t b : stream) {
        GB_PrinterSend(b);
        GB_PrinterReceive();
      }
    }
    ASSERT_LE(printer.printer_slots, static_cast<uint32_t>(PRINTER_SLOT_COUNT));
    ASSERT_LE(printer.printer_state, 7u);
    GB_PrinterBuildPicture(picture.data());
    ASSERT_EQ(Bytes(picture.end() - 64, picture.end()), Bytes(64, 0xEE));
  }
  GB_SerialPlug(SERIAL_NONE);
  TestEnd();
  std::free(run.program_dir);
  run.program_dir = saved_dir;
  GB_HeadlessClearRecords();
}

// --- I/O window and VRAM viewer --------------------------------------------

const int kCoordinates[] = {INT_MIN, -100000, -5, -1, 0, 1, 3, 4, 7, 8, 100, 255, 1000, INT_MAX};

int Coordinate(std::mt19937 &rng) {
  return rng() % 2 ? kCoordinates[rng() % std::size(kCoordinates)]
                   : static_cast<int>(rng() % 600) - 50;
}

// The texts and pictures of random machine states: a program hammering the
// hardware for a while, then random video memory, sprites, palettes,
// register bytes and viewer selections. Every text stays within the size
// given and every picture within its image.
TEST(Fuzz, ViewerTextsAndPicturesOfRandomStates) {
  std::mt19937 rng(Seed(1111));
  const int kSizes[] = {1, 2, 8, 40, IO_TEXT_SIZE, 300};
  char text[320];
  for (int round = 0; round < Rounds(24); round++) {
    CartHeader header;
    header.type = kTypes[rng() % std::size(kTypes)];
    header.ram_size_code = static_cast<uint8_t>(rng() % 5);
    header.cgb_flag = (rng() & 1) ? 0x80 : 0x00;
    std::vector<uint8_t> rom = CartNew(header);
    PlaceHammerCode(rom, rng);
    CartFinish(rom);
    if (!TestStart(rom, kModels[rng() % std::size(kModels)])) continue;
    TestRunFrames(1 + static_cast<int>(rng() % 3));
    for (uint8_t &b : mem.vram) b = static_cast<uint8_t>(rng());
    for (uint8_t &b : mem.oam) b = static_cast<uint8_t>(rng());
    for (uint32_t &b : palette.bg_palette_ram) b = rng() & 0xFF;
    for (uint32_t &b : palette.obj_palette_ram) b = rng() & 0xFF;
    palette.palette_version++;
    for (uint32_t r : {REG_LCDC, REG_BGP, REG_OBP0, REG_OBP1, REG_HDMA1, REG_HDMA2, REG_HDMA3,
                       REG_HDMA4})
      mem.io_mem[r] = static_cast<uint8_t>(rng());
    dma.hdma_mode = rng() % 3;
    for (int index = -2; index < IO_FRAME_COUNT + 2; index++) {
      int size = kSizes[rng() % std::size(kSizes)];
      std::memset(text, 0x5A, sizeof text);
      GB_IoFrameText(index, text, size);
      ASSERT_LT(std::strlen(text), static_cast<size_t>(size)) << index;
      for (size_t k = static_cast<size_t>(size); k < sizeof text; k++) ASSERT_EQ(text[k], 0x5A);
    }
    vram_view.viewer_tile = rng();
    vram_view.viewer_tile_bank = rng();
    vram_view.viewer_map_select = rng() % 2;
    vram_view.viewer_tile_select = rng() % 2;
    vram_view.viewer_sprite = rng();
    struct {
      int w, h;
      void (*draw)(GdkPixbuf *, uint32_t);
    } pictures[] = {
        {VRAM_TILES_W, VRAM_TILES_H, [](GdkPixbuf *i, uint32_t v) { GB_VramDrawTiles(i, v); }},
        {VRAM_TILE_ZOOM_W, VRAM_TILE_ZOOM_H, [](GdkPixbuf *i, uint32_t) { GB_VramDrawTileZoom(i); }},
        {VRAM_MAP_W, VRAM_MAP_H, [](GdkPixbuf *i, uint32_t) { GB_VramDrawMap(i); }},
        {VRAM_SPRITES_W, VRAM_SPRITES_H, [](GdkPixbuf *i, uint32_t) { GB_VramDrawSprites(i); }},
        {VRAM_SPRITE_ZOOM_W, VRAM_SPRITE_ZOOM_H,
         [](GdkPixbuf *i, uint32_t) { GB_VramDrawSpriteZoom(i); }},
        {VRAM_PALETTES_W, VRAM_PALETTES_H,
         [](GdkPixbuf *i, uint32_t v) { GB_VramDrawPalettes(i, static_cast<int>(v % 2)); }},
    };
    for (const auto &p : pictures) {
      GdkPixbuf *image = GB_VramNewImage(p.w, p.h);
      ASSERT_NE(image, nullptr);
      p.draw(image, rng());
      g_object_unref(image);
    }
    for (int click = 0; click < 16; click++) {
      int size = static_cast<int>(1 + rng() % VRAM_TEXT_SIZE);
      int x = Coordinate(rng), y = Coordinate(rng);
      std::memset(text, 0x5A, sizeof text);
      switch (click % 4) {
        case 0: GB_VramTileClick(rng(), x, y, text, size); break;
        case 1: GB_VramMapClick(x, y, text, size); break;
        case 2: GB_VramSpriteClick(x, y, text, size); break;
        default: GB_VramPaletteClick(static_cast<int>(rng() % 2), x, y, text, size); break;
      }
      ASSERT_LT(std::strlen(text), static_cast<size_t>(size));
    }
    TestEnd();
  }
}

// --- Bank controllers --------------------------------------------------------

// Random controller writes on every controller type with every ROM and RAM
// size, the ROM sometimes shorter than declared. The bank each window shows
// is always one the ROM has, and reads there return that bank's bytes.
TEST(Fuzz, BankControllerWrites) {
  std::mt19937 rng(Seed(1212));
  static const uint8_t kControllerTypes[] = {0x01, 0x02, 0x03, 0x05, 0x06, 0x0F, 0x10, 0x11, 0x12,
                                             0x13, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0xFF};
  static const uint32_t kEdgeAddresses[] = {0x0000, 0x00FF, 0x0100, 0x1FFF, 0x2000, 0x20FF, 0x2100,
                                            0x2FFF, 0x3000, 0x3FFF, 0x4000, 0x5FFF, 0x6000, 0x7FFF};
  static const uint8_t kEdgeValues[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x08, 0x0A, 0x0C,
                                        0x0D, 0x0F, 0x10, 0x1F, 0x20, 0x3F, 0x60, 0x80, 0xFF};
  for (int round = 0; round < Rounds(200); round++) {
    CartHeader header;
    header.type = kControllerTypes[rng() % std::size(kControllerTypes)];
    // Mostly small images; now and then the largest sizes.
    header.rom_size_code = static_cast<uint8_t>(rng() % 8 == 0 ? rng() % 9 : rng() % 5);
    header.ram_size_code = static_cast<uint8_t>(rng() % 5);
    std::vector<uint8_t> rom = CartNew(header);
    CartPlace(rom, 0x150, {0x18, 0xFE});
    for (size_t bank = 1; bank < rom.size() / 0x4000; bank++)
      for (uint32_t k = 0; k < 4; k++)
        rom[bank * 0x4000 + k] = static_cast<uint8_t>((bank >> (8 * (k % 2))) ^ k);
    CartFinish(rom);
    if (rng() % 4 == 0) rom.resize(0x150 + rng() % (rom.size() - 0x150));
    ASSERT_TRUE(TestStart(rom, HW_GB)) << round;
    for (int w = 0; w < 400; w++) {
      uint32_t address = rng() % 2 ? kEdgeAddresses[rng() % std::size(kEdgeAddresses)]
                                   : rng() % 0x8000;
      if (rng() % 4 == 0) address = 0xA000 + rng() % 0x2000;
      uint32_t value = rng() % 2 ? kEdgeValues[rng() % std::size(kEdgeValues)] : rng() & 0xFF;
      GB_MemWrite(address, value);
      GB_MemRead(0xA000 + rng() % 0x2000);
      if (rng() % 16 == 0) GB_RtcTick();
      ASSERT_LT(mbc.rom_bank, cart.rom_bank_count);
      uint32_t offset = rng() % 0x4000;
      ASSERT_EQ(GB_MemRead(0x4000 + offset), mem.rom_data[mbc.rom_bank * 0x4000 + offset])
          << std::hex << "type " << int(header.type) << " bank " << mbc.rom_bank;
    }
    TestEnd();
  }
}

// --- Save and clock files ----------------------------------------------------

std::string WriteRandomFile(const std::string &path, std::mt19937 &rng, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
  std::remove(path.c_str());
  if (!bytes.empty() || rng() % 2) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
  }
  return std::string(bytes.begin(), bytes.end());
}

// Save files of random contents and lengths (shorter, equal and longer than
// the RAM) and clock files of any length and field values load into a
// running cartridge; saving again keeps what lay past the RAM.
TEST(Fuzz, RandomSaveAndClockFiles) {
  std::mt19937 rng(Seed(1313));
  static const uint8_t kBatteryTypes[] = {0x03, 0x06, 0x09, 0x0F, 0x10, 0x13, 0x1B, 0x1E, 0xFF};
  const std::string base = TestTempDir() + "save-fuzz";
  for (int round = 0; round < Rounds(60); round++) {
    CartHeader header;
    header.type = kBatteryTypes[rng() % std::size(kBatteryTypes)];
    header.ram_size_code = static_cast<uint8_t>(rng() % 5);
    std::vector<uint8_t> rom = CartNew(header);
    CartPlace(rom, 0x150, {0x18, 0xFE});
    CartFinish(rom);
    static const uint32_t kRamBytes[5] = {0, 0x2000, 0x2000, 0x8000, 0x20000};
    uint32_t ram = header.type == 0x06 ? 512 : kRamBytes[header.ram_size_code];
    const size_t kLengths[] = {0, 1, 511, 512, 513, 0x1FFF, 0x2000, 0x2001, 0x8000, 0x8003,
                               ram, ram + 1 + rng() % 0x3000};
    size_t sav_length = rng() % 3 ? kLengths[rng() % std::size(kLengths)] : rng() % 0x24000;
    std::string sav = WriteRandomFile(base + ".sav", rng, sav_length);
    bool sav_exists = TestFileExists(base + ".sav");
    const size_t kClockLengths[] = {0, 1, 24, 27, 28, 29, 44, 48};
    std::string rtc = WriteRandomFile(base + ".rtc", rng, kClockLengths[rng() % 8]);
    if (rtc.size() >= 28 && rng() % 2) {
      // Extreme fields and stamps: all ones, or a stamp just behind or
      // ahead of now.
      FILE *file = std::fopen((base + ".rtc").c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      uint32_t fields[7];
      for (uint32_t &f : fields) f = rng() % 2 ? 0xFFFFFFFFu : rng() % 600;
      fields[6] = static_cast<uint32_t>(std::time(nullptr)) + (rng() % 2 ? 1 : -1) * (rng() % 100000);
      std::fwrite(fields, 4, 7, file);
      std::fclose(file);
    }
    ASSERT_TRUE(TestStart(rom, HW_GB, base + ".gb"));
    GB_RtcClock clock = GB_RtcGetLive();
    EXPECT_LT(clock.seconds, 64u);
    EXPECT_LT(clock.minutes, 64u);
    EXPECT_LT(clock.hours, 32u);
    EXPECT_LT(clock.days, 512u);
    EXPECT_LE(clock.day_carry, 1u);
    EXPECT_LE(clock.halt, 1u);
    GB_MemWrite(0x0000, 0x0A);
    for (int w = 0; w < 64; w++) GB_MemWrite(0xA000 + rng() % 0x2000, rng() & 0xFF);
    RunSteps(1000);
    GB_SaveBatteryRam();
    GB_SaveClock();
    if (ram && cart.has_battery && cart.ram_bank_count) {
      std::vector<uint8_t> saved = TestReadFile(base + ".sav");
      size_t expected = sav_exists && sav.size() > ram ? sav.size() : ram;
      ASSERT_EQ(saved.size(), expected) << std::hex << int(header.type);
      if (sav.size() > ram) {
        ASSERT_EQ(std::string(saved.begin() + ram, saved.end()), sav.substr(ram));
      }
    }
    EXPECT_FALSE(TestFileExists(base + ".sav.tmp"));
    EXPECT_FALSE(TestFileExists(base + ".rtc.tmp"));
    TestEnd();
  }
  std::remove((base + ".sav").c_str());
  std::remove((base + ".rtc").c_str());
}

// --- Save states ---------------------------------------------------------------

// Images of running machines damaged at random (bytes flipped, 32-bit
// fields set to edge values, cut, lengthened, the checksum mostly made
// right again so that the checks behind it are reached): every image is
// refused with the machine untouched, or loads, after which the machine
// runs and saves again.
TEST(Fuzz, StateImages) {
  std::mt19937 rng(Seed(2727));
  struct Machine {
    uint8_t type, ram_code, cgb_flag, sgb_flag;
    HardwareModel model;
    bool printer;
  };
  const Machine kMachines[] = {{0x10, 3, 0x80, 0, HW_GBC, false},
                               {0x1B, 2, 0x00, 3, HW_SGB, true},
                               {0x03, 3, 0x00, 0, HW_GB, true},
                               {0x06, 0, 0x80, 0, HW_GBA, false}};
  const uint32_t kEdges[] = {0, 1, 2, 3, 7, 8, 12, 0xFF, 0x100, 0xFFFF, 0x10000,
                             0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  for (const Machine &m : kMachines) {
    CartHeader header;
    header.type = m.type;
    header.ram_size_code = m.ram_code;
    header.cgb_flag = m.cgb_flag;
    header.sgb_flag = m.sgb_flag;
    header.old_licensee = m.sgb_flag ? 0x33 : 0;
    std::vector<uint8_t> rom = CartNew(header);
    PlaceHammerCode(rom, rng);
    CartFinish(rom);
    ASSERT_TRUE(TestStart(rom, m.model));
    if (m.printer) GB_SerialPlug(SERIAL_GBPRINTER);
    RunSteps(20000);
    std::vector<uint8_t> good = StateCaptureNow();
    ASSERT_FALSE(good.empty());
    for (int round = 0; round < Rounds(150); round++) {
      std::vector<uint8_t> image = good;
      for (int changes = 1 + static_cast<int>(rng() % 4); changes > 0; changes--) {
        switch (rng() % 6) {
          case 0: image[rng() % image.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 1:
          case 2: {
            // Fields of the header and the sections' heads are likeliest
            // to matter: aim there half the time.
            const auto sections = StateSections(image);
            size_t at = rng() % 2 || sections.empty()
                            ? (rng() % (image.size() / 4)) * 4
                            : sections[rng() % sections.size()].head + 4 * (rng() % 5);
            if (at + 4 <= image.size()) StateSet32(image, at, kEdges[rng() % std::size(kEdges)]);
            break;
          }
          case 3: image.resize(rng() % (image.size() + 1)); break;
          case 4: image.insert(image.begin() + static_cast<long>(rng() % (image.size() + 1)),
                               1 + rng() % 64, static_cast<uint8_t>(rng()));
            break;
          default: StateSet32(image, 52, rng() % 70); break;
        }
        if (image.size() < 8) break;
      }
      if (rng() % 8) StateFixCrc(image);
      const uint64_t hash = GB_StateHash();
      char why[256] = "";
      if (GB_StateRestore(image.data(), image.size(), why, sizeof why)) {
        RunSteps(3000);
        ASSERT_FALSE(StateCaptureNow().empty());
      } else {
        ASSERT_NE(why[0], 0);
        ASSERT_EQ(GB_StateHash(), hash) << why;
      }
      if (round % 16 == 0) {
        // Now and then the good image again, so that the next rounds start
        // from a machine as saved.
        ASSERT_TRUE(GB_StateRestore(good.data(), good.size(), why, sizeof why)) << why;
      }
    }
    TestEnd();
  }
}


// --- Settings file -----------------------------------------------------------

// Settings texts of random bytes around the keys and names, cut anywhere:
// every parse leaves valid values, and the file written from them reads
// back as the same settings.
TEST(Fuzz, RandomSettingsTexts) {
  std::mt19937 rng(Seed(1414));
  static const char *const kPieces[] = {
      "debug_msg_enable", "hardware_type", "serial_device", "load_boot_rom", "=", "true",
      "false", "Auto", "GB", "GBP", "SGB", "SGB2", "GBC", "GBA", "GBPrinter", "None",
      "\r\n", "\n", "[General]", "[GameBoy]", " ", "\xFF", "tru"};
  GB_Settings saved = settings;
  for (int round = 0; round < Rounds(2000); round++) {
    std::string text;
    int pieces = static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; i++) {
      if (rng() % 4 == 0)
        text += static_cast<char>(1 + rng() % 255);
      else
        text += kPieces[rng() % std::size(kPieces)];
    }
    if (!text.empty() && rng() % 3 == 0) text.resize(rng() % text.size());
    GB_SettingsDefaults();
    GB_ParseSettings(text.c_str());
    ASSERT_GE(static_cast<int>(settings.hardware_type), static_cast<int>(HW_AUTO));
    ASSERT_LE(static_cast<int>(settings.hardware_type), static_cast<int>(HW_GBA));
    ASSERT_LE(static_cast<int>(settings.serial_device), static_cast<int>(SERIAL_GBPRINTER));
    GB_Settings parsed = settings;
    char file[256];
    GB_FormatSettings(file, sizeof file);
    GB_SettingsDefaults();
    GB_ParseSettings(file);
    ASSERT_EQ(std::memcmp(&parsed, &settings, sizeof settings), 0) << text;
  }
  settings = saved;
}

// Names of saves, clocks, boot ROMs and pictures that
// are no regular files. Each is passed over without waiting on it (a FIFO
// without a writer blocked a plain open for ever); a save neither replaces
// nor waits on either (a FIFO without a reader, a directory in the way) and
// goes to the fallback folder instead, saying why on the console.
TEST(Fuzz, SpecialFilesNamedLikeSaves) {
  struct Case {
    const char *what;
    const char *suffix;  // beside the ROM, or under boot/ for the boot ROM
    bool fifo;           // else a directory
    uint8_t type;
  };
  const Case cases[] = {
      {"save file a FIFO", ".sav", true, 0x03},
      {"clock file a FIFO", ".rtc", true, 0x10},
      {"save file a directory", ".sav", false, 0x03},
      {"clock file a directory", ".rtc", false, 0x0F},
      {"boot ROM a FIFO", "boot/dmg_rom.bin", true, 0x00},
      {"boot ROM a directory", "boot/dmg_rom.bin", false, 0x00},
  };
  const std::string dir = TestTempDir() + "special/";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "boot").c_str(), 0755), 0);
  char *saved_dir = run.program_dir;
  run.program_dir = strdup(dir.c_str());
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool boot = std::strncmp(c.suffix, "boot/", 5) == 0;
    std::string base = dir + "game" + std::to_string(n++);
    std::string special = boot ? dir + c.suffix : base + c.suffix;
    ASSERT_EQ(c.fifo ? mkfifo(special.c_str(), 0644) : mkdir(special.c_str(), 0755), 0);
    CartHeader header;
    header.type = c.type;
    header.ram_size_code = c.type == 0x03 || c.type == 0x10 ? 2 : 0;
    std::vector<uint8_t> rom = CartNew(header);
    CartPlace(rom, 0x150, {0x18, 0xFE});
    CartFinish(rom);
    if (boot) {
      ASSERT_TRUE(TestLoadOnly(rom, HW_GB, true));
      EXPECT_EQ(cart.boot_rom_loaded, 0u);
      GB_UnloadCartridge();
    } else {
      ASSERT_TRUE(TestStart(rom, HW_GB, base + ".gb"));
      GB_HeadlessClearRecords();
      GB_SaveBatteryRam();
      GB_SaveClock();
      struct stat info;
      ASSERT_EQ(lstat(special.c_str(), &info), 0);
      EXPECT_TRUE(c.fifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode));
      EXPECT_EQ(std::string(GB_HeadlessMessages()), "");
      std::string fallback = TestSaveFolder() + "game" + std::to_string(n - 1) + c.suffix;
      EXPECT_EQ(std::string(GB_HeadlessConsoleText()),
                "Couldn't write " + special + ": " + std::strerror(c.fifo ? ENXIO : EISDIR) +
                    "; saved to " + fallback + " instead\n");
      EXPECT_TRUE(TestFileExists(fallback));
      std::remove(fallback.c_str());
      TestEnd();
    }
    if (c.fifo) {
      std::remove(special.c_str());
    } else {
      rmdir(special.c_str());
    }
  }
  // A pipe among the pictures takes its number, as any other entry does.
  ASSERT_EQ(mkdir((dir + "screenshots").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir + "screenshots/printer7.png").c_str(), 0644), 0);
  uint32_t number = 7;
  char path[1100];
  GB_FreePicturePath("printer", &number, path, sizeof path);
  EXPECT_EQ(std::string(path), dir + "screenshots/printer8.png");
  // A program directory too long for the picture directory's name is
  // refused rather than cut to the name of some other folder.
  std::string long_dir = dir + std::string(1030, 'd') + "/";
  std::free(run.program_dir);
  run.program_dir = strdup(long_dir.c_str());
  char error[4096] = "";
  EXPECT_EQ(GB_EnsureScreenshotDir(error, sizeof error), 0);
  EXPECT_NE(std::strstr(error, std::strerror(ENAMETOOLONG)), nullptr) << error;
  // So is one too long for the settings file's name.
  std::free(run.program_dir);
  run.program_dir = strdup((dir + std::string(4090, 'd') + "/").c_str());
  std::vector<char> settings_error(8192);
  EXPECT_EQ(GB_WriteSettings(settings_error.data(), 8192), 0);
  EXPECT_NE(std::strstr(settings_error.data(), std::strerror(ENAMETOOLONG)), nullptr);
  GB_ReadSettings();
  std::free(run.program_dir);
  run.program_dir = saved_dir;
  GB_HeadlessClearRecords();
  rmdir((dir + "boot").c_str());
  std::string command = "rm -rf '" + dir + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
