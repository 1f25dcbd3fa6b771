#!/bin/sh
# Builds Tovaki and starts it on the named ROM, or on the demo cartridge.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what this script starts: the program, the headless runner and the
# demo cartridge (the tests are built by tools/test.sh).
ninja -C "$root/build" tovaki tovaki-headless demo
# Without any sound device (a virtual machine, a server) the program could not
# open its audio output and would end at once: play silently instead.
if [ -z "${SDL_AUDIODRIVER:-}" ] && [ ! -e /dev/snd ] &&
   [ ! -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pulse/native" ]; then
  echo "No sound device found: running without sound (SDL_AUDIODRIVER=dummy)." >&2
  export SDL_AUDIODRIVER=dummy
fi
if [ $# -ge 1 ]; then rom=$1; else rom="$root/build/demo.gb"; fi
exec "$root/build/tovaki" "$rom"
