// Host services without a display: messages and console text go to
// standard error (and are recorded for tests), the one-second timer is a
// thread of its own, and the audio device plays its blocks in emulated time
// (or, for the threading tests, on a thread of its own at the real pace).
#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host.h"
#include "frontend/messages.h"
#include "frontend/settings.h"

namespace {
struct HeadlessHost {
  bool console_echo = false;
  std::string console_text;
  std::string messages;
  std::mutex timer_mutex;
  std::condition_variable timer_wake;
  std::thread timer_thread;
  bool timer_stop = false;
  // The audio device. fill and the block sizes are set by open on the
  // emulation thread before any block plays.
  std::mutex audio_mutex;
  void (*audio_fill)(uint8_t *, int) = nullptr;
  void (*audio_sink)(const uint8_t *, int) = nullptr;
  std::vector<uint8_t> audio_block;
  std::atomic<uint32_t> audio_blocks{0};
  bool audio_thread_wanted = false;
  std::thread audio_thread;
  std::atomic<bool> audio_thread_stop{false};
  int audio_fail_stage = 0;
  std::string audio_fail_reason;
  ~HeadlessHost() {
    GB_HostStopSecondTimer();
    GB_HostAudioClose();
  }
};
HeadlessHost host;
}  // namespace

void GB_HostShowMessage(GB_MessageKind kind, const char *text) {
  std::fprintf(stderr, "%s: %s\n", kind == GB_MESSAGE_ERROR ? "error" : "debug",
               text);
  host.messages += text;
  host.messages += '\n';
}

bool GB_HostDebugMessagesEnabled() { return settings.debug_msg_enable != 0; }

void GB_HostConsoleAppend(const char *text) {
  if (host.console_echo) std::fputs(text, stderr);
  host.console_text += text;
}

uint32_t GB_HostTicks() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now() - start).count());
}

int GB_HostStartSecondTimer(void (*tick)(), char *, int) {
  GB_HostStopSecondTimer();
  host.timer_stop = false;
  host.timer_thread = std::thread([tick] {
    std::unique_lock<std::mutex> lock(host.timer_mutex);
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!host.timer_stop) {
      if (host.timer_wake.wait_until(lock, next) == std::cv_status::timeout) {
        lock.unlock();
        tick();
        lock.lock();
        next += std::chrono::seconds(1);
      }
    }
  });
  return 0;
}

void GB_HostStopSecondTimer() {
  if (!host.timer_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(host.timer_mutex);
    host.timer_stop = true;
  }
  host.timer_wake.notify_all();
  host.timer_thread.join();
}

void GB_HostSetCaption(const char *) {}

bool GB_HostRtcInEmulatedTime() { return true; }

namespace {
// One block through the callback, as a device plays it: the buffer starts
// silent and the callback runs under the audio lock. The sink then hears
// the block, on whichever thread played it.
void PlayBlock(std::vector<uint8_t> &block) {
  std::fill(block.begin(), block.end(), 0);
  {
    std::lock_guard<std::mutex> lock(host.audio_mutex);
    host.audio_fill(block.data(), static_cast<int>(block.size()));
  }
  host.audio_blocks.fetch_add(1, std::memory_order_relaxed);
  if (host.audio_sink) host.audio_sink(block.data(), static_cast<int>(block.size()));
}
}  // namespace

int GB_HostAudioOpen(int frequency, int samples, void (*fill)(uint8_t *, int),
                     char *error, int error_size) {
  GB_HostAudioClose();
  if (host.audio_fail_stage != GB_AUDIO_OK) {
    std::snprintf(error, static_cast<size_t>(error_size), "%s",
                  host.audio_fail_reason.c_str());
    return host.audio_fail_stage;
  }
  if (frequency <= 0 || samples <= 0) {
    std::snprintf(error, static_cast<size_t>(error_size), "no such audio format");
    return GB_AUDIO_OPEN_FAILED;
  }
  host.audio_block.assign(static_cast<size_t>(samples) * 4, 0);
  host.audio_blocks = 0;
  host.audio_fill = fill;
  if (host.audio_thread_wanted) {
    host.audio_thread_stop = false;
    const auto period = std::chrono::microseconds(
        static_cast<int64_t>(samples) * 1000000 / frequency);
    host.audio_thread = std::thread([period] {
      // A buffer of the thread's own, as a device has.
      std::vector<uint8_t> block(host.audio_block.size());
      auto next = std::chrono::steady_clock::now();
      while (!host.audio_thread_stop.load()) {
        next += period;
        std::this_thread::sleep_until(next);
        PlayBlock(block);
      }
    });
  }
  return GB_AUDIO_OK;
}

void GB_HostAudioClose() {
  if (host.audio_thread.joinable()) {
    host.audio_thread_stop = true;
    host.audio_thread.join();
  }
  host.audio_fill = nullptr;
}

void GB_HostAudioLock() { host.audio_mutex.lock(); }
void GB_HostAudioUnlock() { host.audio_mutex.unlock(); }

bool GB_HostAudioPaced() { return host.audio_fill && !host.audio_thread.joinable(); }

void GB_HostAudioPlayBlock() {
  if (GB_HostAudioPaced()) PlayBlock(host.audio_block);
}

void GB_HeadlessSetAudioSink(void (*sink)(const uint8_t *, int)) { host.audio_sink = sink; }
void GB_HeadlessSetAudioThread(bool device_thread) { host.audio_thread_wanted = device_thread; }
void GB_HeadlessFailAudio(int fail_stage, const char *reason) {
  host.audio_fail_stage = fail_stage;
  host.audio_fail_reason = reason ? reason : "";
}
uint32_t GB_HeadlessAudioBlocks() { return host.audio_blocks.load(std::memory_order_relaxed); }

void GB_HeadlessSetConsoleEcho(bool echo) { host.console_echo = echo; }
const char *GB_HeadlessConsoleText() { return host.console_text.c_str(); }
const char *GB_HeadlessMessages() { return host.messages.c_str(); }
void GB_HeadlessClearRecords() {
  host.console_text.clear();
  GB_ConsoleCleared();
  host.messages.clear();
}
