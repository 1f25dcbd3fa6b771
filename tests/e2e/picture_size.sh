#!/bin/sh
# The picture's size in the real program under a virtual X server:
#   picture_size.sh TOVAKI_BINARY DEMO_ROM
# The SGB test cartridge (sgb_cart.gb, beside the demo) with window_scale=3
# in Tovaki-extra.ini opens a 768 x 672 window whose cells are 3 x 3 blocks;
# the window resized by another client to 1000 x 900 shows the picture at 3x
# in its middle, black around; F goes full screen (the screen's 1280 x 1024,
# the picture at 4x in the middle) and Esc comes back to the window. Each
# step is checked on the window captured from the X server.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

cart="$(dirname "$2")/sgb_cart.gb"
[ -f "$cart" ] || fail "no $cart (make-demo --sgb writes it)"
cp "$cart" "$tmp/play/sgb.gb"
printf '[Video]\nwindow_scale=3\n' >"$tmp/bin/Tovaki-extra.ini"

# The console window opens over part of the video window: raised first,
# since a capture shows whatever covers the window.
# In full screen SDL shows a window of its own over the whole screen: the
# screen is captured then, and the video window is not raised (it would
# cover SDL's full-screen window).
capture() {
  [ $# -eq 0 ] && { xdotool windowraise "$video" 2>/dev/null || true; }
  sleep 0.7
  import -window "${1:-$video}" -depth 8 "png24:$tmp/window.png" || fail "cannot capture the video window"
}
check() {
  python3 "$here/desktop_helper.py" sgbin "$tmp/window.png" "$@" || fail "$what"
}

(cd "$tmp/play" && PATH="$tmp/bin:$PATH" exec tovaki sgb.gb) >"$tmp/log" 2>&1 &
pid=$!
main=$(wait_window '^Tovaki - Debugger$') || fail "no window \"Tovaki - Debugger\""
video=$(wait_window '^Tovaki - Video Output') || fail "no window \"Tovaki - Video Output\""
sleep 2  # the cartridge has sent its border after about 30 frames
xwininfo -id "$video" | grep -q 'Width: 768' || fail "the window is not 768 wide at 3x"
xwininfo -id "$video" | grep -q 'Height: 672' || fail "the window is not 672 high at 3x"
capture
what="3x: cells are not 3 x 3 blocks of the picture" check 768 672 3 0 0

xdotool windowsize "$video" 1000 900
capture
what="1000 x 900: not the picture at 3x in the middle" check 1000 900 3 116 114
xdotool windowsize "$video" 701 501
capture
what="701 x 501: not the picture at 2x in the middle" check 701 501 2 94 26

xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.3
xdotool key f
sleep 1.5
capture root
what="full screen: not the picture at 4x in the middle of 1280 x 1024" check 1280 1024 4 128 64
xdotool key Escape
capture
what="Esc: not back to the 701 x 501 window" check 701 501 2 94 26

close_window "$main"
expect_exit 0 "after quitting"
grep -q '^window_scale=3$' "$tmp/bin/Tovaki-extra.ini" || fail "the window size was not kept"
echo "picture size end-to-end: ok"
