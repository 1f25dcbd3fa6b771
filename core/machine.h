// Machine-wide mode state, CPU registers and control flags, and power-on.
#pragma once

#include <cstdint>

enum HardwareModel {
  HW_AUTO = -1,  // settings and menu only: the cartridge header decides
  HW_GB = 0,
  HW_GBP = 1,
  HW_SGB = 2,
  HW_SGB2 = 3,
  HW_GBC = 4,
  HW_GBA = 5,
};

enum SerialDevice { SERIAL_NONE = 0, SERIAL_GBPRINTER = 1 };

// CPU_LOCKED: an undefined opcode hung the CPU. It fetches nothing more and
// serves no interrupt; only a new power-on ends the state. The rest of the
// machine (LCD, timer, sound, serial port) goes on.
enum CpuState { CPU_RUNNING = 0, CPU_HALTED = 1, CPU_STOPPED = 2, CPU_LOCKED = 3 };

// Flag bits of F.
enum : uint32_t { FLAG_Z = 0x80, FLAG_N = 0x40, FLAG_H = 0x20, FLAG_C = 0x10 };

struct GB_Machine {
  HardwareModel model;    // never HW_AUTO during a run
  uint32_t cgb_mode;      // Color features active
  uint32_t sgb_mode;      // Super Game Boy features active
  uint32_t dmg_compat;    // Color hardware running a monochrome cartridge
  uint32_t double_speed;  // CPU clock counts are shifted right by this
};
extern GB_Machine machine;

// Register pairs live in 32-bit cells holding a 16-bit value: the high byte
// is the first register of the pair (A, B, D, H), the low byte the second.
struct GB_Cpu {
  uint32_t af, bc, de, hl, sp, pc;
  uint32_t ime;           // interrupt master enable
  uint32_t ei_pending;    // EI executed: ime becomes 1 at the next fetch
  uint32_t halt_pending;  // always 0: HALT takes effect at once (tools show it)
  uint32_t halt_bug;      // HALT bug: the next opcode fetch leaves PC in place
  uint32_t cpu_state;     // CpuState
};
extern GB_Cpu cpu;

// The model's short name, as the loader reports it and the settings file
// spells it: "GB", "GBP", "SGB", "SGB2", "GBC", "GBA" ("Auto" for HW_AUTO,
// "?" outside the models).
const char *GB_ModelName(int model);

inline uint32_t GB_RegA() { return cpu.af >> 8; }
inline uint32_t GB_RegF() { return cpu.af & 0xFF; }

// Power-on of all emulated hardware, in the documented order, with
// `device` plugged into the link port. Called once per run after the
// cartridge was loaded and the save files were read.
void GB_PowerOn(SerialDevice device);
// The CPU part of the power-on (registers, counters, LCD start state).
void GB_CpuReset();
// Writes the I/O power-on values through the bus.
void GB_IoPowerOn();
// Color hardware continues as a monochrome machine for a cartridge without
// the colour flag: cgb_mode off, dmg_compat on, the compatibility renderer.
// Made by the FF50 write that ends the boot ROM, or at power-on when no
// boot ROM runs.
void GB_EnterMonoCompat();
