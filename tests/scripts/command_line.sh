#!/bin/sh
# The informational options of the programs:
#   command_line.sh TOVAKI MAKE_DEMO
# "tovaki --help", "-h" and "--version" answer on standard output with
# status 0 and open no window (no display is given, so any attempt to open
# one would fail); "make-demo --help" prints its usage instead of writing a
# ROM named "--help", and an option in place of the output is refused. An
# unknown option is refused with status 2 rather than opened as a ROM.
set -eu
tovaki=$1 make_demo=$2
tmp=$(mktemp -d /tmp/tovaki-cli-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/out "$tmp"/err; do [ -f "$f" ] && { echo "--- $f:" >&2; cat "$f" >&2; }; done
  exit 1
}

# Runs the command in the temporary folder without a display; $1 is the
# expected status.
run() {
  expected=$1
  shift
  status=0
  (cd "$tmp" && env -u DISPLAY -u WAYLAND_DISPLAY "$@") >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq "$expected" ] || fail "$* exited with $status, not $expected"
}

for option in --help -h; do
  run 0 "$tovaki" "$option"
  head -n 1 "$tmp/out" | grep -q '^Usage: tovaki \[ROM\]$' || fail "tovaki $option: no usage line"
  grep -q -- '--version' "$tmp/out" || fail "tovaki $option does not list --version"
  [ -s "$tmp/err" ] && fail "tovaki $option wrote to standard error"
done
run 0 "$tovaki" --version
grep -qx 'Tovaki [0-9][0-9.]*' "$tmp/out" || fail "tovaki --version: no version line"
[ -s "$tmp/err" ] && fail "tovaki --version wrote to standard error"
[ -e "$tmp/Tovaki.ini" ] && fail "tovaki --version wrote settings"

run 2 "$tovaki" --fullscreen
grep -q "unknown option --fullscreen" "$tmp/err" || fail "tovaki --fullscreen: no error"

run 0 "$make_demo" --help
grep -q '^usage: make-demo' "$tmp/out" || fail "make-demo --help: no usage"
for option in --help --sgb -x; do
  [ -e "$tmp/$option" ] && fail "make-demo wrote a file named $option"
done
run 2 "$make_demo" --sgb -x
grep -q '^usage: make-demo' "$tmp/err" || fail "make-demo --sgb -x: no usage on standard error"
[ -e "$tmp/-x" ] && fail "make-demo wrote a file named -x"
run 0 "$make_demo" demo.gb
[ -s "$tmp/demo.gb" ] || fail "make-demo demo.gb wrote nothing"
echo "command line: ok"
