#!/bin/sh
# The desktop program when its X server goes away or does not answer:
#   display_lost.sh TOVAKI_BINARY DEMO_ROM
# Runs the program on an X server of its own (the server is killed under
# it), on the demo cartridge, whose start counter in battery RAM shows
# whether the run was saved:
#  - the server killed (SIGTERM, then SIGKILL) under a running game: the
#    program saves the game and the settings, prints one line on standard
#    error and exits with status 1;
#    the same once a run has ended (SDL started and shut down again);
#  - the server and the program signalled together: the program ends, saved;
#  - the server stopped (it answers nothing) and the program signalled: it
#    ends all the same, saved, with the signal's status;
#  - a signal while the save fails (demo.sav is a folder): no dialog waits,
#    the failure goes to standard error and the program ends;
#  - a signal while the exit handler's failure dialog waits for a click
#    (Quit with a failing save): the dialog is closed and the program ends.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 2 ]; then
  echo "usage: $0 TOVAKI_BINARY DEMO_ROM" >&2
  exit 2
fi
tmp=$(mktemp -d /tmp/tovaki-e2e-XXXXXX)
pid="" xpid=""
cleanup() {
  for p in "$pid" "$xpid"; do
    if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
      kill -CONT "$p" 2>/dev/null || true
      kill -KILL "$p" 2>/dev/null || true
    fi
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir "$tmp/bin" "$tmp/play"
cp "$1" "$tmp/bin/tovaki"
cp "$2" "$tmp/play/demo.gb"
ini="$tmp/bin/Tovaki.ini"
# Saves that cannot go beside the ROM go to the data folder: a private one.
XDG_DATA_HOME="$tmp/data"
export XDG_DATA_HOME
sav="$tmp/play/demo.sav"

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$tmp/log" ]; then echo "--- program output:" >&2; cat "$tmp/log" >&2; fi
  exit 1
}

# A fresh X server (the previous one is stopped first, so none is left
# behind); Xvfb picks a free display number and writes it to fd 3.
start_server() {
  stop_server
  rm -f "$tmp/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
  xpid=$!
  i=0
  while [ ! -s "$tmp/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$tmp/display" ] || fail "Xvfb did not start"
  DISPLAY=:$(head -n 1 "$tmp/display")
  export DISPLAY
  # The number is written while the server is still starting up: the
  # program is started once the server answers a client.
  i=0
  until xdotool getdisplaygeometry >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt 100 ] || fail "Xvfb on $DISPLAY does not answer"
    sleep 0.1
  done
}

stop_server() {
  if [ -n "$xpid" ]; then
    kill -CONT "$xpid" 2>/dev/null || true
    kill -KILL "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  xpid=""
}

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

# A program that could not even open the display (GTK's first step) is
# started again on a new server: that says nothing about the program.
start_program() {
  attempt=1
  while :; do
    start_server
    (cd "$tmp/play" && PATH="$tmp/bin:$PATH" exec tovaki demo.gb) >"$tmp/log" 2>&1 &
    pid=$!
    if main=$(wait_window '^Tovaki - Debugger$'); then break; fi
    grep -q 'cannot open display' "$tmp/log" && [ $attempt -lt 3 ] ||
      fail "no window \"Tovaki - Debugger\""
    echo "the program could not open $DISPLAY (attempt $attempt)" >&2
    wait "$pid" 2>/dev/null || true
    attempt=$((attempt + 1))
  done
  wait_window '^Tovaki - Video Output' >/dev/null || fail "no video window"
  sleep 0.5
}

# The program must end within 10 s with one of the statuses given.
expect_end() {
  what=$1
  shift
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  kill -0 "$pid" 2>/dev/null && fail "the program is still running $what"
  status=0
  wait "$pid" || status=$?
  pid=""
  for allowed in "$@"; do [ "$status" -eq "$allowed" ] && return 0; done
  fail "exit status $status $what, not $*"
}

starts() {
  python3 "$here/desktop_helper.py" starts "$sav" || fail "demo.sav: no start counter"
}
check_saved() {
  now=$(starts)
  [ "$now" -eq $(($1 + 1)) ] || fail "$2: start counter went from $1 to $now (not saved)"
  [ -s "$ini" ] || fail "$2: Tovaki.ini not written"
}

# A first run makes the save file.
start_program
kill -TERM "$pid"
expect_end "after SIGTERM" 143
stop_server

# The server goes away under a running game.
for server_signal in TERM KILL; do
  before=$(starts)
  rm -f "$ini"
  start_program
  kill -s "$server_signal" "$xpid"
  expect_end "after the X server got SIG$server_signal" 1
  stop_server
  check_saved "$before" "X server SIG$server_signal"
  [ "$(grep -c 'lost the connection to the X server' "$tmp/log")" -eq 1 ] ||
    fail "X server SIG$server_signal: not one line about the lost connection"
  grep -q 'Fatal IO error' "$tmp/log" && fail "X server SIG$server_signal: the toolkit's message"
done

# The server goes away after a run has ended (SDL was started and shut
# down again): the same way out.
start_program
video=$(wait_window '^Tovaki - Video Output') || fail "no video window"
python3 "$here/desktop_helper.py" close "$video" || fail "cannot close the video window"
i=0
while xdotool search --name '^Tovaki - Video Output' >/dev/null 2>&1 && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
sleep 0.3
rm -f "$ini"
kill -TERM "$xpid"
expect_end "after the X server went away with no game running" 1
stop_server
[ -s "$ini" ] || fail "no game running: Tovaki.ini not written"
[ "$(grep -c 'lost the connection to the X server' "$tmp/log")" -eq 1 ] ||
  fail "no game running: not one line about the lost connection"

# Server and program signalled together.
before=$(starts)
rm -f "$ini"
start_program
kill -TERM "$xpid" "$pid"
expect_end "after it and its X server got SIGTERM" 143 1
stop_server
check_saved "$before" "SIGTERM to both"

# The server stopped: every call into it waits for ever.
before=$(starts)
rm -f "$ini"
start_program
kill -STOP "$xpid"
sleep 0.5
kill -TERM "$pid"
expect_end "after SIGTERM with its X server stopped" 143
stop_server
check_saved "$before" "SIGTERM with the X server stopped"

# A signal while the save fails: nothing waits for a click. The save fails
# beside the ROM (a folder in its place) and in the fallback folder (a file
# where its parent should be).
rm -f "$sav"
mkdir "$sav"
rm -rf "$XDG_DATA_HOME"
: >"$XDG_DATA_HOME"
start_program
kill -TERM "$pid"
expect_end "after SIGTERM with a failing save" 143
grep -q "Couldn't save ram." "$tmp/log" || fail "the failed save was not reported on standard error"

# Quit with a failing save: the failure dialog waits; a signal closes it.
rm -f "$ini"
start_program
python3 "$here/desktop_helper.py" close "$main" || fail "cannot send WM_DELETE_WINDOW"
# The exit handler writes the settings, then fails to save and shows its
# dialog, which waits.
i=0
while [ ! -s "$ini" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$ini" ] || fail "closing the main window did not start the exit handler"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the failed save's dialog did not wait after closing"
kill -TERM "$pid"
expect_end "after SIGTERM with the exit handler's dialog up" 0 143
stop_server
echo "display lost end-to-end: ok"
