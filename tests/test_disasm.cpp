// The disassembler: its tables against the SM83 opcode map, the listing's
// line formats, the choice of the first line and the ends of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/disasm.h"
#include "memory/bus.h"
#include "tests/test_support.h"

namespace {

// Instruction lengths of the SM83 as documented for the hardware; the
// undefined opcodes count as one byte. Written independently of the
// mnemonic table so that a wrong placeholder shows up here.
constexpr uint8_t kHardwareLength[256] = {
    1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,  // 0x00
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 0x10
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 0x20
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 0x30
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x70
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xA0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xB0
    1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 2, 3, 3, 2, 1,  // 0xC0
    1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,  // 0xD0
    2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // 0xE0
    2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // 0xF0
};

TEST(DisasmTables, KindsMatchHardwareLengths) {
  const uint8_t kind_length[4] = {1, 2, 3, 2};
  for (int op = 0; op < 256; op++)
    EXPECT_EQ(kind_length[disasm_length_kind[op]], kHardwareLength[op]) << "opcode " << op;
  // The relative jumps are the only kind 3 opcodes.
  for (int op = 0; op < 256; op++) {
    bool relative = op == 0x18 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38;
    EXPECT_EQ(disasm_length_kind[op] == 3, relative) << "opcode " << op;
  }
}

TEST(DisasmTables, MnemonicsFollowTheOpcodeMap) {
  const struct {
    int op;
    const char *text;
  } main_cases[] = {
      {0x41, "ld b,c"},      {0x77, "ld (hl),a"},   {0x76, "halt"},        {0x7E, "ld a,(hl)"},
      {0x80, "add a,b"},     {0x8E, "adc a,(hl)"},  {0x96, "sub (hl)"},    {0x9F, "sbc a,a"},
      {0xA3, "and e"},       {0xAC, "xor h"},       {0xB5, "or l"},        {0xBF, "cp a"},
      {0xE8, "add sp,%02x "}, {0xF8, "ld hl,sp+%02x"}, {0xD3, " --- "},    {0xFD, " --- "},
      {0x10, ""},            {0xCB, ""},            {0x08, "ld (%04x),sp"}, {0xC7, "rst 0x00"},
  };
  for (const auto &c : main_cases)
    EXPECT_STREQ(disasm_mnemonics[c.op].data(), c.text) << "opcode " << c.op;

  const struct {
    int op;
    const char *text;
  } cb_cases[] = {
      {0x00, "rlc b"},   {0x0F, "rrc a"},     {0x11, "rl c"},      {0x1E, "rr (hl)"},
      {0x22, "sla d"},   {0x2B, "sra e"},     {0x36, "swap (hl)"}, {0x3F, "srl a"},
      {0x40, "bit 0,b"}, {0x7E, "bit 7,(hl)"}, {0x80, "res 0,b"},  {0xB9, "res 7,c"},
      {0xC0, "set 0,b"}, {0xFF, "set 7,a"},
  };
  for (const auto &c : cb_cases)
    EXPECT_STREQ(disasm_cb_mnemonics[c.op].data(), c.text) << "CB opcode " << c.op;

  // No entry may hold more than the one placeholder the listing fills in.
  for (int op = 0; op < 256; op++) {
    std::string text = disasm_mnemonics[op].data();
    EXPECT_LE(std::count(text.begin(), text.end(), '%'), 1) << "opcode " << op;
    EXPECT_EQ(std::string(disasm_cb_mnemonics[op].data()).find('%'), std::string::npos);
  }
}

TEST(DisasmTables, AddressClasses) {
  const struct {
    uint32_t address;
    bool code;
    bool measured;  // instruction length rather than 1
  } cases[] = {
      {0x0000, true, true},   {0x0103, true, true},   {0x0104, false, false},
      {0x014F, false, false}, {0x0150, true, true},   {0x7FFF, true, true},
      {0x8000, false, false}, {0xEFFF, false, false}, {0xF000, true, false},
      {0xFEFF, true, false},  {0xFF00, false, false}, {0xFF7F, false, false},
      {0xFF80, true, true},   {0xFFFF, true, true},   {0x10000, false, false},
  };
  // With a 3-byte opcode everywhere, "measured" addresses give 3. The ROM
  // and high RAM both hold 0xC3 (jp nnnn) here.
  CartHeader header;
  std::vector<uint8_t> rom = CartNew(header);
  for (uint32_t a = 0; a < 0x8000; a++)
    if (a < 0x100 || a >= 0x150) rom[a] = 0xC3;
  rom[0x103] = 0xC3;  // the CPU never runs here: the entry jump may break
  CartFinish(rom);
  ASSERT_TRUE(TestStart(rom, HW_GB));
  for (uint32_t a = 0xFF80; a <= 0xFFFF; a++) GB_MemWrite(a, 0xC3);
  for (uint32_t a = 0x8000; a < 0xFF00; a += 0x80) GB_MemWrite(a, 0xC3);
  for (const auto &c : cases) {
    EXPECT_EQ(GB_DisasmIsCode(c.address), c.code) << std::hex << c.address;
    EXPECT_EQ(GB_DisasmLength(c.address), c.measured ? 3u : 1u) << std::hex << c.address;
  }
  TestEnd();
}

struct Listing {
  std::vector<std::string> lines;
  int flagged = -1;  // index of the line at pc
  int flagged_count = 0;
};

Listing List(uint32_t pc) {
  GB_DisasmListingText text;
  std::memset(&text, 0x55, sizeof text);
  GB_DisasmListing(pc, &text);
  Listing listing;
  for (int i = 0; i < text.count; i++) {
    listing.lines.push_back(text.lines[i].text);
    if (text.lines[i].at_pc) {
      listing.flagged = i;
      listing.flagged_count++;
    }
  }
  return listing;
}

class DisasmListing : public ::testing::Test {
 protected:
  void SetUp() override { rom_ = CartNew(CartHeader{}); }
  void TearDown() override { TestEnd(); }
  void Place(uint32_t address, std::initializer_list<uint8_t> bytes) {
    CartPlace(rom_, address, bytes);
  }
  void Start() {
    CartFinish(rom_);
    ASSERT_TRUE(TestStart(rom_, HW_GB));
  }
  std::vector<uint8_t> rom_;
};

TEST_F(DisasmListing, HeaderIsSteppedByteByByte) {
  Start();
  Listing l = List(0x0150);
  ASSERT_EQ(l.lines.size(), 13u);
  EXPECT_EQ(l.lines[0], "014b:00       - DATA -\n");
  EXPECT_EQ(l.lines[4], "014f:" + [] {
    char b[8];
    std::snprintf(b, sizeof b, "%02x", GB_MemRead(0x14F));
    return std::string(b);
  }() + "       - DATA -\n");
  EXPECT_EQ(l.flagged, 5);
  EXPECT_EQ(l.flagged_count, 1);
  EXPECT_EQ(l.lines[5], "0150:ff       rst 0x38\n");
  // The thirteenth line ends without a newline, all others with one.
  for (int i = 0; i < 12; i++) EXPECT_EQ(l.lines[i].back(), '\n') << i;
  EXPECT_EQ(l.lines[12], "0157:ff       rst 0x38");
}

TEST_F(DisasmListing, SmallPcStartsAtZero) {
  Start();
  for (uint32_t pc : {0u, 1u, 7u, 10u}) {
    Listing l = List(pc);
    ASSERT_FALSE(l.lines.empty());
    EXPECT_EQ(l.lines[0].substr(0, 5), "0000:") << pc;
    EXPECT_EQ(l.flagged, static_cast<int>(pc)) << pc;
  }
  // From 11 on the line at pc stays at most five lines down.
  Listing l = List(11);
  EXPECT_EQ(l.lines[0].substr(0, 5), "0006:");
  EXPECT_EQ(l.flagged, 5);
}

TEST_F(DisasmListing, LineFormats) {
  const struct {
    uint32_t address;
    std::vector<uint8_t> bytes;
    const char *line;  // without the line end
  } cases[] = {
      {0x0200, {0xCB, 0x37}, "0200:cb37     swap a"},
      {0x0210, {0xCB, 0x4F}, "0210:cb4f     bit 1,a"},
      {0x0220, {0x10, 0x00}, "0220:1000     stop"},
      {0x0230, {0x10, 0x01}, "0230:1001     stop (corrupted)"},
      {0x0300, {0x18, 0xFE}, "0300:18fe     jr 0300"},
      {0x0310, {0x20, 0x05}, "0310:2005     jr nz,0317"},
      {0x0320, {0x3F}, "0320:3f       ccf"},
      {0x0330, {0x01, 0x34, 0x12}, "0330:013412   ld bc,1234"},
      {0x0340, {0xEA, 0x00, 0xC0}, "0340:ea00c0   ld (c000),a"},
      {0x0350, {0xE8, 0x80}, "0350:e880     add sp,80 "},
      {0x0360, {0xF8, 0xFF}, "0360:f8ff     ld hl,sp+ff"},
      {0x0370, {0xE0, 0x40}, "0370:e040     ldh (40),a"},
      {0x0380, {0xD3}, "0380:d3        --- "},
      {0x0390, {0x76}, "0390:76       halt"},
  };
  for (const auto &c : cases) CartPlace(rom_, c.address, c.bytes);
  Start();
  for (const auto &c : cases) {
    Listing l = List(c.address);
    ASSERT_GE(l.flagged, 0) << c.line;
    EXPECT_EQ(l.lines[l.flagged], std::string(c.line) + "\n");
  }
}

TEST_F(DisasmListing, RelativeJumpBeforeZeroIsNegative) {
  Place(0x0000, {0x18, 0x80});
  Start();
  Listing l = List(0);
  EXPECT_EQ(l.lines[0], "0000:1880     jr ffffff82\n");
  EXPECT_EQ(l.lines[1].substr(0, 5), "0002:");
}

TEST_F(DisasmListing, FirstLineIsFiveInstructionsUp) {
  for (uint32_t a = 0x150; a < 0x150 + 3 * 12; a += 3) Place(a, {0x01, 0x00, 0x00});
  Start();
  Listing l = List(0x168);
  EXPECT_EQ(l.lines[0].substr(0, 5), "0159:");
  EXPECT_EQ(l.flagged, 5);
  EXPECT_EQ(l.lines[5], "0168:010000   ld bc,0000\n");
}

TEST_F(DisasmListing, PcInsideAnInstructionMarksNoLine) {
  Place(0x0200, {0x01, 0x34, 0x12});
  Start();
  Listing l = List(0x0201);
  EXPECT_EQ(l.flagged_count, 0);
  EXPECT_EQ(l.lines.size(), 13u);
}

TEST_F(DisasmListing, DataAndCodeRanges) {
  Start();
  GB_MemWrite(0xD000, 0x3F);  // shows decoded through echo RAM at F000
  GB_MemWrite(0xFF80, 0x3F);
  Listing l = List(0xF000);
  ASSERT_EQ(l.flagged, 5);
  for (int i = 0; i < 5; i++) EXPECT_NE(l.lines[i].find("- DATA -"), std::string::npos) << i;
  EXPECT_EQ(l.lines[0].substr(0, 5), "effb:");
  EXPECT_EQ(l.lines[5], "f000:3f       ccf\n");

  l = List(0xFF80);
  ASSERT_EQ(l.flagged, 5);
  EXPECT_EQ(l.lines[0].substr(0, 5), "ff7b:");
  for (int i = 0; i < 5; i++) EXPECT_NE(l.lines[i].find("- DATA -"), std::string::npos) << i;
  EXPECT_EQ(l.lines[5], "ff80:3f       ccf\n");

  l = List(0xC000);
  for (const std::string &line : l.lines) EXPECT_NE(line.find("- DATA -"), std::string::npos);
}

// An instruction whose operand would lie past FFFF ends the listing before
// its line; the bus is never asked for an address above FFFF.
TEST_F(DisasmListing, EndOfMemory) {
  Start();
  const struct {
    uint8_t at_fffe, at_ffff;
    const char *last;  // last line of the listing
  } cases[] = {
      {0x00, 0x00, "ffff:00       nop\n"},
      {0x01, 0x00, "fffd:00       nop\n"},          // kind 2 at FFFE
      {0x00, 0x06, "fffe:00       nop\n"},          // kind 1 at FFFF
      {0x00, 0x18, "fffe:00       nop\n"},          // kind 3 at FFFF
      {0x00, 0xCB, "fffe:00       nop\n"},          // CB prefix at FFFF
      {0x3E, 0x00, "fffe:3e00     ld a,00\n"},      // kind 1 ending at FFFF
  };
  for (uint32_t a = 0xFF80; a < 0xFFFE; a++) GB_MemWrite(a, 0x00);
  for (const auto &c : cases) {
    GB_MemWrite(0xFFFE, c.at_fffe);
    GB_MemWrite(0xFFFF, c.at_ffff);
    Listing l = List(0xFFFC);
    ASSERT_FALSE(l.lines.empty());
    EXPECT_LT(l.lines.size(), 13u);
    EXPECT_EQ(l.lines.back(), c.last) << int(c.at_fffe) << " " << int(c.at_ffff);
  }
}

}  // namespace
