#!/bin/sh
# End-to-end check of the debugging tool windows under a virtual X server:
#   tool_windows.sh TOVAKI_BINARY DEMO_ROM
# While the demo runs, F11 and F12 pressed in the main window open
# "Tovaki - I/O Registers" and "Tovaki - VRAM Viewer" (once each, however
# often the keys are pressed); F7 refreshes the I/O window; the game keeps
# running; and closing the main window with both tool windows open ends the
# program with status 0, saving the settings and the battery RAM.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

# Presses a key while the main window has the focus.
main_key() {
  xdotool windowfocus "$main" 2>/dev/null || true
  sleep 0.2
  xdotool key "$1"
  sleep 0.3
}

count_windows() {
  xdotool search --name "$1" 2>/dev/null | wc -l
}

start_program
sleep 0.5
main_key F11
wait_window '^Tovaki - I/O Registers$' >/dev/null || fail "F11 opened no \"Tovaki - I/O Registers\""
main_key F12
wait_window '^Tovaki - VRAM Viewer$' >/dev/null || fail "F12 opened no \"Tovaki - VRAM Viewer\""
main_key F11
main_key F12
[ "$(count_windows '^Tovaki - I/O Registers$')" -eq 1 ] || fail "more than one I/O register window"
[ "$(count_windows '^Tovaki - VRAM Viewer$')" -eq 1 ] || fail "more than one VRAM viewer"
main_key F7
kill -0 "$pid" 2>/dev/null || fail "the program ended after F7"

# The game still runs: its picture changes while Right is held.
xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.3
xdotool key --delay 50 s
wait_file "$shots/screenshot0.png" || fail "S wrote no screenshot0.png"
xdotool keydown Right
sleep 0.4
xdotool keyup Right
sleep 0.3
xdotool key --delay 50 s
wait_file "$shots/screenshot1.png" || fail "S wrote no screenshot1.png"
python3 "$here/desktop_helper.py" moved "$shots/screenshot0.png" \
  "$shots/screenshot1.png" || fail "the game stopped with the tool windows open"

[ -e "$ini" ] && fail "Tovaki.ini written before quitting"
close_window "$main"
expect_exit 0 "after its main window was closed"
[ -s "$ini" ] || fail "quitting wrote no Tovaki.ini"
[ -s "$sav" ] || fail "quitting during the run wrote no demo.sav"
grep -q 'Gtk-CRITICAL\|Gtk-WARNING\|GLib-CRITICAL' "$tmp/log" && fail "toolkit warnings"
echo "tool windows end-to-end: ok"
