#!/bin/sh
# Save states in the desktop program under a virtual X server:
#   state_desktop.sh TOVAKI_BINARY DEMO_ROM
# Shift+F2 in the video window writes play/demo.ss2; the sprite is moved
# with Right; F2 brings back the picture seen at the save (screenshots taken
# with S). Then the program is killed (SIGKILL) while it writes the slot
# over and over: what is left under the slot's name is always a whole state
# (the one before, or a complete new one), never a part of one.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

state="$tmp/play/demo.ss2"
shot() {
  xdotool key --delay 50 s
  wait_file "$shots/screenshot$1.png" || fail "S wrote no screenshot$1.png"
}

start_program
sleep 1
xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.3
shot 0
xdotool key --delay 50 shift+F2
wait_file "$state" || fail "Shift+F2 wrote no demo.ss2"
python3 "$here/desktop_helper.py" state "$state" || fail "demo.ss2 is no whole state"
xdotool keydown Right
sleep 0.4
xdotool keyup Right
sleep 0.3
shot 1
python3 "$here/desktop_helper.py" moved "$shots/screenshot0.png" \
  "$shots/screenshot1.png" || fail "holding Right did not move the sprite"
xdotool key --delay 50 F2
sleep 0.5
shot 2
python3 "$here/desktop_helper.py" same "$shots/screenshot0.png" \
  "$shots/screenshot2.png" || fail "F2 did not bring back the picture of the save"

# Killed in the middle of saving: the slot keeps a whole state.
for round in 1 2 3; do
  cp "$state" "$tmp/before.ss2"
  xdotool key --delay 2 shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 \
    shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 shift+F2 &
  keys=$!
  sleep 0.0$((round * 3))
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  wait "$keys" 2>/dev/null || true
  [ -f "$state" ] || fail "round $round: the slot file is gone"
  python3 "$here/desktop_helper.py" state "$state" ||
    fail "round $round: a kill during the write left a broken demo.ss2"
  start_program
  sleep 0.5
  xdotool windowfocus "$video" 2>/dev/null || true
  sleep 0.2
done
close_window "$main"
expect_exit 0 "after the state rounds"
echo "state end-to-end: ok"
