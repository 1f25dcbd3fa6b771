#!/bin/sh
# End-to-end check of the debugger's break state under a virtual X server:
#   debugger.sh TOVAKI_BINARY DEMO_ROM
# With the demo cartridge and its demo.sym: F6 breaks, a breakpoint is set
# by name in "Tovaki - Breakpoints" (Ctrl+B) on the code that runs only
# while Right is held, F5 runs on, and holding Right breaks there (the
# caption says "Break"). Then the ROM file is rebuilt with a changed tile and
# Ctrl+R reloads it: the run ends with saving, the new picture shows, and the
# breakpoint is still there.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

symbols="${2%.gb}.sym"
[ -s "$symbols" ] || fail "no $symbols beside the demo ROM"
cp "$symbols" "$tmp/play/demo.sym"

main_key() {
  xdotool windowfocus "$main" 2>/dev/null || true
  sleep 0.2
  xdotool key "$1"
  sleep 0.3
}

video_caption() {
  xdotool getwindowname "$video" 2>/dev/null || true
}

# Waits up to 10 s for the video window's caption to match.
wait_caption() {
  i=0
  while [ $i -lt 100 ]; do
    video_caption | grep -Eq "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

shot=0
screenshot() {
  xdotool windowfocus "$video" 2>/dev/null || true
  sleep 0.3
  xdotool key --delay 50 s
  wait_file "$shots/screenshot$shot.png" || fail "S wrote no screenshot$shot.png"
  shot=$((shot + 1))
}

# Holds Right in the video window until the break, then lets go.
break_on_right() {
  xdotool windowfocus "$video" 2>/dev/null || true
  sleep 0.2
  start=$(date +%s%N)
  xdotool keydown Right
  wait_caption '^Tovaki - Video Output - Break$' || { xdotool keyup Right; fail "$1"; }
  end=$(date +%s%N)
  xdotool keyup Right
  # For the record only: how long the program took to stop.
  echo "broke $(( (end - start) / 1000000 )) ms after Right was pressed"
}

running='^Tovaki - Video Output( - [0-9]+ fps)?$'

start_program
sleep 0.5
main_key F6
wait_caption '^Tovaki - Video Output - Break$' || fail "F6 did not break (caption: $(video_caption))"
main_key ctrl+b
breaks=$(wait_window '^Tovaki - Breakpoints$') || fail "Ctrl+B opened no \"Tovaki - Breakpoints\""
xdotool windowfocus "$breaks" 2>/dev/null || true
sleep 0.3
xdotool type --delay 20 "Move.right.held"
xdotool key Return
sleep 0.3
main_key F5
wait_caption "$running" || fail "F5 did not run on (caption: $(video_caption))"
sleep 0.5
video_caption | grep -Eq "$running" || fail "the run stopped without Right held"
screenshot
break_on_right "holding Right did not stop at Move.right.held"

# A rebuilt ROM: tile 0 (the background everywhere) gets a black top row.
tiles=$(sed -n 's/^00:\([0-9A-F]*\) Tiles$/\1/p' "$tmp/play/demo.sym")
[ -n "$tiles" ] || fail "no Tiles in demo.sym"
python3 - "$tmp/play/demo.gb" "$tiles" <<'PY'
import sys
path, at = sys.argv[1], int(sys.argv[2], 16)
data = bytearray(open(path, "rb").read())
data[at] = data[at + 1] = 0xFF
open(path + ".new", "wb").write(data)
PY
mv "$tmp/play/demo.gb.new" "$tmp/play/demo.gb"

[ -e "$sav" ] && fail "demo.sav written before the reload"
main_key ctrl+r
wait_file "$sav" || fail "Ctrl+R did not end the run with saving (no demo.sav)"
video=$(wait_window '^Tovaki - Video Output') || fail "no video window after Ctrl+R"
wait_caption "$running" || fail "the reloaded run is not running (caption: $(video_caption))"
sleep 0.5
screenshot
python3 "$here/desktop_helper.py" same "$shots/screenshot0.png" "$shots/screenshot1.png" &&
  fail "Ctrl+R did not load the rebuilt file (same picture)"
break_on_right "after Ctrl+R the breakpoint is gone"
kill -0 "$pid" 2>/dev/null || fail "the program ended"

close_window "$main"
expect_exit 0 "after its main window was closed"
grep -q 'Gtk-CRITICAL\|Gtk-WARNING\|GLib-CRITICAL' "$tmp/log" && fail "toolkit warnings"
echo "debugger end-to-end: ok"
