// The emulation run of the desktop program: its start, the frame loop that
// the GTK main loop calls once a frame, and its teardown.
#include <gtk/gtk.h>
#include <sys/timerfd.h>
#include <unistd.h>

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
#include "frontend/menus_extra.h"
#include "frontend/recent_roms.h"
#include "frontend/rom_archive.h"
#include "frontend/messages.h"
#include "frontend/run_inputs.h"
#include "frontend/settings.h"
#include "memory/battery.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "sound/sound.h"
#include "video/lcd.h"
#include "video/video_window.h"

namespace {

struct FrameLoop {
  guint idle_id;  // the registered frame source, 0 when none
  bool active;    // a run exists (started, not yet torn down)
  // The frame source runs the next call at once (fast forward, a frame
  // due now); otherwise it waits for its timer to reach `wake_at` (on the
  // microsecond clock).
  bool run_now;
  int64_t wake_at;
  bool in_call;  // the frame source is running a call (main loops inside it wait)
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

// The wait for the next frame time, in microseconds (at least 50): until
// just after the tick count reaches it, so one wake-up a frame (a wake-up
// on a whole number of milliseconds, as a main loop timeout has, would
// start a frame up to 1 ms late as often as not). The next call then
// starts the frame; should the count not be there yet, it waits again.
int64_t FrameWait(uint32_t now, uint32_t start_tick) {
  const int64_t longest = 1000 * int64_t{start_tick - now};
  const int64_t due = frame_loop.tick_origin_high + 1000 * int64_t{start_tick} + 20;
  int64_t wait = due - g_get_monotonic_time();
  if (wait > longest) wait = longest;
  if (wait < 50) wait = 50;
  return wait;
}

// Waits `wait` microseconds: asleep when called directly, else by setting
// the frame source's timer and returning to the main loop, which then
// serves the windows (and the one-second timer) in the meantime.
void Wait(bool sleep, int64_t wait) {
  if (sleep) {
    g_usleep(static_cast<gulong>(wait));
    return;
  }
  frame_loop.run_now = false;
  frame_loop.wake_at = g_get_monotonic_time() + wait;
}

// The time of the next frame start under the 16/17 ms rule (after one has
// just started), for the frame source's timer.
void WaitForNextFrame() {
  const uint32_t n = lcd.fps_frame_count.load(std::memory_order_relaxed) % 20;
  const uint32_t start_tick = run.last_frame_ticks + (n <= 6 ? 16 : 17);
  const uint32_t now = ReadTicks();
  if (now < start_tick) Wait(false, FrameWait(now, start_tick));
}

// One call of the frame loop; `sleep` says whether a wait sleeps here (a
// direct call) or is left to the frame source's timer.
gboolean FrameLoopCall(bool sleep);

// The frame loop's source on the main loop: one wake-up a frame, by a timer
// file descriptor set to the frame's start on the monotonic clock (which
// the microsecond clock reads), as precise as a sleep; ready at once while
// frames run back to back. Its priority is that of an idle source, so the
// windows' events and redraws come first.
struct FrameSource {
  GSource source;
  GPollFD timer;
  int64_t armed_at;  // the timer's setting: 0 expired or ready at once, -1 off
  // The video window's event connection: the frame loop reads the window's
  // events only when it has some (or once a second), and they are taken at
  // once rather than at the next frame.
  GPollFD input;
};

// Watches the video window's event connection, which a new window changes.
void WatchInput(FrameSource *f) {
  const int fd = GB_VideoInputFd();
  if (fd == f->input.fd) return;
  if (f->input.fd >= 0) g_source_remove_poll(&f->source, &f->input);
  f->input.fd = fd;
  f->input.revents = 0;
  if (fd >= 0) g_source_add_poll(&f->source, &f->input);
  GB_VideoWatchInput(fd);
}

void ArmTimer(FrameSource *f) {
  const int64_t at = frame_loop.run_now ? 0 : frame_loop.wake_at;
  if (at == f->armed_at) return;
  itimerspec when = {};
  when.it_value.tv_sec = at / 1000000;
  when.it_value.tv_nsec = (at % 1000000) * 1000;
  timerfd_settime(f->timer.fd, TFD_TIMER_ABSTIME, &when, nullptr);
  f->armed_at = at;
}

// The source may recurse, so that GLib does not take its descriptor out of
// the poll set around every dispatch (which wakes the loop once more each
// frame); a main loop run inside a frame (a modal message) must still not
// start another, so while a call runs the source is never ready and its
// timer is off.
gboolean FramePrepare(GSource *source, gint *timeout) {
  *timeout = -1;
  FrameSource *f = reinterpret_cast<FrameSource *>(source);
  // A main loop run inside a call takes no window events for it either.
  f->input.events = frame_loop.in_call ? 0 : G_IO_IN;
  if (frame_loop.in_call) {
    if (f->armed_at != -1) {
      const itimerspec off = {};
      timerfd_settime(f->timer.fd, 0, &off, nullptr);
      f->armed_at = -1;
    }
    return FALSE;
  }
  if (frame_loop.run_now) return TRUE;
  ArmTimer(f);
  return FALSE;
}

gboolean FrameCheck(GSource *source) {
  FrameSource *f = reinterpret_cast<FrameSource *>(source);
  const bool input = f->input.fd >= 0 && (f->input.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR));
  if (input) GB_VideoInputReady();
  if (frame_loop.in_call) return FALSE;
  return frame_loop.run_now || (f->timer.revents & G_IO_IN) || input;
}

gboolean FrameDispatch(GSource *source, GSourceFunc, gpointer) {
  FrameSource *f = reinterpret_cast<FrameSource *>(source);
  if (frame_loop.in_call) return TRUE;
  // An expired timer stays readable until it is set again, which the next
  // wait does (setting a timer descriptor clears its expirations): it is
  // not read, which would cost a system call a frame. Woken by the
  // window's events alone, the call takes them, and the frame waits for
  // its time (the call finds it not yet due).
  if (f->timer.revents & G_IO_IN) {
    f->armed_at = 0;
    frame_loop.run_now = true;
  }
  f->timer.revents = 0;
  f->input.revents = 0;
  frame_loop.in_call = true;
  const gboolean again = FrameLoopCall(false);
  frame_loop.in_call = false;
  if (again) WatchInput(f);
  return again;
}

void FrameFinalize(GSource *source) {
  FrameSource *f = reinterpret_cast<FrameSource *>(source);
  if (f->timer.fd >= 0) close(f->timer.fd);
  f->timer.fd = -1;
  if (f->input.fd >= 0) GB_VideoWatchInput(-1);
  f->input.fd = -1;
}

GSourceFuncs frame_source_funcs = {FramePrepare, FrameCheck, FrameDispatch, FrameFinalize,
                                   nullptr, nullptr};

// Attaches a new frame source to the main loop; its id, or 0 when no timer
// could be made.
guint AddFrameSource() {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return 0;
  GSource *source = g_source_new(&frame_source_funcs, sizeof(FrameSource));
  FrameSource *f = reinterpret_cast<FrameSource *>(source);
  f->timer.fd = fd;
  f->timer.events = G_IO_IN;
  f->timer.revents = 0;
  f->armed_at = 0;
  f->input.fd = -1;
  f->input.events = G_IO_IN;
  f->input.revents = 0;
  g_source_add_poll(source, &f->timer);
  g_source_set_priority(source, G_PRIORITY_DEFAULT_IDLE);
  g_source_set_can_recurse(source, TRUE);
  g_source_set_name(source, "Tovaki frame loop");
  frame_loop.run_now = true;
  const guint id = g_source_attach(source, nullptr);
  g_source_unref(source);  // the main loop holds it until it is removed
  return id;
}

}  // namespace

int GB_StartRun(const char *path) {
  if (GB_VideoOpen() != 0) return 0;
  uint32_t size = 0;
  uint8_t *image = GB_ReadRomImage(path, &size);
  if (!image) {
    GB_ErrorMsg("Couldn't load data from %s.", path);
    GB_VideoClose();
    return 0;
  }
  if (!GB_InputsPrepareRun(image, size, path)) {  // it said why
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
  GB_RecentRomsAdd(run.pending_rom_path);
  std::free(frame_loop.rom_path);
  frame_loop.rom_path = run.pending_rom_path;  // kept for a reload
  run.pending_rom_path = nullptr;
  run.rom_running = 1;
  frame_loop.idle_id = AddFrameSource();
  if (!frame_loop.idle_id) frame_loop.idle_id = g_idle_add(GB_FrameLoop, main_window.window);
  GB_MenusRunChanged();
  return 1;
}

gboolean GB_FrameLoop(gpointer) {
  // Called directly, nobody watches the window's connection for it.
  GB_VideoInputReady();
  return FrameLoopCall(true);
}

namespace {

gboolean FrameLoopCall(bool sleep) {
  if (!frame_loop.active) return FALSE;
  GB_PollInput();
  GB_HostApplyCaption();
  if (run.end_requested) {
    GB_EndRun(run.end_save);  // removes this source too
    return FALSE;
  }
  if (run.paused || GB_InBreak()) {
    // Only the window's keys are looked at: the frame source does that
    // once a frame time, a direct call after a millisecond.
    Wait(sleep, sleep ? 1000 : 16667);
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
      Wait(sleep, FrameWait(now, start_tick));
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
  // when the CPU is stopped or the frame never ends; or, while Backspace
  // is held, the frame before.
  if (!GB_InputsRewindFrame()) {
    GB_InputsFrameStart();
    GB_DebugFrame();
    GB_InputsFrameEnd();
    if (GB_InBreak()) GB_BreakEntered();  // a breakpoint, watchpoint or step target
  }

  if (!GB_IsFrameSkipped()) {
    GB_ConvertFrame();
    GB_ShowFrame();
  }
  GB_NextFrameSkip();
  // Between paced frames the source sleeps until the next start at once,
  // rather than being called again only to find it is not due.
  if (!sleep && !run.fast_forward && frame_loop.active) WaitForNextFrame();
  return TRUE;
}

}  // namespace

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
  GB_InputsRunEnd();
  GB_ShutdownHardware();
  GB_UnloadCartridge();
  GB_VideoClose();
  frame_loop.active = false;
  run.end_requested = 0;
  GB_MenusRunChanged();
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
