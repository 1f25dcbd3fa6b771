/*
 * Builds a ROM image in memory, patches bytes into it and saves it. CartNew already finishes the
 * checksums, so any later CartPlace needs another CartFinish before CartWrite.
 */
#include "tools/cart_builder.h"

#include <cstdio>
#include <cstring>

std::vector<uint8_t> CartNew(const CartHeader &header) {
  // Codes above 8 fall back to 32 KiB; code 8 gives 8 MiB.
  uint32_t size = 0x8000u << (header.rom_size_code <= 8 ? header.rom_size_code : 0);
  std::vector<uint8_t> rom(size, 0xFF);
  // The header area itself starts cleared, as real images have it.
  std::memset(&rom[0x100], 0x00, 0x50);
  rom[0x100] = 0x00;  // nop
  rom[0x101] = 0xC3;  // jp entry
  // Low byte first: entry 0x0150 is stored as 50 01.
  rom[0x102] = header.entry & 0xFF;
  rom[0x103] = header.entry >> 8;
  for (size_t i = 0; i < 16 && i < header.title.size(); i++)
    rom[0x134 + i] = static_cast<uint8_t>(header.title[i]);
  // Shares its byte with the title's 16th character, so a nonzero flag must be written after the
  // title.
  if (header.cgb_flag) rom[0x143] = header.cgb_flag;
  rom[0x146] = header.sgb_flag;
  rom[0x147] = header.type;
  rom[0x148] = header.rom_size_code;
  rom[0x149] = header.ram_size_code;
  rom[0x14B] = header.old_licensee;
  CartFinish(rom);
  return rom;
}

void CartPlace(std::vector<uint8_t> &rom, uint32_t offset,
               std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    // Bytes past the end are dropped; the image never grows.
    if (offset < rom.size()) rom[offset] = b;
    offset++;
  }
}

void CartPlace(std::vector<uint8_t> &rom, uint32_t offset,
               const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes) {
    if (offset < rom.size()) rom[offset] = b;
    offset++;
  }
}

uint8_t CartHeaderChecksum(const std::vector<uint8_t> &rom) {
  uint8_t sum = 0;
  // 25 zero bytes give 0 - 25, which wraps to 0xE7.
  for (uint32_t i = 0x134; i <= 0x14C && i < rom.size(); i++)
    sum = static_cast<uint8_t>(sum - rom[i] - 1);
  return sum;
}

void CartFinish(std::vector<uint8_t> &rom) {
  if (rom.size() < 0x150) return;
  // Must precede the global sum, which includes this byte.
  rom[0x14D] = CartHeaderChecksum(rom);
  uint32_t sum = 0;
  for (size_t i = 0; i < rom.size(); i++)
    if (i != 0x14E && i != 0x14F) sum += rom[i];
  rom[0x14E] = (sum >> 8) & 0xFF;
  rom[0x14F] = sum & 0xFF;
}

bool CartWrite(const std::vector<uint8_t> &rom, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = rom.empty() || std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
  // Closing flushes buffered data, so its failure counts too.
  return std::fclose(f) == 0 && ok;
}
