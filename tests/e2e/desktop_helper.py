#!/usr/bin/env python3
"""Helpers of the desktop end-to-end test, standard library only.

  close WINDOW_ID    send WM_DELETE_WINDOW to a window (as a window manager)
  same A.png B.png   the two pictures are identical
  moved A.png B.png  the sprite (dark, below the text) moved right
  starts FILE.sav    print the demo's start counter (signature "TVK1", then
                     four BCD digits, low pair first)
  state FILE         the file is a whole save state: its magic, the sizes of
                     its sections and its closing CRC32 agree
  sgb PICTURE SCALE  the picture is the SGB test cartridge's 256 x 224 screen
                     (each cell SCALE x SCALE pixels): border, flips, overlay
                     and the game window coloured by the attribute block
"""
import ctypes
import struct
import sys
import zlib


def close_window(window):
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        return 1
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return 0


def read_png(path):
    """(width, height, rows of bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(path + ": unexpected PNG format")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + pred) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, rows


def dark_column(picture, first_row=96):
    """Mean column of the dark pixels from `first_row` down, or None."""
    width, height, rows = picture
    bpp = len(rows[0]) // width
    columns = [x for y in range(first_row, height) for x in range(width)
               if sum(rows[y][x * bpp:x * bpp + 3]) < 3 * 128]
    return sum(columns) / len(columns) if columns else None


def border_colour(p, c):
    """Colour c of border palette p as the SGB test cartridge sends it."""
    return (2 * c * 8, 4 * p * 8, (31 - c) * 8)


# Cells of the SGB test cartridge's picture (tools/sgb_cart.h).
SGB_CELLS = [
    ((3, 2), border_colour(5, 5)),    # palette field 1: palette 5
    ((9, 2), border_colour(4, 11)),   # flipped both ways
    ((16, 3), border_colour(4, 10)),  # flipped left to right
    ((255, 223), border_colour(4, 14)),
    ((56, 48), border_colour(6, 5)),  # the overlay inside the game window
    ((48, 40), (248, 248, 0)),        # game window, attribute block: palette 1
    ((150, 150), (248, 0, 0)),        # game window outside it: palette 0
]


def check_sgb(path, scale):
    width, height, rows = read_png(path)
    if (width, height) != (256 * scale, 224 * scale):
        print("%s is %dx%d, not %dx%d" % (path, width, height, 256 * scale, 224 * scale),
              file=sys.stderr)
        return 1
    bpp = len(rows[0]) // width
    bad = 0
    for (x, y), expected in SGB_CELLS:
        for dy in range(scale):
            for dx in range(scale):
                px, py = x * scale + dx, y * scale + dy
                got = tuple(rows[py][px * bpp:px * bpp + 3])
                if got != expected:
                    print("cell (%d, %d): %r, not %r" % (x, y, got, expected), file=sys.stderr)
                    bad += 1
    return 1 if bad else 0


def check_state(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 68 or data[:8] != b"TOVAKIst":
        print("%s: no state (%d bytes)" % (path, len(data)), file=sys.stderr)
        return 1
    header_size, = struct.unpack("<I", data[12:16])
    count, = struct.unpack("<I", data[52:56])
    pos = header_size
    for _ in range(count):
        if pos + 12 > len(data) - 4:
            print("%s: cut short in its sections" % path, file=sys.stderr)
            return 1
        size, = struct.unpack("<I", data[pos + 8:pos + 12])
        pos += 12 + size
    if pos != len(data) - 4:
        print("%s: the sections do not fill the file" % path, file=sys.stderr)
        return 1
    crc, = struct.unpack("<I", data[-4:])
    if zlib.crc32(data[:-4]) & 0xFFFFFFFF != crc:
        print("%s: bad checksum" % path, file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "sgb":
        return check_sgb(argv[2], int(argv[3]))
    if len(argv) == 3 and argv[1] == "close":
        return close_window(int(argv[2], 0))
    if len(argv) == 4 and argv[1] in ("same", "moved"):
        first, second = read_png(argv[2]), read_png(argv[3])
        if first[:2] != (160, 144) or second[:2] != (160, 144):
            print("pictures are %dx%d and %dx%d, not 160x144" % (first[:2] + second[:2]),
                  file=sys.stderr)
            return 1
        changed = sum(1 for y in range(144) if first[2][y] != second[2][y])
        if argv[1] == "same":
            return 0 if changed == 0 else 1
        # The sprite is the only dark thing below the text: its mean column
        # must have moved right.
        before, after = dark_column(first), dark_column(second)
        if before is None or after is None:
            print("no sprite below the text", file=sys.stderr)
            return 1
        return 0 if after > before else 1
    if len(argv) == 3 and argv[1] == "state":
        return check_state(argv[2])
    if len(argv) == 3 and argv[1] == "starts":
        with open(argv[2], "rb") as f:
            ram = f.read(6)
        if len(ram) < 6 or ram[:4] != b"TVK1":
            print("no start counter (signature %r)" % ram[:4])
            return 1
        low, high = ram[4], ram[5]
        print("%x%02x" % (high, low) if high else "%x" % low)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
