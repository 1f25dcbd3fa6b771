#!/usr/bin/env python3
"""Reads the work RAM dumps of one start-up probe family (delays 0-9, as
printed by peer_probe or startup-probe run) and prints what the program saw:
the first reads and, on a 4-clock grid, every change of STAT and LY.

    peer_probe_report.py KIND DUMP0 DUMP1 ... DUMP9     KIND: handover|switchon, -cgb for a Color probe

Times are the clocks from the reference point (the first instruction at
0150, or the start of the LCDC write that switches the LCD on) to the start
of the reading instruction; the read itself is its last machine cycle."""
import re
import sys

def load(path):
    ram = bytearray(0x2000)
    for line in open(path):
        if not re.match(r'[0-9A-F]{4}:', line):
            continue
        addr, data = line.split(':', 1)
        a = int(addr, 16) - 0xC000
        for i, b in enumerate(data.split()):
            ram[a + i] = int(b, 16)
    return ram

family = sys.argv[1]
kind = family.replace('-cgb', '')
color = family.endswith('-cgb')
dumps = [load(p) for p in sys.argv[2:]]
base = 76 if kind == 'handover' else 12
first = dumps[0]
if first[0xFF] != 0x5A:
    print('probe did not finish')
if kind == 'handover':
    print('first reads: LY=%02x IF=%02x STAT=%02x DIV=%02x' % tuple(first[0:4]))
    s = 0
    print('VRAM: 8800-97FF sum %04x' % (first[4] | first[5] << 8))
    if color:
        print('VRAM: bank 1 8000-97FF sum %04x' % (first[6] | first[7] << 8))
    tiles = first[0x800:0x1000]
    maps = first[0x1000:0x1800]
    def fletcher(b):
        a = c = 0
        for x in b:
            a = (a + x) % 65535
            c = (c + a) % 65535
        return c << 16 | a
    print('VRAM: 8000-87FF fletcher %08x, 9800-9FFF fletcher %08x'
          % (fletcher(tiles), fletcher(maps)))
    if color:
        print('VRAM: bank 1 9800-9FFF fletcher %08x' % fletcher(first[0x1800:0x2000]))
    used = [i for i in range(0x800) if tiles[i]]
    print('VRAM: nonzero tile bytes %d, first %s last %s' % (len(used),
          hex(0x8000 + used[0]) if used else '-', hex(0x8000 + used[-1]) if used else '-'))
    used = [i for i in range(0x800) if maps[i]]
    print('VRAM: nonzero map bytes at', ' '.join('%04x=%02x' % (0x9800 + i, maps[i]) for i in used[:40]))
else:
    print('IF after the samples: %02x' % first[0])
timeline = {}
for d, ram in enumerate(dumps):
    for k in range(160):
        t = base + 4 * d + 40 * k
        timeline.setdefault(t, [None, None])[0] = ram[0x100 + 2 * k]
        timeline.setdefault(t + 20, [None, None])[1] = ram[0x101 + 2 * k]
last = [None, None]
out = []
for t in sorted(timeline):
    for i, name in ((0, 'STAT'), (1, 'LY')):
        v = timeline[t][i]
        if v is not None and v != last[i]:
            out.append('%5d %s=%02x' % (t, name, v))
            last[i] = v
print('\n'.join(out))
