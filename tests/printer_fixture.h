// Fixtures for the GB Printer tests: packets as a game sends them, a
// picture in the printer's tile layout, its run-length code, and a
// cartridge that prints that picture through the link port.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cart_builder.h"

namespace printer_fixture {

using Bytes = std::vector<uint8_t>;

// The picture, as colour numbers: left half of the fourth band in
// horizontal stripes (long runs for the coder), the rest a pattern that
// differs in every tile.
inline uint32_t Colour(int x, int y) {
  if (y >= 48 && y < 64 && x < 80) return static_cast<uint32_t>((y / 2) & 3);
  return static_cast<uint32_t>((x / 3 + y * 5 + x * y / 7) & 3);
}

// A picture given by colour numbers in the printer's layout: 20 x 18 tiles
// of 16 bytes, two bytes a pixel row (low bits first, bit 7 leftmost).
inline Bytes Tiles(uint32_t (*colour)(int, int) = Colour) {
  Bytes data(5760, 0);
  for (int y = 0; y < 144; y++)
    for (int x = 0; x < 160; x++) {
      uint32_t c = colour(x, y);
      size_t at = static_cast<size_t>(((y / 8) * 20 + x / 8) * 16 + (y % 8) * 2);
      uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
      if (c & 1) data[at] |= mask;
      if (c & 2) data[at + 1] |= mask;
    }
  return data;
}

// The printer's run-length code: 80 + (n - 2), byte for a run of n (2 to
// 129); n - 1 followed by n literal bytes (1 to 128).
inline Bytes Compress(const Bytes &in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == in[i] && run < 129) run++;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 2)));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t start = i;
    while (i < in.size() && i - start < 128 && !(i + 1 < in.size() && in[i + 1] == in[i])) i++;
    out.push_back(static_cast<uint8_t>(i - start - 1));
    for (size_t k = start; k < i; k++) out.push_back(in[k]);
  }
  return out;
}

// A whole packet: 88 33, command, compression, length, data, checksum, and
// the two bytes during which the printer answers.
inline Bytes Packet(uint8_t command, uint8_t compressed = 0, const Bytes &data = {}) {
  Bytes p;
  p.reserve(data.size() + 10);
  uint32_t sum = command + compressed + (data.size() & 0xFF) + (data.size() >> 8);
  for (uint8_t b : {uint8_t{0x88}, uint8_t{0x33}, command, compressed,
                    static_cast<uint8_t>(data.size() & 0xFF), static_cast<uint8_t>(data.size() >> 8)})
    p.push_back(b);
  for (uint8_t b : data) {
    p.push_back(b);
    sum += b;
  }
  for (uint8_t b : {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), uint8_t{0}, uint8_t{0}})
    p.push_back(b);
  return p;
}

// The program: a table at 0800 of (address, length) per packet, ended by a
// zero length; each packet goes out byte by byte, and the bytes read back
// during its last two must be 81 and 00, or the program stops (no page).
inline Bytes PrinterRom(size_t *compressed_size) {
  const Bytes tiles = Tiles();
  std::vector<Bytes> packets;
  packets.push_back(Packet(0x01, 0, {}));
  for (int i = 0; i < 9; i++) {
    Bytes band(tiles.begin() + i * 640, tiles.begin() + (i + 1) * 640);
    if (i == 3) {
      Bytes coded = Compress(band);
      *compressed_size = coded.size();
      packets.push_back(Packet(0x04, 1, coded));
    } else {
      packets.push_back(Packet(0x04, 0, band));
    }
  }
  packets.push_back(Packet(0x04, 0, {}));
  packets.push_back(Packet(0x0F, 0, {}));
  packets.push_back(Packet(0x02, 0, {0x01, 0x13, 0xE4, 0x40}));

  CartHeader header;
  header.title = "PRINTER";
  Bytes rom = CartNew(header);
  CartPlace(rom, 0x0058, {0xD9});  // serial interrupt: reti
  CartPlace(rom, 0x0150, {
      0x31, 0xFE, 0xFF,  // 0150 ld sp,FFFE
      0x3E, 0x08,        // 0153 ld a,08
      0xE0, 0xFF,        // 0155 ldh (IE),a: the serial interrupt only
      0xAF,              // 0157 xor a
      0xE0, 0x0F,        // 0158 ldh (IF),a
      0xFB,              // 015A ei
      0x21, 0x00, 0x08,  // 015B ld hl,0800
      0x2A, 0x5F,        // 015E next: ld a,(hl+); ld e,a
      0x2A, 0x57,        // 0160 ld a,(hl+); ld d,a
      0x2A, 0x4F,        // 0162 ld a,(hl+); ld c,a
      0x2A, 0x47,        // 0164 ld a,(hl+); ld b,a
      0xB1,              // 0166 or c
      0x28, 0x09,        // 0167 jr z,done
      0xE5,              // 0169 push hl
      0x62, 0x6B,        // 016A ld h,d; ld l,e
      0xCD, 0x80, 0x01,  // 016C call send
      0xE1,              // 016F pop hl
      0x18, 0xEC,        // 0170 jr next
      0x18, 0xFE,        // 0172 done: jr done
  });
  CartPlace(rom, 0x0180, {
      0x2A,              // 0180 send: ld a,(hl+)
      0xE0, 0x01,        // 0181 ldh (SB),a
      0x3E, 0x81,        // 0183 ld a,81: start, internal clock
      0xE0, 0x02,        // 0185 ldh (SC),a
      0x76, 0x00,        // 0187 halt; nop: wait for the serial interrupt
      0xF0, 0x01,        // 0189 ldh a,(SB): the printer's answer
      0x53, 0x5F,        // 018B ld d,e; ld e,a: the last two answers
      0x0B,              // 018D dec bc
      0x78, 0xB1,        // 018E ld a,b; or c
      0x20, 0xEE,        // 0190 jr nz,send
      0x7A,              // 0192 ld a,d
      0xFE, 0x81,        // 0193 cp 81
      0x20, 0x05,        // 0195 jr nz,fail
      0x7B, 0xA7,        // 0197 ld a,e; and a: status 0
      0x20, 0x01,        // 0199 jr nz,fail
      0xC9,              // 019B ret
      0x18, 0xFE,        // 019C fail: jr fail
  });
  uint32_t address = 0x1000, entry = 0x0800;
  for (const Bytes &p : packets) {
    CartPlace(rom, entry, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                           static_cast<uint8_t>(p.size()), static_cast<uint8_t>(p.size() >> 8)});
    CartPlace(rom, address, p);
    entry += 4;
    address += static_cast<uint32_t>(p.size());
  }
  CartPlace(rom, entry, {0x00, 0x00, 0x00, 0x00});
  CartFinish(rom);
  return rom;
}

// Pixels of the page at `path` that do not show the printer's grey of
// `colour` (0 white, 1 light, 2 dark, 3 black); -1 when the file is not a
// 160 x 144 RGB picture without alpha.
inline int PageMismatches(const std::string &path, uint32_t (*colour)(int, int)) {
  GdkPixbuf *image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!image) return -1;
  int bad = 0;
  if (gdk_pixbuf_get_width(image) != 160 || gdk_pixbuf_get_height(image) != 144 ||
      gdk_pixbuf_get_has_alpha(image) || gdk_pixbuf_get_n_channels(image) != 3) {
    bad = -1;
  } else {
    static const int kGrey[4] = {255, 168, 80, 0};
    const guchar *pixels = gdk_pixbuf_get_pixels(image);
    int stride = gdk_pixbuf_get_rowstride(image);
    for (int y = 0; y < 144; y++)
      for (int x = 0; x < 160; x++) {
        const guchar *p = pixels + y * stride + x * 3;
        int g = kGrey[colour(x, y) & 3];
        if (p[0] != g || p[1] != g || p[2] != g) bad++;
      }
  }
  g_object_unref(image);
  return bad;
}

}  // namespace printer_fixture
