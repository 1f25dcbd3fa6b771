// Sound test cartridges: short programs that play notes through CPU writes
// of the sound registers at chosen frames, for the sound tests and for
// comparing the channel status (NR52) with another emulator frame by frame
// (tools/sound_compare.py).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One moment of a script: wait `frames` vertical blanks, then make the
// register writes (FF00 + reg) in order.
struct SoundCue {
  int frames;
  std::vector<std::pair<uint8_t, uint8_t>> writes;
};

struct SoundCart {
  std::string name;
  std::vector<SoundCue> script;
  int frames;  // how long a run should look at it
};

// The cartridges: "drum" (a noise drum retriggered without rewriting NR42
// or NR41), "notes" (short notes with lengths on all four channels, length
// enable switched on late, DAC switched off), "sweep" (a rising sweep to
// the overflow, the overflow at the trigger, the negate-mode rule),
// "power" (a power cycle while playing, length loads while off) and
// "loud" (four channels at full volume in a tune, for the output stage).
// Every script starts by clearing DIV and switching the sound off and on
// at a vertical blank, so the sequencer starts in the same place on any
// emulator.
std::vector<SoundCart> SoundCarts();
// The cartridge image of a script (Color-compatible, so it also runs on
// the monochrome models).
std::vector<uint8_t> SoundCartBuild(const SoundCart &cart);
