// Run state shared by the core and the front ends: program directory,
// joypad, frame skipping, pause and the end request.
#pragma once

#include <cstdint>

#include "core/machine.h"

struct GB_Run {
  uint32_t rom_running;     // a run is active
  char *program_dir;        // program directory with trailing '/', or null
  char *pending_rom_path;   // the ROM to start next, or null
  uint32_t end_requested;   // the frame loop ends the run at its next call
  uint32_t end_save;        // ... writing battery RAM and clock first
  uint32_t paused;
  uint32_t fast_forward;
  uint32_t last_frame_ticks;
  uint32_t frame_skip_count;  // 0: every frame is shown
  uint32_t frame_skip_index;  // a frame is drawn only when this is 0
  uint32_t joypad_state;      // held keys, 1 = pressed (JOY_* bits)
};
extern GB_Run run;

enum : uint32_t {
  JOY_A = 0x01,
  JOY_B = 0x02,
  JOY_SELECT = 0x04,
  JOY_START = 0x08,
  JOY_UP = 0x10,
  JOY_RIGHT = 0x20,
  JOY_DOWN = 0x40,
  JOY_LEFT = 0x80,
  JOY_FAST_FORWARD = 0x400,
};

inline uint32_t GB_GetJoypad() { return run.joypad_state; }
// Sets the held keys (the front ends, between frames). The CPU step looks at
// the keys only when the clocks tell it to look at anything, so this also
// asks the next step to look.
void GB_SetJoypad(uint32_t state);
inline bool GB_IsFrameSkipped() { return run.frame_skip_index != 0; }
inline uint32_t GB_IsRomRunning() { return run.rom_running; }
void GB_SetFrameSkip(uint32_t count);
void GB_NextFrameSkip();
void GB_TogglePause();
void GB_RequestEnd(uint32_t save);
// Replaces program_dir with the directory part of argv0 (up to and
// including its last '/'); without a '/', the current directory "./".
void GB_SetProgramDir(const char *argv0);
// The program directory of the running executable: the directory of
// /proc/self/exe, or of argv0 when that link cannot be read.
void GB_SetProgramDirFromExe(const char *argv0);

// What a run starts with, from the front end's settings: the machine reads
// no settings of its own.
struct GB_RunConfig {
  HardwareModel model;         // HW_AUTO: the cartridge header decides
  uint32_t load_boot_rom;      // run the model's boot ROM when installed
  SerialDevice serial_device;  // plugged in at power-on
};

// Loads `image` (taking ownership on success) and powers the machine on:
// the part of a run start shared by the desktop and the headless runner
// (load, base name, battery RAM and clock, serial reset, power-on). Without
// `battery_files` the battery RAM and clock files are not read (the RAM
// keeps its fresh content, the clock starts at zero): the headless runner's
// default, so that a run does not depend on the one before.
// Returns 1 on success; on failure the caller still owns `image`.
int GB_PrepareRun(uint8_t *image, uint32_t size, const char *path, const GB_RunConfig &config,
                  bool battery_files = true);
// Runs CPU steps until the LCD has finished a frame, then clears
// frame_done_count; returns 1 when a frame finished. The call is bounded so
// that the caller always gets control back to poll input: a Stopped CPU
// passes no clocks, and a program that keeps switching the LCD on never
// completes a frame. So
// 70224 steps end the call: a real frame, even one lengthened by an LCD
// switch-on, takes fewer than 38000 steps of at least 2 clocks. `stop_flag` (may be null) ends the
// call early when it becomes true.
int GB_RunFrame(const volatile bool *stop_flag);  // in core/cpu.cpp

// Hardware teardown shared by both front ends (SGB data, serial device,
// audio, one-second timer).
void GB_ShutdownHardware();
