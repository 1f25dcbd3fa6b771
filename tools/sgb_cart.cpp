// The SGB test cartridge (see tools/sgb_cart.h): the border data is drawn
// here on the host; the program copies it to video RAM and sends it.
#include "tools/sgb_cart.h"

#include <initializer_list>
#include <vector>

#include "tools/cart_builder.h"
#include "tools/sm83_asm.h"

namespace {

using namespace sm83;

enum : uint8_t {
  PAL01 = 0x00, ATTR_BLK = 0x04, CHR_TRN = 0x13, PCT_TRN = 0x14, MASK_EN = 0x17,
};

void Put(std::vector<uint8_t> &v, size_t at, uint32_t word) {
  v[at] = uint8_t(word);
  v[at + 1] = uint8_t(word >> 8);
}

// One packet of 16 bytes: header (command code, 1 packet) and data.
std::vector<uint8_t> Packet(uint8_t code, std::initializer_list<uint8_t> data) {
  std::vector<uint8_t> packet(16, 0);
  packet[0] = uint8_t(code << 3 | 1);
  size_t i = 1;
  for (uint8_t b : data) packet[i++] = b;
  return packet;
}

// SNES border tile t (32 bytes, 4 bit planes) from a pixel rule.
template <typename Rule>
void PutBorderTile(std::vector<uint8_t> &tiles, int t, Rule colour) {
  for (int r = 0; r < 8; r++)
    for (int px = 0; px < 8; px++) {
      uint32_t c = colour(px, r);
      const int offsets[4] = {2 * r, 2 * r + 1, 16 + 2 * r, 17 + 2 * r};
      for (int plane = 0; plane < 4; plane++)
        if ((c >> plane) & 1) tiles[32 * t + offsets[plane]] |= uint8_t(0x80 >> px);
    }
}

std::vector<uint8_t> BorderTiles() {
  std::vector<uint8_t> tiles(4096, 0);  // tile 0 stays empty
  PutBorderTile(tiles, 1, [](int px, int r) { return uint32_t((px + r) % 16); });
  PutBorderTile(tiles, 2, [](int px, int r) { return uint32_t(px == r ? 5 : 0); });
  return tiles;
}

// PCT_TRN's block: the 32 x 32 map, then palettes 4-7.
std::vector<uint8_t> BorderPicture() {
  std::vector<uint8_t> data(4096, 0);
  for (uint32_t ty = 0; ty < 32; ty++)
    for (uint32_t tx = 0; tx < 32; tx++) {
      bool window = tx >= 6 && tx <= 25 && ty >= 5 && ty <= 22;
      uint32_t entry = window ? 0 : 1;
      if (ty == 0 && tx == 0) entry = 1 | 1 << 10;
      if (ty == 0 && tx == 1) entry = 1 | 0xC000;
      if (ty == 0 && tx == 2) entry = 1 | 0x4000;
      if (tx == SGB_CART_OVERLAY_TX && ty == SGB_CART_OVERLAY_TY)
        entry = 2 | SGB_CART_OVERLAY_PALETTE << 10;
      Put(data, 2 * (32 * ty + tx), entry);
    }
  for (uint32_t p = 4; p < 8; p++)
    for (uint32_t c = 0; c < 16; c++) Put(data, 2048 + 2 * (16 * (p - 4) + c), SgbCartBorderColour(p, c));
  return data;
}

// Game tiles: 0 empty, 1 all colour 1.
std::vector<uint8_t> GameTiles() {
  std::vector<uint8_t> tiles(32, 0);
  for (int r = 0; r < 8; r++) tiles[16 + 2 * r] = 0xFF;
  return tiles;
}

void Nops(Program &p, int n) {
  for (int i = 0; i < n; i++) Emit(p, {0x00});
}

// hl = 16 packet bytes. A reset pulse, then each bit least significant
// first as a pulse (P14 low for 0, P15 low for 1) and a release, then the
// stop bit; the SGB wants a pause after each write and a few frames
// between packets.
void EmitSendPacket(Program &p) {
  Label(p, "SendPacket");
  Emit(p, {0xAF});  // xor a: reset pulse
  LdhWrite(p, P1);
  Nops(p, 2);
  LdA(p, 0x30);
  LdhWrite(p, P1);
  Emit(p, {0x06, 16});  // ld b,16
  Label(p, "SendPacket.byte");
  Emit(p, {0x2A, 0x57});  // ld a,(hl+); ld d,a
  Emit(p, {0x0E, 8});     // ld c,8
  Label(p, "SendPacket.bit");
  LdA(p, 0x10);           // a one bit: P15 low
  Emit(p, {0xCB, 0x3A});  // srl d: the next bit into carry
  EmitJr(p, JR_C, "SendPacket.send");
  LdA(p, 0x20);  // a zero bit: P14 low
  Label(p, "SendPacket.send");
  LdhWrite(p, P1);
  Nops(p, 2);
  LdA(p, 0x30);
  LdhWrite(p, P1);
  Nops(p, 2);
  Emit(p, {0x0D});  // dec c
  EmitJr(p, JR_NZ, "SendPacket.bit");
  Emit(p, {0x05});  // dec b
  EmitJr(p, JR_NZ, "SendPacket.byte");
  LdA(p, 0x20);  // stop bit
  LdhWrite(p, P1);
  Nops(p, 2);
  LdA(p, 0x30);
  LdhWrite(p, P1);
  Emit(p, {0x06, 4});  // ld b,4: frames to wait
  Label(p, "SendPacket.wait");
  Call(p, "WaitVBlank");
  Emit(p, {0x05});  // dec b
  EmitJr(p, JR_NZ, "SendPacket.wait");
  Ret(p);
}

// The LCD may only be switched off in VBlank.
void EmitLcdOff(Program &p) {
  Label(p, "LcdOff");
  Call(p, "WaitVBlank");
  Emit(p, {0xAF});  // xor a
  LdhWrite(p, LCDC);
  Ret(p);
}

// Map 9800, rows 0-12, columns 0-19: tile numbers 0, 1, 2 ... in order,
// which is how the transfer reads 256 tiles from 8000.
void EmitMapSequence(Program &p) {
  Label(p, "MapSequence");
  LdHl(p, 0x9800);
  Emit(p, {0x1E, 0x00});  // ld e,0
  Emit(p, {0x06, 13});    // ld b,13
  Label(p, "MapSequence.row");
  Emit(p, {0x0E, 20});  // ld c,20
  Label(p, "MapSequence.column");
  Emit(p, {0x7B, 0x22, 0x1C, 0x0D});  // ld a,e; ld (hl+),a; inc e; dec c
  EmitJr(p, JR_NZ, "MapSequence.column");
  Emit(p, {0x7D, 0xC6, 12, 0x6F});  // ld a,l; add a,12; ld l,a
  Emit(p, {0x30, 0x01, 0x24});      // jr nc,+1; inc h
  Emit(p, {0x05});                  // dec b
  EmitJr(p, JR_NZ, "MapSequence.row");
  Ret(p);
}

void SendPacketAt(Program &p, const char *label) {
  EmitToLabel(p, LD_HL, label);
  Call(p, "SendPacket");
}

// Copies the 4096 bytes at `label` to the tiles at 8000, shows them through
// the sequence map and sends the transfer command.
void Transfer(Program &p, const char *data, const char *packet) {
  Call(p, "LcdOff");
  EmitToLabel(p, LD_HL, data);
  LdDe(p, 0x8000);
  LdBc(p, 0x1000);
  Call(p, "Copy");
  Call(p, "MapSequence");
  LdA(p, 0x91);  // LCD and background on, tiles at 8000, map 9800
  LdhWrite(p, LCDC);
  SendPacketAt(p, packet);
}

void EmitMain(Program &p) {
  Emit(p, {0xF3});              // di
  Emit(p, {0x31, 0xFE, 0xFF});  // ld sp,fffe
  LdA(p, 0xE4);
  LdhWrite(p, BGP);
  SendPacketAt(p, "PacketFreeze");
  SendPacketAt(p, "PacketPal01");
  SendPacketAt(p, "PacketAttrBlk");
  Transfer(p, "BorderTiles", "PacketChrTrn");
  Transfer(p, "BorderPicture", "PacketPctTrn");
  // The game picture: tile 1 (colour 1) on the whole map.
  Call(p, "LcdOff");
  EmitToLabel(p, LD_HL, "GameTiles");
  LdDe(p, 0x8000);
  LdBc(p, 32);
  Call(p, "Copy");
  LdHl(p, 0x9800);
  LdBc(p, 0x400);
  Label(p, "FillMap");
  Emit(p, {0x3E, 0x01, 0x22, 0x0B, 0x78, 0xB1});  // ld a,1; ld (hl+),a; dec bc; ld a,b; or c
  EmitJr(p, JR_NZ, "FillMap");
  LdA(p, 0x91);
  LdhWrite(p, LCDC);
  SendPacketAt(p, "PacketUnmask");
  Label(p, "Idle");
  EmitJr(p, JR, "Idle");
}

void EmitData(Program &p, const char *label, const std::vector<uint8_t> &bytes) {
  Label(p, label);
  p.bytes.insert(p.bytes.end(), bytes.begin(), bytes.end());
}

}  // namespace

uint32_t SgbCartBorderColour(uint32_t p, uint32_t c) {
  return (2 * c) | ((4 * p) << 5) | ((31 - c) << 10);
}

std::vector<uint8_t> SgbCartBuild() {
  CartHeader header;
  header.title = "SGB FIXTURE";
  header.sgb_flag = 0x03;
  header.old_licensee = 0x33;
  std::vector<uint8_t> rom = CartNew(header);

  Program p;
  p.origin = 0x0150;
  EmitMain(p);
  EmitWaitVBlank(p);
  EmitCopy(p);
  EmitSendPacket(p);
  EmitLcdOff(p);
  EmitMapSequence(p);
  EmitData(p, "PacketFreeze", Packet(MASK_EN, {1}));
  EmitData(p, "PacketUnmask", Packet(MASK_EN, {0}));
  auto lo = [](uint32_t w) { return uint8_t(w); };
  auto hi = [](uint32_t w) { return uint8_t(w >> 8); };
  EmitData(p, "PacketPal01",
           Packet(PAL01, {lo(SGB_CART_COLOUR0), hi(SGB_CART_COLOUR0),
                          lo(SGB_CART_PAL0_1), hi(SGB_CART_PAL0_1), lo(SGB_CART_PAL0_2),
                          hi(SGB_CART_PAL0_2), lo(SGB_CART_PAL0_3), hi(SGB_CART_PAL0_3),
                          lo(SGB_CART_PAL1_1), hi(SGB_CART_PAL1_1), lo(SGB_CART_PAL1_2),
                          hi(SGB_CART_PAL1_2), lo(SGB_CART_PAL1_3), hi(SGB_CART_PAL1_3)}));
  // One data set: control 1 (inside, edges included), palette 1.
  EmitData(p, "PacketAttrBlk",
           Packet(ATTR_BLK, {1, 0x01, 0x01, 0, 0, SGB_CART_BLOCK_X2, SGB_CART_BLOCK_Y2}));
  EmitData(p, "PacketChrTrn", Packet(CHR_TRN, {0}));
  EmitData(p, "PacketPctTrn", Packet(PCT_TRN, {}));
  EmitData(p, "GameTiles", GameTiles());
  EmitData(p, "BorderTiles", BorderTiles());
  EmitData(p, "BorderPicture", BorderPicture());
  if (!Resolve(p) || p.origin + p.bytes.size() > rom.size()) return {};
  CartPlace(rom, p.origin, p.bytes);
  CartFinish(rom);
  return rom;
}
