// The demo cartridge, hand-assembled SM83 code (tools/sm83_asm.h). The
// pictures (tiles and the background map) are drawn here on the host and
// copied to video RAM by the cartridge.
#include "tools/demo_cart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cart_builder.h"
#include "tools/sm83_asm.h"

namespace {

using namespace sm83;

// The demo's variables in high RAM.
enum : uint8_t {
  VAR_SPRITE_Y = 0x80, VAR_SPRITE_X = 0x81, VAR_JOYPAD = 0x82,
};

// Joypad byte as ReadJoypad stores it: buttons low, directions high.
enum : uint8_t {
  PAD_A = 0, PAD_B = 1, PAD_SELECT = 2, PAD_START = 3,
  PAD_RIGHT = 4, PAD_LEFT = 5, PAD_UP = 6, PAD_DOWN = 7,
};

constexpr uint16_t kTileData = 0x8000;
constexpr uint16_t kBgMap = 0x9800;
constexpr uint8_t kLcdOn = 0x93;  // LCD on, tiles at 8000, map 9800, sprites, background
constexpr uint8_t kTileSprite = 0x02;
constexpr uint8_t kTileQuadrants = 0x10;  // 0x10 + mask of filled quarters
constexpr int kTileCount = 0x40;

// --- Pictures ------------------------------------------------------------

// A 5 x 7 font for the title and the labels.
struct Glyph {
  char c;
  const char *rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
};
constexpr int kGlyphCount = sizeof kFont / sizeof kFont[0];

const Glyph *FindGlyph(char c) {
  for (const Glyph &g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// Digits come first, so that a BCD digit d shows as tile DEMO_TILE_DIGIT0 + d.
uint8_t TextTile(char c) {
  const Glyph *glyph = c == ' ' ? nullptr : FindGlyph(c);
  if (!glyph) return DEMO_TILE_BLANK;
  return static_cast<uint8_t>(DEMO_TILE_DIGIT0 + (glyph - kFont));
}

// An 8 x 8 tile from rows of colour numbers ('.' is 0), in the hardware's
// two bit planes per row. `rows` is anything indexed rows[y][x]: string
// art or a generated char[8][9].
template <typename Rows>
void PutTile(std::vector<uint8_t> &tiles, int index, const Rows &rows) {
  for (int y = 0; y < 8; y++) {
    uint8_t low = 0, high = 0;
    for (int x = 0; x < 8; x++) {
      int colour = rows[y][x] == '.' ? 0 : rows[y][x] - '0';
      low |= static_cast<uint8_t>((colour & 1) << (7 - x));
      high |= static_cast<uint8_t>(((colour >> 1) & 1) << (7 - x));
    }
    tiles[index * 16 + 2 * y] = low;
    tiles[index * 16 + 2 * y + 1] = high;
  }
}

std::vector<uint8_t> DrawTiles() {
  std::vector<uint8_t> tiles(kTileCount * 16, 0);
  const char *marker[8] = {"..3333..", ".333333.", "33322333", "33222233",
                           "33222233", "33322333", ".333333.", "..3333.."};
  PutTile(tiles, DEMO_TILE_MARKER, marker);
  const char *sprite[8] = {"..3333..", ".322223.", "32122123", "32222223",
                           "32122123", "32211223", ".322223.", "..3333.."};
  PutTile(tiles, kTileSprite, sprite);

  // The title's "fat pixels" are 4 x 4 blocks: a tile is any combination of
  // its four quarters (bit 0 top left, 1 top right, 2 bottom left, 3 bottom
  // right).
  for (int mask = 0; mask < 16; mask++) {
    char rows[8][9];
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) {
        int quarter = (y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0);
        rows[y][x] = (mask >> quarter) & 1 ? '3' : '.';
      }
      rows[y][8] = '\0';
    }
    PutTile(tiles, kTileQuadrants + mask, rows);
  }

  // Small text: the glyph in the top seven rows, one column in.
  for (int i = 0; i < kGlyphCount; i++) {
    char rows[8][9];
    for (int y = 0; y < 8; y++) {
      std::memset(rows[y], '.', 8);
      rows[y][8] = '\0';
      if (y < 7)
        for (int x = 0; x < 5; x++)
          if (kFont[i].rows[y][x] == '#') rows[y][x + 1] = '3';
    }
    PutTile(tiles, DEMO_TILE_DIGIT0 + i, rows);
  }
  return tiles;
}

void PutText(std::vector<uint8_t> &map, int column, int row, const char *text) {
  for (int i = 0; text[i]; i++) map[row * 32 + column + i] = TextTile(text[i]);
}

// The 32 x 32 background map: "TOVAKI" in big letters (5 x 7 fat pixels a
// letter, one fat pixel apart) on rows 2-5, the start counter on row 7, the
// button labels on row 9 with their markers below.
std::vector<uint8_t> DrawMap() {
  std::vector<uint8_t> map(32 * 32, DEMO_TILE_BLANK);
  const char *title = "TOVAKI";
  const int width = 36, height = 8;  // in fat pixels, even for whole tiles
  bool fat[height][width] = {};
  for (int letter = 0; title[letter]; letter++) {
    const Glyph *g = FindGlyph(title[letter]);
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 5; x++) fat[y][letter * 6 + x] = g->rows[y][x] == '#';
  }
  const int first_column = 1, first_row = 2;
  for (int ty = 0; ty < height / 2; ty++)
    for (int tx = 0; tx < width / 2; tx++) {
      int mask = fat[2 * ty][2 * tx] | fat[2 * ty][2 * tx + 1] << 1 |
                 fat[2 * ty + 1][2 * tx] << 2 | fat[2 * ty + 1][2 * tx + 1] << 3;
      map[(first_row + ty) * 32 + first_column + tx] = static_cast<uint8_t>(kTileQuadrants + mask);
    }
  PutText(map, 4, 7, "STARTS 0000");
  PutText(map, 1, 9, "A B SELECT START");
  return map;
}

// --- The program -----------------------------------------------------------

// Reads both key groups through P1 into VAR_JOYPAD (1 = held). The lines
// need a few reads to settle after a group is selected; the button group
// gets more, as games usually give it.
void EmitReadJoypad(Program &p) {
  Label(p, "ReadJoypad");
  LdA(p, 0x20);  // P14 low: direction keys
  LdhWrite(p, P1);
  LdhRead(p, P1);
  LdhRead(p, P1);
  Emit(p, {0x2F});        // cpl: held keys read as 0
  Emit(p, {0xE6, 0x0F});  // and 0f
  Emit(p, {0xCB, 0x37});  // swap a: directions to the high nibble
  Emit(p, {0x47});        // ld b,a
  LdA(p, 0x10);  // P15 low: buttons
  LdhWrite(p, P1);
  for (int i = 0; i < 6; i++) LdhRead(p, P1);
  Emit(p, {0x2F});        // cpl
  Emit(p, {0xE6, 0x0F});  // and 0f
  Emit(p, {0xB0});        // or b
  LdhWrite(p, VAR_JOYPAD);
  LdA(p, 0x30);  // deselect both groups
  LdhWrite(p, P1);
  Ret(p);
}

// a = two BCD digits, hl = map cell; writes their tiles, hl advances by 2.
void EmitPutBcd(Program &p) {
  Label(p, "PutBcd");
  Emit(p, {0x47});                  // ld b,a
  Emit(p, {0xCB, 0x37});            // swap a
  Emit(p, {0xE6, 0x0F});            // and 0f
  Emit(p, {0xC6, DEMO_TILE_DIGIT0});  // add a,digit0
  Emit(p, {0x22});                  // ld (hl+),a
  Emit(p, {0x78});                  // ld a,b
  Emit(p, {0xE6, 0x0F});            // and 0f
  Emit(p, {0xC6, DEMO_TILE_DIGIT0});  // add a,digit0
  Emit(p, {0x22});                  // ld (hl+),a
  Ret(p);
}

// hl = address, b = byte count, c = palette data register: writes a Color
// palette from ROM with auto-increment. On monochrome hardware (and on
// Color hardware in monochrome mode) these writes are ignored.
void EmitLoadPalette(Program &p) {
  Label(p, "LoadPalette");
  Emit(p, {0x2A});  // ld a,(hl+)
  Emit(p, {0xE2});  // ld (c),a
  Emit(p, {0x05});  // dec b
  EmitJr(p, JR_NZ, "LoadPalette");
  Ret(p);
}

// The battery RAM start counter. A missing signature means the RAM was
// never written (or holds garbage): then the counter starts at 0.
void EmitCountStart(Program &p) {
  static const char kSignature[4] = {'T', 'V', 'K', '1'};
  LdA(p, 0x0A);
  StoreA(p, 0x0000);  // MBC1: enable cartridge RAM
  LdHl(p, DEMO_RAM_SIGNATURE);
  for (char c : kSignature) {
    Emit(p, {0x2A});  // ld a,(hl+)
    Cp(p, static_cast<uint8_t>(c));
    EmitJr(p, JR_NZ, "Count.fresh");
  }
  EmitJr(p, JR, "Count.increment");
  Label(p, "Count.fresh");
  LdHl(p, DEMO_RAM_SIGNATURE);
  for (char c : kSignature) Emit(p, {0x36, static_cast<uint8_t>(c), 0x23});  // ld (hl),n; inc hl
  Emit(p, {0x36, 0x00, 0x23});  // counter low pair = 0
  Emit(p, {0x36, 0x00});        // counter high pair = 0
  Label(p, "Count.increment");
  LdHl(p, DEMO_RAM_COUNTER);
  Emit(p, {0x7E});        // ld a,(hl)
  Emit(p, {0xC6, 0x01});  // add a,1
  Emit(p, {0x27});        // daa
  Emit(p, {0x22});        // ld (hl+),a
  Emit(p, {0x7E});        // ld a,(hl)
  Emit(p, {0xCE, 0x00});  // adc a,0: carry out of the low pair
  Emit(p, {0x27});        // daa
  Emit(p, {0x77});        // ld (hl),a
  // Show it while the RAM is still enabled, high pair first.
  LdHl(p, DEMO_COUNTER_MAP);
  LoadA(p, DEMO_RAM_COUNTER + 1);
  Call(p, "PutBcd");
  LoadA(p, DEMO_RAM_COUNTER);
  Call(p, "PutBcd");
  Emit(p, {0xAF});    // xor a
  StoreA(p, 0x0000);  // protect the RAM again
}

// Sets the marker cell from one joypad bit (b holds the joypad byte).
void EmitMarker(Program &p, int bit, uint16_t cell) {
  Emit(p, {0xCB, static_cast<uint8_t>(0x40 | (bit << 3))});  // bit n,b
  LdA(p, DEMO_TILE_BLANK);
  Emit(p, {JR_Z, 0x02});  // skip the next ld while the button is up
  LdA(p, DEMO_TILE_MARKER);
  StoreA(p, cell);
}

// Moves one coordinate (in c) by the step while the key is held and the
// sprite is still inside the limit.
void EmitMove(Program &p, int bit, bool increase, uint8_t limit, const std::string &skip) {
  Emit(p, {0xCB, static_cast<uint8_t>(0x40 | (bit << 3))});  // bit n,b
  EmitJr(p, JR_Z, skip);
  Label(p, skip + ".held");  // reached only while the key is held
  Emit(p, {0x79});  // ld a,c
  Cp(p, limit);
  if (increase) {
    EmitJr(p, JR_NC, skip);                // at or past the right/bottom limit
    Emit(p, {0xC6, DEMO_SPRITE_STEP});     // add a,step
  } else {
    EmitJr(p, JR_C, skip);                 // below the left/top limit
    Emit(p, {0xD6, DEMO_SPRITE_STEP});     // sub step
  }
  Emit(p, {0x4F});  // ld c,a
  Label(p, skip);
}

void EmitMain(Program &p) {
  Emit(p, {0xF3});                // di
  Emit(p, {0x31, 0xFE, 0xFF});    // ld sp,fffe
  // The LCD may only be switched off in VBlank.
  Call(p, "WaitVBlank");
  Emit(p, {0xAF});  // xor a
  LdhWrite(p, LCDC);

  EmitToLabel(p, LD_HL, "Tiles");
  LdDe(p, kTileData);
  LdBc(p, kTileCount * 16);
  Call(p, "Copy");
  EmitToLabel(p, LD_HL, "Map");
  LdDe(p, kBgMap);
  LdBc(p, 32 * 32);
  Call(p, "Copy");
  EmitCountStart(p);

  // Sprites: all 40 entries off screen, then the one sprite.
  LdHl(p, 0xFE00);
  Emit(p, {0x06, 160});  // ld b,160
  Emit(p, {0xAF});       // xor a
  Label(p, "ClearOam");
  Emit(p, {0x22});  // ld (hl+),a
  Emit(p, {0x05});  // dec b
  EmitJr(p, JR_NZ, "ClearOam");
  LdA(p, DEMO_SPRITE_START_Y);
  LdhWrite(p, VAR_SPRITE_Y);
  StoreA(p, 0xFE00);
  LdA(p, DEMO_SPRITE_START_X);
  LdhWrite(p, VAR_SPRITE_X);
  StoreA(p, 0xFE01);
  LdA(p, kTileSprite);
  StoreA(p, 0xFE02);
  Emit(p, {0xAF});  // xor a
  StoreA(p, 0xFE03);
  LdhWrite(p, VAR_JOYPAD);

  // Palettes: white, light grey, dark grey, black for both the monochrome
  // registers and palette 0 of the Color's palette memory.
  LdA(p, 0xE4);
  LdhWrite(p, BGP);
  LdhWrite(p, OBP0);
  LdA(p, 0x80);  // index 0, auto-increment
  LdhWrite(p, BCPS);
  LdhWrite(p, OCPS);
  EmitToLabel(p, LD_HL, "Greys");
  Emit(p, {0x06, 8, 0x0E, BCPD});  // ld b,8; ld c,BCPD
  Call(p, "LoadPalette");
  EmitToLabel(p, LD_HL, "Greys");
  Emit(p, {0x06, 8, 0x0E, OCPD});  // ld b,8; ld c,OCPD
  Call(p, "LoadPalette");

  LdA(p, kLcdOn);
  LdhWrite(p, LCDC);

  // Once a frame: show the last frame's state at the start of VBlank, then
  // read the keys and move the sprite.
  Label(p, "Frame");
  Call(p, "WaitVBlank");
  LdhRead(p, VAR_SPRITE_Y);
  StoreA(p, 0xFE00);
  LdhRead(p, VAR_SPRITE_X);
  StoreA(p, 0xFE01);
  LdhRead(p, VAR_JOYPAD);
  Emit(p, {0x47});  // ld b,a
  EmitMarker(p, PAD_A, DEMO_MARKER_A);
  EmitMarker(p, PAD_B, DEMO_MARKER_B);
  EmitMarker(p, PAD_SELECT, DEMO_MARKER_SELECT);
  EmitMarker(p, PAD_START, DEMO_MARKER_START);

  Call(p, "ReadJoypad");
  LdhRead(p, VAR_JOYPAD);
  Emit(p, {0x47});  // ld b,a
  // OAM positions: X 8 is the left edge, 160 the right; Y 16 the top, 152
  // the bottom.
  LdhRead(p, VAR_SPRITE_X);
  Emit(p, {0x4F});  // ld c,a
  EmitMove(p, PAD_RIGHT, true, 160, "Move.right");
  EmitMove(p, PAD_LEFT, false, 8 + DEMO_SPRITE_STEP, "Move.left");
  Emit(p, {0x79});  // ld a,c
  LdhWrite(p, VAR_SPRITE_X);
  LdhRead(p, VAR_SPRITE_Y);
  Emit(p, {0x4F});  // ld c,a
  EmitMove(p, PAD_DOWN, true, 152, "Move.down");
  EmitMove(p, PAD_UP, false, 16 + DEMO_SPRITE_STEP, "Move.up");
  Emit(p, {0x79});  // ld a,c
  LdhWrite(p, VAR_SPRITE_Y);
  EmitJr(p, JR, "Frame");
}

}  // namespace

namespace {

// The program of the demo, assembled at 0150 (empty when it does not fit).
bool BuildProgram(Program &p) {
  p.origin = 0x0150;
  EmitMain(p);
  EmitWaitVBlank(p);
  EmitReadJoypad(p);
  EmitCopy(p);
  EmitPutBcd(p);
  EmitLoadPalette(p);
  Label(p, "Greys");
  for (uint16_t colour : {0x7FFF, 0x56B5, 0x294A, 0x0000}) EmitWord(p, colour);
  Label(p, "Tiles");
  std::vector<uint8_t> tiles = DrawTiles();
  p.bytes.insert(p.bytes.end(), tiles.begin(), tiles.end());
  Label(p, "Map");
  std::vector<uint8_t> map = DrawMap();
  p.bytes.insert(p.bytes.end(), map.begin(), map.end());
  return Resolve(p) && p.origin + p.bytes.size() <= 0x8000;
}

}  // namespace

std::string DemoCartSymbols() {
  Program p;
  if (!BuildProgram(p)) return "";
  std::vector<std::pair<uint16_t, std::string>> labels;
  for (const auto &[name, address] : p.labels) labels.emplace_back(address, name);
  std::sort(labels.begin(), labels.end());
  std::string text = "; the demo cartridge's labels (bank 00)\n";
  for (const auto &[address, name] : labels) {
    char line[80];
    std::snprintf(line, sizeof line, "00:%04X %s\n", address, name.c_str());
    text += line;
  }
  return text;
}

std::vector<uint8_t> DemoCartBuild() {
  CartHeader header;
  header.title = "TOVAKI DEMO";
  header.type = 0x03;  // MBC1 + RAM + battery
  header.rom_size_code = 0x00;
  header.ram_size_code = 0x02;  // 8 KiB
  header.cgb_flag = 0x00;
  std::vector<uint8_t> rom = CartNew(header);

  Program p;
  if (!BuildProgram(p) || p.origin + p.bytes.size() > rom.size()) return {};

  CartPlace(rom, p.origin, p.bytes);
  CartFinish(rom);
  return rom;
}
