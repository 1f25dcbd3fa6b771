// Host services without a display: messages and console text go to
// standard error (and are recorded for tests), the one-second timer is a
// thread of its own, and the audio device accepts samples and drops them.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/host.h"

namespace {
struct HeadlessHost {
  bool console_echo = false;
  std::string console_text;
  std::string messages;
  std::mutex timer_mutex;
  std::condition_variable timer_wake;
  std::thread timer_thread;
  bool timer_stop = false;
  std::mutex audio_mutex;
  ~HeadlessHost() { GB_HostStopSecondTimer(); }
};
HeadlessHost host;
}  // namespace

void GB_HostShowMessage(GB_MessageKind kind, const char *text) {
  std::fprintf(stderr, "%s: %s\n", kind == GB_MESSAGE_ERROR ? "error" : "debug",
               text);
  host.messages += text;
  host.messages += '\n';
}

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

int GB_HostAudioOpen(int, int, void (*)(uint8_t *, int), char *, int) {
  return 0;
}
void GB_HostAudioClose() {}
void GB_HostAudioLock() { host.audio_mutex.lock(); }
void GB_HostAudioUnlock() { host.audio_mutex.unlock(); }

void GB_HeadlessSetConsoleEcho(bool echo) { host.console_echo = echo; }
const char *GB_HeadlessConsoleText() { return host.console_text.c_str(); }
const char *GB_HeadlessMessages() { return host.messages.c_str(); }
void GB_HeadlessClearRecords() {
  host.console_text.clear();
  host.messages.clear();
}
