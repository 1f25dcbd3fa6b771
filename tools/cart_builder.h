// Test-cartridge builder: makes small, valid ROM images for tests and the
// demo cartridge. It writes a header (title, colour and SGB flags, type,
// sizes, both checksums) and places code and data at given addresses.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct CartHeader {
  std::string title = "TEST";
  uint8_t type = 0x00;           // cartridge type byte (0147)
  uint8_t rom_size_code = 0x00;  // 0148: 32 KiB << code
  uint8_t ram_size_code = 0x00;  // 0149
  uint8_t cgb_flag = 0x00;       // 0143 (0x80 / 0xC0 for colour)
  uint8_t sgb_flag = 0x00;       // 0146 (0x03 with old licensee 0x33)
  uint8_t old_licensee = 0x00;   // 014B
  // Entry point at 0100: "nop; jp entry" (0x0150 by default).
  uint16_t entry = 0x0150;
};

// An image of the declared size, filled with 0xFF (RST 38 everywhere but
// the header), with the header written and the entry jump in place.
std::vector<uint8_t> CartNew(const CartHeader &header);
// Copies bytes into the image at a file offset (bank * 0x4000 + address
// within the bank for banked code).
void CartPlace(std::vector<uint8_t> &rom, uint32_t offset,
               std::initializer_list<uint8_t> bytes);
void CartPlace(std::vector<uint8_t> &rom, uint32_t offset,
               const std::vector<uint8_t> &bytes);
// Recomputes the header checksum (014D) and the global checksum (014E-F).
void CartFinish(std::vector<uint8_t> &rom);
// Header checksum of 0134-014C as the boot ROM computes it.
uint8_t CartHeaderChecksum(const std::vector<uint8_t> &rom);
// Writes the image to a file; returns false on failure.
bool CartWrite(const std::vector<uint8_t> &rom, const std::string &path);
