/*
 * Runs one ROM from the command line without a window and reports the outcome as an exit status.
 * GB_HeadlessMain parses the options, prepares the process (folders, seed, signal handlers), loads
 * the ROM and starts the machine, then emulates frame by frame until the frame limit, the awaited
 * serial text, a breakpoint, a replay out of sync or a signal ends the loop. The picture and the
 * saved state are written while the machine is still on, and only then is it taken down.
 * MonitorSerial and OnStopSignal are callbacks without a context argument, so they reach the loop
 * through the globals headless and stop_signal.
 */
#include "frontend/headless.h"

#include <signal.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host.h"
#include "core/machine.h"
#include "core/run.h"
#include "core/state.h"
#include "debugger/breakpoints.h"
#include "frontend/file_reader.h"
#include "frontend/folders.h"
#include "frontend/messages.h"
#include "frontend/rom_archive.h"
#include "frontend/replay.h"
#include "frontend/rewind_run.h"
#include "frontend/settings.h"
#include "frontend/wav_writer.h"
#include "memory/battery.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "serial/serial.h"
#include "video/lcd.h"
#include "video/screenshot.h"

namespace {

// The real-time rate that --bench compares with: 597.275 emulated frames a second print as
// speed=10.00.
constexpr double kFramesPerSecond = 59.7275;  // 4194304 / 70224
// A script with more events than this is refused as a whole, not cut short.
constexpr int kMaxKeyEvents = 256;
// The most frames a run (--frames) or a key script's frame number may name.
constexpr unsigned long kMaxFrames = 100000000ul;

struct HeadlessRun {
  bool echo_serial;
  bool echo_mid_line;  // the echoed serial output does not end with '\n'
  const char *until;
  // Collects the bytes sent, under --until only, so that a text arriving one byte at a time can be
  // found.
  std::string serial_text;
  volatile bool until_seen;
};
HeadlessRun headless;

const char kUsage[] =
    "usage: tovaki-headless [options] ROM\n"
    "Runs a ROM without a window or audio device, as fast as the host allows.\n"
    "  --model M      hardware: auto, gb, gbp, sgb, sgb2, gbc or gba (default auto)\n"
    "  --boot-rom     run the model's boot ROM from boot/ beside the program\n"
    "  --frames N     emulate N frames (default 600)\n"
    "  --seed N       seed of the generator that fills fresh RAM (default 0)\n"
    "  --serial       copy every byte sent on the link port to standard output\n"
    "  --serial-device none|printer\n"
    "                 what is plugged into the link port (default none); the printer\n"
    "                 writes screenshots/printer<n>.png beside the program\n"
    "  --until TEXT   stop with status 0 once the serial output holds TEXT, else 1\n"
    "  --keys SCRIPT  hold and release buttons at frames, e.g. 30:start,32:-start\n"
    "  --png FILE     write the last completed picture as PNG after the run\n"
    "  --wav FILE     record what the audio device plays as a 16-bit stereo WAV file\n"
    "  --record FILE  record the run's inputs into FILE\n"
    "  --replay FILE  replay a recording made with this ROM (its model, boot ROM, seed,\n"
    "                 serial device, saves and keys); status 2 when it is refused or\n"
    "                 goes out of sync\n"
    "  --rewind       keep the rewind ring of snapshots, as the desktop does (to measure)\n"
    "  --battery      read the battery RAM and clock files (<rom>.sav, <rom>.rtc)\n"
    "                 at the start and write them at the end, as the desktop does;\n"
    "                 without it the cartridge RAM starts fresh and no file is\n"
    "                 read or written\n"
    "  --break WHERE  stop at the first execution of WHERE (hex address, BB:AAAA or\n"
    "                 a symbol of the ROM's .sym file); may be given more than once\n"
    "  --watch RANGE  stop at the first access to RANGE (AAAA or AAAA-BBBB, then\n"
    "                 :r, :w or :rw, default :w); may be given more than once\n"
    "  --load-state FILE\n"
    "                 start from a saved state: --frames and --keys then count the\n"
    "                 frames after it from 0\n"
    "  --save-state FILE\n"
    "                 save the machine's state after the last frame\n"
    "  --bench        print frames=N seconds=S fps=F speed=X at the end\n"
    "  -h, --help     print this text and exit\n"
    "SIGINT and SIGTERM end the run as the last frame would (the WAV file is\n"
    "completed, battery files written with --battery), with status 128 + signal.\n";

// Receives each byte sent on the link port while it is installed as the serial monitor. The search
// covers all the text so far, so a match may have begun at any earlier byte. until_seen is not
// cleared again here; that happens when GB_HeadlessMain resets the struct.
void MonitorSerial(uint32_t byte) {
  if (headless.echo_serial) {
    std::fputc(static_cast<int>(byte), stdout);
    std::fflush(stdout);
    headless.echo_mid_line = byte != '\n';
  }
  if (headless.until) {
    headless.serial_text += static_cast<char>(byte);
    if (headless.serial_text.find(headless.until) != std::string::npos)
      headless.until_seen = true;
  }
}

// The name is not NUL-terminated but runs on into the rest of the script, hence the length: in
// "a+right" the first key is compared over 1 character. Case matters, and an unknown or empty name
// gives 0.
uint32_t KeyBit(const char *name, size_t length) {
  static const struct {
    const char *name;
    uint32_t bit;
  } keys[] = {{"a", JOY_A},         {"b", JOY_B},         {"select", JOY_SELECT},
              {"start", JOY_START}, {"up", JOY_UP},       {"right", JOY_RIGHT},
              {"down", JOY_DOWN},   {"left", JOY_LEFT}};
  for (const auto &key : keys)
    if (std::strlen(key.name) == length && std::strncmp(key.name, name, length) == 0)
      return key.bit;
  return 0;
}

// The settings' hardware names in lower case: auto, gb, gbp ... gba.
bool ParseModel(const char *text, HardwareModel *model) {
  // Only the table's names are lowered, not the argument, so "GBC" is refused while "gbc" is
  // accepted.
  for (int m = HW_AUTO; m <= HW_GBA; m++) {
    const char *name = GB_HardwareName(static_cast<HardwareModel>(m));
    size_t i = 0;
    while (name[i] && text[i] == std::tolower(static_cast<unsigned char>(name[i]))) i++;
    // Both strings must end together: "gbp" runs on past the end of "gb", so that model is passed
    // over and the search continues.
    if (!name[i] && !text[i]) {
      *model = static_cast<HardwareModel>(m);
      return true;
    }
  }
  return false;
}

// The signal that asked the run to end, or 0.
volatile std::sig_atomic_t stop_signal = 0;

// Only stores the number, because printing or closing files is not allowed in a signal handler;
// the frame loop does the rest.
void OnStopSignal(int number) { stop_signal = number; }

bool ParseCount(const char *text, uint32_t *value, unsigned long max = kMaxFrames) {
  // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge number.
  // Demanding a digit first rules that out, and an empty text too.
  if (*text < '0' || *text > '9') return false;
  char *end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  // *end catches trailing characters as in "60x", errno a number too large for unsigned long.
  // *value is left alone on failure.
  if (*end || errno || v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Every block the audio device plays, silent ones included.
void CaptureAudio(const uint8_t *block, int bytes) { GB_WavWrite(block, bytes); }

// "AAAA", "AAAA-BBBB", each optionally followed by ":r", ":w" or ":rw"
// (writes when left out). With `added` set, also adds the watchpoint.
bool ParseWatch(const char *text, int *added) {
  unsigned first = 0, last = 0;
  int used = 0;
  // %n gives the number of characters consumed, so p lands on what follows the address. For
  // "C000-C0FF:rw" used is 4 and more is 4; p moves on by 1 + 4 to the colon, and the result is
  // C000 to C0FF with WATCH_BOTH.
  if (std::sscanf(text, "%4x%n", &first, &used) != 1) return false;
  const char *p = text + used;
  last = first;
  if (*p == '-') {
    int more = 0;
    if (std::sscanf(p + 1, "%4x%n", &last, &more) != 1) return false;
    p += 1 + more;
  }
  uint32_t kind = WATCH_WRITE;
  if (*p == ':') {
    p++;
    if (std::strcmp(p, "r") == 0) kind = WATCH_READ;
    else if (std::strcmp(p, "w") == 0) kind = WATCH_WRITE;
    else if (std::strcmp(p, "rw") == 0) kind = WATCH_BOTH;
    else return false;
  } else if (*p) {
    // A fifth digit ends up here, since %4x stops after four: "C0001" is refused.
    return false;
  }
  if (first > last) return false;
  if (added && GB_WatchpointAdd(first, last, kind, nullptr, 0) >= 0) ++*added;
  return true;
}

// Reads and checks a recording; says why on standard error when refused.
bool HeadlessLoadReplay(const char *path, GB_ReplayFile *out) {
  uint32_t size = 0;
  uint8_t *data = GB_ReadWholeFile(path, &size);
  if (!data) {
    std::fprintf(stderr, "tovaki-headless: cannot read %s\n", path);
    return false;
  }
  char error[256] = "";
  const bool ok = GB_ReplayParse(data, size, out, error, sizeof error);
  // The file's bytes are released whether or not the parse succeeded; the caller gets only the
  // parsed recording.
  std::free(data);
  if (!ok) {
    std::fprintf(stderr, "tovaki-headless: cannot replay %s: %s\n", path, error);
    return false;
  }
  return true;
}

// --load-state before the first frame and --save-state after the last;
// each says what went wrong. True when done (or not asked for).
bool HeadlessLoadState(const char *path) {
  char why[512] = "";
  if (!path || GB_StateLoadFile(path, why, sizeof why)) return true;
  std::fprintf(stderr, "tovaki-headless: cannot load state %s: %s\n", path, why);
  return false;
}

bool HeadlessSaveState(const char *path) {
  char why[512] = "";
  if (!path || GB_StateSaveFile(path, why, sizeof why)) return true;
  std::fprintf(stderr, "tovaki-headless: cannot save state %s: %s\n", path, why);
  return false;
}

// A bad command line: what is wrong, then the usage, on standard error.
int Usage(const char *problem) {
  std::fprintf(stderr, "tovaki-headless: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

// Walks the script once from left to right. "30:start,90:a+right" gives {30, JOY_START, 0} and
// {90, JOY_A | JOY_RIGHT, 0}; an empty script gives 0 events. On -1 the array may already hold the
// events before the mistake, so its contents must not be used. Frame numbers are not required to
// ascend.
int GB_ParseKeyScript(const char *script, GB_KeyEvent *events, int max) {
  int count = 0;
  const char *p = script;
  while (*p) {
    // Frame numbers obey the limit of --frames: no wrap-around to 32 bits
    // (4294967296 is not frame 0), no endless digits.
    if (*p < '0' || *p > '9') return -1;
    unsigned long frame = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
      frame = frame * 10 + static_cast<unsigned long>(*p - '0');
      // Tested after each digit, so the largest value ever formed is 100000000 * 10 + 9, however
      // long the number is.
      if (frame > kMaxFrames) return -1;
    }
    if (*p != ':' || count >= max) return -1;
    p++;
    GB_KeyEvent event = {static_cast<uint32_t>(frame), 0, 0};
    // One or more keys joined by '+', each optionally prefixed by '-'.
    for (;;) {
      bool release = *p == '-';
      if (release) p++;
      size_t length = std::strcspn(p, "+,");
      uint32_t bit = KeyBit(p, length);
      // Catches a misspelt key, a lone '-' and nothing at all after ':' or '+'.
      if (!bit) return -1;
      (release ? event.release : event.press) |= bit;
      p += length;
      if (*p != '+') break;
      p++;
    }
    events[count++] = event;
    if (*p == ',') {
      p++;
      // A comma must be followed by another event, so "30:a," is malformed.
      if (!*p) return -1;
    } else if (*p) {
      return -1;
    }
  }
  return count;
}

// Usage errors return before the process settings or the machine are touched, so they have nothing
// to undo.
int GB_HeadlessMain(int argc, char **argv) {
  HardwareModel model = HW_AUTO;
  SerialDevice device = SERIAL_NONE;  // the settings' default
  bool boot_rom = false, bench = false, battery = false;
  uint32_t frames = 600, seed = 0;
  const char *keys = nullptr, *png = nullptr, *wav = nullptr, *rom_path = nullptr;
  std::vector<const char *> break_args, watch_args;
  int watch_added = 0;
  const char *record = nullptr, *replay_path = nullptr;
  bool frames_given = false, rewind = false;
  const char *load_state = nullptr, *save_state = nullptr;
  // Forgets the serial text and flags of an earlier call in the same process.
  headless = HeadlessRun{};

  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    bool has_value = i + 1 < argc;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(arg, "--model") == 0) {
      // ++i runs only when has_value holds, so argv is not read past its end; the other options
      // with a value keep to the same order.
      if (!has_value || !ParseModel(argv[++i], &model))
        return Usage("--model takes auto, gb, gbp, sgb, sgb2, gbc or gba");
    } else if (std::strcmp(arg, "--boot-rom") == 0) {
      boot_rom = true;
    } else if (std::strcmp(arg, "--frames") == 0) {
      if (!has_value || !ParseCount(argv[++i], &frames))
        return Usage("--frames takes a whole number");
      frames_given = true;
    } else if (std::strcmp(arg, "--seed") == 0) {
      if (!has_value || !ParseCount(argv[++i], &seed, 0xFFFFFFFFul))
        return Usage("--seed takes a whole number from 0 to 4294967295");
    } else if (std::strcmp(arg, "--serial") == 0) {
      headless.echo_serial = true;
    } else if (std::strcmp(arg, "--serial-device") == 0) {
      const char *name = has_value ? argv[++i] : "";
      if (std::strcmp(name, "none") == 0)
        device = SERIAL_NONE;
      else if (std::strcmp(name, "printer") == 0)
        device = SERIAL_GBPRINTER;
      else
        return Usage("--serial-device takes none or printer");
    } else if (std::strcmp(arg, "--until") == 0) {
      // An empty text would be found after the very first byte and end the run at once.
      if (!has_value || !*argv[i + 1]) return Usage("--until takes a text");
      headless.until = argv[++i];
    } else if (std::strcmp(arg, "--keys") == 0) {
      if (!has_value) return Usage("--keys takes a script such as 30:start,32:-start");
      keys = argv[++i];
    } else if (std::strcmp(arg, "--png") == 0) {
      if (!has_value) return Usage("--png takes a file name");
      png = argv[++i];
    } else if (std::strcmp(arg, "--wav") == 0) {
      if (!has_value) return Usage("--wav takes a file name");
      wav = argv[++i];
    } else if (std::strcmp(arg, "--record") == 0) {
      if (!has_value) return Usage("--record takes a file name");
      record = argv[++i];
    } else if (std::strcmp(arg, "--replay") == 0) {
      if (!has_value) return Usage("--replay takes a file name");
      replay_path = argv[++i];
    } else if (std::strcmp(arg, "--rewind") == 0) {
      rewind = true;
    } else if (std::strcmp(arg, "--battery") == 0) {
      battery = true;
    } else if (std::strcmp(arg, "--break") == 0) {
      if (!has_value || !*argv[i + 1]) return Usage("--break takes an address or a symbol");
      break_args.push_back(argv[++i]);
    } else if (std::strcmp(arg, "--watch") == 0) {
      // With a null `added` the text is only checked. It is kept and parsed again to add the
      // watchpoint once the machine is on.
      if (!has_value || !ParseWatch(argv[i + 1], nullptr))
        return Usage("--watch takes AAAA or AAAA-BBBB, then :r, :w or :rw");
      watch_args.push_back(argv[++i]);
    } else if (std::strcmp(arg, "--load-state") == 0) {
      if (!has_value) return Usage("--load-state takes a file name");
      load_state = argv[++i];
    } else if (std::strcmp(arg, "--save-state") == 0) {
      if (!has_value) return Usage("--save-state takes a file name");
      save_state = argv[++i];
    } else if (std::strcmp(arg, "--bench") == 0) {
      bench = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      std::string problem = std::string("unknown option ") + arg;
      return Usage(problem.c_str());
    } else if (!rom_path) {
      rom_path = arg;
    } else {
      return Usage("only one ROM can be named");
    }
  }
  if (!rom_path) return Usage("no ROM named");
  if (replay_path && (keys || record))
    return Usage("--replay takes its keys from the recording (no --keys or --record)");
  if (load_state && (replay_path || record))
    return Usage("recordings start at power-on (no --load-state with --record or --replay)");

  static GB_KeyEvent events[kMaxKeyEvents];
  int event_count = 0;
  if (keys && (event_count = GB_ParseKeyScript(keys, events, kMaxKeyEvents)) < 0)
    return Usage("bad --keys script (example: 30:start,32:-start,90:a+right)");

  // GB_ChooseFolders judges run.program_dir, so that must be set first. Its result can be ignored
  // here: false leaves program_dir as it was.
  GB_SetProgramDirFromExe(argv[0]);
  GB_ChooseFolders();  // installed: boot ROMs and pages in the home folder, as the desktop's
  GB_HeadlessSetConsoleEcho(true);
  // Fresh RAM is filled from the generator: a fixed seed makes every run of
  // the same ROM and keys the same.
  GB_SetRandomSeed(seed);

  static GB_ReplayFile recording;
  // Comes before the signal handlers and the ROM image, so a refused recording can return without
  // restoring or freeing either.
  if (replay_path && !HeadlessLoadReplay(replay_path, &recording)) return 2;

  // A signal ends the run between frames, so that what was recorded and
  // played is completed as at the normal end. A second one ends the
  // program at once.
  stop_signal = 0;
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;
  // The default action comes back only for the signal that was delivered: after one SIGINT the
  // next SIGINT terminates the program, while a first SIGTERM is still caught.
  stop.sa_flags = SA_RESETHAND;
  sigemptyset(&stop.sa_mask);
  struct sigaction old_int, old_term;
  sigaction(SIGINT, &stop, &old_int);
  sigaction(SIGTERM, &stop, &old_term);
  // Puts the earlier handlers back on every return below. It is declared after old_int and
  // old_term, so it is destroyed while they still exist.
  struct RestoreSignals {
    struct sigaction *old_int, *old_term;
    ~RestoreSignals() {
      sigaction(SIGINT, old_int, nullptr);
      sigaction(SIGTERM, old_term, nullptr);
    }
  } restore{&old_int, &old_term};

  uint32_t size = 0;
  // Owned by this function until the run is prepared; after a successful start it must not be
  // freed here.
  uint8_t *image = GB_ReadRomImage(rom_path, &size);
  if (!image) {
    std::fprintf(stderr, "tovaki-headless: cannot read %s\n", rom_path);
    return 2;
  }
  char wav_error[256] = "";
  if (wav) {
    if (!GB_WavOpen(wav, wav_error, sizeof wav_error)) {
      std::free(image);
      std::fprintf(stderr, "tovaki-headless: cannot write %s: %s\n", wav, wav_error);
      return 2;
    }
    // Set before the machine is prepared, so that no block can be played ahead of the sink.
    GB_HeadlessSetAudioSink(CaptureAudio);
  }
  // Taken while the image is still owned here; the recording's header needs it after the image has
  // been handed over.
  const uint32_t rom_crc = GB_ReplayCrc32(image, size);
  char replay_error[256] = "";
  if (replay_path && !GB_ReplayCheckRom(recording, image, size, replay_error,
                                        sizeof replay_error)) {
    std::free(image);
    std::fprintf(stderr, "tovaki-headless: cannot replay %s: %s\n", replay_path, replay_error);
    return 2;
  }
  // A replay is set up from the recording alone: the values of --model, --boot-rom,
  // --serial-device and --battery are not passed to it.
  if (replay_path ? !GB_PrepareReplayRun(image, size, rom_path, recording, replay_error,
                                         sizeof replay_error)
                  : !GB_PrepareRun(image, size, rom_path, GB_RunConfig{model, boot_rom, device},
                                   battery)) {
    if (!replay_path) std::free(image);  // the replay's start always takes it
    if (wav) {
      // Nothing was recorded: leave no file behind.
      GB_HeadlessSetAudioSink(nullptr);
      GB_WavClose(wav_error, sizeof wav_error);
      std::remove(wav);
    }
    if (replay_path)
      std::fprintf(stderr, "\ntovaki-headless: cannot replay %s: %s\n", replay_path,
                   replay_error);
    else
      std::fprintf(stderr, "\ntovaki-headless: the cartridge was rejected\n");
    return 2;
  }
  if (replay_path) {
    GB_ReplayStart(recording);
    // Without --frames the whole recording is played, not the default 600; with it the smaller
    // number counts. For a recording of 1000 frames, --frames 300 runs 300 and --frames 5000 runs
    // 1000.
    if (!frames_given || frames > GB_ReplayFrames()) frames = GB_ReplayFrames();
  }
  // A run refused once the machine is on: it is taken down again and, as
  // nothing was recorded, no WAV file is left behind. Exit status 2.
  const auto Abandon = [&]() {
    // The same order as at the normal end: the hardware goes first, then the cartridge, and the
    // WAV file is closed after its sink is gone.
    GB_ShutdownHardware();
    GB_UnloadCartridge();
    if (wav) {
      GB_HeadlessSetAudioSink(nullptr);
      GB_WavClose(wav_error, sizeof wav_error);
      std::remove(wav);
    }
    return 2;
  };
  // Starts once the machine is on and before any frame has run, so the recording covers the loop
  // from its first frame.
  if (record && !GB_RecordStart(record, GB_ReplayHeaderOfRun(size, rom_crc), replay_error,
                                sizeof replay_error)) {
    std::fprintf(stderr, "tovaki-headless: cannot write %s: %s\n", record, replay_error);
    return Abandon();
  }
  // A failure here is reported but does not end the run or change its status.
  if (rewind && !GB_RewindRunStart(true))
    std::fprintf(stderr, "tovaki-headless: no memory for the rewind ring\n");
  GB_ConsoleEndLine();
  // Breakpoints after the start, so that the ROM's symbols are known.
  for (const char *where : break_args) {
    char error[160];
    if (GB_BreakpointAddText(where, nullptr, error, sizeof error) < 0) {
      std::fprintf(stderr, "tovaki-headless: --break %s: %s\n", where, error);
      GB_BreakpointsClear();
      return Abandon();
    }
  }
  // The ranges passed the same parser in the option loop, so its result is not looked at again.
  for (const char *range : watch_args) ParseWatch(range, &watch_added);
  // Must come before the first frame. done starts at 0 afterwards, which is why --frames and
  // --keys count from the loaded state.
  if (!HeadlessLoadState(load_state)) return Abandon();
  // Installed after the start and the loaded state, so --serial and --until work on the bytes sent
  // from the first frame on.
  serial.serial_monitor = MonitorSerial;
  run.rom_running = 1;

  auto start = std::chrono::steady_clock::now();
  uint32_t done = 0;
  int next_event = 0;
  bool out_of_sync = false;
  // The signal is looked at between frames only, so GB_RunFrame always returns before the run is
  // ended.
  while (done < frames && !headless.until_seen && !stop_signal) {
    // next_event never moves back, so events apply in script order. In "50:a,10:b" the second
    // waits for the first, and both take effect at frame 50.
    for (; next_event < event_count && events[next_event].frame <= done; next_event++) {
      // Keys stay held until an event releases them. Release is applied last, so it wins when one
      // event both presses and releases a key.
      GB_SetJoypad((GB_GetJoypad() | events[next_event].press) &
                   ~events[next_event].release);
    }
    // Leaves before the frame is run, so done counts only frames that were emulated.
    if (!GB_ReplayFrameStart()) {
      out_of_sync = true;
      break;
    }
    if (rewind) GB_RewindFrameStart();
    if (GB_DebugChecking()) {
      // The debugger's checking runner; a hit ends the run.
      GB_DebugRunFrame();
      // The frame is closed and counted before the break test, so a hit in the very first frame is
      // reported as frame 1.
      GB_ReplayFrameEnd();
      done++;
      if (GB_InBreak()) {
        std::fprintf(stderr, "tovaki-headless: stopped in frame %u\n", done);
        break;
      }
      continue;
    }
    GB_RunFrame(headless.until ? &headless.until_seen : nullptr);
    GB_ReplayFrameEnd();
    done++;
  }
  // Covers the frame loop alone; loading before it and writing files after it are not measured.
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int status = 0;
  // Later steps may replace this status: a signal sets 128 plus its number, and a failure to write
  // the state or the WAV file sets 2 over anything before it.
  if (out_of_sync) status = 2;
  if (record && !GB_RecordStop(replay_error, sizeof replay_error)) {
    std::fprintf(stderr, "tovaki-headless: cannot write %s: %s\n", record, replay_error);
    status = 2;
  }
  GB_ReplayStop();
  if (rewind) {
    GB_RewindReport();
    GB_RewindRunEnd();
  }
  if (stop_signal) {
    // sigabbrev_np gives the name without its prefix ("INT"), which the format supplies, and null
    // for a number it does not know.
    const char *name = sigabbrev_np(stop_signal);
    std::fprintf(stderr, "\ntovaki-headless: stopped by SIG%s after %u frames\n",
                 name ? name : "?", done);
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    status = 128 + stop_signal;
  } else if (headless.until && !headless.until_seen && !out_of_sync) {
    // Also reached when a breakpoint ended the run before the text appeared, so such a run has
    // status 1, not 0.
    std::fprintf(stderr, "\ntovaki-headless: \"%s\" not seen in %u frames\n",
                 headless.until, frames);
    status = 1;
  }
  // The picture and the state are taken from the machine, so both must be written before
  // GB_ShutdownHardware.
  if (png) {
    char error[512] = "";
    if (!GB_SavePicturePng(png, error, sizeof error)) {
      std::fprintf(stderr, "tovaki-headless: %s\n", error);
      // Does not hide an earlier status: after SIGINT it stays 130.
      if (!status) status = 1;
    }
  }
  if (!HeadlessSaveState(save_state)) status = 2;
  if (bench) {
    // Ends an unfinished line of echoed serial output, so that the figures begin on a line of
    // their own.
    if (headless.echo_mid_line) std::fputc('\n', stdout);
    // A run too short for the clock to measure gives 0 instead of a division by zero.
    double fps = seconds > 0 ? done / seconds : 0.0;
    std::printf("frames=%u seconds=%.3f fps=%.1f speed=%.2f\n", done, seconds, fps,
                fps / kFramesPerSecond);
  }
  std::fflush(stdout);
  // Unhooked before the shutdown, so that nothing sent from here on is echoed or searched.
  serial.serial_monitor = nullptr;
  run.rom_running = 0;
  // Must come before GB_UnloadCartridge, while the cartridge whose RAM and clock are saved is
  // still loaded.
  if (battery) {
    GB_SaveBatteryRam();
    GB_SaveClock();
  }
  GB_BreakpointsClear();
  GB_ShutdownHardware();
  GB_UnloadCartridge();
  if (wav) {
    GB_HeadlessSetAudioSink(nullptr);
    // Closed after the hardware is off and the sink removed, so CaptureAudio cannot write to a
    // closed file. An error at this point means that the file is not complete, hence status 2.
    if (!GB_WavClose(wav_error, sizeof wav_error)) {
      std::fprintf(stderr, "tovaki-headless: cannot write %s: %s\n", wav, wav_error);
      status = 2;
    }
  }
  return status;
}
