#include "frontend/rewind_run.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/rewind.h"
#include "core/run.h"
#include "core/state.h"
#include "frontend/replay.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "sound/sound.h"
#include "video/lcd.h"
#include "video/render.h"

namespace {

// What the front end did at a step position between steps: set the held
// keys (from step `step` on), or end a call of the frame runner there,
// which clears the LCD's count of finished frames. Both must be made again
// at the same position when a stretch of steps is run again.
struct KeyMark {
  uint64_t step;
  uint32_t keys;
  bool frame_end;
};

struct RewindRun {
  bool active;
  std::vector<KeyMark> keys;  // by step, ascending
  uint32_t last_keys;
  bool in_frame;  // the frame runner ran since the last mark
  GB_RewindSpan clean[kRewindMaxClean];  // by ascending offset
  std::vector<uint8_t> restore;  // the snapshot being restored, sealed
};
RewindRun rewind_run;

constexpr uint32_t kSectionHead = 12;  // tag, version, size
constexpr uint32_t kCartRamTag = 'C' | 'R' << 8 | 'A' << 16 | 'M' << 24;
constexpr uint32_t kScreenTag = 'S' | 'C' << 8 | 'R' << 16 | 'N' << 24;
constexpr uint32_t kMemoryTag = 'M' | 'E' << 8 | 'M' << 16 | ' ' << 24;
constexpr uint32_t kWorkRamTag = 'W' | 'R' << 8 | 'A' << 16 | 'M' << 24;
constexpr size_t kMaxKeyMarks = 1 << 20;
// About the steps of a frame of plain instructions (70224 clocks, 4 each).
constexpr uint64_t kStepsPerSnapshot = 17556;

uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The parts of the machine's image known to be as they were at the last
// snapshot, as ranges of `image` (the newest; ranges of the next image
// when it has the same size, so the same layout): the 4 KiB blocks of
// video and work RAM not written since (the memory section starts with
// video RAM, then work RAM bank 0; the work RAM section holds banks 1-7 as
// there are), the cartridge RAM blocks not written since (the RAM section
// holds the blocks there are, in order), and the frame of the screen that
// was not drawn into (the section starts with both frames).
int CleanRanges(const uint8_t *image, size_t size) {
  int count = 0;
  size_t at = STATE_HEADER_SIZE;
  while (at + kSectionHead <= size) {
    const uint32_t tag = Load32(image + at), length = Load32(image + at + 8);
    if (length > size - at - kSectionHead) break;
    const uint32_t body = static_cast<uint32_t>(at + kSectionHead);
    if (tag == kMemoryTag && bus_dirty.on && length >= sizeof mem.vram + sizeof mem.wram0) {
      for (uint32_t block = 0; block < 4; block++)
        if (!(bus_dirty.vram & (1u << block)))
          rewind_run.clean[count++] = GB_RewindSpan{body + block * 0x1000, 0x1000};
      if (!(bus_dirty.wram & 1))
        rewind_run.clean[count++] = GB_RewindSpan{body + 0x4000, 0x1000};
    } else if (tag == kWorkRamTag && bus_dirty.on) {
      uint32_t offset = body;
      for (uint32_t bank = 1; bank < 8; bank++) {
        if (!mem.wram_banks[bank]) continue;
        if (!(bus_dirty.wram & (1u << bank)) && offset + 0x1000 <= body + length)
          rewind_run.clean[count++] = GB_RewindSpan{offset, 0x1000};
        offset += 0x1000;
      }
    } else if (tag == kCartRamTag && cart_ram_dirty != ~0u) {
      uint32_t offset = body;
      for (uint32_t bank = 0; bank < cart.ram_bank_count && bank < 16; bank++) {
        if (!mem.cart_ram_banks[bank]) continue;
        if (!(cart_ram_dirty & (1u << bank)) && offset + 0x2000 <= body + length)
          rewind_run.clean[count++] = GB_RewindSpan{offset, 0x2000};
        offset += 0x2000;
      }
    } else if (tag == kScreenTag) {
      // Outside SGB mode only the game area of each frame is kept.
      const uint32_t frame = machine.sgb_mode ? sizeof screen.ScreenBuffer[0]
                                              : SCREEN_HEIGHT * SCREEN_WIDTH * sizeof(uint16_t);
      if (2 * frame <= length)
        for (uint32_t k = 0; k < 2; k++)
          if (!(screen.frames_written & (1u << k)))
            rewind_run.clean[count++] = GB_RewindSpan{body + k * frame, frame};
      break;  // the last section of interest
    }
    at += kSectionHead + length;
  }
  return count;
}

void AddMark(const KeyMark &mark) {
  auto &log = rewind_run.keys;
  if (log.size() >= kMaxKeyMarks) log.erase(log.begin(), log.begin() + kMaxKeyMarks / 2);
  log.push_back(mark);
}

// At a step position between steps: the end of the frame runner's call
// that led here, and the keys when they changed.
void LogMarks() {
  if (rewind_run.in_frame) {
    AddMark(KeyMark{run.step_count, 0, true});
    rewind_run.in_frame = false;
  }
  const uint32_t keys = run.joypad_state;
  if (keys == rewind_run.last_keys) return;
  AddMark(KeyMark{run.step_count, keys, false});
  rewind_run.last_keys = keys;
}

// Forgets the keys logged at `step` and after (a future made again).
void TrimKeys(uint64_t step) {
  auto &log = rewind_run.keys;
  while (!log.empty() && log.back().step >= step) log.pop_back();
  rewind_run.last_keys = run.joypad_state;
}

bool RestoreNewest() {
  uint64_t tag = 0;
  uint32_t size = 0;
  const uint8_t *newest = GB_RewindNewest(&tag, &size);
  if (!newest) return false;
  // Snapshots are kept without their checksum; a copy gets it for the
  // restore, which checks everything.
  rewind_run.restore.assign(newest, newest + size);
  GB_StateSeal(rewind_run.restore.data(), size);
  char why[256];
  const uint32_t fast_forward = run.joypad_state & ~0xFFu;
  if (!GB_StateRestore(rewind_run.restore.data(), size, why, sizeof why)) return false;
  run.joypad_state |= fast_forward;
  run.step_count = tag;
  return true;
}

bool Refuse(char *why, size_t why_size, const char *text) {
  if (why) std::snprintf(why, why_size, "%s", text);
  return false;
}

}  // namespace

bool GB_RewindRunStart(bool on) {
  // A step back silences the device until the next frame forward; a new
  // run (with or without the ring) is heard from its start.
  GB_SoundSilence(false);
  rewind_run.keys.clear();
  rewind_run.last_keys = run.joypad_state;
  rewind_run.in_frame = false;
  rewind_run.active = false;
  cart_ram_dirty = ~0u;
  GB_BusDirtyStart(false);
  if (!on) {
    GB_RewindFree();
    return true;
  }
  if (!GB_RewindReady() && !GB_RewindInit(kRewindArenaBytes)) return false;
  GB_RewindClear();
  rewind_run.active = true;
  GB_BusDirtyStart(true);
  return true;
}

void GB_RewindRunEnd() {
  GB_SoundSilence(false);
  rewind_run.active = false;
  GB_BusDirtyStart(false);
  rewind_run.keys.clear();
  rewind_run.restore = std::vector<uint8_t>();
  GB_RewindFree();
}

bool GB_RewindActive() { return rewind_run.active; }

void GB_RewindFrameStart() {
  if (!rewind_run.active) return;
  GB_SoundSilence(false);
  LogMarks();
  // What the capture settles first may draw a line or write samples: it is
  // done before the parts left unchanged are told.
  GB_StateSettle();
  // Told by the newest's layout: an image of another size starts the ring
  // afresh, which takes it whole.
  uint32_t newest_size = 0;
  const uint8_t *newest = GB_RewindNewest(nullptr, &newest_size);
  const int clean = newest ? CleanRanges(newest, newest_size) : 0;
  // The fast-forward key is the desktop's, not the game's: it stays out of
  // the machine's image (which holds the eight buttons only).
  const uint32_t held = run.joypad_state;
  run.joypad_state &= 0xFF;
  const bool pushed = GB_StateCaptureRewind(run.step_count, rewind_run.clean, clean);
  run.joypad_state = held;
  if (!pushed) return;
  cart_ram_dirty = 0;
  screen.frames_written = 0;
  GB_BusDirtyClear();
  rewind_run.in_frame = true;
}

void GB_RewindBeforeDebugStep() {
  GB_ReplayDebugSteps(1);
  if (!rewind_run.active) return;
  // Single steps make no frame starts: a snapshot every frame's worth of
  // steps keeps a step back within about one frame of emulation.
  uint64_t newest = 0;
  if (!GB_RewindNewest(&newest, nullptr) || run.step_count - newest >= kStepsPerSnapshot) {
    GB_RewindFrameStart();
  } else {
    LogMarks();
  }
  rewind_run.in_frame = false;
}

bool GB_RewindFrameBack() {
  if (!rewind_run.active || GB_Recording() || GB_Replaying() || GB_RewindCount() < 2)
    return false;
  GB_RewindDropNewest();
  if (!RestoreNewest()) return false;
  TrimKeys(run.step_count + 1);
  GB_SoundSilence(true);  // until the next frame forward
  run.quiet = 1;
  GB_RunFrame(nullptr);
  run.quiet = 0;
  rewind_run.in_frame = true;
  return true;
}

bool GB_RewindStepBack(char *why, size_t why_size) {
  if (!rewind_run.active) return Refuse(why, why_size, "Rewind is off");
  if (GB_Recording() || GB_Replaying())
    return Refuse(why, why_size, "Not while input is recorded or replayed");
  if (run.step_count == 0) return Refuse(why, why_size, "No earlier step");
  const uint64_t target = run.step_count - 1;
  uint64_t tag = 0;
  for (;;) {
    if (!GB_RewindNewest(&tag, nullptr)) return Refuse(why, why_size, "No earlier step kept");
    if (tag <= target) break;
    if (GB_RewindCount() < 2) return Refuse(why, why_size, "No earlier step kept");
    GB_RewindDropNewest();
  }
  if (!RestoreNewest()) return Refuse(why, why_size, "The snapshot could not be restored");
  // The samples of the steps made again stay in the ring, as they were
  // the first time; they are not heard until the game goes forward again.
  GB_SoundSilence(true);
  run.quiet = 1;
  uint64_t at = tag;
  // The keys set at the target itself came after what was seen there; a
  // frame runner's call that ended there came before.
  for (const KeyMark &mark : rewind_run.keys) {
    if (mark.step <= tag) continue;
    if (mark.step > target || (mark.step == target && !mark.frame_end)) break;
    GB_RunSteps(static_cast<uint32_t>(mark.step - at));
    at = mark.step;
    if (mark.frame_end)
      lcd.frame_done_count = 0;
    else
      GB_SetJoypad(mark.keys);
  }
  GB_RunSteps(static_cast<uint32_t>(target - at));
  run.quiet = 0;
  TrimKeys(target);
  rewind_run.in_frame = false;
  return true;
}

void GB_RewindReport() {
  uint32_t size = 0;
  GB_RewindNewest(nullptr, &size);
  std::printf("rewind: snapshots=%u arena_used=%zu arena=%zu snapshot_bytes=%u dropped=%llu\n",
              GB_RewindCount(), GB_RewindUsed(), rewind_ring.arena_size, size,
              static_cast<unsigned long long>(rewind_ring.drops_oldest));
}
