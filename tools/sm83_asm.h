// A tiny SM83 assembler for the cartridges the tools and tests build:
// bytes, labels, and jumps resolved at the end, a few instructions by name
// and two routines most programs need.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace sm83 {


struct Program {
  uint16_t origin;
  std::vector<uint8_t> bytes;
  std::map<std::string, uint16_t> labels;
  struct Fixup {
    size_t at;
    std::string label;
    bool relative;  // one signed byte (jr) rather than a little-endian word
  };
  std::vector<Fixup> fixups;
};

inline uint16_t Here(const Program &p) { return static_cast<uint16_t>(p.origin + p.bytes.size()); }

inline void Label(Program &p, const std::string &name) { p.labels[name] = Here(p); }

inline void Emit(Program &p, std::initializer_list<uint8_t> bytes) {
  p.bytes.insert(p.bytes.end(), bytes);
}

inline void EmitWord(Program &p, uint16_t word) { Emit(p, {uint8_t(word & 0xFF), uint8_t(word >> 8)}); }

// An opcode followed by the address of a label (jp, call, ld rr,nnnn).
inline void EmitToLabel(Program &p, uint8_t opcode, const std::string &label) {
  Emit(p, {opcode});
  p.fixups.push_back({p.bytes.size(), label, false});
  EmitWord(p, 0);
}

// A relative jump (jr, jr cc) to a label.
inline void EmitJr(Program &p, uint8_t opcode, const std::string &label) {
  Emit(p, {opcode});
  p.fixups.push_back({p.bytes.size(), label, true});
  Emit(p, {0});
}

inline bool Resolve(Program &p) {
  for (const auto &fix : p.fixups) {
    auto found = p.labels.find(fix.label);
    if (found == p.labels.end()) return false;
    uint16_t target = found->second;
    if (fix.relative) {
      int offset = target - (p.origin + static_cast<int>(fix.at) + 1);
      if (offset < -128 || offset > 127) return false;
      p.bytes[fix.at] = static_cast<uint8_t>(offset);
    } else {
      p.bytes[fix.at] = target & 0xFF;
      p.bytes[fix.at + 1] = target >> 8;
    }
  }
  return true;
}

// Opcodes used by name below.
enum : uint8_t {
  JR = 0x18, JR_NZ = 0x20, JR_Z = 0x28, JR_NC = 0x30, JR_C = 0x38,
  CALL = 0xCD, JP = 0xC3, LD_HL = 0x21, LD_DE = 0x11, LD_BC = 0x01,
};

inline void LdA(Program &p, uint8_t n) { Emit(p, {0x3E, n}); }                 // ld a,n
inline void Cp(Program &p, uint8_t n) { Emit(p, {0xFE, n}); }                  // cp n
inline void LdhRead(Program &p, uint8_t io) { Emit(p, {0xF0, io}); }           // ldh a,(FF00+io)
inline void LdhWrite(Program &p, uint8_t io) { Emit(p, {0xE0, io}); }          // ldh (FF00+io),a
inline void StoreA(Program &p, uint16_t address) { Emit(p, {0xEA}); EmitWord(p, address); }  // ld (nn),a
inline void LoadA(Program &p, uint16_t address) { Emit(p, {0xFA}); EmitWord(p, address); }   // ld a,(nn)
inline void LdHl(Program &p, uint16_t nn) { Emit(p, {LD_HL}); EmitWord(p, nn); }
inline void LdDe(Program &p, uint16_t nn) { Emit(p, {LD_DE}); EmitWord(p, nn); }
inline void LdBc(Program &p, uint16_t nn) { Emit(p, {LD_BC}); EmitWord(p, nn); }
inline void Call(Program &p, const std::string &label) { EmitToLabel(p, CALL, label); }
inline void Ret(Program &p) { Emit(p, {0xC9}); }

// Hardware registers, as FF00 + n for ldh.
enum : uint8_t {
  P1 = 0x00, LCDC = 0x40, LY = 0x44, BGP = 0x47, OBP0 = 0x48, OBP1 = 0x49,
  BCPS = 0x68, BCPD = 0x69, OCPS = 0x6A, OCPD = 0x6B,
};

// Waits for the start of the next VBlank: first out of a VBlank that may
// still be running, then into the next one. Needs the LCD on.
inline void EmitWaitVBlank(Program &p) {
  Label(p, "WaitVBlank");
  LdhRead(p, LY);
  Cp(p, 144);
  EmitJr(p, JR_NC, "WaitVBlank");
  Label(p, "WaitVBlank.in");
  LdhRead(p, LY);
  Cp(p, 144);
  EmitJr(p, JR_C, "WaitVBlank.in");
  Ret(p);
}


// hl = source, de = destination, bc = count (not 0).
inline void EmitCopy(Program &p) {
  Label(p, "Copy");
  Emit(p, {0x2A});  // ld a,(hl+)
  Emit(p, {0x12});  // ld (de),a
  Emit(p, {0x13});  // inc de
  Emit(p, {0x0B});  // dec bc
  Emit(p, {0x78});  // ld a,b
  Emit(p, {0xB1});  // or c
  EmitJr(p, JR_NZ, "Copy");
  Ret(p);
}

}  // namespace sm83
