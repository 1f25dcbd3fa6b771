// Super Game Boy: command packets sent through the joypad register, the
// command set, and the 256 x 224 picture with its border, palettes and
// attribute map.
//
// The game talks to the SGB by driving P14/P15 of P1 in a serial protocol
// (sgb/packets.cpp); each complete command runs at once inside the P1 write
// that ends it (sgb/commands.cpp) and changes the state below, which the
// SGB scanline renderer reads (sgb/render_sgb.cpp).
#pragma once

#include <cstdint>

enum : uint32_t {
  SGB_PACKET_SLOTS = 7,
  SGB_PACKET_BYTES = 16,
  SGB_ATTR_FILES = 45,
  SGB_ATTR_ROWS = 18,
  SGB_ATTR_COLUMNS = 20,
  SGB_SYSTEM_PALETTES = 512,
  SGB_DATA_RAM_SIZE = 8192,
  SGB_TRANSFER_SIZE = 4096,
  // The game picture's place in the 256 x 224 frame.
  SGB_WINDOW_X = 48,
  SGB_WINDOW_Y = 40,
  // Opaque border pixels the overlay can hold: tile positions 6-25 x 4-22.
  SGB_OVERLAY_MAX = 20 * 19 * 64,
};

struct GB_Sgb {
  // --- Packet receiver ---------------------------------------------------
  // Packet p, byte k; read flat, byte n of a command is sgb_packets[n / 16]
  // [n % 16], so the seven slots are one 112-byte sequence.
  uint8_t sgb_packets[SGB_PACKET_SLOTS][SGB_PACKET_BYTES];
  uint32_t sgb_packet_count;  // packets the command declares (7 until known)
  uint32_t sgb_packet_index;  // packets received; 0: no command in progress
  uint32_t sgb_byte_index;    // 0-16; 16: the stop bit is due
  uint32_t sgb_bit_index;     // 0-7, least significant bit first
  uint32_t sgb_receiving;     // a packet is being received
  uint32_t sgb_released;      // a release was seen since the last pulse
  uint32_t sgb_disabled;      // ICON_EN ended reception until power-on
  // --- Multiplayer (MLT_REQ) ---------------------------------------------
  uint32_t sgb_players;      // 0 off, 2 or 4
  uint32_t sgb_player;       // 0-3, the player the next read identifies
  uint32_t sgb_select_seen;  // 0x10 buttons / 0x20 directions selected
  // --- What the renderer reads -------------------------------------------
  // Colours as the game sends them: red bits 0-4, green 5-9, blue 10-14;
  // bit 15 is kept but never shown. 0-3 colour the game, 4-7 the border.
  uint16_t sgb_palettes[8][16];
  uint16_t sgb_system_palettes[SGB_SYSTEM_PALETTES][4];
  uint8_t sgb_attr_files[SGB_ATTR_FILES][SGB_ATTR_ROWS][SGB_ATTR_COLUMNS];
  uint32_t sgb_attr_index;  // the file that colours the screen
  uint32_t sgb_mask;        // 1 freeze, 2 black, 3 colour 0, else normal
  // 256 tiles of 32 bytes, SNES 4-bit planar: row r has planes 0/1 at
  // bytes 2r/2r+1 and planes 2/3 at 16+2r/17+2r; bit 7 is the left pixel.
  uint8_t sgb_border_tiles[8192];
  // 32 x 32 entries: bits 0-7 tile, 10-12 palette, 14 h-flip, 15 v-flip.
  uint16_t sgb_border_map[32 * 32];
  uint8_t sgb_transfer_buffer[SGB_TRANSFER_SIZE];
  uint8_t *sgb_data_ram;  // DATA_SND's area, allocated on first use
  // --- Border on screen -------------------------------------------------
  // The border palettes the border outside the game window was last drawn
  // with (by a command), and whether it has been drawn since power-on.
  // Tiles and map change only with CHR_TRN and PCT_TRN, which always
  // redraw, so a palette command whose palettes 4-7 come out as drawn
  // (and as the overlay shows them) leaves the picture as it is without a
  // redraw.
  uint16_t sgb_border_palettes[4][16];
  uint32_t sgb_border_drawn;
  // The palettes the overlay pixels above the game window (tile row 4,
  // which the redraw paints too) show: those of the last frame that drew
  // the overlay, or of the last redraw. After an OBJ_TRN they may differ
  // from sgb_border_palettes, and a redraw would change those pixels.
  uint16_t sgb_overlay_palettes[4][16];
  // --- Renderer caches ---------------------------------------------------
  // Counts commands (and power-ons), so that the renderer rebuilds its
  // tables of palettes and attributes only when they may have changed.
  // Code that writes sgb_palettes, sgb_attr_files or sgb_attr_index
  // directly adds 1.
  uint32_t sgb_version;
  // The opaque pixels of the border tiles that reach into the game window
  // (tile positions 6-25 x 4-22), composed with the border: cell offset in
  // a frame and palette * 16 + colour number. Redrawn every frame.
  uint32_t sgb_overlay_count;
  uint16_t sgb_overlay_cell[SGB_OVERLAY_MAX];
  uint8_t sgb_overlay_colour[SGB_OVERLAY_MAX];
};
extern GB_Sgb sgb;

// P1 read hook: returns 1 and sets *value when the SGB answers the read
// itself (multiplayer identification), else 0 (the ordinary key read).
int GB_SgbP1Read(uint32_t *value);
// P1 write hook, with the whole byte written, before P1 is stored.
void GB_SgbP1Write(uint32_t value);
// Power-on values of all SGB state (power-on in SGB mode).
void GB_SgbReset();
// End of a run: frees the DATA_SND area.
void GB_SgbRelease();

// --- internal: between the receiver, the commands and the renderer -------
// Runs the complete command in the packet store.
void GB_SgbExecute();
// Fills sgb_transfer_buffer from the background as laid out in video RAM.
void GB_SgbVramTransfer();
// Redraws the border outside the game window in both frames, and composes
// the overlay of the tiles that reach into it.
void GB_SgbDrawBorder();
// Composes only the overlay of the border tiles reaching into the game
// window, from the border as last drawn (a restored state, whose frames
// already hold the border).
void GB_SgbComposeOverlay();
// The scanline renderer of SGB mode (installed by the cartridge loader).
void GB_SgbRenderLine(uint32_t line);
