#!/usr/bin/env python3
"""Compares Tovaki's sound channel status with the mGBA core's.

Builds tools/mgba_nr52.c against the system libmgba (Debian's libmgba-dev,
see ../shared/tools/peer-bench), writes the sound test cartridges with
build/sound-trace --write, runs each on both emulators (monochrome and
Color) and compares the NR52 lines they print:
  - NR52 at the end of every frame, counted from the script's first write
    (both run it at the first vertical blank), must be equal;
  - every time a channel was on (its NR52 bit set) must last as long on
    both to within one sequencer step (8192 clocks = 18 lines of 456).

    tools/sound_compare.py [BUILD_DIR]        (default: build)
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STEP_LINES = 8192 / 456
# Where the peer is known not to do what the console does.
PEER_FAULTS = {
    'sweep_negate': 'the peer switches channel 1 on again at its next sweep step '
                    'after leaving negate mode stopped it; only a trigger can',
}


def parse(lines, frame_ends_at_line):
    """Change events as (absolute line, nr52), and the frame count."""
    events = []
    frames = 0
    for line in lines.splitlines():
        f = line.split()
        if f[0] == 'C':
            frame, ly, value = int(f[1]), int(f[2]), int(f[3], 16)
            if frame_ends_at_line == 0:
                t = frame * 154 + ly
            else:  # frame f ends when line 144 begins
                t = 144 + (frame - 1) * 154 + (ly - 144 if ly >= 144 else ly + 10)
            events.append((t, value))
        elif f[0] == 'F':
            frames += 1
    return events, frames


def relative(events):
    # t = 0 at the script's first write, the power-off (NR52 bit 7 clear).
    t0 = next(t for t, v in events if not v & 0x80)
    return [(t - t0, v) for t, v in events if t >= t0]


def value_at(events, t):
    v = None
    for et, ev in events:
        if et > t:
            break
        v = ev
    return v


def intervals(events, bit, end):
    out, start = [], None
    for t, v in events:
        on = bool(v & (1 << bit))
        if on and start is None:
            start = t
        elif not on and start is not None:
            out.append((start, t))
            start = None
    if start is not None:
        out.append((start, end))
    return out


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build'))
    trace = os.path.join(build, 'sound-trace')
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        peer = os.path.join(tmp, 'mgba_nr52')
        subprocess.run(['cc', '-O2', '-Wall', '-o', peer,
                        os.path.join(ROOT, 'tools', 'mgba_nr52.c'), '-lmgba'], check=True)
        carts = subprocess.run([trace, '--write', tmp], check=True, capture_output=True,
                               text=True).stdout.split('\n')
        for entry in filter(None, carts):
            path, frames = entry.split()
            name = os.path.basename(path)[:-3]
            for ours, theirs in (('gb', 'dmg'), ('gbc', 'cgb')):
                a = subprocess.run([trace, '--model', ours, name], check=True,
                                   capture_output=True, text=True).stdout
                b = subprocess.run([peer, '-m', theirs, path, frames], check=True,
                                   capture_output=True, text=True).stdout
                ea, na = parse(a, 0)
                eb, nb = parse(b, 144)
                ea, eb = relative(ea), relative(eb)
                end = (min(na, nb) - 2) * 154
                frame_diffs = [k for k in range(end // 154)
                               if value_at(ea, k * 154 + 153) != value_at(eb, k * 154 + 153)]
                length_diffs = []
                sounds = 0
                for bit in range(4):
                    ia, ib = intervals(ea, bit, end), intervals(eb, bit, end)
                    sounds += len(ia)
                    if len(ia) != len(ib):
                        length_diffs.append('channel %d: %d sounds, peer %d' % (bit + 1, len(ia), len(ib)))
                        continue
                    for (s1, e1), (s2, e2) in zip(ia, ib):
                        if abs((e1 - s1) - (e2 - s2)) > STEP_LINES:
                            length_diffs.append('channel %d at line %d: %d lines, peer %d'
                                                % (bit + 1, s1, e1 - s1, e2 - s2))
                ok = not frame_diffs and not length_diffs
                if not ok and name in PEER_FAULTS:
                    print('%-12s %-3s differs as expected: %s' % (name, ours, PEER_FAULTS[name]))
                    continue
                failures += not ok
                worst = 0
                for bit in range(4):
                    for (s1, e1), (s2, e2) in zip(intervals(ea, bit, end), intervals(eb, bit, end)):
                        worst = max(worst, abs((e1 - s1) - (e2 - s2)))
                print('%-12s %-3s %s: %d frames, %d sounds, NR52 per frame %s, lengths within %d lines'
                      % (name, ours, 'same' if ok else 'DIFFERENT', end // 154, sounds,
                         'equal' if not frame_diffs else 'differs at frames %s' % frame_diffs[:8],
                         worst))
                for d in length_diffs:
                    print('    ' + d)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
