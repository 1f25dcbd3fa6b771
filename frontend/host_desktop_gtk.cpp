// Host services of the desktop program: GTK message dialogs and console,
// SDL ticks, the one-second timer (a source of the GTK main loop) and the
// audio device.
#include <SDL.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host.h"
#include "frontend/console.h"
#include "frontend/host_desktop.h"
#include "frontend/main_window.h"
#include "frontend/settings.h"

namespace {

struct DesktopHost {
  // Set by static initialisation, which runs on the main thread.
  std::thread::id main_thread = std::this_thread::get_id();
  // The one-second timer: a timeout of the main loop (SDL's timer
  // subsystem is never started: its thread wakes every millisecond).
  guint timer_id = 0;
  void (*timer_tick)() = nullptr;
  // A caption set on another thread, waiting for the main thread.
  std::mutex caption_mutex;
  char caption[128] = "";
  std::atomic<bool> caption_pending{false};
  // The audio device's fill function (read on the audio thread).
  std::atomic<void (*)(uint8_t *, int)> audio_fill{nullptr};
  bool audio_open = false;
  std::atomic<int> report_mode{GB_REPORT_DIALOGS};
  // The message dialogs being run, innermost last (main thread).
  std::vector<GtkWidget *> dialogs;
};
DesktopHost host;

gboolean TimerCallback(gpointer) {
  if (host.timer_tick) host.timer_tick();
  return TRUE;
}

void AudioCallback(void *, Uint8 *stream, int bytes) {
  void (*fill)(uint8_t *, int) = host.audio_fill.load();
  if (fill) fill(stream, bytes);
}

}  // namespace

void GB_HostSetReportMode(GB_ReportMode mode) { host.report_mode = mode; }

GB_ReportMode GB_HostReportMode() { return static_cast<GB_ReportMode>(host.report_mode.load()); }

void GB_HostCloseDialogs() {
  // A copy: each response ends the dialog's run, which removes it.
  std::vector<GtkWidget *> running = host.dialogs;
  for (GtkWidget *dialog : running) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
}

void GB_HostShowMessage(GB_MessageKind kind, const char *text) {
  if (int mode = host.report_mode.load(); mode != GB_REPORT_DIALOGS) {
    std::fprintf(stderr, "tovaki: %s\n", text);
    if (mode == GB_REPORT_NO_WAIT) {
      GB_ConsoleAppend(text);
      GB_ConsoleAppend("\n");
    }
    return;
  }
  // Dialog text comes from file names and cartridge data; Pango needs UTF-8.
  gchar *valid = g_utf8_make_valid(text, -1);
  GtkWindow *parent = main_window.window ? GTK_WINDOW(main_window.window) : nullptr;
  GtkWidget *dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      kind == GB_MESSAGE_ERROR ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
      "%s", valid);
  g_free(valid);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_CLOSE);
  host.dialogs.push_back(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  host.dialogs.erase(std::find(host.dialogs.begin(), host.dialogs.end(), dialog));
  gtk_widget_destroy(dialog);
}

bool GB_HostDebugMessagesEnabled() { return settings.debug_msg_enable != 0; }

void GB_HostConsoleAppend(const char *text) {
  if (host.report_mode.load() == GB_REPORT_NO_DISPLAY) {
    std::fputs(text, stderr);
    return;
  }
  GB_ConsoleAppend(text);
}

uint32_t GB_HostTicks() { return SDL_GetTicks(); }

// The tick runs on the main thread, between frames (the timeout outranks
// the frame loop's source, so fast forward does not hold it back). Each
// expiry is counted from the one before, as a wall-clock second should be.
int GB_HostStartSecondTimer(void (*tick)(), char *error, int error_size) {
  GB_HostStopSecondTimer();
  host.timer_tick = tick;
  host.timer_id = g_timeout_add(1000, TimerCallback, nullptr);
  if (!host.timer_id) {
    std::snprintf(error, static_cast<size_t>(error_size), "%s", "cannot add a timeout");
    host.timer_tick = nullptr;
    return 1;
  }
  return 0;
}

void GB_HostStopSecondTimer() {
  if (host.timer_id) g_source_remove(host.timer_id);
  host.timer_id = 0;
  host.timer_tick = nullptr;
}

void GB_HostSetCaption(const char *text) {
  if (std::this_thread::get_id() == host.main_thread) {
    host.caption_pending = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WM_SetCaption(text, nullptr);
    return;
  }
  std::lock_guard<std::mutex> lock(host.caption_mutex);
  std::snprintf(host.caption, sizeof host.caption, "%s", text);
  host.caption_pending = true;
}

void GB_HostApplyCaption() {
  if (!host.caption_pending.load(std::memory_order_relaxed)) return;
  char text[sizeof host.caption];
  {
    std::lock_guard<std::mutex> lock(host.caption_mutex);
    std::snprintf(text, sizeof text, "%s", host.caption);
    host.caption_pending = false;
  }
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WM_SetCaption(text, nullptr);
}

int GB_HostAudioOpen(int frequency, int samples, void (*fill)(uint8_t *stream, int bytes),
                     char *error, int error_size) {
  GB_HostAudioClose();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::snprintf(error, static_cast<size_t>(error_size), "%s", SDL_GetError());
    return GB_AUDIO_INIT_FAILED;
  }
  SDL_AudioSpec wanted = {};
  wanted.freq = frequency;
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 2;
  wanted.samples = static_cast<Uint16>(samples);
  wanted.callback = AudioCallback;
  host.audio_fill = fill;
  // With no "obtained" format asked for, SDL converts to whatever the
  // hardware plays, so the callback always gets exactly this format.
  if (SDL_OpenAudio(&wanted, nullptr) != 0) {
    std::snprintf(error, static_cast<size_t>(error_size), "%s", SDL_GetError());
    host.audio_fill = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return GB_AUDIO_OPEN_FAILED;
  }
  host.audio_open = true;
  SDL_PauseAudio(0);
  return GB_AUDIO_OK;
}

void GB_HostAudioClose() {
  if (host.audio_open) {
    SDL_CloseAudio();
    host.audio_open = false;
    host.audio_fill = nullptr;
  }
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// SDL's audio thread plays the device in real time.
bool GB_HostRtcInEmulatedTime() { return false; }

bool GB_HostAudioPaced() { return false; }
void GB_HostAudioPlayBlock() {}

void GB_HostAudioLock() {
  if (host.audio_open) SDL_LockAudio();
}

void GB_HostAudioUnlock() {
  if (host.audio_open) SDL_UnlockAudio();
}
