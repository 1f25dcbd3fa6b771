// The cartridge loader: header report on the console, hardware model,
// controller, boot ROM, and creation and release of all memory.
#include "memory/cartridge.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/host.h"
#include "core/machine.h"
#include "core/messages.h"
#include "core/run.h"
#include "core/state.h"
#include "memory/bus.h"
#include "memory/mbc.h"
#include "sgb/sgb.h"
#include "video/lcd.h"
#include "video/render.h"

GB_Cartridge cart;

namespace {

// The boot ROM images are at most 0x900 bytes (the Color's); shorter files
// are padded with FF so the overlay never reads past the image.
constexpr uint32_t kBootRomSpan = 0x900;
// Boot ROMs are a few KiB; a larger file of that name is not read.
constexpr size_t kBootRomLimit = 1u << 20;
constexpr uint32_t kBankSize = 0x4000;
constexpr uint32_t kHeaderEnd = 0x150;

// Names printed for every cartridge type byte; " - " for unknown bytes.
constexpr std::array<const char *, 256> MakeTypeNames() {
  std::array<const char *, 256> names{};
  for (auto &name : names) name = " - ";
  names[0x00] = "ROM ONLY";
  names[0x01] = "MBC1";
  names[0x02] = "MBC1+RAM";
  names[0x03] = "MBC1+RAM+BATTERY";
  names[0x05] = "(MBC2)";
  names[0x06] = "MBC2+BATTERY";
  names[0x08] = "(ROM+RAM) ";
  names[0x09] = "(ROM+RAM+BATTERY)";
  names[0x0B] = "MMM01";
  names[0x0C] = "(MMM01+RAM)";
  names[0x0D] = "MMM01+RAM+BATTERY";
  names[0x0F] = "(MBC3+TIMER+BATTERY)";
  names[0x10] = "MBC3+TIMER+RAM+BATTERY";
  names[0x11] = "MBC3";
  names[0x12] = "(MBC3+RAM)";
  names[0x13] = "MBC3+RAM+BATTERY";
  names[0x15] = "(MBC4)";
  names[0x16] = "(MBC4+RAM)";
  names[0x17] = "(MBC4+RAM+BATTERY)";
  names[0x19] = "MBC5";
  names[0x1A] = "MBC5+RAM";
  names[0x1B] = "MBC5+RAM+BATTERY";
  names[0x1C] = "MBC5+RUMBLE";
  names[0x1D] = "(MBC5+RUMBLE+RAM)";
  names[0x1E] = "MBC5+RUMBLE+RAM+BATTERY";
  names[0x20] = "MBC6+RAM+BATTERY ???";
  names[0x22] = "MBC7+RAM+BATTERY ???";
  names[0x97] = " ??? ";
  names[0x99] = " ??? ";
  names[0xBE] = " ??? ";
  names[0xEA] = " ??? ";
  names[0xFC] = "CAMERA";
  names[0xFD] = "BANDAI TAMA5";
  names[0xFE] = "HuC3";
  names[0xFF] = "HuC1+RAM+BATTERY";
  return names;
}
constexpr std::array<const char *, 256> kTypeNames = MakeTypeNames();

struct CartType {
  uint8_t type;
  uint8_t mbc_type;
  uint8_t has_battery;
  uint8_t has_rtc;
};
constexpr CartType kCartTypes[] = {
    {0x00, MBC_NONE, 0, 0},     {0x01, MBC_1, 0, 0},        {0x02, MBC_1, 0, 0},
    {0x03, MBC_1, 1, 0},        {0x05, MBC_2, 0, 0},        {0x06, MBC_2, 1, 0},
    {0x08, MBC_NONE, 0, 0},     {0x09, MBC_NONE, 1, 0},     {0x0F, MBC_3, 1, 1},
    {0x10, MBC_3, 1, 1},        {0x11, MBC_3, 0, 0},        {0x12, MBC_3, 0, 0},
    {0x13, MBC_3, 1, 0},        {0x19, MBC_5, 0, 0},        {0x1A, MBC_5, 0, 0},
    {0x1B, MBC_5, 1, 0},        {0x1C, MBC_5_RUMBLE, 0, 0}, {0x1D, MBC_5_RUMBLE, 0, 0},
    {0x1E, MBC_5_RUMBLE, 1, 0}, {0xFF, MBC_HUC1, 1, 0},
};

const char *const kBootRomFiles[] = {"dmg_rom.bin",  "mgb_rom.bin", "sgb_rom.bin",
                                     "sgb2_rom.bin", "cgb_rom.bin", "agb_rom.bin"};

bool ValidModel(int model) { return model >= HW_GB && model <= HW_GBA; }

void ApplyModelSettings() {
  machine.dmg_compat = 0;
  switch (machine.model) {
    case HW_SGB:
    case HW_SGB2:
      machine.cgb_mode = 0;
      machine.sgb_mode = 1;
      lcd.line_renderer = GB_SgbRenderLine;
      screen.frame_blending = 0;
      break;
    case HW_GBC:
    case HW_GBA:
      machine.cgb_mode = 1;
      machine.sgb_mode = 0;
      lcd.line_renderer = GB_RenderLineColor;
      // The GBA's screen does not smear like the Color's.
      screen.frame_blending = machine.model == HW_GBC;
      break;
    default:
      machine.cgb_mode = 0;
      machine.sgb_mode = 0;
      lcd.line_renderer = GB_RenderLineMono;
      screen.frame_blending = 1;
      break;
  }
}

void ReleaseBootRom() {
  std::free(mem.boot_rom);
  mem.boot_rom = nullptr;
  mem.boot_rom_size = 0;
  cart.boot_rom_loaded = 0;
  mem.boot_rom_mapped = 0;
}

void LoadBootRom(uint32_t wanted) {
  if (!wanted || !run.program_dir) return;
  const char *name = kBootRomFiles[machine.model];
  size_t length = std::strlen(run.program_dir) + std::strlen("boot/") + std::strlen(name) + 1;
  char *path = static_cast<char *>(std::malloc(length));
  if (!path) return;
  std::snprintf(path, length, "%sboot/%s", run.program_dir, name);
  // Only a regular file counts: a pipe or a directory of that name is no
  // boot ROM, and the host never waits on one. No boot ROM installed is no
  // error; any other failure is told.
  std::vector<uint8_t> image;
  const int error = GB_HostReadFile(path, kBootRomLimit, &image);
  if (error && error != ENOENT && error != EINVAL)
    GB_ErrorMsg("Couldn't read %s: %s", path, std::strerror(error));
  // An empty file is told as the whole-file reader tells it.
  if (!error && image.empty()) GB_ErrorMsg("Size of %s is 0!", path);
  std::free(path);
  if (error || image.empty()) return;
  const uint32_t size = static_cast<uint32_t>(image.size());
  uint32_t span = size > kBootRomSpan ? size : kBootRomSpan;
  uint8_t *padded = static_cast<uint8_t *>(std::malloc(span));
  if (!padded) return;
  std::memcpy(padded, image.data(), size);
  if (size < span) std::memset(padded + size, 0xFF, span - size);
  mem.boot_rom = padded;
  mem.boot_rom_size = span;
  GB_ConsolePrint("Boot ROM loaded from %s!\n", name);
  cart.boot_rom_loaded = 1;
  mem.boot_rom_mapped = 1;
}

// Frees whatever CreateMemory has allocated so far.
void ReleaseRamBlocks() {
  for (auto &bank : mem.cart_ram_banks) {
    std::free(bank);
    bank = nullptr;
  }
  for (auto &bank : mem.wram_banks) {
    std::free(bank);
    bank = nullptr;
  }
}

// A 1 MB MBC1 collection: the second game's header at 0x40000 carries a
// logo as the console checks it, the same bytes as the cartridge's own at
// 0104 (which a bootable cartridge has). A plain 1 MB MBC1 game has code or
// data there.
bool IsMbc1Multicart(const uint8_t *rom) {
  if (cart.rom_bank_count != 64) return false;
  bool blank = true;
  for (uint32_t i = 0x104; i < 0x134; i++) {
    if (rom[0x40000 + i] != rom[i]) return false;
    blank = blank && rom[i] == rom[0x104];
  }
  return !blank;
}

bool CreateMemory(uint8_t *rom) {
  mem.rom_data = rom;
  mem.rom_size = cart.rom_bank_count * kBankSize;
  for (uint32_t i = 0; i < 512; i++)
    mem.rom_bank_table[i] = i < cart.rom_bank_count ? rom + i * kBankSize : nullptr;
  std::memset(mem.vram, 0, sizeof mem.vram);
  for (auto &bank : mem.cart_ram_banks) bank = nullptr;
  for (auto &bank : mem.wram_banks) bank = nullptr;
  // Every run's fresh memory follows from the seed alone.
  GB_RandomReset();
  for (uint32_t i = 0; i < cart.ram_bank_count; i++) {
    mem.cart_ram_banks[i] = static_cast<uint8_t *>(std::malloc(0x2000));
    if (!mem.cart_ram_banks[i]) return false;
    GB_FillRandom(mem.cart_ram_banks[i], 0x2000);
  }
  GB_FillRandom(mem.wram0, sizeof mem.wram0);
  uint32_t last_bank = machine.cgb_mode ? 7 : 1;
  for (uint32_t i = 1; i <= last_bank; i++) {
    mem.wram_banks[i] = static_cast<uint8_t *>(std::malloc(0x1000));
    if (!mem.wram_banks[i]) return false;
    GB_FillRandom(mem.wram_banks[i], 0x1000);
  }
  std::memset(mem.oam, 0, sizeof mem.oam);
  std::memset(mem.io_mem, 0, sizeof mem.io_mem);
  mbc.ram_bank = 0;
  mbc.ram_window_bank = 0;
  mbc.rom_bank = 1;
  mbc.mbc_mode = 0;
  mbc.ram_enable = 0;
  mbc.bank_low = 1;
  mbc.bank_high = 0;
  mbc.mbc1_multicart = mbc.mbc_type == MBC_1 && IsMbc1Multicart(rom);
  cpu.ime = 0;
  mem.vram_window = mem.vram;
  mem.rom0_window = rom;
  mem.rom_window = mem.rom_bank_table[1];
  mem.cart_ram_window = mem.cart_ram_banks[0];
  mem.wram_window = mem.wram_banks[1];
  GB_BusRefreshPages();
  return true;
}

}  // namespace

int GB_LoadCartridge(uint8_t *image, uint32_t size, int model, uint32_t load_boot_rom) {
  // A second load without a release would leak the first cartridge.
  if (cart.loaded) GB_UnloadCartridge();

  GB_ConsolePrint("Checking cartridge...\n\n");
  if (!image || size < kHeaderEnd) {
    GB_ConsolePrint("[!]ROM IMAGE TOO SMALL: %u bytes\n", image ? size : 0);
    return 0;
  }

  std::memcpy(cart.title, image + 0x134, 16);
  cart.title[16] = '\0';
  if (image[0x14B] == 0x33) cart.title[12] = '\0';
  GB_ConsolePrint("Game title: %s\n", cart.title);

  uint8_t cgb_flag = image[0x143];
  GB_ConsolePrint("GBC flag = %02x\n", cgb_flag);
  bool color_cart = (cgb_flag & 0x80) != 0;
  cart.color_cart = color_cart;
  if (color_cart && cgb_flag != 0x80 && cgb_flag != 0xC0)
    GB_ConsolePrint("[!]Unknown GBC flag...\n");
  bool sgb_cart = image[0x146] == 0x03 && image[0x14B] == 0x33;

  // A settings value outside the known models counts as Auto.
  int configured = model;
  if (ValidModel(configured))
    machine.model = static_cast<HardwareModel>(configured);
  else
    machine.model = color_cart ? HW_GBC : sgb_cart ? HW_SGB : HW_GB;
  GB_ConsolePrint("Loading in %s mode...\n", GB_ModelName(machine.model));
  ApplyModelSettings();

  LoadBootRom(load_boot_rom);

  cart.has_battery = 0;
  cart.has_rtc = 0;
  uint8_t type = image[0x147];
  GB_ConsolePrint("Cartridge type: %02x - %s\n", type, kTypeNames[type]);
  const CartType *known = nullptr;
  for (const CartType &entry : kCartTypes)
    if (entry.type == type) known = &entry;
  if (!known) {
    GB_ConsolePrint("[!]UNSUPPORTED CARTRIDGE\n");
    ReleaseBootRom();
    return 0;
  }
  mbc.mbc_type = known->mbc_type;
  cart.has_battery = known->has_battery;
  cart.has_rtc = known->has_rtc;

  uint8_t ram_code = image[0x149];
  if (ram_code > 4) {
    GB_ConsolePrint("[!]RAM SIZE UNKNOWN: %02x\n", ram_code);
    ReleaseBootRom();
    return 0;
  }
  static const uint32_t kRamBanks[5] = {0, 1, 1, 4, 16};
  cart.ram_bank_count = mbc.mbc_type == MBC_2 ? 1 : kRamBanks[ram_code];
  GB_ConsolePrint("RAM size %02x -- %d banks\n", ram_code,
                  static_cast<int>(cart.ram_bank_count));

  uint8_t rom_code = image[0x148];
  if (rom_code > 8) {
    GB_ConsolePrint("[!]ROM SIZE UNKNOWN: %02x\n", rom_code);
    ReleaseBootRom();
    return 0;
  }
  cart.rom_bank_count = 2u << rom_code;
  GB_ConsolePrint("ROM size %02x -- %d banks\n", rom_code,
                  static_cast<int>(cart.rom_bank_count));
  // A short image still runs (padded below), but a bad dump or a cut-off
  // download should not go unnoticed.
  if (size < cart.rom_bank_count * kBankSize)
    GB_ConsolePrint("[!]ROM file is %u bytes, shorter than the %u bytes its header declares\n",
                    size, cart.rom_bank_count * kBankSize);

  uint8_t header_sum = 0;
  for (uint32_t i = 0x134; i <= 0x14C; i++)
    header_sum = static_cast<uint8_t>(header_sum - image[i] - 1);
  GB_ConsolePrint("Header checksum: %02x - Obtained: %02x\n", image[0x14D], header_sum);
  if (image[0x14D] == header_sum)
    GB_ConsolePrint("Correct!\n");
  else
    GB_ConsolePrint("[!]INCORRECT! - Maybe a bad dump?\n[!]Game wouldn't work in real GB.\n");

  // The header's size is what the banks are indexed with: an image shorter
  // than declared (a bad dump, a truncated file) is padded with FF, which
  // is what an unconnected ROM data bus reads. The global checksum below
  // then covers the padded image.
  uint32_t declared = cart.rom_bank_count * kBankSize;
  uint8_t *rom = image;
  if (size < declared) {
    rom = static_cast<uint8_t *>(std::malloc(declared));
    if (!rom) {
      GB_ConsolePrint("[!]OUT OF MEMORY\n");
      ReleaseBootRom();
      return 0;
    }
    std::memcpy(rom, image, size);
    std::memset(rom + size, 0xFF, declared - size);
  }

  uint32_t sum = 0;
  for (uint32_t i = 0; i < declared; i++) sum += rom[i];
  sum -= rom[0x14E];
  sum -= rom[0x14F];
  uint32_t computed = sum & 0xFFFF;
  computed = ((computed & 0xFF) << 8) | (computed >> 8);
  uint32_t stored = rom[0x14E] | (rom[0x14F] << 8);
  GB_ConsolePrint("Global checksum: %04x - Obtained: %04x\n", stored, computed);
  if (stored == computed)
    GB_ConsolePrint("Correct!\n");
  else
    GB_ConsolePrint("[!]INCORRECT! - Maybe a bad dump?\n");

  // Save states name their game by the image's size and CRC32.
  cart.rom_crc32 = GB_Crc32(rom, declared);

  GB_ConsolePrint("\nAllocating memory...\n");
  if (!CreateMemory(rom)) {
    ReleaseRamBlocks();
    if (rom != image) std::free(rom);
    mem.rom_data = nullptr;
    GB_ConsolePrint("[!]OUT OF MEMORY\n");
    ReleaseBootRom();
    return 0;
  }
  // The caller's buffer now belongs to the cartridge: keep the copy.
  if (rom != image) std::free(image);
  cart.loaded = 1;
  GB_ConsolePrint("Ready!");
  return 1;
}

void GB_SetRomBaseName(const char *path) {
  std::free(cart.rom_base_name);
  cart.rom_base_name = nullptr;
  if (!path) return;
  cart.rom_base_name = strdup(path);
  if (!cart.rom_base_name) return;
  // The last '.' of the file name ends the base name. Only the file name is
  // scanned, never its directories: a dotted directory ("/games.old/tetris")
  // would otherwise put the saves beside the wrong name ("/games.sav"),
  // outside the ROM's own folder. The first character of the name is never
  // examined, so a name like ".tetris" stays whole.
  const char *slash = std::strrchr(cart.rom_base_name, '/');
  size_t name_start = slash ? static_cast<size_t>(slash - cart.rom_base_name) + 1 : 0;
  for (size_t i = std::strlen(cart.rom_base_name); i > name_start + 1; i--) {
    if (cart.rom_base_name[i - 1] == '.') {
      cart.rom_base_name[i - 1] = '\0';
      break;
    }
  }
}

void GB_UnloadCartridge() {
  if (cart.boot_rom_loaded || mem.boot_rom) ReleaseBootRom();
  ReleaseRamBlocks();
  std::free(mem.rom_data);
  mem.rom_data = nullptr;
  mem.rom_size = 0;
  for (auto &entry : mem.rom_bank_table) entry = nullptr;
  mem.rom0_window = nullptr;
  mem.rom_window = nullptr;
  mem.cart_ram_window = nullptr;
  mem.wram_window = nullptr;
  GB_BusRefreshPages();
  cart.loaded = 0;
}
