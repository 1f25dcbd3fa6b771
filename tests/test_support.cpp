/*
 * Gives the tests a machine to run, files to write and programs to start. One temporary directory
 * per process, made on first use and removed at exit, holds the files and folders made here. A
 * test prepares a run from a ROM image, steps it by frames or instructions, and ends it; a flag
 * shared by these steps records whether a run is up, and starting a new one ends the old one
 * first. Other helpers read files back, run a program through the shell and copy the machine's
 * globals into bytes for comparison.
 */
#include "tests/test_support.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/cpu.h"
#include "core/run.h"
#include "core/timer.h"
#include "frontend/settings.h"
#include "memory/bus.h"
#include "memory/cartridge.h"
#include "memory/dma.h"
#include "memory/mbc.h"
#include "serial/serial.h"
#include "sgb/sgb.h"
#include "sound/sound.h"
#include "video/palette.h"
#include "video/lcd.h"

// Set only when TestStart succeeds. A cartridge loaded by TestLoadOnly leaves it false, so TestEnd
// does not unload that one.
static bool test_run_active = false;

namespace {

// The process's temporary directory; removed with everything in it when the
// process ends (CTest runs every test case as a process of its own).
struct TempDir {
  std::string path;  // with a trailing '/', empty until made
  pid_t owner = 0;   // only the process that made it removes it
};
TempDir temp_dir;

// Returns 0 even when the removal fails, because any other value would stop nftw and leave the
// rest of the tree behind.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  std::remove(path);
  return 0;
}

void RemoveTempDir() {
  // A forked child that exits normally runs the same exit handler; the pid check keeps it from
  // deleting the directory while its parent still uses it.
  if (temp_dir.path.empty() || getpid() != temp_dir.owner) return;
  // FTW_DEPTH visits a directory after its contents, so it is empty when removed. FTW_PHYS removes
  // symbolic links themselves instead of following them out of the tree.
  nftw(temp_dir.path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string TestTempDir() {
  if (temp_dir.path.empty()) {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovaki-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern must be a modifiable
    // string.
    if (!mkdtemp(pattern.data())) {
      ADD_FAILURE() << "cannot make " << pattern;
      // The stored path stays empty, so a later call tries again.
      return "/nonexistent/";
    }
    temp_dir.path = pattern + "/";
    temp_dir.owner = getpid();
    std::atexit(RemoveTempDir);
  }
  return temp_dir.path;
}

// Saves that cannot be written beside their ROM go to the user's data
// folder: every test process gets its own, inside its temporary directory,
// so that no test reads or fills the real one (the runs it starts inherit it).
const bool data_folder_isolated = [] {
  // Runs during static initialization, after temp_dir above is constructed, since both are in this
  // file in that order. The variable must be in the environment before a test causes it to be
  // read.
  return setenv("XDG_DATA_HOME", (TestTempDir() + "data").c_str(), 1) == 0;
}();

std::vector<std::string> TestListDir(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *folder = opendir(dir.c_str())) {
    while (struct dirent *entry = readdir(folder)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
  }
  // readdir gives no fixed order; sorting lets tests compare whole lists. A folder that cannot be
  // opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

// Must agree with the XDG_DATA_HOME value set above: the "data" part is the same folder.
std::string TestSaveFolder() { return TestTempDir() + "data/tovaki/saves/"; }

std::string TestNewDir(const std::string &stem) {
  std::string pattern = TestTempDir() + stem + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot make " << pattern;
    return "";
  }
  return pattern + "/";
}

static struct {
  std::string dir;
  char *saved = nullptr;
  bool active = false;
} program_dir_swap;

std::string TestUseProgramDir(const std::string &stem) {
  // Undoes an earlier swap first; otherwise the earlier test folder would be saved as the original
  // and the real pointer lost.
  TestRestoreProgramDir();
  std::string dir = TestNewDir(stem);
  if (dir.empty()) return dir;
  EXPECT_EQ(mkdir((dir + "screenshots").c_str(), 0755), 0);
  program_dir_swap.dir = dir;
  program_dir_swap.saved = run.program_dir;
  program_dir_swap.active = true;
  // The copy comes from strdup because TestRestoreProgramDir releases it with free. The original
  // pointer is kept, not freed, and put back later.
  run.program_dir = strdup(dir.c_str());
  return dir;
}

void TestRestoreProgramDir() {
  if (!program_dir_swap.active) return;
  std::free(run.program_dir);
  run.program_dir = program_dir_swap.saved;
  program_dir_swap.active = false;
  EXPECT_EQ(std::system(("rm -rf '" + program_dir_swap.dir + "'").c_str()), 0);
}

bool TestStart(const std::vector<uint8_t> &rom, HardwareModel model,
               const std::string &path) {
  TestEnd();
  settings.hardware_type = model;
  settings.load_boot_rom = 0;
  settings.serial_device = SERIAL_NONE;
  settings.debug_msg_enable = 0;
  // The extra byte is set to zero below and also keeps the allocation from being empty when the
  // ROM is.
  uint8_t *image = static_cast<uint8_t *>(std::malloc(rom.size() + 1));
  std::memcpy(image, rom.data(), rom.size());
  image[rom.size()] = 0;
  std::string rom_path = path.empty() ? TestTempDir() + "test.gb" : path;
  if (!GB_PrepareRun(image, static_cast<uint32_t>(rom.size()), rom_path.c_str(),
                     GB_RunConfig{model, 0, SERIAL_NONE})) {
    // The image is freed here only on failure; after a successful start it is left to the run.
    std::free(image);
    return false;
  }
  run.rom_running = 1;
  run.joypad_state = 0;
  test_run_active = true;
  return true;
}

bool TestLoadOnly(const std::vector<uint8_t> &rom, HardwareModel model, bool boot_rom) {
  TestEnd();
  // TestEnd returns early after a previous TestLoadOnly, so the cartridge is unloaded explicitly
  // here.
  GB_UnloadCartridge();
  settings.hardware_type = model;
  settings.load_boot_rom = boot_rom;
  uint8_t *image = static_cast<uint8_t *>(std::malloc(rom.empty() ? 1 : rom.size()));
  if (!rom.empty()) std::memcpy(image, rom.data(), rom.size());
  if (GB_LoadCartridge(image, static_cast<uint32_t>(rom.size()), model, boot_rom)) return true;
  std::free(image);
  return false;
}

std::vector<uint8_t> TestCodeRom(const std::vector<uint8_t> &code, uint8_t cgb_flag) {
  CartHeader header;
  header.cgb_flag = cgb_flag;
  auto rom = CartNew(header);
  CartPlace(rom, 0x150, code);
  CartFinish(rom);
  return rom;
}

std::vector<uint8_t> TestLoopRom(uint8_t cgb_flag) {
  // The offset counts from the end of the two-byte instruction: 0x152 - 2 = 0x150, so it jumps to
  // itself.
  return TestCodeRom({0x18, 0xFE}, cgb_flag);  // jr -2
}

// A missing or unreadable file gives an empty vector, not a failure, so callers must check for
// emptiness themselves.
std::vector<uint8_t> TestReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string TestReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TestFileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void TestEnd() {
  if (!test_run_active) return;
  GB_ShutdownHardware();
  GB_UnloadCartridge();
  run.rom_running = 0;
  test_run_active = false;
}

void TestRunFrames(int frames) {
  for (int i = 0; i < frames; i++) GB_RunFrame(nullptr);
}

// The pc is tested before each instruction and once after the last, so a machine already at the
// address runs nothing, and max_steps 0 only tests.
bool TestRunUntilPc(uint32_t pc, uint32_t max_steps) {
  for (uint32_t i = 0; i < max_steps; i++) {
    if (cpu.pc == pc) return true;
    GB_RunInstruction();
  }
  return cpu.pc == pc;
}

// Turns "a.png.x7Kq2Z" into "a.png.XXXXXX". Fewer than six letters or digits after the marker are
// left alone. The replacement has the same length, so the search positions stay valid.
std::string TestMaskTempNames(const std::string &text) {
  std::string masked = text;
  const std::string marker = ".png.";
  for (size_t at = masked.find(marker); at != std::string::npos;
       at = masked.find(marker, at + 1)) {
    size_t start = at + marker.size(), n = 0;
    while (start + n < masked.size() && n < 6 &&
           std::isalnum(static_cast<unsigned char>(masked[start + n])))
      n++;
    if (n == 6) masked.replace(start, 6, "XXXXXX");
  }
  return masked;
}

// The arguments go to the shell as they are, so callers quote their own paths. Output files are
// reused by the next call, hence read before returning. The status is -1 when the shell did not
// exit normally.
TestRunResult TestRunProgram(const std::string &binary, const std::string &args,
                             bool capture_stderr) {
  std::string out_path = TestTempDir() + "program.out";
  std::string err_path = capture_stderr ? TestTempDir() + "program.err" : "/dev/null";
  std::string command =
      "'" + binary + "' " + args + " >'" + out_path + "' 2>'" + err_path + "'";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, TestReadText(out_path),
          capture_stderr ? TestReadText(err_path) : std::string()};
}

void TestExpectClock(const GB_RtcClock &got, const GB_RtcClock &expected) {
  EXPECT_EQ(got.seconds, expected.seconds);
  EXPECT_EQ(got.minutes, expected.minutes);
  EXPECT_EQ(got.hours, expected.hours);
  EXPECT_EQ(got.days, expected.days);
  EXPECT_EQ(got.day_carry, expected.day_carry);
  EXPECT_EQ(got.halt, expected.halt);
}

namespace {

// Copies the object's raw bytes: an array goes in whole, but a pointer as its address, not what it
// points to.
template <typename T>
void AppendBytes(std::vector<uint8_t> *out, const T &value) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&value);
  out->insert(out->end(), bytes, bytes + sizeof value);
}

// A null bank adds nothing, so the length of the result depends on which banks exist.
void AppendBlock(std::vector<uint8_t> *out, const uint8_t *data, size_t size) {
  if (data) out->insert(out->end(), data, data + size);
}

}  // namespace

// The windows and the line renderer go in as addresses, so results are comparable only within one
// process and while the same memory stays allocated.
std::vector<uint8_t> TestMachineState() {
  std::vector<uint8_t> out;
  AppendBytes(&out, cpu);
  AppendBytes(&out, machine);
  AppendBlock(&out, mem.vram, sizeof mem.vram);
  AppendBlock(&out, mem.oam, sizeof mem.oam);
  AppendBlock(&out, mem.io_mem, sizeof mem.io_mem);
  AppendBlock(&out, mem.wram0, sizeof mem.wram0);
  for (uint8_t *bank : mem.wram_banks) AppendBlock(&out, bank, 0x1000);
  for (uint8_t *bank : mem.cart_ram_banks) AppendBlock(&out, bank, 0x2000);
  AppendBytes(&out, mem.rom0_window);
  AppendBytes(&out, mem.rom_window);
  AppendBytes(&out, mem.vram_window);
  AppendBytes(&out, mem.cart_ram_window);
  AppendBytes(&out, mem.wram_window);
  AppendBytes(&out, mem.boot_rom_mapped);
  AppendBytes(&out, mem.read_pages);
  AppendBytes(&out, mem.write_pages);
  // Only the listed fields of mbc count; a change in rtc_clock, for example, does not show in the
  // result.
  for (uint32_t field : {mbc.mbc_type, mbc.rom_bank, mbc.ram_bank, mbc.ram_enable, mbc.mbc_mode,
                         mbc.bank_low, mbc.bank_high, mbc.mbc1_multicart})
    AppendBytes(&out, field);
  AppendBytes(&out, lcd.lcd_clock);
  for (uint32_t field : {lcd.lcd_mode, lcd.lcd_line, lcd.lcd_enabled, lcd.stat_irq_line,
                         lcd.frame_done_count, lcd.switch_on_line})
    AppendBytes(&out, field);
  AppendBytes(&out, lcd.vbl_delay);
  AppendBytes(&out, lcd.line_renderer);
  AppendBytes(&out, timer_state);
  AppendBytes(&out, clock_state);
  AppendBytes(&out, dma);
  AppendBytes(&out, palette);
  AppendBytes(&out, serial);
  AppendBytes(&out, sgb);
  AppendBytes(&out, sound);
  return out;
}
