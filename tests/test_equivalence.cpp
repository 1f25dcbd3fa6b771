// Equivalence: every observable result of a run (serial output, pictures
// frame by frame, the sound samples, the architectural state after every
// frame, and the CPU registers after every single step) compared with values recorded from an
// earlier build. Changes that only make the emulation faster must leave all
// of them as they were.
//
// The recorded values live in tests/equivalence_expected.txt. To record
// them again (only from a build whose results are known to be right):
//   TOVAKI_RECORD_EQUIVALENCE=1 build/tests/tovaki_tests --gtest_filter='Equivalence*'
// which rewrites the lines of the cases that ran and keeps the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/host.h"
#include "core/machine.h"
#include "core/state.h"
#include "core/run.h"
#include "core/state.h"
#include "frontend/headless.h"
#include "frontend/replay.h"
#include "core/rewind.h"
#include "frontend/rewind_run.h"
#include "memory/bus.h"
#include "memory/dma.h"
#include "memory/cartridge.h"
#include "serial/serial.h"
#include "tests/test_support.h"
#include "tools/sm83_asm.h"
#include "tools/cart_builder.h"
#include "tools/demo_cart.h"
#include "video/palette.h"
#include "video/lcd.h"
#include "video/render.h"

namespace {

using namespace sm83;

// --- hashing -------------------------------------------------------------

struct Hash {
  uint64_t value = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
  void Byte(uint8_t b) {
    value ^= b;
    value *= 0x100000001b3ull;
  }
  void Word(uint32_t w) {
    for (int i = 0; i < 4; i++) Byte(static_cast<uint8_t>(w >> (8 * i)));
  }
  void Bytes(const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; i++) Byte(data[i]);
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
  }
};

// What the debugger shows after a step: the registers and the run state,
// and the timing registers as a program would read them.
void HashRegisters(Hash &h) {
  for (uint32_t r : {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.sp, cpu.pc, cpu.ime, cpu.ei_pending,
                     cpu.halt_bug, cpu.cpu_state, machine.double_speed, machine.cgb_mode})
    h.Word(r);
  for (uint32_t address : {0xFF04u, 0xFF05u, 0xFF0Fu, 0xFF41u, 0xFF44u, 0xFF4Du, 0xFF55u})
    h.Byte(static_cast<uint8_t>(GB_MemRead(address)));
}

// Everything a program could see: registers, every memory array and the
// I/O page as read through the bus (P1 excepted: reading it stores).
void HashState(Hash &h) {
  HashRegisters(h);
  h.Bytes(mem.vram, sizeof mem.vram);
  h.Bytes(mem.wram0, sizeof mem.wram0);
  for (int bank = 1; bank < 8; bank++)
    if (mem.wram_banks[bank]) h.Bytes(mem.wram_banks[bank], 0x1000);
  h.Bytes(mem.oam, sizeof mem.oam);
  for (uint32_t address = 0xFF01; address <= 0xFFFF; address++)
    h.Byte(static_cast<uint8_t>(GB_MemRead(address)));
}

void HashPicture(Hash &h) {
  h.Word(screen.screen_draw_index);
  h.Bytes(reinterpret_cast<const uint8_t *>(screen.ScreenBuffer), sizeof screen.ScreenBuffer);
}

// --- the recorded values -------------------------------------------------

std::string ExpectedPath() {
  std::string path = __FILE__;
  return path.substr(0, path.rfind('/') + 1) + "equivalence_expected.txt";
}

// "case key value" lines, by case.
using CaseValues = std::vector<std::pair<std::string, std::string>>;

std::map<std::string, CaseValues> ReadExpected() {
  std::map<std::string, CaseValues> all;
  std::ifstream in(ExpectedPath());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, key, value;
    if (!(fields >> name >> key >> value)) continue;
    all[name].emplace_back(key, value);
  }
  return all;
}

bool Recording() { return std::getenv("TOVAKI_RECORD_EQUIVALENCE") != nullptr; }

void WriteCase(const std::string &name, const CaseValues &values) {
  auto all = ReadExpected();
  all[name] = values;
  std::ofstream out(ExpectedPath(), std::ios::trunc);
  for (const auto &[case_name, lines] : all)
    for (const auto &[key, value] : lines) out << case_name << ' ' << key << ' ' << value << '\n';
}

void CheckCase(const std::string &name, const CaseValues &values) {
  if (Recording()) {
    WriteCase(name, values);
    return;
  }
  auto all = ReadExpected();
  auto found = all.find(name);
  ASSERT_NE(found, all.end()) << "no recorded values for " << name;
  const CaseValues &expected = found->second;
  ASSERT_EQ(expected.size(), values.size()) << name;
  // The first difference says where the runs part; the rest follow from it.
  for (size_t i = 0; i < values.size(); i++) {
    ASSERT_EQ(expected[i].first, values[i].first) << name;
    ASSERT_EQ(expected[i].second, values[i].second) << name << " " << values[i].first;
  }
}

// --- fixture cartridges --------------------------------------------------

// Deterministic bytes for the cartridges' data.
struct Lcg {
  uint32_t state;
  uint8_t Next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  }
};

// Registers as FF00 + n, beside those the assembler names.
enum : uint8_t {
  SB = 0x01, SC = 0x02, DIV = 0x04, TIMA = 0x05, TMA = 0x06, TAC = 0x07, IF = 0x0F,
  STAT = 0x41, SCY = 0x42, SCX = 0x43, LYC = 0x45, DMA = 0x46, WY = 0x4A, WX = 0x4B,
  KEY1 = 0x4D, VBK = 0x4F, HDMA1 = 0x51, HDMA2 = 0x52, HDMA3 = 0x53, HDMA4 = 0x54,
  HDMA5 = 0x55, NR52 = 0x26,
};

// High RAM of the game fixture.
enum : uint8_t {
  DMA_ROUTINE = 0x80, V_FRAME = 0x90, V_VBL = 0x91, V_SCX = 0x92, V_SCY = 0x93,
  V_TIMER = 0x94, V_ACCUM = 0x95, V_STAT = 0x96, V_SERIAL = 0x97, V_COLOR = 0x98,
};

constexpr uint16_t kShadowOam = 0xC100, kVelocity = 0xC200, kLog = 0xC300;

void EmitCopyCall(Program &p, const std::string &from, uint16_t to, uint16_t count) {
  EmitToLabel(p, LD_HL, from);
  LdDe(p, to);
  LdBc(p, count);
  Call(p, "Copy");
}

// A cartridge that behaves like a game: the background scrolls, a window
// covers part of the screen, 40 sprites move (OAM DMA from a shadow copy in
// the VBlank handler), an LY=LYC handler changes the scroll and the window
// in the middle of the frame, the timer interrupts about 70 times a frame,
// a byte goes out on the link port every 8 frames, and the main loop waits
// for the VBlank in HALT. On Color hardware it also sets the attribute
// maps and palettes, runs HBlank and general-purpose DMA and switches the
// CPU speed every 64 frames. It reads DIV, TIMA and the joypad as games do.
//
// With `cart_type` (an MBC3 with clock and RAM) it also writes cartridge
// RAM every frame and reads the latched clock's seconds; with `banked_wram`
// it writes the frame number into the work RAM bank of the frame.
std::vector<uint8_t> GameFixture(uint8_t cgb_flag, uint8_t cart_type = 0, bool banked_wram = false) {
  CartHeader header;
  header.title = "EQUIV GAME";
  header.cgb_flag = cgb_flag;
  if (cart_type) {
    header.type = cart_type;
    header.ram_size_code = 2;
  }
  std::vector<uint8_t> rom = CartNew(header);
  Program p;
  p.origin = 0x0150;

  // Interrupt vectors.
  Program vectors;
  vectors.origin = 0x0040;

  Emit(p, {0xF3});  // di
  Emit(p, {0xFE, 0x11});  // cp 11: Color hardware?
  LdA(p, 0);
  Emit(p, {0x20, 0x01, 0x3C});  // jr nz,+1; inc a
  LdhWrite(p, V_COLOR);
  Emit(p, {0x31, 0xF0, 0xDF});  // ld sp,dff0
  Label(p, "WaitVbl");
  LdhRead(p, LY);
  Cp(p, 144);
  EmitJr(p, JR_NZ, "WaitVbl");
  Emit(p, {0xAF});  // xor a
  LdhWrite(p, LCDC);
  EmitCopyCall(p, "Tiles", 0x8000, 0x1800);
  EmitCopyCall(p, "Maps", 0x9800, 0x0800);
  LdhRead(p, V_COLOR);
  Emit(p, {0xA7});  // and a
  EmitJr(p, JR_Z, "NoColor");
  LdA(p, 1);
  LdhWrite(p, VBK);
  EmitCopyCall(p, "Attrs", 0x9800, 0x0800);
  EmitCopyCall(p, "Maps", 0x8000, 0x1800);  // bank 1 tiles: any bytes
  Emit(p, {0xAF});
  LdhWrite(p, VBK);
  LdA(p, 0x80);
  LdhWrite(p, BCPS);
  LdhWrite(p, OCPS);
  EmitToLabel(p, LD_HL, "Palettes");
  Emit(p, {0x06, 64, 0x0E, BCPD});  // ld b,64; ld c,BCPD
  Label(p, "BgPal");
  Emit(p, {0x2A, 0xE2, 0x05});  // ld a,(hl+); ld (c),a; dec b
  EmitJr(p, JR_NZ, "BgPal");
  Emit(p, {0x06, 64, 0x0E, OCPD});
  Label(p, "ObjPal");
  Emit(p, {0x2A, 0xE2, 0x05});
  EmitJr(p, JR_NZ, "ObjPal");
  Label(p, "NoColor");
  LdA(p, 0xE4);
  LdhWrite(p, BGP);
  LdA(p, 0xD2);
  LdhWrite(p, OBP0);
  LdA(p, 0x1B);
  LdhWrite(p, OBP1);
  EmitCopyCall(p, "DmaRoutine", 0xFF80, 10);
  EmitCopyCall(p, "Sprites", kShadowOam, 160);
  EmitCopyCall(p, "Velocities", kVelocity, 40);
  Emit(p, {0xAF});
  for (uint8_t v : {V_FRAME, V_VBL, V_SCX, V_SCY, V_TIMER, V_ACCUM, V_STAT, V_SERIAL})
    LdhWrite(p, v);
  LdA(p, 0x57);
  LdhWrite(p, WX);
  LdA(p, 0x50);
  LdhWrite(p, WY);
  LdA(p, 0x28);
  LdhWrite(p, LYC);
  LdA(p, 0x40);
  LdhWrite(p, STAT);
  LdA(p, 0xC0);
  LdhWrite(p, TMA);
  LdA(p, 0x05);
  LdhWrite(p, TAC);
  LdA(p, 0x0F);
  StoreA(p, 0xFFFF);
  // Sound: all channels to both sides, a wave in wave RAM.
  LdA(p, 0x80);
  LdhWrite(p, NR52);
  LdA(p, 0x77);
  LdhWrite(p, 0x24);  // NR50
  LdA(p, 0xFF);
  LdhWrite(p, 0x25);  // NR51
  for (uint8_t i = 0; i < 16; i++) {
    LdA(p, static_cast<uint8_t>(i * 0x11 ^ 0x5A));
    LdhWrite(p, static_cast<uint8_t>(0x30 + i));
  }
  LdA(p, 0x80);
  LdhWrite(p, 0x1A);  // NR30: wave channel on
  LdA(p, 0x20);
  LdhWrite(p, 0x1C);  // NR32: full volume
  LdA(p, 0xF3);
  LdhWrite(p, LCDC);
  // A general-purpose transfer with the LCD on (ignored on monochrome).
  LdA(p, 0x48);
  LdhWrite(p, HDMA1);
  Emit(p, {0xAF});
  LdhWrite(p, HDMA2);
  LdA(p, 0x08);
  LdhWrite(p, HDMA3);
  Emit(p, {0xAF});
  LdhWrite(p, HDMA4);
  LdA(p, 0x0F);
  LdhWrite(p, HDMA5);
  Emit(p, {0xFB});  // ei

  Label(p, "Loop");
  if (banked_wram) {
    // Bank (frame & 7) gets the frame number at D800; the stack's bank 1
    // comes back at once (a handler in between pushes and pops in the
    // bank then selected).
    LdhRead(p, V_FRAME);
    Emit(p, {0xE6, 0x07, 0xE0, 0x70, 0xEA, 0x00, 0xD8});  // and 7; ldh (70),a; ld (d800),a
    LdA(p, 1);
    LdhWrite(p, 0x70);
  }
  if (cart_type) {
    // RAM on, bank 0: the frame number at A000 + frame; then the clock's
    // seconds, latched, into the game's mix.
    LdA(p, 0x0A);
    StoreA(p, 0x0000);
    Emit(p, {0xAF});
    StoreA(p, 0x4000);
    LdhRead(p, V_FRAME);
    Emit(p, {0x6F, 0x26, 0xA0, 0x77});  // ld l,a; ld h,a0; ld (hl),a
    LdA(p, 0x08);
    StoreA(p, 0x4000);
    LdA(p, 0x01);
    StoreA(p, 0x6000);
    Emit(p, {0xFA, 0x00, 0xA0});  // ld a,(a000)
    LdhWrite(p, V_ACCUM);
  }
  // Move the sprites: Y += v, X -= v.
  LdHl(p, kShadowOam);
  LdDe(p, kVelocity);
  Emit(p, {0x06, 40});  // ld b,40
  Label(p, "Move");
  Emit(p, {0x1A, 0x13, 0x4F});  // ld a,(de); inc de; ld c,a
  Emit(p, {0x7E, 0x81, 0x22});  // ld a,(hl); add a,c; ld (hl+),a
  Emit(p, {0x7E, 0x91, 0x22});  // ld a,(hl); sub c; ld (hl+),a
  Emit(p, {0x23, 0x23, 0x05});  // inc hl; inc hl; dec b
  EmitJr(p, JR_NZ, "Move");
  // Scroll.
  LdhRead(p, V_SCX);
  Emit(p, {0x3C});
  LdhWrite(p, V_SCX);
  LdhRead(p, V_FRAME);
  Emit(p, {0xE6, 0x01});
  EmitJr(p, JR_Z, "NoScy");
  LdhRead(p, V_SCY);
  Emit(p, {0x3C});
  LdhWrite(p, V_SCY);
  Label(p, "NoScy");
  // Game logic: mix DIV and TIMA into c, log it.
  Emit(p, {0x06, 0x60});  // ld b,60
  Label(p, "Logic");
  LdhRead(p, DIV);
  Emit(p, {0xA9, 0x4F});  // xor c; ld c,a
  LdhRead(p, TIMA);
  Emit(p, {0x81, 0x07, 0x4F});  // add a,c; rlca; ld c,a
  LdhRead(p, NR52);  // the channels' status bits
  Emit(p, {0xA9, 0x4F, 0x05});  // xor c; ld c,a; dec b
  EmitJr(p, JR_NZ, "Logic");
  LdHl(p, kLog);
  LdhRead(p, V_FRAME);
  Emit(p, {0x6F, 0x71});  // ld l,a; ld (hl),c
  // Every 16 frames: 8x16 sprites and the other tile data area, in turn.
  LdhRead(p, V_FRAME);
  Emit(p, {0xE6, 0x0F});
  EmitJr(p, JR_NZ, "NoToggle");
  LdhRead(p, LCDC);
  Emit(p, {0xEE, 0x14});  // xor 14
  LdhWrite(p, LCDC);
  Label(p, "NoToggle");
  // Frame 100: the LCD off and on again.
  LdhRead(p, V_FRAME);
  Cp(p, 100);
  EmitJr(p, JR_NZ, "NoRestart");
  LdhRead(p, LCDC);
  Emit(p, {0xE6, 0x7F});
  LdhWrite(p, LCDC);
  Emit(p, {0xF6, 0x80});
  LdhWrite(p, LCDC);
  Label(p, "NoRestart");
  // Every 64 frames: the speed switch (STOP is ignored on monochrome
  // hardware, where P1 selects no key group).
  LdhRead(p, V_FRAME);
  Emit(p, {0xE6, 0x3F});
  Cp(p, 0x20);
  EmitJr(p, JR_NZ, "NoSwitch");
  LdA(p, 0x01);
  LdhWrite(p, KEY1);
  LdA(p, 0x30);
  LdhWrite(p, P1);
  Emit(p, {0x10, 0x00});  // stop
  Label(p, "NoSwitch");
  // Joypad: the directions and the buttons move the scroll.
  LdA(p, 0x20);
  LdhWrite(p, P1);
  LdhRead(p, P1);
  LdhRead(p, P1);
  Emit(p, {0x2F, 0xE6, 0x0F, 0x47});  // cpl; and 0f; ld b,a
  LdA(p, 0x10);
  LdhWrite(p, P1);
  for (int i = 0; i < 4; i++) LdhRead(p, P1);
  Emit(p, {0x2F, 0xE6, 0x0F, 0x80});  // cpl; and 0f; add a,b
  Emit(p, {0x47});
  LdhRead(p, V_SCY);
  Emit(p, {0x80});
  LdhWrite(p, V_SCY);
  // Wait for the VBlank handler.
  Emit(p, {0xAF});
  LdhWrite(p, V_VBL);
  Label(p, "Wait");
  Emit(p, {0x76, 0x00});  // halt; nop
  LdhRead(p, V_VBL);
  Emit(p, {0xA7});
  EmitJr(p, JR_Z, "Wait");
  EmitToLabel(p, JP, "Loop");

  Label(p, "VBlank");
  Emit(p, {0xF5, 0xC5, 0xE5});  // push af, bc, hl
  Emit(p, {0xCD, DMA_ROUTINE, 0xFF});
  LdhRead(p, V_SCX);
  LdhWrite(p, SCX);
  LdhRead(p, V_SCY);
  LdhWrite(p, SCY);
  LdhRead(p, V_FRAME);
  Emit(p, {0x3C});
  LdhWrite(p, V_FRAME);
  Emit(p, {0x47});  // ld b,a
  LdA(p, 1);
  LdhWrite(p, V_VBL);
  Emit(p, {0x78, 0xE6, 0x07});  // ld a,b; and 7
  EmitJr(p, JR_NZ, "NoSerial");
  Emit(p, {0x78});
  LdhWrite(p, SB);
  LdA(p, 0x81);
  LdhWrite(p, SC);
  Label(p, "NoSerial");
  // Sound effects: a sweep on channel 1 every 16 frames, channel 2 and the
  // wave channel restarted every frame at a pitch that follows the frame,
  // noise every 32 frames.
  Emit(p, {0x78, 0xE6, 0x0F});  // ld a,b; and 0f
  EmitJr(p, JR_NZ, "NoSweep");
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x10, 0x15}, {0x11, 0x80}, {0x12, 0xF3},
                            {0x13, 0x73}, {0x14, 0x86}}) {
    LdA(p, value);
    LdhWrite(p, reg);
  }
  Label(p, "NoSweep");
  Emit(p, {0x78});
  LdhWrite(p, 0x18);  // NR23
  LdA(p, 0x41);
  LdhWrite(p, 0x16);  // NR21
  LdA(p, 0x62);
  LdhWrite(p, 0x17);  // NR22
  LdA(p, 0xC7);
  LdhWrite(p, 0x19);  // NR24: trigger, length on
  Emit(p, {0x78});
  LdhWrite(p, 0x1D);  // NR33
  LdA(p, 0x86);
  LdhWrite(p, 0x1E);  // NR34
  Emit(p, {0x78, 0xE6, 0x1F});
  EmitJr(p, JR_NZ, "NoNoise");
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x3A}, {0x21, 0xA1}, {0x22, 0x45},
                            {0x23, 0xC0}}) {
    LdA(p, value);
    LdhWrite(p, reg);
  }
  Label(p, "NoNoise");
  // An HBlank transfer of 8 blocks over the first lines (Color only).
  Emit(p, {0x78, 0xE6, 0x07, 0x07, 0x47});  // ld a,b; and 7; rlca; ld b,a
  Emit(p, {0xC6, 0x48});  // add a,48
  LdhWrite(p, HDMA1);
  Emit(p, {0xAF});
  LdhWrite(p, HDMA2);
  Emit(p, {0x78});
  LdhWrite(p, HDMA3);
  Emit(p, {0xAF});
  LdhWrite(p, HDMA4);
  LdA(p, 0x87);
  LdhWrite(p, HDMA5);
  Emit(p, {0xE1, 0xC1, 0xF1, 0xD9});  // pop hl, bc, af; reti

  Label(p, "Stat");
  Emit(p, {0xF5});
  LdhRead(p, LYC);
  Emit(p, {0xEE, 0x70});  // 28 <-> 58
  LdhWrite(p, LYC);
  LdhRead(p, SCX);
  Emit(p, {0xC6, 0x10});
  LdhWrite(p, SCX);
  LdhRead(p, LCDC);
  Emit(p, {0xEE, 0x20});  // the window on or off
  LdhWrite(p, LCDC);
  LdA(p, 0x86);
  LdhWrite(p, BCPS);
  LdhRead(p, V_FRAME);
  LdhWrite(p, BCPD);
  LdhRead(p, V_STAT);
  Emit(p, {0x3C});
  LdhWrite(p, V_STAT);
  Emit(p, {0xF1, 0xD9});

  Label(p, "Timer");
  Emit(p, {0xF5, 0xC5});
  LdhRead(p, DIV);
  Emit(p, {0x47});
  LdhRead(p, V_ACCUM);
  Emit(p, {0xA8, 0x07});  // xor b; rlca
  LdhWrite(p, V_ACCUM);
  LdhRead(p, V_TIMER);
  Emit(p, {0x3C});
  LdhWrite(p, V_TIMER);
  Emit(p, {0xC1, 0xF1, 0xD9});

  Label(p, "Serial");
  Emit(p, {0xF5});
  LdhRead(p, V_SERIAL);
  Emit(p, {0x3C});
  LdhWrite(p, V_SERIAL);
  Emit(p, {0xF1, 0xD9});

  Label(p, "DmaRoutine");
  Emit(p, {0x3E, kShadowOam >> 8, 0xE0, DMA, 0x3E, 40, 0x3D, 0x20, 0xFD, 0xC9});

  Lcg lcg{12345};
  Label(p, "Palettes");
  for (int i = 0; i < 64; i++) Emit(p, {lcg.Next()});
  Label(p, "Sprites");
  for (int i = 0; i < 40; i++)
    Emit(p, {static_cast<uint8_t>(lcg.Next() % 170), static_cast<uint8_t>(lcg.Next() % 176),
             lcg.Next(), lcg.Next()});
  Label(p, "Velocities");
  for (int i = 0; i < 40; i++) Emit(p, {static_cast<uint8_t>(lcg.Next() % 5 - 2)});
  EmitCopy(p);
  Label(p, "Tiles");
  for (int i = 0; i < 0x1800; i++) Emit(p, {lcg.Next()});
  Label(p, "Maps");
  for (int i = 0; i < 0x0800; i++) Emit(p, {lcg.Next()});
  Label(p, "Attrs");
  for (int i = 0; i < 0x0800; i++) Emit(p, {lcg.Next()});

  if (!Resolve(p)) return {};
  uint16_t handlers[5] = {p.labels["VBlank"], p.labels["Stat"], p.labels["Timer"],
                          p.labels["Serial"], 0};
  for (int i = 0; i < 4; i++)
    CartPlace(rom, 0x40 + 8 * i,
              {0xC3, static_cast<uint8_t>(handlers[i] & 0xFF), static_cast<uint8_t>(handlers[i] >> 8)});
  CartPlace(rom, 0x60, {0xD9});
  CartPlace(rom, p.origin, p.bytes);
  CartFinish(rom);
  return rom;
}

// A generated program that mixes everything in random order: arithmetic,
// reads of the timing registers logged to work RAM, writes to the timer,
// LCD, interrupt, DMA, speed and serial registers, loops, HALT with and
// without interrupts enabled, EI/DI, and STOP. The interrupt handlers log
// DIV, TIMA or LY and return in different ways.
std::vector<uint8_t> RandomFixture(uint32_t seed, uint8_t cgb_flag) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  auto byte = [&]() { return static_cast<uint8_t>(rng()); };
  CartHeader header;
  header.title = "EQUIV RANDOM";
  header.cgb_flag = cgb_flag;
  std::vector<uint8_t> rom = CartNew(header);

  // Handlers: log one timing register at (hl), then return.
  const uint8_t logged[3] = {DIV, TIMA, LY};
  for (int i = 0; i < 5; i++) {
    std::vector<uint8_t> code = {0xF5, 0xF0, logged[pick(3)], 0x77, 0x2C, 0xF1};  // push af; ldh a,(r); ld (hl),a; inc l; pop af
    switch (pick(3)) {
      case 0: code.push_back(0xD9); break;               // reti
      case 1: code.insert(code.end(), {0xFB, 0xC9}); break;  // ei; ret
      default: code.push_back(0xC9); break;              // ret: ime stays 0
    }
    CartPlace(rom, 0x40 + 8 * i, code);
  }

  Program p;
  p.origin = 0x0150;
  Emit(p, {0x31, 0xF0, 0xDF});  // ld sp,dff0
  // Sound on, every channel to both sides, channels 1 and 2 playing
  // endless tones for the random writes to change.
  for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{NR52, 0x80}, {0x24, 0x77}, {0x25, 0xFF},
                            {0x11, 0x80}, {0x12, 0xF0}, {0x13, 0x00}, {0x14, 0x87},
                            {0x16, 0x40}, {0x17, 0xA0}, {0x18, 0x80}, {0x19, 0x86}}) {
    LdA(p, value);
    LdhWrite(p, reg);
  }
  LdHl(p, 0xC000);
  Label(p, "Start");
  const uint8_t alu_sources[6] = {0, 1, 2, 3, 6, 7};      // b c d e (hl) a
  const uint8_t writable[5] = {1, 2, 3, 7, 7};           // c d e a (b counts loops)
  // Inside a loop nothing may change b, the loop counter.
  auto alu = [&](bool in_loop = false) {
    switch (pick(in_loop ? 6 : 8)) {
      case 0: Emit(p, {static_cast<uint8_t>(0x80 | (pick(8) << 3) | alu_sources[pick(6)])}); break;
      case 1: Emit(p, {static_cast<uint8_t>(0xC6 | (pick(8) << 3)), byte()}); break;
      case 2: Emit(p, {static_cast<uint8_t>(0x04 | (writable[pick(5)] << 3) | pick(2))}); break;  // inc/dec r
      case 3: Emit(p, {static_cast<uint8_t>(0x40 | (writable[pick(5)] << 3) | alu_sources[pick(6)])}); break;
      case 4: Emit(p, {0xCB, static_cast<uint8_t>((pick(4) << 6) | (pick(8) << 3) |
                                                  alu_sources[in_loop ? 1 + pick(5) : pick(6)])});
        break;
      case 5: Emit(p, {static_cast<uint8_t>(0x07 | (pick(8) << 3))}); break;  // rotates, daa, cpl, scf, ccf
      case 6: Emit(p, {static_cast<uint8_t>(0x03 | (pick(2) << 4) | (pick(2) << 3))}); break;  // inc/dec bc/de
      default: Emit(p, {0xD5, 0xC1}); break;  // push de; pop bc
    }
  };
  const uint8_t readable[12] = {DIV, DIV, TIMA, TIMA, LY, STAT, IF, KEY1, HDMA5, SC, P1, NR52};
  auto io_read = [&]() {
    LdhRead(p, readable[pick(12)]);
    Emit(p, {0x77, 0x2C});  // ld (hl),a; inc l
  };
  auto io_write = [&]() {
    uint8_t reg, value = byte();
    switch (pick(19)) {
      case 16: case 17:  // NR10-NR52, the power mostly left on
        reg = static_cast<uint8_t>(0x10 + pick(0x17));
        if (reg == NR52 && pick(8)) value |= 0x80;
        break;
      case 18: reg = static_cast<uint8_t>(0x30 + pick(16)); break;            // wave RAM
      case 0: reg = DIV; break;
      case 1: reg = TIMA; break;
      case 2: reg = TMA; break;
      case 3: reg = TAC; value &= 7; break;
      case 4: reg = IF; break;
      case 5: reg = LCDC; if (pick(8)) value |= 0x80; break;
      case 6: reg = STAT; break;
      case 7: reg = LYC; value %= 154; break;
      case 8: reg = static_cast<uint8_t>(SCY + pick(2)); break;
      case 9: reg = static_cast<uint8_t>(WY + pick(2)); break;
      case 10: reg = SC; value = static_cast<uint8_t>(0x80 | (value & 3)); break;
      case 11: reg = HDMA5; value &= 0x87; break;
      case 12: reg = static_cast<uint8_t>(HDMA1 + pick(4)); break;
      case 13: reg = DMA; value = static_cast<uint8_t>(0xC0 + value % 0x20); break;
      case 14: reg = static_cast<uint8_t>(BCPS + pick(4)); break;
      default: reg = static_cast<uint8_t>(BGP + pick(3)); break;
    }
    LdA(p, value);
    LdhWrite(p, reg);
  };
  int label = 0;
  for (int block = 0; block < 260; block++) {
    switch (pick(12)) {
      case 0: case 1: case 2: alu(); alu(); break;
      case 3: case 4: io_read(); break;
      case 5: case 6: io_write(); break;
      case 7: {  // a loop of up to 40 rounds
        std::string name = "L" + std::to_string(label++);
        Emit(p, {0x06, static_cast<uint8_t>(1 + pick(40))});
        Label(p, name);
        for (uint32_t i = 0, n = 1 + pick(4); i < n; i++) pick(2) ? alu(true) : io_read();
        Emit(p, {0x05});
        EmitJr(p, JR_NZ, name);
        break;
      }
      case 8: {  // HALT with a source that will come: VBlank with the LCD on
        LdA(p, static_cast<uint8_t>(0x01 | (byte() & 0x0E)));
        StoreA(p, 0xFFFF);
        LdhRead(p, LCDC);
        Emit(p, {0xF6, 0x80});
        LdhWrite(p, LCDC);
        Emit(p, {pick(3) ? uint8_t{0xFB} : uint8_t{0xF3}, 0x76});  // ei or di; halt
        if (pick(2)) alu();
        break;
      }
      case 9: Emit(p, {pick(2) ? uint8_t{0xFB} : uint8_t{0xF3}}); break;  // ei / di
      case 10:  // the speed switch (STOP with no key group: ignored on monochrome)
        LdA(p, 0x01);
        LdhWrite(p, KEY1);
        LdA(p, 0x30);
        LdhWrite(p, P1);
        Emit(p, {0x10, 0x00});
        break;
      default:  // a new log page
        LdHl(p, static_cast<uint16_t>(0xC000 + (pick(16) << 8)));
        break;
    }
  }
  EmitToLabel(p, JP, "Start");
  if (!Resolve(p)) return {};
  CartPlace(rom, p.origin, p.bytes);
  CartFinish(rom);
  return rom;
}

// --- running a case ------------------------------------------------------

struct Case {
  const char *name;
  std::vector<uint8_t> (*build)();
  HardwareModel model;
  int frames;            // frames run after the first trace
  int trace_steps;       // single steps from power-on, hashed step by step
  const char *keys;      // key script as the headless runner takes it
  const char *until;     // stop early once the serial output has this
};

std::string serial_text;
void CollectSerial(uint32_t byte) { serial_text += static_cast<char>(byte); }

// Every block the (emulated-time) audio device plays.
Hash samples;
uint32_t sample_blocks;
void CollectSamples(const uint8_t *block, int bytes) {
  samples.Bytes(block, static_cast<size_t>(bytes));
  sample_blocks++;
}

std::string HexText(const std::string &text) {
  std::string hex;
  char digits[3];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex.empty() ? "-" : hex;
}

// What a fresh video window and the default colours would give, whatever
// ran before in this process, and the fixed seed.
void ResetHostState() {
  GB_ScreenClear();
  screen.screen_draw_index = 0;
  screen.window_line = 0;
  std::memset(screen.bg_color0, 0, sizeof screen.bg_color0);
  std::memset(screen.bg_priority, 0, sizeof screen.bg_priority);
  GB_SetMonoPalette(0xFF, 0xFF, 0xFF);
  run.frame_skip_index = 0;
  run.frame_skip_count = 0;
  GB_SetRandomSeed(20261221);
}

CaseValues RunCase(const std::vector<uint8_t> &rom, HardwareModel model, int frames,
                   int trace_steps, const char *keys, const char *until) {
  CaseValues values;
  ResetHostState();
  serial_text.clear();
  samples = Hash{};
  sample_blocks = 0;
  GB_HeadlessSetAudioSink(CollectSamples);
  if (!TestStart(rom, model)) {
    GB_HeadlessSetAudioSink(nullptr);
    values.emplace_back("rejected", "1");
    return values;
  }
  serial.serial_monitor = CollectSerial;
  GB_KeyEvent events[64];
  int event_count = keys ? GB_ParseKeyScript(keys, events, 64) : 0;

  // Single steps from power-on, as the debugger makes them.
  Hash trace;
  for (int i = 0; i < trace_steps; i++) {
    GB_RunInstruction();
    HashRegisters(trace);
  }
  if (trace_steps) values.emplace_back("trace", trace.Hex());

  // Whole frames; the state after every frame goes into one running hash,
  // shown (with the picture) at every 50th frame.
  Hash states;
  int next_event = 0;
  int frame = 0;
  bool seen = false;
  for (; frame < frames; frame++) {
    for (; next_event < event_count && static_cast<int>(events[next_event].frame) <= frame;
         next_event++)
      GB_SetJoypad((GB_GetJoypad() | events[next_event].press) & ~events[next_event].release);
    GB_RunFrame(nullptr);
    HashState(states);
    // Once the verdict is out, 20 more frames show the final screen.
    if (!seen && until && serial_text.find(until) != std::string::npos) {
      seen = true;
      frames = std::min(frames, frame + 21);
    }
    if ((frame + 1) % 50 == 0 || frame + 1 == frames) {
      Hash picture;
      HashPicture(picture);
      values.emplace_back("frame" + std::to_string(frame + 1), picture.Hex());
      values.emplace_back("state" + std::to_string(frame + 1), states.Hex());
    }
  }
  // Single steps again in the middle of the run, then frames: the frame
  // runner must take over wherever the steps left the machine.
  if (trace_steps) {
    Hash steps;
    for (int i = 0; i < trace_steps / 4; i++) {
      GB_RunInstruction();
      HashRegisters(steps);
    }
    for (int i = 0; i < 20; i++) {
      GB_RunFrame(nullptr);
      HashState(steps);
    }
    Hash picture;
    HashPicture(picture);
    values.emplace_back("resteps", steps.Hex());
    values.emplace_back("last_frame", picture.Hex());
  }
  values.emplace_back("serial", HexText(serial_text));
  values.emplace_back("samples", samples.Hex() + ":" + std::to_string(sample_blocks));
  serial.serial_monitor = nullptr;
  TestEnd();
  GB_HeadlessSetAudioSink(nullptr);
  return values;
}

std::vector<uint8_t> Demo() { return DemoCartBuild(); }
std::vector<uint8_t> GameColor() { return GameFixture(0x80); }
std::vector<uint8_t> GameMono() { return GameFixture(0x00); }
std::vector<uint8_t> Random1Color() { return RandomFixture(1, 0x80); }
std::vector<uint8_t> Random1Mono() { return RandomFixture(1, 0x00); }
std::vector<uint8_t> Random2Color() { return RandomFixture(2, 0x80); }
std::vector<uint8_t> Random3Mono() { return RandomFixture(3, 0x00); }

// Held keys: the joypad interrupt of the monochrome models, P1 reads.
constexpr const char *kKeys = "20:a,40:-a,60:right+b,90:-right,95:-b,130:start,131:-start";

const Case kCases[] = {
    {"demo_gb", Demo, HW_GB, 200, 20000, kKeys, nullptr},
    {"demo_sgb", Demo, HW_SGB, 120, 0, kKeys, nullptr},
    {"demo_gbc", Demo, HW_GBC, 120, 0, kKeys, nullptr},
    {"game_gbc", GameColor, HW_GBC, 300, 60000, kKeys, nullptr},
    {"game_gba", GameColor, HW_GBA, 150, 0, kKeys, nullptr},
    {"game_gb", GameMono, HW_GB, 300, 60000, kKeys, nullptr},
    {"game_gbp", GameMono, HW_GBP, 100, 0, kKeys, nullptr},
    {"game_sgb2", GameMono, HW_SGB2, 150, 0, kKeys, nullptr},
    {"game_mono_on_gbc", GameMono, HW_GBC, 150, 0, kKeys, nullptr},
    {"random1_gbc", Random1Color, HW_GBC, 200, 40000, kKeys, nullptr},
    {"random1_gb", Random1Mono, HW_GB, 200, 40000, kKeys, nullptr},
    {"random2_gbc", Random2Color, HW_GBC, 200, 40000, kKeys, nullptr},
    {"random2_gba", Random2Color, HW_GBA, 100, 20000, nullptr, nullptr},
    {"random3_sgb", Random3Mono, HW_SGB, 200, 40000, kKeys, nullptr},
};

class Equivalence : public ::testing::TestWithParam<Case> {};

TEST_P(Equivalence, MatchesRecordedRun) {
  const Case &c = GetParam();
  std::vector<uint8_t> rom = c.build();
  ASSERT_FALSE(rom.empty());
  CaseValues values = RunCase(rom, c.model, c.frames, c.trace_steps, c.keys, c.until);
  CheckCase(c.name, values);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Equivalence, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- save and restore -----------------------------------------------------

// What a run shows from some point on: after every frame the picture, the
// state hash and the serial output so far; the samples of all blocks
// played; and the state at the end.
struct Continuation {
  std::vector<std::string> frames;
  std::string serial, samples;
  std::vector<uint8_t> final_state;
};

std::vector<uint8_t> Capture() {
  std::vector<uint8_t> image(GB_StateSize());
  image.resize(GB_StateCapture(image.data(), image.size()));
  return image;
}

// Runs `frames` frames from absolute frame `first` on, with the key
// events of those frames.
Continuation RunOn(int first, int frames, const GB_KeyEvent *events, int event_count) {
  serial_text.clear();
  samples = Hash{};
  sample_blocks = 0;
  Continuation out;
  for (int frame = first; frame < first + frames; frame++) {
    for (int e = 0; e < event_count; e++)
      if (static_cast<int>(events[e].frame) == frame)
        GB_SetJoypad((GB_GetJoypad() | events[e].press) & ~events[e].release);
    GB_RunFrame(nullptr);
    Hash picture;
    HashPicture(picture);
    char state[17];
    std::snprintf(state, sizeof state, "%016llx", static_cast<unsigned long long>(GB_StateHash()));
    out.frames.push_back(picture.Hex() + " " + state + " " + HexText(serial_text));
  }
  out.serial = serial_text;
  out.samples = samples.Hex() + ":" + std::to_string(sample_blocks);
  out.final_state = Capture();
  return out;
}

bool StartForState(const std::vector<uint8_t> &rom, HardwareModel model, uint32_t seed,
                   bool printer) {
  GB_SetMonoPalette(0xFF, 0xFF, 0xFF);
  run.frame_skip_index = 0;
  run.frame_skip_count = 0;
  GB_SetRandomSeed(seed);
  GB_HeadlessSetAudioSink(CollectSamples);
  if (!TestStart(rom, model)) return false;
  if (printer) GB_SerialPlug(SERIAL_GBPRINTER);
  serial.serial_monitor = CollectSerial;
  return true;
}

void EndForState() {
  serial.serial_monitor = nullptr;
  TestEnd();
  GB_HeadlessSetAudioSink(nullptr);
}

struct StateCase {
  const char *name;
  std::vector<uint8_t> (*build)();
  HardwareModel model;
  int before, after;  // frames before the save, and after it
  bool printer;
};

std::vector<uint8_t> GameClockColor() { return GameFixture(0x80, 0x10); }
std::vector<uint8_t> GameBankedColor() { return GameFixture(0x80, 0, true); }

// Every machine the equivalence runs cover, and the parts they leave out:
// banked work RAM, the MBC3 clock with cartridge RAM, the printer.
const StateCase kStateCases[] = {
    {"demo_gb", Demo, HW_GB, 70, 60, false},
    {"demo_sgb", Demo, HW_SGB, 70, 60, false},
    {"demo_gbc", Demo, HW_GBC, 70, 60, false},
    {"game_gbc", GameColor, HW_GBC, 101, 80, false},
    {"game_gba", GameColor, HW_GBA, 64, 60, false},
    {"game_gb", GameMono, HW_GB, 95, 60, false},
    {"game_gbp", GameMono, HW_GBP, 50, 40, false},
    {"game_sgb2", GameMono, HW_SGB2, 60, 60, false},
    {"game_mono_on_gbc", GameMono, HW_GBC, 60, 60, false},
    {"random1_gbc", Random1Color, HW_GBC, 60, 60, false},
    {"random1_gb", Random1Mono, HW_GB, 60, 60, false},
    {"random2_gba", Random2Color, HW_GBA, 50, 50, false},
    {"random3_sgb", Random3Mono, HW_SGB, 60, 60, false},
    {"banked_wram_gbc", GameBankedColor, HW_GBC, 70, 60, false},
    {"mbc3_clock_gbc", GameClockColor, HW_GBC, 250, 80, false},
    {"printer_gb", GameMono, HW_GB, 70, 80, true},
    {"printer_sgb", Demo, HW_SGB, 70, 60, true},
};

void PrintTo(const StateCase &c, std::ostream *out) { *out << c.name; }

class StateRoundTrip : public ::testing::TestWithParam<StateCase> {};

// Run N frames, save, run M; then a fresh machine (another seed, so that
// its fresh memory differs) loads the state and runs M: every frame, the
// samples, the serial output and the state saved at the end are the same.
TEST_P(StateRoundTrip, RestoredRunContinuesIdentically) {
  const StateCase &c = GetParam();
  const std::vector<uint8_t> rom = c.build();
  ASSERT_FALSE(rom.empty());
  GB_KeyEvent events[64];
  const int event_count = GB_ParseKeyScript(kKeys, events, 64);
  ASSERT_TRUE(StartForState(rom, c.model, 20261221, c.printer));
  for (int frame = 0; frame < c.before; frame++) {
    for (int e = 0; e < event_count; e++)
      if (static_cast<int>(events[e].frame) == frame)
        GB_SetJoypad((GB_GetJoypad() | events[e].press) & ~events[e].release);
    GB_RunFrame(nullptr);
  }
  const uint64_t hash_at_save = GB_StateHash();
  const std::vector<uint8_t> saved = Capture();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(GB_StateHash(), hash_at_save) << "capturing changed the machine";
  const Continuation live = RunOn(c.before, c.after, events, event_count);
  EndForState();

  ASSERT_TRUE(StartForState(rom, c.model, 777, false));
  char why[256] = "";
  ASSERT_TRUE(GB_StateRestore(saved.data(), saved.size(), why, sizeof why)) << why;
  EXPECT_EQ(GB_StateHash(), hash_at_save);
  const Continuation restored = RunOn(c.before, c.after, events, event_count);
  EndForState();

  ASSERT_EQ(live.frames.size(), restored.frames.size());
  for (size_t i = 0; i < live.frames.size(); i++)
    ASSERT_EQ(live.frames[i], restored.frames[i]) << "frame " << c.before + i;
  EXPECT_EQ(live.serial, restored.serial);
  EXPECT_EQ(live.samples, restored.samples);
  EXPECT_TRUE(live.final_state == restored.final_state) << "the second saves differ";
}

INSTANTIATE_TEST_SUITE_P(Machines, StateRoundTrip, ::testing::ValuesIn(kStateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The public test ROMs, when present: their serial verdicts and pictures.
struct RomCase {
  const char *name;
  const char *file;
  HardwareModel model;
  int frames;
  const char *until;
};

const RomCase kRomCases[] = {
    {"blargg02_auto", "cpu_instrs/individual/02-interrupts.gb", HW_AUTO, 600, "Passed"},
    {"blargg02_gb", "cpu_instrs/individual/02-interrupts.gb", HW_GB, 600, "Passed"},
    {"blargg03_auto", "cpu_instrs/individual/03-op sp,hl.gb", HW_AUTO, 600, "Passed"},
    {"blargg07_gb", "cpu_instrs/individual/07-jr,jp,call,ret,rst.gb", HW_GB, 600, "Passed"},
    {"blargg11_auto", "cpu_instrs/individual/11-op a,(hl).gb", HW_AUTO, 1500, "Passed"},
    {"cpu_instrs_auto", "cpu_instrs/cpu_instrs.gb", HW_AUTO, 4500, "Passed all tests"},
    {"instr_timing_auto", "instr_timing/instr_timing.gb", HW_AUTO, 600, "Passed"},
    {"instr_timing_gb", "instr_timing/instr_timing.gb", HW_GB, 600, "Passed"},
    {"instr_timing_gba", "instr_timing/instr_timing.gb", HW_GBA, 600, "Passed"},
};

class EquivalenceRoms : public ::testing::TestWithParam<RomCase> {};

TEST_P(EquivalenceRoms, MatchesRecordedRun) {
  const RomCase &c = GetParam();
  const std::string path = std::string(TOVAKI_TESTROMS) + "/blargg/" + c.file;
  std::vector<uint8_t> rom = TestReadFile(path);
  if (rom.empty()) GTEST_SKIP() << "test ROM not found: " << path;
  CaseValues values = RunCase(rom, c.model, c.frames, 0, nullptr, c.until);
  CheckCase(c.name, values);
}

INSTANTIATE_TEST_SUITE_P(TestRoms, EquivalenceRoms, ::testing::ValuesIn(kRomCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

// --- a given number of steps on the frame runner's fast paths -------------

namespace {

// What RunCase sets before a run, so that two runs in one process start
// alike.
bool StartLikeRunCase(const std::vector<uint8_t> &rom, HardwareModel model) {
  ResetHostState();
  return TestStart(rom, model);
}

// Step counts of the stretches between comparisons, cycled: single steps,
// stretches shorter and longer than a frame, one that ends just past it.
constexpr uint32_t kStretches[] = {1, 3, 17, 250, 4000, 1, 70224, 2, 123457, 9999};
constexpr uint64_t kTotalSteps = 600000;

// The keys held from a stretch on (the monochrome joypad interrupt, P1).
uint32_t KeysAt(int stretch) { return (stretch % 7 == 3) ? JOY_A | JOY_RIGHT : 0; }

std::vector<std::string> StepMarks(const Case &c, bool fast) {
  std::vector<std::string> marks;
  if (!StartLikeRunCase(c.build(), c.model)) return marks;
  uint64_t done = 0;
  for (int stretch = 0; done < kTotalSteps; stretch++) {
    GB_SetJoypad(KeysAt(stretch));
    const uint32_t n = kStretches[stretch % std::size(kStretches)];
    if (fast) {
      GB_RunSteps(n);
    } else {
      for (uint32_t i = 0; i < n; i++) GB_RunInstruction();
    }
    done += n;
    Hash h;
    HashState(h);
    h.Word(lcd.frame_done_count);
    h.Word(static_cast<uint32_t>(run.step_count));
    marks.push_back(h.Hex());
  }
  TestEnd();
  return marks;
}

class RunSteps : public ::testing::TestWithParam<Case> {};

// GB_RunSteps(n) leaves the machine exactly where n single steps leave it,
// across frame ends, HALT, interrupts, DMA and the speed switch.
TEST_P(RunSteps, EndsWhereSingleStepsEnd) {
  const Case &c = GetParam();
  std::vector<std::string> slow = StepMarks(c, false), fast = StepMarks(c, true);
  ASSERT_FALSE(slow.empty());
  ASSERT_EQ(slow.size(), fast.size());
  for (size_t i = 0; i < slow.size(); i++) ASSERT_EQ(slow[i], fast[i]) << "stretch " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, RunSteps, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

// --- input recordings ------------------------------------------------------

namespace {

// The picture and the machine-state hash after every frame of a run.
struct FrameMarks {
  std::vector<std::string> pictures;
  std::vector<uint64_t> states;
};

void MarkFrame(FrameMarks *marks) {
  Hash picture;
  HashPicture(picture);
  marks->pictures.push_back(picture.Hex());
  marks->states.push_back(GB_ReplayStateHash());
}

// The inputs a recording carries besides the keys: debugger steps between
// frames, fast forward, the printer plugged in and out.
void OtherInputs(int frame) {
  if (frame == 33) {
    GB_ReplayDebugSteps(1234);
    GB_RunSteps(1234);
  }
  if (frame == 45) run.fast_forward = 1;
  if (frame == 70) run.fast_forward = 0;
  if (frame == 61) GB_SerialPlug(SERIAL_GBPRINTER);
  if (frame == 64) {
    GB_ReplayDebugSteps(1);
    GB_RunSteps(1);
  }
  if (frame == 95) GB_SerialPlug(SERIAL_NONE);
}

// Records `frames` frames of the ROM with the key script into `path`.
FrameMarks RecordRun(const std::vector<uint8_t> &rom, HardwareModel model, int frames,
                     const char *keys, const std::string &path) {
  FrameMarks marks;
  GB_SetRandomSeed(777);
  if (!TestStart(rom, model)) return marks;
  char error[256] = "";
  const uint32_t size = static_cast<uint32_t>(rom.size());
  if (!GB_RecordStart(path.c_str(),
                      GB_ReplayHeaderOfRun(size, GB_ReplayCrc32(rom.data(), size)), error,
                      sizeof error)) {
    ADD_FAILURE() << error;
    return marks;
  }
  GB_KeyEvent events[64];
  const int event_count = keys ? GB_ParseKeyScript(keys, events, 64) : 0;
  int next = 0;
  for (int frame = 0; frame < frames; frame++) {
    for (; next < event_count && static_cast<int>(events[next].frame) <= frame; next++)
      GB_SetJoypad((GB_GetJoypad() | events[next].press) & ~events[next].release);
    OtherInputs(frame);
    GB_ReplayFrameStart();
    GB_RunFrame(nullptr);
    GB_ReplayFrameEnd();
    MarkFrame(&marks);
  }
  EXPECT_TRUE(GB_RecordStop(error, sizeof error)) << error;
  run.fast_forward = 0;
  TestEnd();
  return marks;
}

FrameMarks ReplayRun(const std::vector<uint8_t> &rom, const std::string &path) {
  FrameMarks marks;
  std::vector<uint8_t> bytes = TestReadFile(path);
  GB_ReplayFile recording;
  char error[256] = "";
  if (!GB_ReplayParse(bytes.data(), bytes.size(), &recording, error, sizeof error)) {
    ADD_FAILURE() << "refused: " << error;
    return marks;
  }
  GB_SetRandomSeed(1);  // the recording's seed must win
  std::string why;
  if (!TestStartReplay(rom, recording, &why)) {
    ADD_FAILURE() << "refused: " << why;
    return marks;
  }
  const uint32_t frames = GB_ReplayFrames();
  for (uint32_t frame = 0; frame < frames; frame++) {
    if (!GB_ReplayFrameStart()) break;
    GB_RunFrame(nullptr);
    GB_ReplayFrameEnd();
    MarkFrame(&marks);
  }
  EXPECT_FALSE(GB_ReplayOutOfSync()) << "at frame " << GB_ReplayOutOfSyncFrame();
  run.fast_forward = 0;
  TestEnd();
  return marks;
}

void ExpectSameFrames(const FrameMarks &recorded, const FrameMarks &replayed) {
  ASSERT_FALSE(recorded.pictures.empty());
  ASSERT_EQ(recorded.pictures.size(), replayed.pictures.size());
  for (size_t i = 0; i < recorded.pictures.size(); i++) {
    ASSERT_EQ(recorded.pictures[i], replayed.pictures[i]) << "picture of frame " << i;
    ASSERT_EQ(recorded.states[i], replayed.states[i]) << "state after frame " << i;
  }
}

class Replay : public ::testing::TestWithParam<Case> {};

// A replay shows the recorded run: every picture and every state hash.
TEST_P(Replay, ReproducesEveryFrame) {
  const Case &c = GetParam();
  const std::vector<uint8_t> rom = c.build();
  const std::string path = TestNewDir("replay") + "run.rec";
  FrameMarks recorded = RecordRun(rom, c.model, std::min(c.frames, 150), c.keys, path);
  ExpectSameFrames(recorded, ReplayRun(rom, path));
}

INSTANTIATE_TEST_SUITE_P(Cases, Replay, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

class ReplayRoms : public ::testing::TestWithParam<RomCase> {};

TEST_P(ReplayRoms, ReproducesEveryFrame) {
  const RomCase &c = GetParam();
  std::vector<uint8_t> rom = TestReadFile(std::string(TOVAKI_TESTROMS) + "/blargg/" + c.file);
  if (rom.empty()) GTEST_SKIP() << "test ROM not found: " << c.file;
  const std::string path = TestNewDir("replay") + "run.rec";
  FrameMarks recorded = RecordRun(rom, c.model, std::min(c.frames, 600), kKeys, path);
  ExpectSameFrames(recorded, ReplayRun(rom, path));
}

INSTANTIATE_TEST_SUITE_P(TestRoms, ReplayRoms, ::testing::ValuesIn(kRomCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

// --- rewind and stepping back ---------------------------------------------

namespace {

// A case run with the rewind ring, which the test ends with the run.
class WithRewind : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    GB_RewindRunEnd();
    TestEnd();
  }
};

class RewindFrames : public WithRewind {};

// After N frames forward and N frames back, the machine is where it was N
// frames earlier; so is it after every frame back on the way, newest first.
TEST_P(RewindFrames, BackAsManyFramesAsForward) {
  const Case &c = GetParam();
  ASSERT_TRUE(StartLikeRunCase(c.build(), c.model));
  ASSERT_TRUE(GB_RewindRunStart(true));
  GB_KeyEvent events[64];
  const int event_count = c.keys ? GB_ParseKeyScript(c.keys, events, 64) : 0;
  int next = 0;
  std::vector<uint64_t> hashes;  // at each frame start
  std::vector<uint64_t> steps;
  const int frames = std::min(c.frames, 160);
  for (int frame = 0; frame < frames; frame++) {
    // The machine as the frame before left it, before this frame's keys.
    hashes.push_back(GB_StateHash());
    steps.push_back(run.step_count);
    for (; next < event_count && static_cast<int>(events[next].frame) <= frame; next++)
      GB_SetJoypad((GB_GetJoypad() | events[next].press) & ~events[next].release);
    GB_RewindFrameStart();
    GB_RunFrame(nullptr);
  }
  // Each frame back restores the start of the frame before and runs it:
  // the machine is then at the start of the frame after that one.
  for (int back = 1; back < frames; back++) {
    ASSERT_TRUE(GB_RewindFrameBack()) << "back " << back;
    ASSERT_EQ(GB_StateHash(), hashes[frames - back]) << "back " << back;
    ASSERT_EQ(run.step_count, steps[frames - back]) << "back " << back;
  }
  EXPECT_FALSE(GB_RewindFrameBack());  // the oldest snapshot
  EXPECT_EQ(GB_StateHash(), hashes[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewindFrames, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

class RewindPushes : public WithRewind {};

// Right after every push, at whatever step it is taken, the newest
// snapshot is the machine's image byte for byte: nothing the ring was told
// is unchanged (cartridge, video and work RAM blocks, a screen frame) has
// changed, not even by what a capture settles first (a line drawn, samples
// made).
TEST_P(RewindPushes, NewestIsTheImageAfterEveryPush) {
  const Case &c = GetParam();
  ASSERT_TRUE(StartLikeRunCase(c.build(), c.model));
  ASSERT_TRUE(GB_RewindRunStart(true));
  std::vector<uint8_t> image(GB_StateSize() + 4096);
  auto check = [&](const char *where, int at) {
    uint32_t size = 0;
    const uint8_t *newest = GB_RewindNewest(nullptr, &size);
    ASSERT_NE(newest, nullptr) << where << " " << at;
    // Kept without its checksum: the rest is the untimed image's.
    const size_t captured = GB_StateCaptureUntimed(image.data(), image.size());
    ASSERT_EQ(captured, size) << where << " " << at;
    ASSERT_EQ(std::memcmp(newest, image.data(), size - 4), 0) << where << " " << at;
    ASSERT_EQ(std::memcmp(newest + size - 4, "\0\0\0\0", 4), 0) << where << " " << at;
  };
  for (int frame = 0; frame < 20; frame++) {
    GB_RewindFrameStart();
    check("frame", frame);
    GB_RunFrame(nullptr);
  }
  for (int step = 0; step < 36000; step++) {
    if (step % 97 == 0) {
      GB_RewindFrameStart();
      check("step", step);
    }
    GB_RunInstruction();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RewindPushes, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What a step shows: the registers and, every few steps, the machine state.
struct StepMark {
  uint64_t registers, state;
};

StepMark MarkStep(uint64_t step) {
  Hash h;
  HashRegisters(h);
  return StepMark{h.value, step % 16 == 0 ? GB_StateHash() : 0};
}

struct TraceSeen {
  bool halt, dispatch, dma, speed_switch;
};

// The cases stepped back through, and what their traces go through.
struct StepBackCase {
  const char *name;
  TraceSeen seen;
};
const StepBackCase kStepBackCases[] = {
    {"game_gbc", {true, true, true, false}},
    {"game_gb", {true, true, false, false}},
    {"random2_gbc", {true, true, false, true}},
};

class StepBack : public WithRewind {};

// A forward trace of 20,000 single steps with keys changing on the way,
// then 20,000 steps back: each shows what the trace showed at that step.
TEST_P(StepBack, RetracesTwentyThousandSteps) {
  const Case &c = GetParam();
  ASSERT_TRUE(StartLikeRunCase(c.build(), c.model));
  ASSERT_TRUE(GB_RewindRunStart(true));
  for (int frame = 0; frame < 30; frame++) {
    GB_RewindFrameStart();
    GB_RunFrame(nullptr);
  }
  constexpr int kSteps = 20000;
  std::vector<StepMark> marks;
  TraceSeen seen{};
  const uint64_t first = run.step_count;
  marks.push_back(MarkStep(0));
  for (int i = 1; i <= kSteps; i++) {
    if (i % 3000 == 1000) GB_SetJoypad(JOY_A | JOY_DOWN);
    if (i % 3000 == 2000) GB_SetJoypad(0);
    const uint32_t speed = machine.double_speed, ime = cpu.ime;
    const uint32_t di = GB_MemRead(cpu.pc) == 0xF3;
    GB_RewindBeforeDebugStep();
    GB_RunInstruction();
    seen.halt |= cpu.cpu_state == CPU_HALTED;
    seen.dispatch |= ime && !cpu.ime && !di;
    seen.dma |= dma.hdma_mode != 0;
    seen.speed_switch |= machine.double_speed != speed;
    marks.push_back(MarkStep(static_cast<uint64_t>(i)));
  }
  ASSERT_EQ(run.step_count, first + kSteps);
  for (int i = kSteps - 1; i >= 0; i--) {
    char why[128] = "";
    ASSERT_TRUE(GB_RewindStepBack(why, sizeof why)) << why << " at step " << i;
    ASSERT_EQ(run.step_count, first + static_cast<uint64_t>(i));
    const StepMark now = MarkStep(static_cast<uint64_t>(i));
    ASSERT_EQ(now.registers, marks[i].registers) << "registers at step " << i;
    ASSERT_EQ(now.state, marks[i].state) << "state at step " << i;
  }
  // The hard parts the trace went through.
  const StepBackCase *expected = nullptr;
  for (const StepBackCase &k : kStepBackCases)
    if (std::string(k.name) == c.name) expected = &k;
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(seen.halt, expected->seen.halt);
  EXPECT_EQ(seen.dispatch, expected->seen.dispatch);
  EXPECT_EQ(seen.dma, expected->seen.dma);
  EXPECT_EQ(seen.speed_switch, expected->seen.speed_switch);
}

std::vector<Case> StepBackCases() {
  std::vector<Case> cases;
  for (const Case &c : kCases)
    for (const StepBackCase &k : kStepBackCases)
      if (std::string(k.name) == c.name) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StepBack, ::testing::ValuesIn(StepBackCases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
