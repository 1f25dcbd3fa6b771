// Start-up probe cartridges: tiny programs that record what a game sees
// right after the hand-over at 0100 and right after the LCD is switched on,
// and leave it in work RAM, so that any emulator (this one in the tests,
// another core through a memory dump) can be compared byte for byte.
//
// Work RAM layout the probes leave:
//   C000-C003  first reads at 0150: LY, IF, STAT, DIV (hand-over probe), or
//              IF after the samples (switch-on probe)
//   C004-C005  (hand-over probe) 16-bit sum of video RAM 8800-97FF, bank 0
//   C006-C007  (hand-over probe, Color cartridges) the same of 8000-97FF,
//              bank 1
//   C0FF       0x5A once the probe has finished
//   C100-...   samples, two bytes each: STAT, then LY 20 clocks later; one
//              sample every 40 clocks, the first 76 + 4 * delay (hand-over)
//              or 12 + 4 * delay (switch-on) clocks after the reference
//              point (see below), counted to the start of the reading
//              instruction
//   C800-CFFF  (hand-over probe) a copy of video RAM 8000-87FF, bank 0
//   D000-D7FF  (hand-over probe) a copy of video RAM 9800-9FFF, bank 0
//   D800-DFFF  (hand-over probe, Color cartridges) 9800-9FFF of bank 1
#pragma once

#include <cstdint>
#include <vector>

#include "tools/cart_builder.h"
#include "tools/sm83_asm.h"

enum : uint32_t {
  PROBE_FIRST = 0xC000,
  PROBE_DONE = 0xC0FF,
  PROBE_DONE_MARK = 0x5A,
  PROBE_SAMPLES = 0xC100,
  PROBE_SAMPLE_COUNT = 160,
  PROBE_SAMPLE_CLOCKS = 40,
  PROBE_TILES_COPY = 0xC800,   // 8000-87FF
  PROBE_MAP_COPY = 0xD000,     // 9800-9FFF
  PROBE_ATTR_COPY = 0xD800,    // 9800-9FFF of bank 1
};

enum class ProbeKind {
  // Reference point: the first instruction at 0150, 20 clocks after the
  // hand-over at 0100 (nop; jp 0150). Samples start after the four first
  // reads (40 clocks), then `delay` nops.
  HandOver,
  // Reference point: the start of the LCDC write that switches the LCD
  // on, made in the vertical blank right after switching it off; then
  // `delay` nops and the samples.
  SwitchOn,
};

// Builds the probe. `logo` (48 bytes, or empty for the builder's zeros) goes
// to the header's logo area 0104-0133; `cgb_flag` 0x80 makes a Color
// cartridge.
inline std::vector<uint8_t> ProbeRom(ProbeKind kind, uint32_t delay,
                                     const std::vector<uint8_t> &logo = {},
                                     uint8_t cgb_flag = 0x00) {
  using namespace sm83;
  CartHeader header;
  header.title = "PROBE";
  header.cgb_flag = cgb_flag;
  std::vector<uint8_t> rom = CartNew(header);
  if (logo.size() == 48) CartPlace(rom, 0x104, logo);

  Program p{0x150, {}, {}, {}};
  if (kind == ProbeKind::HandOver) {
    LdhRead(p, LY);    Emit(p, {0x47});  // ld b,a
    LdhRead(p, 0x0F);  Emit(p, {0x4F});  // IF: ld c,a
    LdhRead(p, 0x41);  Emit(p, {0x57});  // STAT: ld d,a
    LdhRead(p, 0x04);  Emit(p, {0x5F});  // DIV: ld e,a
  } else {
    Emit(p, {0x31, 0xFE, 0xFF});  // ld sp,FFFE
    EmitToLabel(p, CALL, "WaitVBlank");
    LdHl(p, PROBE_SAMPLES);
    LdA(p, 0x11);  LdhWrite(p, LCDC);   // off
    LdA(p, 0x91);  LdhWrite(p, LCDC);   // on: the reference point
  }
  for (uint32_t i = 0; i < delay; i++) Emit(p, {0x00});
  if (kind == ProbeKind::HandOver) LdHl(p, PROBE_SAMPLES);
  for (uint32_t i = 0; i < PROBE_SAMPLE_COUNT; i++) {
    LdhRead(p, 0x41);  Emit(p, {0x22});  // ld (hl+),a
    LdhRead(p, LY);    Emit(p, {0x22});
  }
  if (kind == ProbeKind::SwitchOn) {
    LdhRead(p, 0x0F);  Emit(p, {0x47});  // IF after the samples: ld b,a
    Emit(p, {0x0E, 0x00, 0x16, 0x00, 0x1E, 0x00});  // ld c,0; ld d,0; ld e,0
  }
  LdHl(p, PROBE_FIRST);
  Emit(p, {0x70, 0x23, 0x71, 0x23, 0x72, 0x23, 0x73});  // ld (hl),b/c/d/e

  if (kind == ProbeKind::HandOver) {
    // Video RAM is only reachable outside mode 3: switch the LCD off in the
    // vertical blank and copy.
    Emit(p, {0x31, 0xFE, 0xFF});  // ld sp,FFFE
    EmitToLabel(p, CALL, "WaitVBlank");
    Emit(p, {0xAF});  LdhWrite(p, LCDC);  // xor a: LCD off
    LdHl(p, 0x8000); LdDe(p, PROBE_TILES_COPY); LdBc(p, 0x0800); Call(p, "Copy");
    LdHl(p, 0x9800); LdDe(p, PROBE_MAP_COPY); LdBc(p, 0x0800); Call(p, "Copy");
    // The tile area between the two copies: a 16-bit sum.
    LdHl(p, 0x8800); LdDe(p, 0x1000); Call(p, "Sum");
    Emit(p, {0x79}); StoreA(p, PROBE_FIRST + 4);  // ld a,c
    Emit(p, {0x78}); StoreA(p, PROBE_FIRST + 5);  // ld a,b
    if (cgb_flag & 0x80) {
      LdA(p, 1); LdhWrite(p, 0x4F);  // VBK 1
      LdHl(p, 0x9800); LdDe(p, PROBE_ATTR_COPY); LdBc(p, 0x0800); Call(p, "Copy");
      LdHl(p, 0x8000); LdDe(p, 0x1800); Call(p, "Sum");
      Emit(p, {0x79}); StoreA(p, PROBE_FIRST + 6);  // ld a,c
      Emit(p, {0x78}); StoreA(p, PROBE_FIRST + 7);  // ld a,b
      Emit(p, {0xAF}); LdhWrite(p, 0x4F);
    }
  }
  LdA(p, PROBE_DONE_MARK);
  StoreA(p, PROBE_DONE);
  Label(p, "Forever");
  EmitJr(p, JR, "Forever");
  EmitWaitVBlank(p);
  EmitCopy(p);
  // bc = 16-bit sum of the de bytes from hl.
  Label(p, "Sum");
  LdBc(p, 0x0000);
  Label(p, "Sum.loop");
  Emit(p, {0x2A, 0x81, 0x4F});  // ld a,(hl+); add c; ld c,a
  EmitJr(p, JR_NC, "Sum.carry");
  Emit(p, {0x04});  // inc b
  Label(p, "Sum.carry");
  Emit(p, {0x1B, 0x7A, 0xB3});  // dec de; ld a,d; or e
  EmitJr(p, JR_NZ, "Sum.loop");
  Ret(p);
  if (!Resolve(p)) return {};
  CartPlace(rom, 0x150, p.bytes);
  CartFinish(rom);
  return rom;
}
