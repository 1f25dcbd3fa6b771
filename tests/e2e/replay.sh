#!/bin/sh
# End-to-end input recording: "tovaki --record run.rec demo.gb" under a
# virtual X server, the demo's sprite moved with keys sent to the video
# window by xdotool, the game paused and its picture saved with S, the run
# ended by closing the video window (which closes the recording). The
# headless runner then replays run.rec and must show the same picture
# after the same number of frames; without the recording's keys it shows
# another one.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"
headless="$(dirname "$1")/tovaki-headless"
[ -x "$headless" ] || fail "no tovaki-headless beside $1"

(cd "$tmp/play" && PATH="$tmp/bin:$PATH" exec tovaki --record "$tmp/run.rec" demo.gb) \
  >"$tmp/log" 2>&1 &
pid=$!
main=$(wait_window '^Tovaki - Debugger$') || fail "no window \"Tovaki - Debugger\""
video=$(wait_window '^Tovaki - Video Output') || fail "no window \"Tovaki - Video Output\""
sleep 1
xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.3
xdotool keydown Right
sleep 0.5
xdotool keyup Right
xdotool keydown x
sleep 0.2
xdotool keyup x
xdotool keydown Down
sleep 0.3
xdotool keyup Down
sleep 0.3
xdotool key --delay 50 p
sleep 0.3
xdotool key --delay 50 s
wait_file "$shots/screenshot0.png" || fail "S wrote no screenshot0.png"
close_window "$video"
window_gone '^Tovaki - Video Output' || fail "video window still open after closing it"
close_window "$main"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after closing the main window"
[ -s "$tmp/run.rec" ] || fail "no recording written"

"$headless" --replay "$tmp/run.rec" --png "$tmp/replayed.png" "$tmp/play/demo.gb" \
  >"$tmp/replay.log" 2>&1 || { cat "$tmp/replay.log" >&2; fail "the replay was refused or went out of sync"; }
python3 "$here/desktop_helper.py" same "$shots/screenshot0.png" "$tmp/replayed.png" ||
  fail "the replay's last picture differs from the desktop's"
frames=$(python3 -c "
import struct, sys
data = open(sys.argv[1], 'rb').read()
print(struct.unpack('<I', data[-5:-1])[0])" "$tmp/run.rec")
"$headless" --frames "$frames" --png "$tmp/no_keys.png" "$tmp/play/demo.gb" >/dev/null 2>&1 ||
  fail "the run without keys failed"
python3 "$here/desktop_helper.py" moved "$tmp/no_keys.png" "$tmp/replayed.png" ||
  fail "the replayed keys did not move the sprite"
echo "PASS: the replay shows the desktop's picture after $frames frames"
