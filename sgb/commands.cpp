// The SGB command set: what a complete command in the packet store does to
// the palettes, the attribute files, the border and the mask, plus the
// power-on values of all SGB state and the VRAM transfer.
//
// Byte n of a command is byte n of the 112-byte packet store (byte 0 is the
// header: command code in bits 3-7, packet count in bits 0-2). Bytes past
// the packets received read 0, as the store is cleared when a command
// begins. Numbers are little-endian.
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "memory/bus.h"
#include "sgb/sgb.h"
#include "video/palette.h"

namespace {

enum : uint32_t {
  PAL01 = 0x00, PAL23 = 0x01, PAL03 = 0x02, PAL12 = 0x03,
  ATTR_BLK = 0x04, ATTR_LIN = 0x05, ATTR_DIV = 0x06, ATTR_CHR = 0x07,
  SOUND = 0x08, SOU_TRN = 0x09, PAL_SET = 0x0A, PAL_TRN = 0x0B,
  ATRC_EN = 0x0C, TEST_EN = 0x0D, ICON_EN = 0x0E, DATA_SND = 0x0F,
  DATA_TRN = 0x10, MLT_REQ = 0x11, JUMP = 0x12, CHR_TRN = 0x13,
  PCT_TRN = 0x14, ATTR_TRN = 0x15, ATTR_SET = 0x16, MASK_EN = 0x17,
  OBJ_TRN = 0x18,
};

const uint8_t *Bytes() { return &sgb.sgb_packets[0][0]; }
uint32_t Byte(uint32_t n) { return Bytes()[n]; }
uint32_t Word(uint32_t n) { return Byte(n) | (Byte(n + 1) << 8); }

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint8_t (*File())[SGB_ATTR_COLUMNS] { return sgb.sgb_attr_files[sgb.sgb_attr_index]; }

// Stored palettes are numbered 0-511. Larger numbers (PAL_SET takes a full
// 16-bit value, OBJ_TRN reads four palettes on from each number) keep their
// low 9 bits, so every number names an entry of the table.
const uint16_t *SystemPalette(uint32_t number) {
  return sgb.sgb_system_palettes[number & (SGB_SYSTEM_PALETTES - 1)];
}

// Every redraw the commands ask for goes through here, so that the border
// palettes it used are known.
void DrawBorder() {
  GB_SgbDrawBorder();
  std::memcpy(sgb.sgb_border_palettes, sgb.sgb_palettes[4], sizeof sgb.sgb_border_palettes);
  std::memcpy(sgb.sgb_overlay_palettes, sgb.sgb_palettes[4], sizeof sgb.sgb_overlay_palettes);
  sgb.sgb_border_drawn = 1;
}

// The palette commands and PAL_SET change only colour 0 of the border
// palettes. A game may send them every frame with the same colour 0, and a
// redraw decodes all 896 border tiles (about a million host instructions),
// so the border is redrawn only when its palettes differ from those it was
// drawn with. OBJ_TRN changes them without a redraw, and the overlay then
// paints the pixels of tile row 4, above the game window, in the new
// colours: those count as drawn too, so that skipping the redraw always
// leaves the picture a redraw would make.
void RedrawBorderForPalettes() {
  const size_t size = sizeof sgb.sgb_border_palettes;
  if (sgb.sgb_border_drawn &&
      std::memcmp(sgb.sgb_border_palettes, sgb.sgb_palettes[4], size) == 0 &&
      std::memcmp(sgb.sgb_overlay_palettes, sgb.sgb_palettes[4], size) == 0)
    return;
  DrawBorder();
}

void SetColour0(uint32_t colour) {
  for (auto &p : sgb.sgb_palettes) p[0] = static_cast<uint16_t>(colour);
}

void MonoShadePalettes() {
  for (uint32_t p = 0; p < 4; p++)
    for (uint32_t j = 0; j < 4; j++)
      sgb.sgb_palettes[p][j] = static_cast<uint16_t>(GB_MonoShade(j));
}

// PAL01, PAL23, PAL03, PAL12: the common colour 0 (of the border palettes
// too), then colours 1-3 of the two palettes the command names.
void PaletteCommand(uint32_t a, uint32_t b) {
  SetColour0(Word(1));
  for (uint32_t c = 1; c < 4; c++) {
    sgb.sgb_palettes[a][c] = static_cast<uint16_t>(Word(1 + 2 * c));
    sgb.sgb_palettes[b][c] = static_cast<uint16_t>(Word(7 + 2 * c));
  }
  RedrawBorderForPalettes();
}

void PalSet() {
  for (uint32_t i = 0; i < 4; i++)
    std::memcpy(sgb.sgb_palettes[i], SystemPalette(Word(1 + 2 * i)), 4 * sizeof(uint16_t));
  SetColour0(sgb.sgb_palettes[0][0]);
  RedrawBorderForPalettes();
  uint32_t control = Byte(9);
  if (control & 0x40) sgb.sgb_mask = 0;
  if (control & 0x80) sgb.sgb_attr_index = Min(control & 0x3F, SGB_ATTR_FILES - 1);
}

// Data sets of control, palettes, X1, Y1, X2, Y2 (cells, edges included).
// Every cell of the file is classified against the block, so edges lying
// outside columns 0-19 / rows 0-17 only touch the cells that exist.
void AttrBlock() {
  uint32_t sets = Min(Byte(1), 18);
  for (uint32_t s = 0; s < sets; s++) {
    const uint8_t *set = Bytes() + 2 + 6 * s;
    uint32_t control = set[0] & 7;
    uint32_t inside = set[1] & 3, line = (set[1] >> 2) & 3, outside = (set[1] >> 4) & 3;
    int x1 = set[2], y1 = set[3], x2 = set[4], y2 = set[5];
    // A block given only its inside or only its outside also paints its
    // edge with that palette.
    bool draw_line = (control & 2) || (control & 5) == 1 || (control & 5) == 4;
    uint32_t line_palette = (control & 2) ? line : (control & 1) ? inside : outside;
    for (int y = 0; y < static_cast<int>(SGB_ATTR_ROWS); y++)
      for (int x = 0; x < static_cast<int>(SGB_ATTR_COLUMNS); x++) {
        uint8_t &cell = File()[y][x];
        bool in_columns = x >= x1 && x <= x2, in_rows = y >= y1 && y <= y2;
        // The edge is drawn first, then the inside, then the outside; only
        // an edge with X1 > X2 or Y1 > Y2 can lie outside the block.
        if ((control & 4) && !(in_columns && in_rows))
          cell = static_cast<uint8_t>(outside);
        else if ((control & 1) && x > x1 && x < x2 && y > y1 && y < y2)
          cell = static_cast<uint8_t>(inside);
        else if (draw_line && ((in_columns && (y == y1 || y == y2)) ||
                               (in_rows && (x == x1 || x == x2))))
          cell = static_cast<uint8_t>(line_palette);
      }
  }
}

void AttrLines() {
  uint32_t lines = Min(Byte(1), 110);
  for (uint32_t i = 0; i < lines; i++) {
    uint32_t data = Byte(2 + i);
    uint8_t palette_number = static_cast<uint8_t>((data >> 5) & 3);
    uint32_t number = data & 0x1F;
    if (data & 0x80) {
      std::memset(File()[Min(number, SGB_ATTR_ROWS - 1)], palette_number, SGB_ATTR_COLUMNS);
    } else {
      uint32_t x = Min(number, SGB_ATTR_COLUMNS - 1);
      for (uint32_t y = 0; y < SGB_ATTR_ROWS; y++) File()[y][x] = palette_number;
    }
  }
}

void AttrDivide() {
  uint32_t data = Byte(1), d = Byte(2);
  uint8_t after = data & 3, before = (data >> 2) & 3, on = (data >> 4) & 3;
  bool rows = data & 0x40;
  for (uint32_t y = 0; y < SGB_ATTR_ROWS; y++)
    for (uint32_t x = 0; x < SGB_ATTR_COLUMNS; x++) {
      uint32_t k = rows ? y : x;
      File()[y][x] = k < d ? before : k == d ? on : after;
    }
}

// A start cell outside the file is brought to its last column or row.
void AttrCells() {
  uint32_t x = Min(Byte(1), SGB_ATTR_COLUMNS - 1), y = Min(Byte(2), SGB_ATTR_ROWS - 1);
  uint32_t count = Min(Word(3), 360);
  bool across = Byte(5) == 0;
  for (uint32_t i = 0; i < count; i++) {
    File()[y][x] = (Byte(6 + i / 4) >> (6 - 2 * (i % 4))) & 3;
    if (across) {
      if (++x == SGB_ATTR_COLUMNS) {
        x = 0;
        if (++y == SGB_ATTR_ROWS) y = 0;
      }
    } else if (++y == SGB_ATTR_ROWS) {
      y = 0;
      if (++x == SGB_ATTR_COLUMNS) x = 0;
    }
  }
}

void AttrTransfer() {
  GB_SgbVramTransfer();
  for (uint32_t f = 0; f < SGB_ATTR_FILES; f++) {
    uint8_t *cells = &sgb.sgb_attr_files[f][0][0];
    const uint8_t *source = sgb.sgb_transfer_buffer + 90 * f;
    for (uint32_t i = 0; i < SGB_ATTR_ROWS * SGB_ATTR_COLUMNS; i++)
      cells[i] = (source[i / 4] >> (6 - 2 * (i % 4))) & 3;
  }
}

void PaletteTransfer() {
  GB_SgbVramTransfer();
  const uint8_t *b = sgb.sgb_transfer_buffer;
  for (uint32_t i = 0; i < SGB_SYSTEM_PALETTES * 4; i++)
    (&sgb.sgb_system_palettes[0][0])[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
}

void BorderTilesTransfer() {
  GB_SgbVramTransfer();
  std::memcpy(sgb.sgb_border_tiles + ((Byte(1) & 1) ? 4096 : 0), sgb.sgb_transfer_buffer,
              SGB_TRANSFER_SIZE);
  DrawBorder();
}

void BorderMapTransfer() {
  GB_SgbVramTransfer();
  const uint8_t *b = sgb.sgb_transfer_buffer;
  for (uint32_t i = 0; i < 1024; i++)
    sgb.sgb_border_map[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  for (uint32_t i = 0; i < 64; i++)
    sgb.sgb_palettes[4 + i / 16][i % 16] =
        static_cast<uint16_t>(b[2048 + 2 * i] | (b[2049 + 2 * i] << 8));
  DrawBorder();
}

void IconEnable() {
  uint32_t data = Byte(1);
  if (data & 1) {
    sgb.sgb_disabled = 1;
    GB_DebugMsg("SGB ICON_EN COMMAND - DEFAULT PALETTES");
    MonoShadePalettes();
  }
  if (data & 2) GB_DebugMsg("SGB ICON_EN COMMAND - SET UP SCREEN?");
  if (data & 4) {
    sgb.sgb_disabled = 1;
    GB_DebugMsg("SGB ICON_EN COMMAND - SGB DISABLED");
  }
}

void DataSend() {
  uint32_t address = Word(1), bank = Byte(3), count = Byte(4);
  if (bank != 0) {
    GB_DebugMsg("SGB DATA_SND WARNING - Wrote to bank %02xh", bank);
    return;
  }
  if (address > 0x1FFF) {
    GB_DebugMsg("SGB DATA_SND WARNING - %04xh bank 0, %d Bytes", address, count);
    return;
  }
  // Cleared on allocation: the area is never read before it is written, but
  // the tools and tests that look into it must see defined bytes.
  if (!sgb.sgb_data_ram)
    sgb.sgb_data_ram = static_cast<uint8_t *>(std::calloc(1, SGB_DATA_RAM_SIZE));
  if (!sgb.sgb_data_ram) return;
  // At most the 11 bytes one packet holds; bytes that would land past the
  // end of the 8 KiB area are dropped.
  count = Min(Min(count, 11), SGB_DATA_RAM_SIZE - address);
  std::memcpy(sgb.sgb_data_ram + address, Bytes() + 5, count);
}

void MultiplayerRequest() {
  uint32_t data = Byte(1);
  if (data == 0) {
    sgb.sgb_player = sgb.sgb_players = 0;
    return;
  }
  if (data == 1) sgb.sgb_players = 2;
  if (data == 3) sgb.sgb_players = 4;
  sgb.sgb_select_seen = 0;
  sgb.sgb_player = 1;
}

void ObjectTransfer() {
  uint32_t data = Byte(1);
  if (data & 1) GB_DebugMsg("SGB OBJ_TRN WARNING - OBJ MODE NOT SUPPORTED");
  if (data & 2) {
    // The border keeps its old colours outside the game window until it is
    // redrawn; the overlay shows the new ones from the next frame.
    for (uint32_t p = 4; p < 8; p++) {
      uint32_t number = Word(2 + 2 * (p - 4));
      for (uint32_t k = 0; k < 4; k++)
        std::memcpy(&sgb.sgb_palettes[p][4 * k], SystemPalette(number + k),
                    4 * sizeof(uint16_t));
    }
  }
}

void UnknownCommand(uint32_t code) {
  uint32_t packets = Byte(0) & 7;
  GB_DebugMsg("Unknown command: %02x, Packets: %02x", code, packets);
  for (uint32_t p = 0; p < packets; p++) {
    const uint8_t *b = sgb.sgb_packets[p];
    GB_DebugMsg("%02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x %02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                b[12], b[13], b[14], b[15]);
  }
}

}  // namespace

void GB_SgbVramTransfer() {
  // The block is the top-left 20 x 18 tiles of the background map as the
  // game has laid it out; the scroll registers play no part. 256 tiles fill
  // the buffer (row 12, column 15).
  uint32_t lcdc = mem.io_mem[REG_LCDC];
  uint32_t map = (lcdc & 0x08) ? 0x1C00 : 0x1800;
  for (uint32_t i = 0; i < SGB_TRANSFER_SIZE / 16; i++) {
    uint32_t tile = mem.vram[map + (i / 20) * 32 + i % 20];
    uint32_t data = (lcdc & 0x10) ? tile * 16 : 0x1000 + 16 * static_cast<int8_t>(tile);
    std::memcpy(sgb.sgb_transfer_buffer + 16 * i, mem.vram + data, 16);
  }
}

void GB_SgbExecute() {
  // Whatever the command changed, the renderer's tables follow.
  sgb.sgb_version++;
  uint32_t code = Byte(0) >> 3;
  switch (code) {
    case PAL01: PaletteCommand(0, 1); break;
    case PAL23: PaletteCommand(2, 3); break;
    case PAL03: PaletteCommand(0, 3); break;
    case PAL12: PaletteCommand(1, 2); break;
    case ATTR_BLK: AttrBlock(); break;
    case ATTR_LIN: AttrLines(); break;
    case ATTR_DIV: AttrDivide(); break;
    case ATTR_CHR: AttrCells(); break;
    case SOUND:
    case SOU_TRN: break;  // no sound of the SNES side
    case PAL_SET: PalSet(); break;
    case PAL_TRN: PaletteTransfer(); break;
    case ATRC_EN:
    case TEST_EN: break;  // accepted, no effect
    case ICON_EN: IconEnable(); break;
    case DATA_SND: DataSend(); break;
    case DATA_TRN:
      GB_DebugMsg("SGB DATA_TRN WARNING - Wrote to %04x, bank %02xh", Word(1), Byte(3));
      break;
    case MLT_REQ: MultiplayerRequest(); break;
    case JUMP: GB_DebugMsg("SGB JUMP COMMAND - NOT SUPPORTED"); break;
    case CHR_TRN: BorderTilesTransfer(); break;
    case PCT_TRN: BorderMapTransfer(); break;
    case ATTR_TRN: AttrTransfer(); break;
    case ATTR_SET:
      if (Byte(1) & 0x40) sgb.sgb_mask = 0;
      sgb.sgb_attr_index = Min(Byte(1) & 0x3F, SGB_ATTR_FILES - 1);
      break;
    case MASK_EN: sgb.sgb_mask = Byte(1); break;
    case OBJ_TRN: ObjectTransfer(); break;
    case 0x19: break;
    default: UnknownCommand(code); break;
  }
}

void GB_SgbReset() {
  std::free(sgb.sgb_data_ram);  // normally released at the end of the last run
  uint32_t version = sgb.sgb_version;
  std::memset(&sgb, 0, sizeof sgb);
  // The shades may have changed since the last run: a new version makes
  // the renderer rebuild its tables.
  sgb.sgb_version = version + 1;
  sgb.sgb_packet_count = SGB_PACKET_SLOTS;
  // The game palettes start as the monochrome shades stand at power-on,
  // the border palettes as four colours a shade.
  MonoShadePalettes();
  for (uint32_t p = 4; p < 8; p++)
    for (uint32_t j = 0; j < 16; j++)
      sgb.sgb_palettes[p][j] = static_cast<uint16_t>(GB_MonoShade(j / 4));
  for (auto &stored : sgb.sgb_system_palettes)
    for (uint32_t j = 0; j < 4; j++) stored[j] = static_cast<uint16_t>(GB_MonoShade(j));
  // The border is not drawn until the game's first border or palette
  // command; the overlay starts empty (the memset above).
}

void GB_SgbRelease() {
  std::free(sgb.sgb_data_ram);
  sgb.sgb_data_ram = nullptr;
}
