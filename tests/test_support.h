// Helpers shared by the tests: load or start a run on a built cartridge,
// run frames or steps, end the run, and read back the files a test made.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "memory/mbc.h"
#include "tools/cart_builder.h"

// Loads the image with the given model (boot ROM off, no serial device) and
// powers on. Saves are looked for next to a per-process temporary path, so
// none exist unless a test writes them. Returns false when rejected.
bool TestStart(const std::vector<uint8_t> &rom, HardwareModel model,
               const std::string &path = "");
// Loads the image with the given model without powering on (no timer
// thread, no I/O register set-up), after ending any earlier run or
// cartridge. The loader owns the copy on success; on failure it is freed
// here. Returns false when rejected.
bool TestLoadOnly(const std::vector<uint8_t> &rom, HardwareModel model, bool boot_rom = false);
// A blank cartridge (checksums valid) with `code` at 0150, where the entry
// jump lands; cgb_flag 0x80 makes it a colour cartridge.
std::vector<uint8_t> TestCodeRom(const std::vector<uint8_t> &code, uint8_t cgb_flag = 0x00);
// A cartridge whose code just loops at 0150 ("jr -2"), for tests that drive
// the hardware themselves.
std::vector<uint8_t> TestLoopRom(uint8_t cgb_flag = 0x00);
// Tears the run down (hardware, cartridge memory). Safe without a run.
void TestEnd();
// Runs whole frames (CPU steps until the LCD finished a frame).
void TestRunFrames(int frames);
// Runs CPU steps until PC equals `pc` or `max_steps` ran; true when reached.
bool TestRunUntilPc(uint32_t pc, uint32_t max_steps = 10000000);
// A fresh temporary directory for this process (created on first use under
// $TMPDIR or /tmp, removed with its contents when the process exits).
std::string TestTempDir();
// The folder saves go to when they cannot be written beside their ROM
// ($XDG_DATA_HOME/tovaki/saves/, with XDG_DATA_HOME set to a folder of
// TestTempDir() for the whole test process and the programs it starts).
std::string TestSaveFolder();
// A fresh empty folder inside TestTempDir() (so it goes with it at exit, also
// after a failed assertion), its path ending in '/'; "" when it cannot be made.
std::string TestNewDir(const std::string &stem);
// Makes a fresh folder with an empty screenshots/ inside the program
// directory (where pictures are saved) and returns it; the one in use
// before comes back with TestRestoreProgramDir, which also removes the folder.
std::string TestUseProgramDir(const std::string &stem);
void TestRestoreProgramDir();
// The whole file's bytes, as bytes or as text; empty when it cannot be read.
std::vector<uint8_t> TestReadFile(const std::string &path);
std::string TestReadText(const std::string &path);
bool TestFileExists(const std::string &path);
// The names in a folder (without "." and ".."), sorted.
std::vector<std::string> TestListDir(const std::string &dir);
// Replaces the random suffix of the temporary files pictures are written
// to first ("x.png.AB12cd" becomes "x.png.XXXXXX"), so that two error texts
// about the same picture compare equal.
std::string TestMaskTempNames(const std::string &text);
// Compares the six clock fields one by one (a failure names the field).
void TestExpectClock(const GB_RtcClock &got, const GB_RtcClock &expected);
// The emulated machine's state as bytes: CPU, modes, all memory, bank
// controller (without the clock, which the timer thread advances), LCD,
// timer and clock distribution, DMA, palettes, serial port, Super Game Boy
// and sound channels. Two equal results mean that nothing the game could
// observe changed in between.
std::vector<uint8_t> TestMachineState();
// Runs `binary` with `args` (already quoted for the shell) and returns its
// exit status and standard output, and its standard error when
// `capture_stderr` (otherwise it is discarded).
struct TestRunResult {
  int status;  // -1 when it did not exit normally
  std::string out, err;
};
TestRunResult TestRunProgram(const std::string &binary, const std::string &args,
                             bool capture_stderr = false);

// One pixel of an expected or read picture, 0-255 a component; printed as
// "(r,g,b)" in failure messages.
struct TestRgb {
  int r, g, b;
  bool operator==(const TestRgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream &operator<<(std::ostream &out, const TestRgb &c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}
