// The cartridge the debugger's tests stop in: an MBC1 image of four banks
// whose main loop selects bank 3, calls a routine there, reads and writes
// work RAM, calls an RST routine, starts an OAM DMA and pushes a register
// pair, and a .sym file naming its places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cart_builder.h"

// Addresses of the main loop (bank 0) and the routines.
enum : uint32_t {
  kDbgStart = 0x0150,      // ld sp,DFF0
  kDbgLoop = 0x0153,       // ld a,03
  kDbgSelect = 0x0155,     // ld (2000),a: bank 3
  kDbgCall = 0x0158,       // call 4000
  kDbgRead = 0x015B,       // ld a,(C0A0)
  kDbgWrite = 0x015E,      // ld (C0A1),a
  kDbgRst = 0x0161,        // rst 08
  kDbgDmaLoad = 0x0162,    // ld a,C1
  kDbgDma = 0x0164,        // ldh (46),a: OAM DMA from C100
  kDbgPush = 0x0166,       // push bc
  kDbgPop = 0x0167,        // pop bc
  kDbgInc = 0x0168,        // inc b
  kDbgJump = 0x0169,       // jr 0153
  kDbgRstRoutine = 0x0008, // inc c; ret
  kDbgRoutine = 0x4000,    // bank 3: ld a,(C0A0); inc a; ld (C0A0),a; ret
};

inline std::vector<uint8_t> DebugFixtureRom() {
  CartHeader header;
  header.title = "BREAKS";
  header.type = 0x01;           // MBC1
  header.rom_size_code = 0x01;  // 64 KiB, four banks
  std::vector<uint8_t> rom = CartNew(header);
  CartPlace(rom, 0x0008, {0x0C, 0xC9});  // inc c; ret
  CartPlace(rom, 0x0150, {0x31, 0xF0, 0xDF,   // 0150 ld sp,DFF0
                          0x3E, 0x03,         // 0153 ld a,03
                          0xEA, 0x00, 0x20,   // 0155 ld (2000),a
                          0xCD, 0x00, 0x40,   // 0158 call 4000
                          0xFA, 0xA0, 0xC0,   // 015B ld a,(C0A0)
                          0xEA, 0xA1, 0xC0,   // 015E ld (C0A1),a
                          0xCF,               // 0161 rst 08
                          0x3E, 0xC1,         // 0162 ld a,C1
                          0xE0, 0x46,         // 0164 ldh (46),a
                          0xC5,               // 0166 push bc
                          0xC1,               // 0167 pop bc
                          0x04,               // 0168 inc b
                          0x18, 0xE8});       // 0169 jr 0153
  // Bank 1 (mapped at power-on) holds something else at 4000.
  CartPlace(rom, 0x4000, {0x00, 0xC9});
  CartPlace(rom, 3 * 0x4000, {0xFA, 0xA0, 0xC0,   // 4000 ld a,(C0A0)
                              0x3C,               // 4003 inc a
                              0xEA, 0xA0, 0xC0,   // 4004 ld (C0A0),a
                              0xC9});             // 4007 ret
  CartFinish(rom);
  return rom;
}

// Line 7 is malformed; everything else is a symbol, a comment or blank.
inline const char *DebugFixtureSym() {
  return "; the debugger fixture\n"
         "00:0150 Start\n"
         "00:0158 CallBank\n"
         "03:4000 BankRoutine   ; the routine of bank 3\n"
         "01:4000 OtherRoutine\n"
         "\n"
         "this line is no symbol\n"
         "00:0008 RstRoutine\n"
         "00:C0A0 counter\n";
}
