// The emulation run of the desktop program: its start, the frame loop that
// the GTK main loop calls when idle, and its teardown.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/frame_loop.h"
#include "core/host.h"
#include "core/machine.h"
#include "core/run.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "frontend/console.h"
#include "frontend/file_reader.h"
#include "frontend/host_desktop.h"
#include "frontend/main_window.h"
#include "frontend/messages.h"
#include "frontend/settings.h"
#include "memory/battery.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "sound/sound.h"
#include "video/lcd.h"
#include "video/video_window.h"

namespace {

struct FrameLoop {
  guint idle_id;  // the registered GB_FrameLoop source, 0 when none
  bool active;    // a run exists (started, not yet torn down)
  // Where the millisecond tick count turns over, on the microsecond clock:
  // the tick reads t when that clock is between tick_origin_low + 1000 t
  // and tick_origin_high + 1000 t (narrowed by every reading).
  bool tick_origin_known;
  int64_t tick_origin_low, tick_origin_high;
  char *rom_path;  // the file of the run, for "Reload ROM" and "Reset"
};
FrameLoop frame_loop;

// The tick count, read between two readings of the microsecond clock; each
// reading narrows the range of its origin. An impossible reading (the two
// clocks drifted apart) starts the range afresh.
uint32_t ReadTicks() {
  const int64_t before = g_get_monotonic_time();
  const uint32_t ticks = GB_HostTicks();
  const int64_t after = g_get_monotonic_time();
  const int64_t low = before - 1000 * (int64_t{ticks} + 1) + 1, high = after - 1000 * int64_t{ticks};
  FrameLoop &f = frame_loop;
  if (!f.tick_origin_known || low > f.tick_origin_high || high < f.tick_origin_low) {
    f.tick_origin_low = low;
    f.tick_origin_high = high;
    f.tick_origin_known = true;
  } else {
    f.tick_origin_low = std::max(f.tick_origin_low, low);
    f.tick_origin_high = std::min(f.tick_origin_high, high);
  }
  return ticks;
}

// Waiting for the next frame time sleeps until the tick count reaches it
// instead of returning to the main loop at once, which would spin a core:
// one wake-up a frame, just after the tick turns over (a wake-up on a
// whole number of milliseconds would start a frame up to 1 ms late as
// often as not). The next call then starts the frame; should the count
// not be there yet, that call sleeps again.
void WaitForFrame(uint32_t now, uint32_t start_tick) {
  const int64_t longest = 1000 * int64_t{start_tick - now};
  const int64_t due = frame_loop.tick_origin_high + 1000 * int64_t{start_tick} + 20;
  int64_t wait = due - g_get_monotonic_time();
  if (wait > longest) wait = longest;
  if (wait < 50) wait = 50;
  g_usleep(static_cast<gulong>(wait));
}

}  // namespace

int GB_StartRun(const char *path) {
  if (GB_VideoOpen() != 0) return 0;
  uint32_t size = 0;
  uint8_t *image = GB_ReadWholeFile(path, &size);
  if (!image) {
    GB_ErrorMsg("Couldn't load data from %s.", path);
    GB_VideoClose();
    return 0;
  }
  if (!GB_PrepareRun(image, size, path, GB_SettingsRunConfig())) {
    GB_ErrorMsg("Error while loading cartridge.\nRead the output of the console for details.");
    std::free(image);
    GB_VideoClose();
    return 0;
  }
  GB_SetFrameSkip(0);
  run.fast_forward = 0;
  run.last_frame_ticks = 0;
  run.end_requested = 0;
  run.paused = 0;
  frame_loop.active = true;
  frame_loop.tick_origin_known = false;  // SDL's count restarted with the window
  return 1;
}

int GB_StartPendingRun() {
  // A run whose end was asked for but not yet carried out is torn down
  // first: two runs never share the video window or the cartridge.
  if (frame_loop.active) GB_EndRun(run.end_save);
  GB_ConsoleOpen();
  if (!run.pending_rom_path || !GB_StartRun(run.pending_rom_path)) return 0;
  std::free(frame_loop.rom_path);
  frame_loop.rom_path = run.pending_rom_path;  // kept for a reload
  run.pending_rom_path = nullptr;
  run.rom_running = 1;
  frame_loop.idle_id = g_idle_add(GB_FrameLoop, main_window.window);
  return 1;
}

gboolean GB_FrameLoop(gpointer) {
  if (!frame_loop.active) return FALSE;
  GB_PollInput();
  GB_HostApplyCaption();
  if (run.end_requested) {
    GB_EndRun(run.end_save);  // removes this source too
    return FALSE;
  }
  if (run.paused || GB_InBreak()) {
    g_usleep(1000);
    return TRUE;
  }

  if (!run.fast_forward) {
    // 7 frames of every 20 last 16 ms and 13 last 17 ms: 333 ms per 20
    // frames, about 60.06 frames a second.
    uint32_t n = lcd.fps_frame_count.load(std::memory_order_relaxed) % 20;
    uint32_t start_tick = run.last_frame_ticks + (n <= 6 ? 16 : 17);
    uint32_t now = ReadTicks();
    // The first frame of a run starts at once (SDL's tick count restarts
    // with every video window).
    if (run.last_frame_ticks != 0 && now < start_tick) {
      WaitForFrame(now, start_tick);
      return TRUE;
    }
    run.last_frame_ticks = ReadTicks();
    if (run.joypad_state & JOY_FAST_FORWARD) {
      GB_SetFrameSkip(100);
      run.fast_forward = 1;
    }
  } else if (!(run.joypad_state & JOY_FAST_FORWARD)) {
    GB_SetFrameSkip(0);
    run.fast_forward = 0;
    GB_SoundResetBuffer();
  }

  // One frame of CPU steps, bounded so that input is polled again even
  // when the CPU is stopped or the frame never ends.
  GB_DebugFrame();
  if (GB_InBreak()) GB_BreakEntered();  // a breakpoint, watchpoint or step target

  if (!GB_IsFrameSkipped()) {
    GB_ConvertFrame();
    GB_ShowFrame();
  }
  GB_NextFrameSkip();
  return TRUE;
}

void GB_EndRun(uint32_t save) {
  if (!frame_loop.active) return;
  if (frame_loop.idle_id) {
    g_source_remove(frame_loop.idle_id);
    frame_loop.idle_id = 0;
  }
  if (save) {
    GB_SaveBatteryRam();
    GB_SaveClock();
  }
  GB_ShutdownHardware();
  GB_UnloadCartridge();
  GB_VideoClose();
  frame_loop.active = false;
  run.end_requested = 0;
}

bool GB_RunActive() { return frame_loop.active; }

const char *GB_RunRomPath() { return frame_loop.active ? frame_loop.rom_path : nullptr; }

void GB_ReloadRom() {
  if (!frame_loop.active || !run.rom_running || !frame_loop.rom_path) return;
  // The path outlives the run it belongs to.
  char *path = strdup(frame_loop.rom_path);
  run.rom_running = 0;
  GB_EndRun(1);
  std::free(run.pending_rom_path);
  run.pending_rom_path = path;
  GB_StartPendingRun();
}

void GB_ResetRun() {
  if (!frame_loop.active || !run.rom_running || !mem.rom_data) return;
  // A power cycle keeps what the battery keeps: saved, then read back by
  // the start below, exactly as a new run would.
  GB_SaveBatteryRam();
  GB_SaveClock();
  const uint32_t size = mem.rom_size;
  uint8_t *image = static_cast<uint8_t *>(std::malloc(size));
  if (!image) return;
  std::memcpy(image, mem.rom_data, size);  // with any byte the debugger changed
  GB_ShutdownHardware();
  if (!GB_PrepareRun(image, size, frame_loop.rom_path, GB_SettingsRunConfig())) {
    std::free(image);
    GB_ErrorMsg("Error while loading cartridge.\nRead the output of the console for details.");
    run.rom_running = 0;
    GB_RequestEnd(0);
    return;
  }
  run.last_frame_ticks = 0;
  GB_ConsolePrint("Reset: powered on again\n");
}
