#include "core/run.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/timer.h"
#include "debugger/breakpoints.h"
#include "debugger/symbols.h"
#include "memory/battery.h"
#include "memory/cartridge.h"
#include "memory/mbc.h"
#include "serial/serial.h"
#include "sgb/sgb.h"
#include "sound/sound.h"
#include "video/frame_timer.h"

GB_Run run;

void GB_SetFrameSkip(uint32_t count) {
  run.frame_skip_index = 0;
  run.frame_skip_count = count;
}

void GB_NextFrameSkip() {
  if (run.frame_skip_count == 0) return;
  uint32_t next = run.frame_skip_index + 1;
  run.frame_skip_index = next < run.frame_skip_count ? next : 0;
}

void GB_SetJoypad(uint32_t state) {
  run.joypad_state = state;
  clock_state.horizon = 0;
}

void GB_TogglePause() { run.paused = 1 - run.paused; }

void GB_RequestEnd(uint32_t save) {
  run.end_requested = 1;
  run.end_save = save;
}

void GB_SetProgramDir(const char *argv0) {
  std::free(run.program_dir);
  run.program_dir = nullptr;
  const char *slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
  if (!slash) {
    run.program_dir = strdup("./");
    return;
  }
  size_t length = static_cast<size_t>(slash - argv0) + 1;
  run.program_dir = static_cast<char *>(std::malloc(length + 1));
  std::memcpy(run.program_dir, argv0, length);
  run.program_dir[length] = '\0';
}

void GB_SetProgramDirFromExe(const char *argv0) {
  // argv[0] is only the name typed: a program found through PATH gets no
  // directory from it, and its files would follow the current folder.
  char exe[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    exe[length] = '\0';
    GB_SetProgramDir(exe);
  } else {
    GB_SetProgramDir(argv0);
  }
}

int GB_PrepareRun(uint8_t *image, uint32_t size, const char *path, const GB_RunConfig &config,
                  bool battery_files) {
  if (!GB_LoadCartridge(image, size, config.model, config.load_boot_rom)) return 0;
  GB_SetRomBaseName(path);
  if (battery_files) {
    GB_LoadBatteryRam();
    GB_LoadClock();
  } else {
    GB_RtcSetLive(GB_RtcClock{});  // as a cartridge without a clock file
  }
  // The assembler's symbols beside the ROM; breakpoints set by name follow
  // them into a rebuilt ROM.
  GB_SymbolsLoadForRom(cart.rom_base_name);
  GB_BreakpointsResolveNames();
  // Plug the configured device in afresh at power-on.
  serial.serial_plugged = SERIAL_NONE;
  GB_PowerOn(config.serial_device);
  GB_DebugRunStarted();
  return 1;
}

void GB_ShutdownHardware() {
  if (machine.sgb_mode) GB_SgbRelease();
  GB_SerialRelease();
  GB_SoundClose();
  GB_TimerStop();
}
