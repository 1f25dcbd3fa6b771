#!/bin/sh
# Measures the desktop program's CPU use while it runs a ROM at 60 frames a
# second: utime + stime from /proc/<pid>/stat over 10 s, after 3 s to settle.
#   tools/measure_cpu.sh TOVAKI_BINARY ROM [SECONDS]
# Runs under its own virtual X server; prints the share of one core, then
# the same per thread with the thread's wake-ups a second (its voluntary
# context switches), so that a thread that polls shows up.
# TOVAKI_MEASURE_SCALE=2|3|4 opens the video window at that size.
# TOVAKI_MEASURE_KEY=space holds that key on the video window during the
# measurement (Space: fast forward); the caption then gives its frame rate.
# TOVAKI_MEASURE_ARGS adds options before the ROM (--model sgb).
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 TOVAKI_BINARY ROM [SECONDS]" >&2
  exit 2
fi
if [ -z "${TOVAKI_MEASURE_DISPLAY:-}" ]; then
  export TOVAKI_MEASURE_DISPLAY=1
  exec "$(dirname "$0")/../tests/with_xvfb.sh" "$0" "$@"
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
# shellcheck disable=SC2086
(cd "$tmp" && exec "$tmp/tovaki" ${TOVAKI_MEASURE_ARGS:-} "$tmp/rom.gb") >/dev/null 2>&1 &
pid=$!
video=""
trap 'if [ -n "$video" ] && [ -n "${TOVAKI_MEASURE_KEY:-}" ]; then
        xdotool keyup --window "$video" "$TOVAKI_MEASURE_KEY" 2>/dev/null || true; fi
      kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$tmp"' EXIT
sleep 3
video=$(xdotool search --name '^Tovaki - Video Output' 2>/dev/null | head -n 1 || true)
if [ -n "${TOVAKI_MEASURE_KEY:-}" ] && [ -n "$video" ]; then
  xdotool windowfocus --sync "$video" 2>/dev/null || true
  xdotool keydown --window "$video" "$TOVAKI_MEASURE_KEY"
  sleep 1
fi
# Fields 14 and 15 of /proc/<pid>/stat, counted after the command name.
cpu_ticks() { sed 's/^.*) //' "$1" | awk '{ print $12 + $13 }'; }
# One line per thread: id, CPU ticks, voluntary context switches, name.
threads() {
  for t in /proc/$pid/task/*; do
    [ -r "$t/stat" ] || continue
    printf '%s %s %s %s\n' "${t##*/}" "$(cpu_ticks "$t/stat" 2>/dev/null || echo 0)" \
      "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null || echo 0)" \
      "$(tr ' ' _ <"$t/comm" 2>/dev/null || echo '?')"
  done
}
hz=$(getconf CLK_TCK)
threads >"$tmp/threads0"
t0=$(cpu_ticks "/proc/$pid/stat")
start=$(date +%s.%N)
# The caption's frame rate once a second meanwhile (its lowest and highest).
rates=""
i=0
while [ $i -lt "$seconds" ]; do
  sleep 1
  i=$((i + 1))
  rate=$(xdotool getwindowname "$video" 2>/dev/null | sed -n 's/.* - \([0-9]*\) fps$/\1/p' || true)
  rates="$rates ${rate:-?}"
done
t1=$(cpu_ticks "/proc/$pid/stat")
end=$(date +%s.%N)
threads >"$tmp/threads1"
caption=$(xdotool search --name '^Tovaki - Video Output' getwindowname 2>/dev/null | head -n 1 || true)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$start" -v e="$end" -v c="$caption" 'BEGIN {
  printf "cpu: %.1f%% of one core over %.1f s (%s)\n", (b - a) / hz / (e - s) * 100, e - s, c }'
echo "  captions (fps, once a second):$rates"
awk -v hz="$hz" -v s="$start" -v e="$end" '
  NR == FNR { ticks[$1] = $2; switches[$1] = $3; next }
  { t = ($1 in ticks) ? ticks[$1] : 0; w = ($1 in switches) ? switches[$1] : 0
    printf "  thread %s %-16s %5.1f%% %7.1f wake-ups/s\n", $1, $4, ($2 - t) / hz / (e - s) * 100,
           ($3 - w) / (e - s) }' "$tmp/threads0" "$tmp/threads1"
