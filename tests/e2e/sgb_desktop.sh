#!/bin/sh
# End-to-end run of a Super Game Boy cartridge in the desktop program under a
# virtual X server:
#   sgb_desktop.sh TOVAKI_BINARY DEMO_ROM
# The SGB test cartridge (sgb_cart.gb, built beside the demo) is started with
# the hardware left on Auto, so its header picks the SGB. The video window is
# captured from the X server and checked for the border, the game window
# coloured by the attribute block and the overlay; a screenshot taken with S
# must be the whole 256 x 224 picture with the same pixels.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 TOVAKI_BINARY DEMO_ROM" >&2
  exit 2
fi
. "$(dirname "$0")/on_xvfb.inc"

here=$(cd "$(dirname "$0")" && pwd)
cart="$(dirname "$2")/sgb_cart.gb"
tmp=$(mktemp -d /tmp/tovaki-e2e-sgb-XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$tmp/log" ]; then echo "--- program output:" >&2; cat "$tmp/log" >&2; fi
  exit_if_server_lost
  exit 1
}

[ -f "$cart" ] || fail "no $cart (make-demo --sgb writes it)"
cp "$1" "$tmp/tovaki"
cp "$cart" "$tmp/sgb.gb"
mkdir "$tmp/screenshots"

wait_window() {
  i=0
  while [ $i -lt 100 ]; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

(cd "$tmp" && exec "$tmp/tovaki" "$tmp/sgb.gb") >"$tmp/log" 2>&1 &
pid=$!
main=$(wait_window '^Tovaki - Debugger$') || fail "no window \"Tovaki - Debugger\""
video=$(wait_window '^Tovaki - Video Output') || fail "no window \"Tovaki - Video Output\""
# The cartridge has sent its border after about 30 frames.
sleep 2
xdotool windowraise "$video" 2>/dev/null || true
xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.5
import -window "$video" -depth 8 "png24:$tmp/window.png" || fail "cannot capture the video window"
python3 "$here/desktop_helper.py" sgb "$tmp/window.png" 2 ||
  fail "the video window does not show the SGB picture"

xdotool key --delay 50 s
i=0
while [ ! -s "$tmp/screenshots/screenshot0.png" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
sleep 0.2
python3 "$here/desktop_helper.py" sgb "$tmp/screenshots/screenshot0.png" 1 ||
  fail "the screenshot is not the 256 x 224 SGB picture"

python3 "$here/desktop_helper.py" close "$main" || fail "cannot close the main window"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after closing the main window"
echo "SGB desktop end-to-end: ok"
