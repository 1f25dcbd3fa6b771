#!/bin/sh
# A longer random campaign of the fuzz cases (tests/test_fuzz.cpp), meant
# for the ASan+UBSan build: each seed runs the whole Fuzz suite with its
# rounds multiplied, under a time limit so that a hang shows as a failure.
# Usage: tools/fuzz_campaign.sh [first-seed] [last-seed] [scale] [build-dir]
#        [gtest filter, default Fuzz.*]
# Failing seeds are listed at the end, with their logs in $TMPDIR.
root=$(cd "$(dirname "$0")/.." && pwd)
first=${1:-1}
last=${2:-32}
scale=${3:-4}
build=${4:-$root/build-asan}
filter=${5:-Fuzz.*}
jobs=8
logs=$(mktemp -d "${TMPDIR:-/tmp}/tovaki-fuzz-XXXXXX")
failed=""
seed=$first
while [ "$seed" -le "$last" ]; do
  batch=""
  n=0
  while [ "$n" -lt "$jobs" ] && [ "$seed" -le "$last" ]; do
    TOVAKI_FUZZ_SEED=$seed TOVAKI_FUZZ_SCALE=$scale \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      timeout 600 "$build/tests/tovaki_tests" --gtest_filter="$filter" \
      >"$logs/seed$seed.log" 2>&1 &
    batch="$batch $!:$seed"
    seed=$((seed + 1))
    n=$((n + 1))
  done
  for entry in $batch; do
    if ! wait "${entry%%:*}"; then failed="$failed ${entry#*:}"; fi
  done
done
if [ -n "$failed" ]; then
  echo "Failing seeds:$failed (logs in $logs)"
  exit 1
fi
echo "All seeds $first-$last passed (scale $scale)."
rm -rf "$logs"
