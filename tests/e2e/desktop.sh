#!/bin/sh
# End-to-end run of the desktop program under a virtual X server:
#   desktop.sh TOVAKI_BINARY DEMO_ROM
# Starts "tovaki demo.gb" found through PATH from another folder, finds its
# three windows by title, moves the demo's sprite with keys sent to the video
# window (checked on screenshots taken with S, which creates screenshots/
# beside the program), closes the video window (the run ends and writes
# demo.sav), quits (Tovaki.ini is written beside the program), and starts
# again to see the start counter kept in battery RAM go up by one. Then the
# ways a run can end from outside: the video window destroyed by another X
# client, and one SIGTERM or SIGINT, each of which must save and never hang.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

# Ends the run by closing the video window, then quits through the main
# window's close button; the program must exit with status 0.
end_and_quit() {
  close_window "$video"
  window_gone '^Tovaki - Video Output' || fail "video window still open after closing it"
  kill -0 "$pid" 2>/dev/null || fail "the program ended with the video window"
  wait_file "$sav" || fail "closing the video window wrote no demo.sav"
  close_window "$main"
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "exit status $status after closing the main window"
}

start_program
xwininfo -id "$video" | grep -q 'Width: 512' || fail "video window is not 512 wide"
sleep 1
xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.3

# Two screenshots of the still picture, then one after holding Right.
shot() {
  xdotool key --delay 50 s
  wait_file "$shots/screenshot$1.png" || fail "S wrote no screenshot$1.png"
}
shot 0
sleep 0.3
shot 1
xdotool keydown Right
sleep 0.4
xdotool keyup Right
sleep 0.3
shot 2
python3 "$here/desktop_helper.py" same "$shots/screenshot0.png" \
  "$shots/screenshot1.png" || fail "the picture changes without input"
python3 "$here/desktop_helper.py" moved "$shots/screenshot1.png" \
  "$shots/screenshot2.png" || fail "holding Right did not move the sprite"

[ -e "$ini" ] && fail "Tovaki.ini written before quitting"
end_and_quit
[ -e "$tmp/play/Tovaki.ini" ] && fail "Tovaki.ini written in the current folder"
printf '[General]\r\ndebug_msg_enable=false\r\n\r\n[GameBoy]\r\nhardware_type=Auto\r\nserial_device=None\r\nload_boot_rom=true\r\n\r\n' >"$tmp/expected.ini"
cmp -s "$ini" "$tmp/expected.ini" || fail "Tovaki.ini does not hold the default settings"

# The demo counts its starts in battery RAM: "TVK1", then four BCD digits.
starts() {
  python3 "$here/desktop_helper.py" starts "$sav" || fail "demo.sav: no start counter"
}
# The counter must have gone up by one since `$1` (the run saved).
check_saved() {
  now=$(starts)
  [ "$now" -eq $(($1 + 1)) ] || fail "$2: start counter went from $1 to $now"
}
first=$(starts)
start_program
sleep 0.5
end_and_quit
check_saved "$first" "second start"

# The video window destroyed by another client: the run ends with saving,
# the main window stays and still quits normally.
before=$(starts)
start_program
sleep 0.5
xdotool windowclose "$video" || fail "xdotool windowclose failed"
window_gone '^Tovaki - Video Output' || fail "video window still listed after windowclose"
i=0
while [ "$(starts)" -eq "$before" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$pid" 2>/dev/null || fail "the program ended when its video window was destroyed"
check_saved "$before" "destroyed video window"
close_window "$main"
expect_exit 0 "after the destroyed video window"

# One termination signal ends the program with everything saved.
for entry in TERM:15 INT:2; do
  signal=${entry%:*}
  expected=$((128 + ${entry#*:}))
  rm -f "$ini"
  before=$(starts)
  start_program
  sleep 0.5
  kill -s "$signal" "$pid"
  expect_exit "$expected" "after one SIG$signal"
  [ -s "$ini" ] || fail "SIG$signal: Tovaki.ini not written"
  check_saved "$before" "SIG$signal"
done
echo "desktop end-to-end: ok (starts $first -> $(starts))"
