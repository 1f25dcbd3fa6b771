#!/bin/sh
# End-to-end game switching under a virtual X server:
#   switching.sh TOVAKI_BINARY DEMO_ROM
# Starts "tovaki alpha.gb", switches to beta.gb and then to gamma.gb through
# File > "Switch ROM…" (Ctrl+Shift+L and a name typed into the chooser)
# while the game runs: each switch writes the save of the game it ends.
# After quitting, Tovaki-extra.ini lists the three, newest first, and a
# restart without a ROM keeps the list; Tovaki.ini keeps its exact bytes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

# The chooser keeps its settings (Ctrl+L leaves it showing the location
# entry) in the home folder: a home of the test's own.
export HOME="$tmp/home"
mkdir -p "$HOME"
for name in alpha beta gamma; do cp "$tmp/play/demo.gb" "$tmp/play/$name.gb"; done
extra="$tmp/bin/Tovaki-extra.ini"

# The demo counts its starts in battery RAM.
starts() { python3 "$here/desktop_helper.py" starts "$1"; }

# Waits up to $2 tenths of a second for a window titled $1; prints its id.
find_window() {
  i=0
  while [ $i -lt "$2" ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# A loaded machine may take a while to hand keys on: each step is tried
# again (a few times) when nothing came of it.
switch_to() {
  chooser=""
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    sleep 0.3
    xdotool key ctrl+shift+l
    chooser=$(find_window '^Switch ROM$' 50) && break
  done
  [ -n "$chooser" ] || fail "Ctrl+Shift+L opened no \"Switch ROM\" chooser"
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$chooser" 2>/dev/null || true
    sleep 0.5
    xdotool key ctrl+l
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$tmp/play/$1.gb"
    sleep 0.5
    xdotool key Return
    window_gone '^Switch ROM$' && break
    [ "$attempt" -eq 3 ] && fail "the chooser stayed open"
  done
  video=$(wait_window '^Tovaki - Video Output') || fail "no video window after switching to $1"
}

(cd "$tmp/play" && PATH="$tmp/bin:$PATH" exec tovaki alpha.gb) >"$tmp/log" 2>&1 &
pid=$!
main=$(wait_window '^Tovaki - Debugger$') || fail "no window \"Tovaki - Debugger\""
wait_window '^Tovaki - Video Output' >/dev/null || fail "no video window"
sleep 1
[ -e "$tmp/play/alpha.sav" ] && fail "alpha.sav written before the switch"
switch_to beta
wait_file "$tmp/play/alpha.sav" || fail "switching wrote no alpha.sav"
[ "$(starts "$tmp/play/alpha.sav")" -eq 1 ] || fail "alpha.sav does not hold its first start"
sleep 1
switch_to gamma
wait_file "$tmp/play/beta.sav" || fail "switching wrote no beta.sav"
sleep 0.5
close_window "$main"
expect_exit 0 "after quitting"
[ -s "$tmp/play/gamma.sav" ] || fail "quitting wrote no gamma.sav"

grep '^recent_rom=' "$extra" >"$tmp/recent" || fail "Tovaki-extra.ini lists no recent ROMs"
printf 'recent_rom=%s\n' "$tmp/play/gamma.gb" "$tmp/play/beta.gb" "$tmp/play/alpha.gb" \
  >"$tmp/expected"
cmp -s "$tmp/recent" "$tmp/expected" || fail "recent list: $(cat "$tmp/recent")"
printf '[General]\r\ndebug_msg_enable=false\r\n\r\n[GameBoy]\r\nhardware_type=Auto\r\nserial_device=None\r\nload_boot_rom=true\r\n\r\n' >"$tmp/expected.ini"
cmp -s "$ini" "$tmp/expected.ini" || fail "Tovaki.ini does not hold exactly the default settings"

# A restart without a game keeps the list as it was.
(cd "$tmp/play" && PATH="$tmp/bin:$PATH" exec tovaki) >"$tmp/log" 2>&1 &
pid=$!
main=$(wait_window '^Tovaki - Debugger$') || fail "no main window after the restart"
sleep 0.5
close_window "$main"
expect_exit 0 "after the restart"
grep '^recent_rom=' "$extra" | cmp -s - "$tmp/expected" || fail "the restart changed the recent list"
echo "switching end-to-end: ok"
