#!/bin/sh
# End-to-end run of the desktop program under a virtual X server:
#   desktop.sh TOVAKI_BINARY DEMO_ROM
# Starts "tovaki demo.gb", finds its three windows by title, moves the demo's
# sprite with keys sent to the video window (checked on screenshots taken
# with S), closes the video window (the run ends and writes demo.sav), quits
# (Tovaki.ini is written), and starts again to see the start counter kept in
# battery RAM go up by one.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

# Ends the run by closing the video window, then quits through the main
# window's close button; the program must exit with status 0.
end_and_quit() {
  close_window "$video"
  window_gone '^Tovaki - Video Output' || fail "video window still open after closing it"
  kill -0 "$pid" 2>/dev/null || fail "the program ended with the video window"
  wait_file "$tmp/demo.sav" || fail "closing the video window wrote no demo.sav"
  quit_program
}

start_program
xwininfo -id "$video" | grep -q 'Width: 512' || fail "video window is not 512 wide"
sleep 1
xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.3

# Two screenshots of the still picture, then one after holding Right.
shot() {
  xdotool key --delay 50 s
  wait_file "$tmp/screenshots/screenshot$1.png" || fail "S wrote no screenshot$1.png"
}
shot 0
sleep 0.3
shot 1
xdotool keydown Right
sleep 0.4
xdotool keyup Right
sleep 0.3
shot 2
python3 "$here/desktop_helper.py" same "$tmp/screenshots/screenshot0.png" \
  "$tmp/screenshots/screenshot1.png" || fail "the picture changes without input"
python3 "$here/desktop_helper.py" moved "$tmp/screenshots/screenshot1.png" \
  "$tmp/screenshots/screenshot2.png" || fail "holding Right did not move the sprite"

[ -e "$tmp/Tovaki.ini" ] && fail "Tovaki.ini written before quitting"
end_and_quit
printf '[General]\r\ndebug_msg_enable=false\r\n\r\n[GameBoy]\r\nhardware_type=Auto\r\nserial_device=None\r\nload_boot_rom=true\r\n\r\n' >"$tmp/expected.ini"
cmp -s "$tmp/Tovaki.ini" "$tmp/expected.ini" || fail "Tovaki.ini does not hold the default settings"

# The demo counts its starts in battery RAM: "TVK1", then four BCD digits.
first=$(python3 "$here/desktop_helper.py" starts "$tmp/demo.sav") || fail "demo.sav: $first"
start_program
sleep 0.5
end_and_quit
second=$(python3 "$here/desktop_helper.py" starts "$tmp/demo.sav") || fail "demo.sav: $second"
[ "$second" -eq $((first + 1)) ] || fail "start counter went from $first to $second"
echo "desktop end-to-end: ok (starts $first -> $second)"
