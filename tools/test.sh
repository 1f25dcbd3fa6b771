#!/bin/sh
# Builds and runs every test: the release build (GCC), the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer built with clang (so that the
# tree is known to build with both compilers under -Werror), and the core
# suite (the emulation with the host's timer thread, without the desktop
# windows) under ThreadSanitizer. The last lines say how many tests ran in
# each, how many were skipped and why.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
jobs=$(nproc)

# Configures `dir` with the given options, builds everything there and runs
# its tests, keeping their results in `dir`/test-results.xml.
build_and_test() {
  dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
  ninja -C "$root/$dir"
  rm -f "$root/$dir/test-results.xml"
  (cd "$root/$dir" && ctest -j "$jobs" --output-on-failure --output-junit test-results.xml)
}

build_and_test build -DCMAKE_BUILD_TYPE=Release
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DTOVAKI_SANITIZE=address,undefined
build_and_test build-tsan -DCMAKE_BUILD_TYPE=Debug -DTOVAKI_SANITIZE=thread -DTOVAKI_DESKTOP=OFF

cd "$root"
python3 tools/test_summary.py --testroms ../shared/testroms \
  "release=build/test-results.xml" "ASan+UBSan (clang)=build-asan/test-results.xml" \
  "TSan (core)=build-tsan/test-results.xml"
