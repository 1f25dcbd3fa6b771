#!/bin/sh
# Builds Tovaki and starts it on the named ROM, or on the demo cartridge.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$root/build"
if [ $# -ge 1 ]; then rom=$1; else rom="$root/build/demo.gb"; fi
exec "$root/build/tovaki" "$rom"
