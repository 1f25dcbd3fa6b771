// The sound test cartridges (see tools/sound_carts.h).
#include "tools/sound_carts.h"

#include "tools/cart_builder.h"
#include "tools/sm83_asm.h"

namespace {

using W = std::vector<std::pair<uint8_t, uint8_t>>;

// DIV cleared, then the sound off and on again (so the sequencer's next
// step is step 0, 8192 clocks after the DIV write), full master volume,
// everything routed to both sides.
const W kStart = {{0x04, 0x00}, {0x26, 0x00}, {0x26, 0x80}, {0x24, 0x77}, {0x25, 0xFF}};

SoundCart Drum() {
  // Noise at volume 15 fading by one every 64th of a second, length 32
  // (1/8 s). Retriggered by NR44 alone: once the length has run out the
  // trigger loads 64; while it runs, the count goes on.
  return {"drum",
          {{1, kStart},
           {1, {{0x20, 0x20}, {0x21, 0xF1}, {0x22, 0x51}, {0x23, 0xC0}}},
           {12, {{0x23, 0xC0}}},
           {20, {{0x23, 0xC0}}},
           {4, {{0x23, 0xC0}}},
           {20, {{0x20, 0x38}, {0x23, 0xC0}}},
           {10, {{0x23, 0x80}}},
           {6, {{0x21, 0x00}}}},
          100};
}

SoundCart Notes() {
  return {"notes",
          {{1, kStart},
           // Channel 1: length 16 (1/16 s); channel 2: length 64 (1/4 s);
           // wave: length 64 of 256; noise: length 1.
           {1, {{0x11, 0xB0}, {0x12, 0xF0}, {0x13, 0x00}, {0x14, 0xC6},
                {0x16, 0x40}, {0x17, 0xA0}, {0x18, 0x80}, {0x19, 0xC7},
                {0x1A, 0x80}, {0x1B, 0xC0}, {0x1C, 0x20}, {0x1D, 0x00}, {0x1E, 0xC5},
                {0x20, 0x3F}, {0x21, 0xF0}, {0x22, 0x20}, {0x23, 0xC0}}}},
          120};
}

// Length enable switched on frames after the trigger (the extra length
// clock), the wave channel's full 256, the DAC switched off while playing
// and a trigger with the DAC off.
SoundCart NotesLate() {
  return {"notes_late",
          {{1, kStart},
           {1, {{0x16, 0x30}, {0x17, 0xF0}, {0x19, 0x87}, {0x11, 0x20}, {0x12, 0x80}, {0x14, 0x87}}},
           {5, {{0x19, 0x47}}},
           {3, {{0x14, 0x47}}},
           {30, {{0x1A, 0x80}, {0x1B, 0x00}, {0x1E, 0xC3}}},
           {70, {{0x17, 0xF0}, {0x19, 0x80}}},
           {5, {{0x17, 0x07}}},
           {3, {{0x12, 0x00}, {0x14, 0x80}}},
           {3, {{0x1A, 0x00}}}},
          140};
}

SoundCart Sweep() {
  return {"sweep",
          {{1, kStart},
           // Up from 1024 by 1/8 every 7/128 s: off at the step whose
           // follower would pass 2047.
           {1, {{0x10, 0x73}, {0x11, 0x80}, {0x12, 0xF0}, {0x13, 0x00}, {0x14, 0x84}}},
           // The overflow at the trigger: never heard.
           {30, {{0x10, 0x11}, {0x13, 0xF0}, {0x14, 0x87}}},
           // Negate mode without a calculation (period and shift 0):
           // leaving it keeps the channel.
           {5, {{0x10, 0x08}, {0x13, 0x00}, {0x14, 0x86}}},
           {6, {{0x10, 0x00}}},
           // Down by halves every 7/128 s to the end: a long falling note;
           // retriggered without a sweep, then stopped by its DAC.
           {5, {{0x10, 0x79}, {0x13, 0x00}, {0x14, 0x87}}},
           {40, {{0x10, 0x00}, {0x14, 0x80}, {0x12, 0x00}}}},
          100};
}

// Leaving negate mode after the sweep subtracted since the trigger: at the
// trigger's own calculation, and at a sweep step.
SoundCart SweepNegate() {
  return {"sweep_negate",
          {{1, kStart},
           {1, {{0x10, 0x2B}, {0x11, 0x80}, {0x12, 0xF0}, {0x13, 0x00}, {0x14, 0x86}}},
           {6, {{0x10, 0x23}}},
           {10, {{0x10, 0x18}, {0x14, 0x86}}},
           {6, {{0x10, 0x10}}}},
          40};
}

SoundCart Power() {
  return {"power",
          {{1, kStart},
           {1, {{0x11, 0x80}, {0x12, 0xF0}, {0x14, 0x86}, {0x16, 0x00}, {0x17, 0xF0}, {0x19, 0xC6}}},
           // Off while playing: everything stops; lengths are loaded while
           // off on the monochrome models only.
           {5, {{0x26, 0x00}}},
           {2, {{0x16, 0x3C}, {0x11, 0x30}, {0x12, 0xF0}, {0x14, 0x80}}},
           {3, {{0x26, 0x80}, {0x04, 0x00}}},
           // Lengths: 4 on the monochrome models, 64 on Color (the loads
           // while off were lost and the counters cleared).
           {1, {{0x17, 0xF0}, {0x19, 0xC0}, {0x12, 0xF0}, {0x14, 0xC0}}},
           {30, {{0x26, 0x00}}},
           {3, {{0x26, 0x80}}}},
          60};
}

SoundCart Loud() {
  // Four channels at volume 15 and master volume 7, a new chord every 8
  // frames for four seconds: narrow pulses, a sawtooth and noise, the
  // hardest case for the output stage's headroom.
  SoundCart cart{"loud", {{1, kStart}}, 260};
  W wave;
  for (uint8_t i = 0; i < 16; i++) wave.push_back({static_cast<uint8_t>(0x30 + i), static_cast<uint8_t>(i * 0x11)});
  wave.push_back({0x1A, 0x80});
  cart.script.push_back({1, wave});
  static const uint16_t kTune[8] = {1046, 1155, 1253, 1297, 1379, 1452, 1517, 1546};
  for (int n = 0; n < 30; n++) {
    const uint16_t f1 = kTune[n % 8], f2 = kTune[(n + 2) % 8], f3 = kTune[(n + 4) % 8];
    cart.script.push_back(
        {n == 0 ? 1 : 8,
         {{0x11, 0x00}, {0x12, 0xF0}, {0x13, uint8_t(f1)}, {0x14, uint8_t(0x80 | (f1 >> 8))},
          {0x16, 0x40}, {0x17, 0xF0}, {0x18, uint8_t(f2)}, {0x19, uint8_t(0x80 | (f2 >> 8))},
          {0x1C, 0x20}, {0x1D, uint8_t(f3)}, {0x1E, uint8_t(0x80 | (f3 >> 8))},
          {0x21, 0xF0}, {0x22, uint8_t(0x21 + (n & 3) * 0x10)}, {0x23, 0x80}}});
  }
  cart.script.push_back({8, {{0x26, 0x00}}});
  return cart;
}

}  // namespace

std::vector<SoundCart> SoundCarts() {
  return {Drum(), Notes(), NotesLate(), Sweep(), SweepNegate(), Power(), Loud()};
}

std::vector<uint8_t> SoundCartBuild(const SoundCart &cart) {
  sm83::Program p{0x0150, {}, {}, {}};
  int cue = 0;
  for (const SoundCue &c : cart.script) {
    if (c.frames > 0) {
      const std::string loop = "wait" + std::to_string(cue);
      p.bytes.push_back(0x06);  // ld b,frames
      p.bytes.push_back(static_cast<uint8_t>(c.frames));
      sm83::Label(p, loop);
      sm83::Call(p, "WaitVBlank");
      sm83::Emit(p, {0x05});  // dec b
      sm83::EmitJr(p, sm83::JR_NZ, loop);
    }
    for (const auto &w : c.writes) {
      sm83::LdA(p, w.second);
      sm83::LdhWrite(p, w.first);
    }
    cue++;
  }
  sm83::Label(p, "end");
  sm83::EmitJr(p, sm83::JR, "end");
  sm83::EmitWaitVBlank(p);
  if (!sm83::Resolve(p)) return {};
  CartHeader header;
  header.title = "SOUND " + cart.name;
  if (header.title.size() > 15) header.title.resize(15);
  header.cgb_flag = 0x80;
  std::vector<uint8_t> rom = CartNew(header);
  CartPlace(rom, p.origin, p.bytes);
  CartFinish(rom);
  return rom;
}
