// The cartridge loader: header report, model choice, boot ROM, memory
// creation and release, and the base name of the save files.
#pragma once

#include <cstdint>

struct GB_Cartridge {
  uint32_t rom_bank_count;   // 16 KiB banks declared by the header (2-512)
  uint32_t ram_bank_count;   // 8 KiB banks (0, 1, 4, 16)
  uint32_t has_battery;
  uint32_t has_rtc;
  uint32_t boot_rom_loaded;
  uint32_t color_cart;       // header colour flag bit 7 (0143)
  char *rom_base_name;       // ROM path without its extension
  char title[17];
  uint32_t rom_crc32;        // CRC32 of the (padded) ROM image
  uint32_t loaded;           // memory exists (between load and unload)
};
extern GB_Cartridge cart;

// Checks the header, reports it on the console, picks the model (`model`,
// or the header's choice for HW_AUTO or a value outside the models), the
// controller and the renderer, loads the boot ROM when `load_boot_rom` and
// creates all memory. On success (1) `image` belongs to the cartridge
// state; on failure (0) the caller keeps it.
int GB_LoadCartridge(uint8_t *image, uint32_t size, int model, uint32_t load_boot_rom);
void GB_SetRomBaseName(const char *path);
void GB_UnloadCartridge();
