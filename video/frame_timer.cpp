/*
 * Once a second, GB_TimerTick turns the frames counted in lcd.fps_frame_count into the caption and
 * the value GB_LastFps returns, and moves the cartridge clock on where needed.
 */
#include "video/frame_timer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/host.h"
#include "debugger/breakpoints.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "video/lcd.h"

static std::atomic<uint32_t> last_fps{0};

void GB_TimerStart() {
  lcd.fps_frame_count.store(0, std::memory_order_relaxed);
  char error[256] = "";
  if (GB_HostStartSecondTimer(GB_TimerTick, error, sizeof error) != 0) {
    std::fprintf(stderr, "SDL_AddTimer failed: %s\n", error);
    std::exit(1);
  }
}

void GB_TimerTick() {
  // Reading and clearing in one atomic step loses no frame counted meanwhile: 60 frames give 60,
  // and the next one counts from 0.
  uint32_t frames = lcd.fps_frame_count.exchange(0, std::memory_order_relaxed);
  last_fps.store(frames, std::memory_order_relaxed);
  char caption[64];
  // In break no frame runs; the caption says why instead of "0 fps".
  if (GB_InBreak())
    std::snprintf(caption, sizeof caption, "Tovaki - Video Output - Break");
  else
    std::snprintf(caption, sizeof caption, "Tovaki - Video Output - %u fps", frames);
  GB_HostSetCaption(caption);
  if (cart.has_rtc && !mbc.rtc_emulated) GB_RtcTick();
}

void GB_TimerStop() { GB_HostStopSecondTimer(); }

uint32_t GB_LastFps() { return last_fps.load(std::memory_order_relaxed); }
