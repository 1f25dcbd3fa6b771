// The SGB command set: each command of the dispatch table sent as packets
// through P1, checked against the palettes, attribute files, border data,
// mask, multiplayer state and debug messages it should leave.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/run.h"
#include "memory/bus.h"
#include "sgb/sgb.h"
#include "tests/sgb_test_support.h"
#include "video/palette.h"
#include "video/render.h"

namespace {

enum : uint8_t {
  PAL01 = 0x00, PAL23 = 0x01, PAL03 = 0x02, PAL12 = 0x03, ATTR_BLK = 0x04,
  ATTR_LIN = 0x05, ATTR_DIV = 0x06, ATTR_CHR = 0x07, SOUND = 0x08, SOU_TRN = 0x09,
  PAL_SET = 0x0A, PAL_TRN = 0x0B, ATRC_EN = 0x0C, TEST_EN = 0x0D, ICON_EN = 0x0E,
  DATA_SND = 0x0F, DATA_TRN = 0x10, MLT_REQ = 0x11, JUMP = 0x12, CHR_TRN = 0x13,
  PCT_TRN = 0x14, ATTR_TRN = 0x15, ATTR_SET = 0x16, MASK_EN = 0x17, OBJ_TRN = 0x18,
};

using File = uint8_t[18][20];

// Lays `data` (4096 bytes) out in video RAM as a game does for a transfer:
// 256 tiles at 8000 shown by the top-left 20 x 13 cells of the map at 9800.
void LayOutTransfer(const std::vector<uint8_t> &data) {
  mem.io_mem[REG_LCDC] = 0x91;
  std::memcpy(mem.vram, data.data(), 4096);
  std::memset(mem.vram + 0x1800, 0, 0x400);
  for (int i = 0; i < 256; i++) mem.vram[0x1800 + (i / 20) * 32 + i % 20] = uint8_t(i);
}

std::vector<uint8_t> Pattern(uint32_t seed) {
  std::vector<uint8_t> data(4096);
  for (auto &b : data) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return data;
}

void FillFile(uint32_t f, uint8_t value) { std::memset(sgb.sgb_attr_files[f], value, sizeof(File)); }

// The current file against a rule giving each cell's palette.
void ExpectFile(const std::function<uint32_t(int x, int y)> &expected) {
  const File &file = sgb.sgb_attr_files[sgb.sgb_attr_index];
  for (int y = 0; y < 18; y++)
    for (int x = 0; x < 20; x++)
      ASSERT_EQ(file[y][x], expected(x, y)) << "cell (" << x << ", " << y << ")";
}

class SgbCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SgbStart()); }
  void TearDown() override { TestEnd(); }
};

}  // namespace

TEST_F(SgbCommands, PowerOnValues) {
  for (uint32_t j = 0; j < 4; j++) {
    for (int p = 0; p < 4; p++) EXPECT_EQ(sgb.sgb_palettes[p][j], GB_MonoShade(j));
    EXPECT_EQ(sgb.sgb_system_palettes[511][j], GB_MonoShade(j));
  }
  for (uint32_t j = 0; j < 16; j++) EXPECT_EQ(sgb.sgb_palettes[7][j], GB_MonoShade(j / 4));
  EXPECT_EQ(sgb.sgb_mask, 0u);
  EXPECT_EQ(sgb.sgb_attr_index, 0u);
  EXPECT_EQ(sgb.sgb_data_ram, nullptr);
}

// Colour 0 goes to all eight palettes (the border's too, which is redrawn);
// colours 1-3 to the two palettes the command names.
TEST_F(SgbCommands, PaletteCommands) {
  const struct {
    uint8_t code;
    int a, b;
  } cases[] = {{PAL01, 0, 1}, {PAL23, 2, 3}, {PAL03, 0, 3}, {PAL12, 1, 2}};
  for (const auto &c : cases) {
    ASSERT_TRUE(SgbStart());
    GB_ScreenClear();  // whatever earlier tests drew
    SgbSend(SgbCommand(c.code, 1, {0x34, 0x12, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00,
                                   0x04, 0x00, 0x05, 0x00, 0x06, 0x80, 0xEE}));
    SCOPED_TRACE(int(c.code));
    for (int p = 0; p < 8; p++) {
      EXPECT_EQ(sgb.sgb_palettes[p][0], 0x1234) << p;
      for (uint32_t k = 1; k < 4; k++) {
        uint32_t expected = p == c.a ? k : p == c.b ? (k == 3 ? 0x8006 : 3 + k)
                          : p < 4    ? GB_MonoShade(k)
                                     : GB_MonoShade(0);
        EXPECT_EQ(sgb.sgb_palettes[p][k], expected) << p << " " << k;
      }
    }
    // The border (all map entries tile 0, colour 0 of palette 4) shows the
    // new colour 0 in both frames.
    EXPECT_EQ(screen.ScreenBuffer[0][0][0], 0x1234);
    EXPECT_EQ(screen.ScreenBuffer[1][223][255], 0x1234);
    EXPECT_EQ(screen.ScreenBuffer[0][100][100], 0);  // game window untouched
  }
}

TEST_F(SgbCommands, AttrBlock) {
  const struct {
    const char *name;
    std::vector<uint8_t> sets;  // control, palettes, x1, y1, x2, y2 ...
    std::function<uint32_t(int, int)> expected;  // over a file of palette 1
  } cases[] = {
      {"control 1: inside and edges", {0x01, 0x03, 2, 2, 5, 5},
       [](int x, int y) { return x >= 2 && x <= 5 && y >= 2 && y <= 5 ? 3u : 1u; }},
      {"control 2: only the edge, line palette", {0x02, 0x3B, 2, 2, 5, 5},
       [](int x, int y) {
         bool box = x >= 2 && x <= 5 && y >= 2 && y <= 5;
         bool edge = box && (x == 2 || x == 5 || y == 2 || y == 5);
         return edge ? 2u : 1u;
       }},
      {"control 4: edge and outside", {0x04, 0x00, 2, 2, 5, 5},
       [](int x, int y) { return x > 2 && x < 5 && y > 2 && y < 5 ? 1u : 0u; }},
      {"control 7: inside, line, outside", {0x07, 0x24, 3, 4, 10, 8},
       [](int x, int y) {
         bool box = x >= 3 && x <= 10 && y >= 4 && y <= 8;
         if (!box) return 2u;
         return x == 3 || x == 10 || y == 4 || y == 8 ? 1u : 0u;
       }},
      {"control 5: inside and outside, edge kept", {0x05, 0x33, 1, 1, 3, 3},
       [](int x, int y) {
         bool box = x >= 1 && x <= 3 && y >= 1 && y <= 3;
         return !box ? 3u : (x == 2 && y == 2) ? 3u : 1u;
       }},
      {"two data sets in order", {0x01, 0x02, 0, 0, 19, 17, 0x01, 0x03, 0, 0, 0, 0},
       [](int x, int y) { return x == 0 && y == 0 ? 3u : 2u; }},
      // Edges past the file only touch the cells that exist.
      {"edges outside the file", {0x07, 0x1B, 18, 16, 200, 250},
       [](int x, int y) {
         bool box = x >= 18 && y >= 16;
         if (!box) return 1u;
         return x == 18 || y == 16 ? 2u : 3u;
       }},
      // X1 > X2: the rows hold no cells, the columns X1 and X2 do; the
      // outside, set last, covers everything.
      {"empty range", {0x06, 0x08, 9, 2, 4, 6},
       [](int, int) { return 0u; }},
      {"empty range, edge only", {0x02, 0x08, 9, 2, 4, 6},
       [](int x, int y) { return (x == 9 || x == 4) && y >= 2 && y <= 6 ? 2u : 1u; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SgbStart());
    sgb.sgb_attr_index = 3;
    FillFile(3, 1);
    std::vector<uint8_t> body = {uint8_t(c.sets.size() / 6)};
    body.insert(body.end(), c.sets.begin(), c.sets.end());
    SgbSend(SgbCommand(ATTR_BLK, uint8_t((body.size() + 16) / 16), body));
    ExpectFile(c.expected);
    EXPECT_EQ(sgb.sgb_attr_files[0][0][0], 0u);  // other files untouched
  }
}

// 18 data sets at most: a 19th (it would lie in bytes 110-115) is not read.
TEST_F(SgbCommands, AttrBlockLimitsDataSets) {
  FillFile(0, 1);
  std::vector<uint8_t> body = {30};
  for (int s = 0; s < 19; s++) body.insert(body.end(), {0x01, 0x02, uint8_t(s), 0, uint8_t(s), 0});
  body.resize(111);
  SgbSend(SgbCommand(ATTR_BLK, 7, body));
  ExpectFile([](int x, int y) { return y == 0 && x < 18 ? 2u : 1u; });
}

TEST_F(SgbCommands, AttrLin) {
  const struct {
    std::vector<uint8_t> lines;
    std::function<uint32_t(int, int)> expected;  // over a file of palette 1
  } cases[] = {
      {{0x99}, [](int, int y) { return y == 17 ? 0u : 1u; }},  // row 25 -> 17
      {{0x19}, [](int x, int) { return x == 19 ? 0u : 1u; }},  // column 25 -> 19
      {{0xC3}, [](int, int y) { return y == 3 ? 2u : 1u; }},
      {{0x65}, [](int x, int) { return x == 5 ? 3u : 1u; }},
      // A later line wins where lines cross.
      {{0xC3, 0x65}, [](int x, int y) { return x == 5 ? 3u : y == 3 ? 2u : 1u; }},
      {{0x65, 0xC3}, [](int x, int y) { return y == 3 ? 2u : x == 5 ? 3u : 1u; }},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(SgbStart());
    FillFile(0, 1);
    std::vector<uint8_t> body = {uint8_t(c.lines.size())};
    body.insert(body.end(), c.lines.begin(), c.lines.end());
    SgbSend(SgbCommand(ATTR_LIN, 1, body));
    SCOPED_TRACE(int(c.lines[0]));
    ExpectFile(c.expected);
  }
}

TEST_F(SgbCommands, AttrDiv) {
  const struct {
    uint8_t control, d;
    std::function<uint32_t(int, int)> expected;
  } cases[] = {
      // Bit 6: by rows; lower side 3, upper 1, line 2.
      {0x67, 5, [](int, int y) { return y < 5 ? 1u : y == 5 ? 2u : 3u; }},
      {0x27, 5, [](int x, int) { return x < 5 ? 1u : x == 5 ? 2u : 3u; }},
      {0x1B, 0, [](int x, int) { return x == 0 ? 1u : 3u; }},
      {0x5B, 30, [](int, int) { return 2u; }},  // every row is above the line
  };
  for (const auto &c : cases) {
    FillFile(0, 0);
    SgbSend(SgbCommand(ATTR_DIV, 1, {c.control, c.d}));
    SCOPED_TRACE(int(c.control));
    ExpectFile(c.expected);
  }
}

TEST_F(SgbCommands, AttrChr) {
  const struct {
    const char *name;
    uint8_t x, y, direction;
    std::vector<std::pair<int, int>> cells;  // in order, palettes 1, 2, 3, 1 ...
  } cases[] = {
      {"left to right past column 19", 19, 0, 0, {{19, 0}, {0, 1}, {1, 1}}},
      {"left to right past the last cell", 19, 17, 0, {{19, 17}, {0, 0}}},
      {"top to bottom past row 17", 0, 17, 1, {{0, 17}, {1, 0}, {1, 1}}},
      {"top to bottom past the last cell", 19, 17, 1, {{19, 17}, {0, 0}}},
      // A start outside the file is brought to its last column / row.
      {"start outside", 25, 30, 0, {{19, 17}, {0, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FillFile(0, 0);
    uint16_t count = uint16_t(c.cells.size());
    // Palettes 1, 2, 3, 1: bits 7-6 first.
    SgbSend(SgbCommand(ATTR_CHR, 1, {c.x, c.y, uint8_t(count), 0, c.direction, 0x6D}));
    ExpectFile([&](int x, int y) {
      for (size_t i = 0; i < c.cells.size(); i++)
        if (c.cells[i] == std::make_pair(x, y)) return uint32_t(i % 3 + 1);
      return 0u;
    });
  }
}

// 360 cells at most, read from bytes 6-95 of six packets.
TEST_F(SgbCommands, AttrChrFillsTheFile) {
  std::vector<uint8_t> body = {0, 0, 0x68, 0x01, 0};  // 360 cells
  for (int i = 0; i < 90; i++) body.push_back(0xE4);  // 3, 2, 1, 0 ...
  body.resize(111, 0xFF);                              // past the count: unused
  SgbSend(SgbCommand(ATTR_CHR, 7, body));
  ExpectFile([](int x, int y) { return 3u - uint32_t((y * 20 + x) % 4); });
}

TEST_F(SgbCommands, AttrSetAndMask) {
  const struct {
    uint8_t data;
    uint32_t mask_before, file, mask;
  } cases[] = {
      {0x7F, 2, 44, 0},  // bit 6 cancels the mask, file 63 -> 44
      {0x3F, 2, 44, 2},
      {0x05, 3, 5, 3},
      {0x6C, 1, 44, 0},
  };
  for (const auto &c : cases) {
    sgb.sgb_mask = c.mask_before;
    SgbSend(SgbCommand(ATTR_SET, 1, {c.data}));
    EXPECT_EQ(sgb.sgb_attr_index, c.file) << int(c.data);
    EXPECT_EQ(sgb.sgb_mask, c.mask) << int(c.data);
  }
  for (uint8_t mask : {1, 2, 3, 0, 0x47}) {
    SgbSend(SgbCommand(MASK_EN, 1, {mask}));
    EXPECT_EQ(sgb.sgb_mask, mask);
  }
}

TEST_F(SgbCommands, AttrTrn) {
  auto data = Pattern(7);
  LayOutTransfer(data);
  sgb.sgb_attr_index = 44;
  SgbSend(SgbCommand(ATTR_TRN, 1));
  for (int f = 0; f < 45; f++)
    for (int i = 0; i < 360; i++)
      ASSERT_EQ(sgb.sgb_attr_files[f][i / 20][i % 20], (data[90 * f + i / 4] >> (6 - 2 * (i % 4))) & 3)
          << f << " " << i;
}

// PAL_SET copies four stored palettes; colour 0 of palette 0 becomes
// everyone's colour 0; byte 9 may cancel the mask (bit 6) and choose the
// attribute file (bit 7).
TEST_F(SgbCommands, PalSet) {
  for (int n = 0; n < 512; n++)
    for (int j = 0; j < 4; j++) sgb.sgb_system_palettes[n][j] = uint16_t(n * 4 + j);
  const struct {
    uint16_t numbers[4];
    uint8_t control;
    uint32_t file, mask;
    uint16_t first[4];  // the stored palettes expected (after the 9-bit wrap)
  } cases[] = {
      {{1, 2, 3, 511}, 0x00, 7, 2, {1, 2, 3, 511}},  // without bit 7: file kept
      {{10, 20, 30, 40}, 0x85, 5, 2, {10, 20, 30, 40}},
      {{0, 0, 0, 0}, 0xFF, 44, 0, {0, 0, 0, 0}},
      {{512, 0x8001, 0xFFFF, 700}, 0x40, 7, 0, {0, 1, 511, 188}},
  };
  for (const auto &c : cases) {
    sgb.sgb_attr_index = 7;
    sgb.sgb_mask = 2;
    std::vector<uint8_t> body;
    for (uint16_t n : c.numbers) {
      body.push_back(uint8_t(n));
      body.push_back(uint8_t(n >> 8));
    }
    body.push_back(c.control);
    SgbSend(SgbCommand(PAL_SET, 1, body));
    SCOPED_TRACE(int(c.numbers[0]));
    for (int i = 0; i < 4; i++)
      for (int j = 1; j < 4; j++) EXPECT_EQ(sgb.sgb_palettes[i][j], c.first[i] * 4 + j);
    for (int p = 0; p < 8; p++) EXPECT_EQ(sgb.sgb_palettes[p][0], c.first[0] * 4);
    EXPECT_EQ(sgb.sgb_attr_index, c.file);
    EXPECT_EQ(sgb.sgb_mask, c.mask);
    EXPECT_EQ(screen.ScreenBuffer[1][0][0], c.first[0] * 4);  // border redrawn
  }
}

TEST_F(SgbCommands, PalTrn) {
  auto data = Pattern(11);
  LayOutTransfer(data);
  SgbSend(SgbCommand(PAL_TRN, 1));
  for (int i = 0; i < 2048; i++)
    ASSERT_EQ((&sgb.sgb_system_palettes[0][0])[i], data[2 * i] | (data[2 * i + 1] << 8)) << i;
}

// CHR_TRN fills one half of the border tiles by bit 0 of byte 1.
TEST_F(SgbCommands, ChrTrnHalves) {
  auto low = Pattern(1), high = Pattern(2);
  LayOutTransfer(low);
  SgbSend(SgbCommand(CHR_TRN, 1, {0x00}));
  EXPECT_EQ(std::memcmp(sgb.sgb_border_tiles, low.data(), 4096), 0);
  LayOutTransfer(high);
  SgbSend(SgbCommand(CHR_TRN, 1, {0x01}));
  EXPECT_EQ(std::memcmp(sgb.sgb_border_tiles, low.data(), 4096), 0);
  EXPECT_EQ(std::memcmp(sgb.sgb_border_tiles + 4096, high.data(), 4096), 0);
  LayOutTransfer(high);
  SgbSend(SgbCommand(CHR_TRN, 1, {0xFE}));  // only bit 0 counts
  EXPECT_EQ(std::memcmp(sgb.sgb_border_tiles, high.data(), 4096), 0);
}

TEST_F(SgbCommands, PctTrn) {
  auto data = Pattern(3);
  data[0] = 0x01;  // entry 0: tile 1, palette field 0 (palette 4)
  data[1] = 0x00;
  data[2048] = 0x1F;  // colour 0 of palette 4: red
  data[2049] = 0x00;
  std::vector<uint8_t> tiles(4096, 0);
  tiles[32] = 0x80;  // border tile 1: top-left pixel colour 1
  LayOutTransfer(tiles);
  SgbSend(SgbCommand(CHR_TRN, 1, {0}));
  LayOutTransfer(data);
  SgbSend(SgbCommand(PCT_TRN, 1));
  for (int i = 0; i < 1024; i++)
    ASSERT_EQ(sgb.sgb_border_map[i], data[2 * i] | (data[2 * i + 1] << 8)) << i;
  for (int i = 0; i < 64; i++)
    ASSERT_EQ(sgb.sgb_palettes[4 + i / 16][i % 16], data[2048 + 2 * i] | (data[2049 + 2 * i] << 8));
  // Redrawn: the top-left tile shows colour 1 then colour 0 of palette 4.
  EXPECT_EQ(screen.ScreenBuffer[0][0][0], sgb.sgb_palettes[4][1] & 0x7FFF);
  EXPECT_EQ(screen.ScreenBuffer[1][0][1], 0x1F);
}

// The transfer walks the top-left 20 x 18 map cells with the tile data
// rule of LCDC bit 4 and the map of bit 3; the scroll plays no part.
TEST_F(SgbCommands, VramTransferFollowsLcdc) {
  for (uint8_t lcdc : {0x81, 0x89, 0x91, 0x99}) {
    auto vram = Pattern(lcdc);
    std::memcpy(mem.vram, vram.data(), 4096);
    std::memcpy(mem.vram + 0x1000, Pattern(lcdc + 1).data(), 2048);
    mem.io_mem[REG_LCDC] = lcdc;
    mem.io_mem[REG_SCX] = 13;
    mem.io_mem[REG_SCY] = 77;
    GB_SgbVramTransfer();
    uint32_t map = (lcdc & 0x08) ? 0x1C00 : 0x1800;
    for (int i = 0; i < 256; i++) {
      uint32_t tile = mem.vram[map + (i / 20) * 32 + i % 20];
      uint32_t data = (lcdc & 0x10) ? tile * 16 : (tile < 128 ? 0x1000 + tile * 16 : 0x800 + (tile - 128) * 16);
      ASSERT_EQ(std::memcmp(sgb.sgb_transfer_buffer + 16 * i, mem.vram + data, 16), 0)
          << int(lcdc) << " " << i;
    }
  }
}

TEST_F(SgbCommands, IconEn) {
  const struct {
    uint8_t data;
    std::string messages;
    bool disabled, default_palettes;
  } cases[] = {
      {0x01, "SGB ICON_EN COMMAND - DEFAULT PALETTES\n", true, true},
      {0x02, "SGB ICON_EN COMMAND - SET UP SCREEN?\n", false, false},
      {0x04, "SGB ICON_EN COMMAND - SGB DISABLED\n", true, false},
      {0x07,
       "SGB ICON_EN COMMAND - DEFAULT PALETTES\nSGB ICON_EN COMMAND - SET UP SCREEN?\n"
       "SGB ICON_EN COMMAND - SGB DISABLED\n",
       true, true},
      {0x00, "", false, false},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(SgbStart());
    SgbSend(SgbCommand(PAL23, 1, {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}));
    GB_HeadlessClearRecords();
    SgbSend(SgbCommand(ICON_EN, 1, {c.data}));
    SCOPED_TRACE(int(c.data));
    EXPECT_EQ(SgbMessages(), c.messages);
    EXPECT_EQ(sgb.sgb_disabled != 0, c.disabled);
    EXPECT_EQ(sgb.sgb_palettes[2][1], c.default_palettes ? GB_MonoShade(1) : 0x2222u);
    EXPECT_EQ(sgb.sgb_palettes[3][0], c.default_palettes ? GB_MonoShade(0) : 0x1111u);
  }
}

TEST_F(SgbCommands, DataSnd) {
  const struct {
    const char *name;
    uint16_t address;
    uint8_t bank, count;
    std::string messages;
    int first, stored;  // area offset and bytes written
  } cases[] = {
      {"bank 1", 0x0100, 0x01, 4, "SGB DATA_SND WARNING - Wrote to bank 01h\n", 0, 0},
      {"past 1FFF", 0x2000, 0x00, 200, "SGB DATA_SND WARNING - 2000h bank 0, 200 Bytes\n", 0, 0},
      {"four bytes", 0x0800, 0x00, 4, "", 0x800, 4},
      {"at most 11 bytes", 0x0000, 0x00, 50, "", 0, 11},
      // Bytes that would land past the end of the 8 KiB area are dropped.
      {"at the end of the area", 0x1FFA, 0x00, 11, "", 0x1FFA, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SgbStart());
    std::vector<uint8_t> body = {uint8_t(c.address), uint8_t(c.address >> 8), c.bank, c.count};
    for (int i = 0; i < 11; i++) body.push_back(uint8_t(0xA0 + i));
    SgbSend(SgbCommand(DATA_SND, 1, body));
    EXPECT_EQ(SgbMessages(), c.messages);
    EXPECT_EQ(sgb.sgb_data_ram != nullptr, c.stored > 0);
    if (sgb.sgb_data_ram) {
      for (int i = 0; i < c.stored; i++) EXPECT_EQ(sgb.sgb_data_ram[c.first + i], 0xA0 + i);
      if (c.first + c.stored < 0x2000) {
        EXPECT_NE(sgb.sgb_data_ram[c.first + c.stored], 0xA0 + c.stored);
      }
    }
  }
  GB_SgbRelease();
  EXPECT_EQ(sgb.sgb_data_ram, nullptr);
}

TEST_F(SgbCommands, MltReq) {
  const struct {
    uint32_t players_before, player_before;
    uint8_t data;
    uint32_t players, player;
  } cases[] = {
      {0, 0, 0x01, 2, 1}, {0, 0, 0x03, 4, 1}, {2, 0, 0x00, 0, 0},
      {4, 3, 0x02, 4, 1},  // 2 leaves the count and sets player 1
      {0, 0, 0x02, 0, 1},
  };
  for (const auto &c : cases) {
    sgb.sgb_players = c.players_before;
    sgb.sgb_player = c.player_before;
    sgb.sgb_select_seen = 0x10;
    SgbSend(SgbCommand(MLT_REQ, 1, {c.data}));
    EXPECT_EQ(sgb.sgb_players, c.players) << int(c.data);
    EXPECT_EQ(sgb.sgb_player, c.player) << int(c.data);
    EXPECT_EQ(sgb.sgb_select_seen, c.data ? 0u : 0x10u);
  }
}

TEST_F(SgbCommands, ObjTrn) {
  for (int n = 0; n < 512; n++)
    for (int j = 0; j < 4; j++) sgb.sgb_system_palettes[n][j] = uint16_t(n * 4 + j);
  sgb.sgb_border_map[0] = 0;
  GB_SgbDrawBorder();
  uint16_t border_before = screen.ScreenBuffer[0][0][0];
  // N4 = 5, N5 = 100, N6 = 510 (reads 510, 511, 0, 1), N7 = 0x1234 (wraps).
  SgbSend(SgbCommand(OBJ_TRN, 1, {0x03, 5, 0, 100, 0, 0xFE, 0x01, 0x34, 0x12}));
  EXPECT_EQ(SgbMessages(), "SGB OBJ_TRN WARNING - OBJ MODE NOT SUPPORTED\n");
  const uint32_t numbers[4] = {5, 100, 510, 0x1234};
  for (int p = 4; p < 8; p++)
    for (int k = 0; k < 4; k++)
      for (int c = 0; c < 4; c++)
        EXPECT_EQ(sgb.sgb_palettes[p][4 * k + c], ((numbers[p - 4] + k) & 511) * 4 + c)
            << p << " " << k << " " << c;
  EXPECT_EQ(screen.ScreenBuffer[0][0][0], border_before);  // not redrawn
  GB_HeadlessClearRecords();
  SgbSend(SgbCommand(OBJ_TRN, 1, {0x01, 9, 0}));
  EXPECT_EQ(sgb.sgb_palettes[4][0], 20u);  // bit 1 clear: palettes kept
}

// A palette command repaints the border with all of palettes 4-7 as they
// stand, also when only OBJ_TRN changed them since the last redraw and
// colour 0 comes out as before; sent again unchanged, the picture stays.
TEST_F(SgbCommands, PaletteCommandRedrawsBorderChangedByObjTrn) {
  std::memset(sgb.sgb_border_tiles + 32, 0xFF, 2);  // tile 1, row 0: colour 3
  sgb.sgb_border_map[0] = 1;
  const std::vector<uint8_t> pal01 = SgbCommand(PAL01, 1, {0x21, 0x04});
  SgbSend(pal01);
  EXPECT_EQ(screen.ScreenBuffer[0][0][0], sgb.sgb_palettes[4][3]);
  EXPECT_EQ(screen.ScreenBuffer[1][8][0], 0x0421);  // tile 0: colour 0
  sgb.sgb_system_palettes[9][0] = 0x0421;  // OBJ_TRN keeps colour 0
  sgb.sgb_system_palettes[9][3] = 0x5555;
  SgbSend(SgbCommand(OBJ_TRN, 1, {0x02, 9, 0, 9, 0, 9, 0, 9, 0}));
  EXPECT_NE(screen.ScreenBuffer[0][0][0], 0x5555);  // OBJ_TRN does not redraw
  SgbSend(pal01);
  for (int f = 0; f < 2; f++) {
    EXPECT_EQ(screen.ScreenBuffer[f][0][0], 0x5555) << f;
    EXPECT_EQ(screen.ScreenBuffer[f][8][0], 0x0421) << f;
  }
  SgbSend(pal01);
  EXPECT_EQ(screen.ScreenBuffer[0][0][0], 0x5555);
}

// Skipping the redraw of a palette command whose colours come out as the
// border was drawn with must leave exactly the picture a redraw would make,
// also after OBJ_TRN let the overlay paint the pixels above the game window
// (tile row 4) in other colours. Each sequence runs twice, the second time
// with a full redraw after every command that redraws the border, and both
// frames are compared after every step.
TEST_F(SgbCommands, SkippedRedrawEqualsFullRedraw) {
  // Stored palette 1 ("A") and 2 ("B"): the same colour 0 as PAL01 sends.
  const uint8_t pal01_body[] = {0x21, 0x04};
  enum Step { OBJ_A, OBJ_B, FRAME, MASK0, MASK2, PAL, PALSET };
  const struct {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"OBJ_TRN to B, mask, OBJ_TRN back to A, palette",
       {OBJ_B, FRAME, MASK2, FRAME, OBJ_A, FRAME, PAL, FRAME, MASK0, FRAME}},
      {"the same with PAL_SET", {OBJ_B, FRAME, MASK2, OBJ_A, FRAME, PALSET, FRAME}},
      {"overlay painted B, palette", {OBJ_B, FRAME, PAL, FRAME}},
      {"back to A before any frame", {OBJ_B, OBJ_A, PAL, FRAME}},
      {"overlay painted B then A again", {OBJ_B, FRAME, OBJ_A, FRAME, PAL, FRAME}},
      {"palette sent twice", {PAL, FRAME, PAL, OBJ_B, FRAME, MASK2, PAL, PAL, FRAME}},
  };
  static uint16_t first[2][224][256];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<uint16_t>> pictures[2];
    for (int pass = 0; pass < 2; pass++) {
      ASSERT_TRUE(SgbStart(false));
      std::memset(mem.vram, 0, sizeof mem.vram);
      run.frame_skip_index = 0;
      screen.screen_draw_index = 0;
      GB_ScreenClear();
      for (int j = 0; j < 4; j++) {
        sgb.sgb_system_palettes[1][j] = uint16_t(j ? 0x0100 * j + 0x11 : 0x0421);
        sgb.sgb_system_palettes[2][j] = uint16_t(j ? 0x0200 * j + 0x0A : 0x0421);
      }
      // Border tile 1, every pixel colour 3 (opaque), at (0, 0) and along
      // tile row 4 above the game window, and at (6, 5) inside it.
      std::memset(sgb.sgb_border_tiles + 32, 0xFF, 16);
      for (uint32_t tx : {0u, 6u, 10u, 25u}) sgb.sgb_border_map[32 * 4 + tx] = 1;
      sgb.sgb_border_map[0] = 1;
      sgb.sgb_border_map[32 * 5 + 6] = 1;
      // Palettes 4-7 from A, then the border drawn with them.
      SgbSend(SgbCommand(OBJ_TRN, 1, {0x02, 1, 0, 1, 0, 1, 0, 1, 0}));
      SgbSend(SgbCommand(PAL01, 1, {pal01_body[0], pal01_body[1]}));
      for (Step step : c.steps) {
        bool redraws = false;
        switch (step) {
          case OBJ_A: SgbSend(SgbCommand(OBJ_TRN, 1, {0x02, 1, 0, 1, 0, 1, 0, 1, 0})); break;
          case OBJ_B: SgbSend(SgbCommand(OBJ_TRN, 1, {0x02, 2, 0, 2, 0, 2, 0, 2, 0})); break;
          case MASK0: SgbSend(SgbCommand(MASK_EN, 1, {0})); break;
          case MASK2: SgbSend(SgbCommand(MASK_EN, 1, {2})); break;
          case PAL:
            SgbSend(SgbCommand(PAL01, 1, {pal01_body[0], pal01_body[1]}));
            redraws = true;
            break;
          case PALSET:
            SgbSend(SgbCommand(PAL_SET, 1, {1, 0, 1, 0, 1, 0, 1, 0, 0}));
            redraws = true;
            break;
          case FRAME:
            for (uint32_t line = 0; line < 144; line++) GB_SgbRenderLine(line);
            break;
        }
        if (pass == 1 && redraws) GB_SgbDrawBorder();
        std::memcpy(first, screen.ScreenBuffer, sizeof first);
        pictures[pass].emplace_back(&first[0][0][0], &first[0][0][0] + 2 * 224 * 256);
      }
      TestEnd();
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (size_t i = 0; i < pictures[0].size(); i++) {
      const auto &got = pictures[0][i], &want = pictures[1][i];
      size_t bad = 0;
      for (size_t k = 0; k < got.size(); k++)
        if (got[k] != want[k] && bad++ < 3)
          ADD_FAILURE() << "step " << i << ": frame " << k / (224 * 256) << " pixel ("
                        << k % 256 << "," << k / 256 % 224 << ") is " << std::hex << got[k]
                        << ", a full redraw gives " << want[k];
      EXPECT_EQ(bad, 0u) << "step " << i;
    }
  }
}

// Reports only, and commands that change nothing.
TEST_F(SgbCommands, ReportsAndIgnoredCommands) {
  const struct {
    std::vector<uint8_t> command;
    std::string messages;
  } cases[] = {
      {SgbCommand(DATA_TRN, 1, {0x00, 0x18, 0x03}),
       "SGB DATA_TRN WARNING - Wrote to 1800, bank 03h\n"},
      {SgbCommand(JUMP, 1, {0x00, 0x08, 0x00}), "SGB JUMP COMMAND - NOT SUPPORTED\n"},
      {SgbCommand(SOUND, 1, {1, 2, 3, 4}), ""},
      {SgbCommand(SOU_TRN, 1), ""},
      {SgbCommand(ATRC_EN, 1, {1}), ""},
      {SgbCommand(TEST_EN, 1, {1}), ""},
      {SgbCommand(0x19, 1, {1}), ""},
      {SgbCommand(0x1F, 2, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                            0x0C, 0x0D, 0x0E, 0x0F, 0xAA}),
       "Unknown command: 1f, Packets: 02\n"
       "fa01 0203 0405 0607 0809 0a0b 0c0d 0e0f\n"
       "aa00 0000 0000 0000 0000 0000 0000 0000\n"},
      {SgbCommand(0x1A, 1), "Unknown command: 1a, Packets: 01\n"
                            "d100 0000 0000 0000 0000 0000 0000 0000\n"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(SgbStart());
    LayOutTransfer(Pattern(5));  // SOU_TRN's transfer has no place to go
    static GB_Sgb before;
    before = sgb;
    SgbSend(c.command);
    SCOPED_TRACE(int(c.command[0] >> 3));
    EXPECT_EQ(SgbMessages(), c.messages);
    EXPECT_EQ(std::memcmp(before.sgb_palettes, sgb.sgb_palettes, sizeof sgb.sgb_palettes), 0);
    EXPECT_EQ(std::memcmp(before.sgb_attr_files, sgb.sgb_attr_files, sizeof sgb.sgb_attr_files), 0);
    EXPECT_EQ(std::memcmp(before.sgb_border_tiles, sgb.sgb_border_tiles, sizeof sgb.sgb_border_tiles), 0);
    EXPECT_EQ(sgb.sgb_mask, 0u);
    EXPECT_EQ(sgb.sgb_data_ram, nullptr);
  }
}

// With debug messages off the commands still run, silently.
TEST_F(SgbCommands, ReportsNeedDebugMessages) {
  ASSERT_TRUE(SgbStart(false));
  SgbSend(SgbCommand(0x1F, 2));
  SgbSend(SgbCommand(DATA_SND, 1, {0, 0, 1, 1}));
  SgbSend(SgbCommand(ICON_EN, 1, {0x01}));
  EXPECT_EQ(SgbMessages(), "");
  EXPECT_EQ(sgb.sgb_disabled, 1u);
}
