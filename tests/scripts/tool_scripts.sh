#!/bin/sh
# The scripts of the README, run in a copy of the tree whose build tools are
# stand-ins that log what they are asked to do:
#   tool_scripts.sh SOURCE_DIR
# tools/run.sh must build only what it starts (the program, the headless
# runner and the demo cartridge) and start the program on the named ROM or
# the demo; tools/test.sh must build everything and end with lines that say
# how many tests ran in each build, how many were skipped and why.
set -eu
src=$1
tmp=$(mktemp -d /tmp/tovaki-scripts-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/log "$tmp"/out; do [ -f "$f" ] && { echo "--- $f:" >&2; cat "$f" >&2; }; done
  exit 1
}

tree=$tmp/tree
mkdir -p "$tree/tools" "$tmp/fake"
cp "$src/tools/run.sh" "$src/tools/test.sh" "$src/tools/test_summary.py" "$tree/tools/"
log=$tmp/log
: >"$log"
# Every package is taken to be there.
printf '#!/bin/sh\nexit 0\n' >"$tree/tools/install_deps.sh"
chmod +x "$tree/tools/install_deps.sh"
# cmake: makes the build folder; ninja: logs its targets; the program: logs
# its arguments.
cat >"$tmp/fake/cmake" <<'FAKE'
#!/bin/sh
while [ $# -gt 0 ]; do
  if [ "$1" = "-B" ]; then mkdir -p "$2"; fi
  shift
done
FAKE
cat >"$tmp/fake/ninja" <<FAKE
#!/bin/sh
# "-C DIR" first, then the targets.
dir=\$2
shift 2
echo "ninja \$(basename "\$dir"):\$*" >>"$log"
if [ "\$(basename "\$dir")" = build ]; then
  printf '#!/bin/sh\necho "tovaki \$*" >>"$log"\n' >"\$dir/tovaki"
  chmod +x "\$dir/tovaki"
fi
FAKE
# ctest: the JUnit file of a run with two passed tests and, in the release
# build, one GoogleTest case and one script skipped for want of test ROMs.
cat >"$tmp/fake/ctest" <<'FAKE'
#!/bin/sh
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--output-junit" ]; then out=$2; fi
  shift
done
[ -n "$out" ] || exit 0
if [ "$(basename "$PWD")" = build ]; then
  skipped='<testcase name="Roms/Equivalence.Run/cpu" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/><system-out>tests/test_equivalence.cpp:830: Skipped
test ROM not found: /x/../shared/testroms/blargg/cpu_instrs.gb
[  SKIPPED ] Roms/Equivalence.Run/cpu
</system-out></testcase>
<testcase name="blargg_01_special_gb" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/><system-out>skipped: /x/../shared/testroms/blargg/01-special.gb not found
</system-out></testcase>'
else
  skipped=""
fi
cat >"$out" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="2">
<testcase name="Cpu.Alu" status="run"><system-out>ok</system-out></testcase>
<testcase name="Cpu.Daa" status="run"><system-out>ok</system-out></testcase>
$skipped
</testsuite>
XML
FAKE
chmod +x "$tmp/fake/cmake" "$tmp/fake/ninja" "$tmp/fake/ctest"
export PATH="$tmp/fake:$PATH"

# run.sh on a named ROM, then on the demo.
(cd "$tmp" && SDL_AUDIODRIVER=dummy "$tree/tools/run.sh" game.gb) >"$tmp/out" 2>&1 || fail "run.sh failed"
grep -qx "ninja build:tovaki tovaki-headless demo" "$log" ||
  fail "run.sh does not build exactly the program, the headless runner and the demo"
[ "$(grep -c '^ninja' "$log")" -eq 1 ] || fail "run.sh builds more than once"
grep -qx "tovaki game.gb" "$log" || fail "run.sh did not start the program on game.gb"
: >"$log"
SDL_AUDIODRIVER=dummy "$tree/tools/run.sh" >"$tmp/out" 2>&1 || fail "run.sh without a ROM failed"
grep -qx "tovaki $tree/build/demo.gb" "$log" || fail "run.sh did not start the demo"

# test.sh: every build whole (no targets named), and the summary at the end.
: >"$log"
"$tree/tools/test.sh" >"$tmp/out" 2>&1 || fail "test.sh failed"
for dir in build build-asan build-tsan; do
  grep -qx "ninja $dir:" "$log" || fail "test.sh does not build everything in $dir"
done
tail -n 4 "$tmp/out" >"$tmp/last"
cat >"$tmp/expected" <<'TEXT'
release: 2 tests ran, 2 skipped (2 because ../shared/testroms is absent)
ASan+UBSan (clang): 2 tests ran, 0 skipped
TSan (core): 2 tests ran, 0 skipped
All tests passed: 6 tests ran, 2 skipped (2 because ../shared/testroms is absent).
TEXT
cmp -s "$tmp/last" "$tmp/expected" || {
  echo "--- last lines:" >&2; cat "$tmp/last" >&2
  fail "test.sh does not end with the summary of the runs"
}
echo "tool scripts: ok"
