#!/bin/sh
# Runs a command under a virtual X server of its own:
#   with_xvfb.sh COMMAND [ARGS...]
# The server chooses a free display number itself (-displayfd), so no other
# X server starting at the same moment can take it from under us, and it
# only lets in clients holding this run's cookie. When the command ends, the
# server is stopped and waited for, so the next run never meets a server
# still shutting down on the same number. Exits with the command's status.
# TOVAKI_XVFB_SCREEN sets the screen (default 1280x1024x24).
set -u
dir=$(mktemp -d /tmp/tovaki-x-XXXXXX) || exit 1
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=""
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

cookie=$(mcookie)
# The server takes every cookie in its file whatever display it names.
xauth -q -f "$dir/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
Xvfb -displayfd 3 -screen 0 "${TOVAKI_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
  -auth "$dir/server" 3>"$dir/display" >"$dir/log" 2>&1 &
server=$!

i=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$dir/log" >&2
    echo "with_xvfb: Xvfb did not start" >&2
    server=""
    exit 1
  fi
  [ $i -lt 400 ] || { echo "with_xvfb: Xvfb gave no display number" >&2; exit 1; }
  sleep 0.05
  i=$((i + 1))
done
DISPLAY=:$(head -n 1 "$dir/display")
XAUTHORITY="$dir/client"
export DISPLAY XAUTHORITY
xauth -q add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
# The number is written once the server listens; wait until it answers.
i=0
until xdpyinfo >/dev/null 2>&1; do
  [ $i -lt 400 ] || { echo "with_xvfb: Xvfb on $DISPLAY does not answer" >&2; exit 1; }
  sleep 0.05
  i=$((i + 1))
done

status=0
"$@" || status=$?
exit "$status"
