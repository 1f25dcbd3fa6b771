// A Super Game Boy test cartridge: it talks to the SGB the way games do,
// bit-banging command packets through P1 (reset pulse, 128 data bits, stop
// bit, waits between packets), with the data of the VRAM transfers laid out
// as tiles and a background map in video RAM. It sends MASK_EN 1, PAL01, an
// ATTR_BLK, a CHR_TRN and a PCT_TRN, draws its game picture and ends with
// MASK_EN 0. On monochrome hardware the packets go nowhere and the same
// picture shows in grey.
#pragma once

#include <cstdint>
#include <vector>

// The picture the cartridge leaves (what the tests check).
enum : uint32_t {
  // Game palettes sent by PAL01: the common colour 0, and colours 1-3 of
  // palettes 0 and 1.
  SGB_CART_COLOUR0 = 0x0C63,
  SGB_CART_PAL0_1 = 0x001F, SGB_CART_PAL0_2 = 0x03E0, SGB_CART_PAL0_3 = 0x7C00,
  SGB_CART_PAL1_1 = 0x03FF, SGB_CART_PAL1_2 = 0x7C1F, SGB_CART_PAL1_3 = 0x1234,
  // The ATTR_BLK block (palette 1, edges included) over cells
  // (0, 0)-(9, 8); every other cell keeps palette 0.
  SGB_CART_BLOCK_X2 = 9, SGB_CART_BLOCK_Y2 = 8,
  // Every game pixel has colour number 1 (BGP 0xE4: shade 1).
  // Border: border tile 1 everywhere outside the game window, its pixel
  // (px, r) of colour number (px + r) % 16; tile position (0, 0) uses
  // palette field 1, (1, 0) flips both ways, (2, 0) flips left to right,
  // all others palette field 0. Inside the window the map holds the empty
  // tile 0, but for tile position (7, 6): tile 2, palette field 6, whose
  // only opaque pixels are the diagonal px == r in colour 5.
  SGB_CART_OVERLAY_TX = 7, SGB_CART_OVERLAY_TY = 6, SGB_CART_OVERLAY_PALETTE = 6,
};

// Colour c of border palette p (4-7), as PCT_TRN sends it.
uint32_t SgbCartBorderColour(uint32_t p, uint32_t c);

// The 32 KiB image (no controller, SGB flag 0x03, old licensee 0x33).
std::vector<uint8_t> SgbCartBuild();
