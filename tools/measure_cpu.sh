#!/bin/sh
# Measures the desktop program's CPU use while it runs a ROM at 60 frames a
# second: utime + stime from /proc/<pid>/stat over 10 s, after 3 s to settle.
#   tools/measure_cpu.sh TOVAKI_BINARY ROM [SECONDS]
# Runs under its own virtual X server; prints the share of one core.
# TOVAKI_MEASURE_SCALE=2|3|4 opens the video window at that size.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 TOVAKI_BINARY ROM [SECONDS]" >&2
  exit 2
fi
if [ -z "${TOVAKI_MEASURE_DISPLAY:-}" ]; then
  export TOVAKI_MEASURE_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
seconds=${3:-10}
# The program ends when it cannot open an audio device; on a machine without
# one, SDL's dummy driver stands in (it pulls blocks at the real pace).
if [ -z "${SDL_AUDIODRIVER:-}" ] && [ ! -d /dev/snd ]; then export SDL_AUDIODRIVER=dummy; fi
tmp=$(mktemp -d /tmp/tovaki-cpu-XXXXXX)
cp "$1" "$tmp/tovaki"
cp "$2" "$tmp/rom.gb"
if [ -n "${TOVAKI_MEASURE_SCALE:-}" ]; then
  printf 'window_scale=%s\n' "$TOVAKI_MEASURE_SCALE" >"$tmp/Tovaki-extra.ini"
fi
"$tmp/tovaki" "$tmp/rom.gb" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$tmp"' EXIT
sleep 3
# Fields 14 and 15 of /proc/<pid>/stat, counted after the command name.
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
t0=$(cpu_ticks)
start=$(date +%s.%N)
sleep "$seconds"
t1=$(cpu_ticks)
end=$(date +%s.%N)
caption=$(xdotool search --name '^Tovaki - Video Output' getwindowname 2>/dev/null | head -n 1 || true)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$start" -v e="$end" -v c="$caption" 'BEGIN {
  printf "cpu: %.1f%% of one core over %.1f s (%s)\n", (b - a) / hz / (e - s) * 100, e - s, c }'
