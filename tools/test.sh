#!/bin/sh
# Builds and runs every test: the release build, the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the core suite (the
# emulation with the host's timer thread, without the desktop windows)
# under ThreadSanitizer.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$root/build"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure)

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTOVAKI_SANITIZE=address,undefined >/dev/null
ninja -C "$root/build-asan"
(cd "$root/build-asan" && ctest -j "$jobs" --output-on-failure)

cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTOVAKI_SANITIZE=thread -DTOVAKI_DESKTOP=OFF >/dev/null
ninja -C "$root/build-tsan"
(cd "$root/build-tsan" && ctest -j "$jobs" --output-on-failure)
echo "All tests passed."
