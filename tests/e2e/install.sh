#!/bin/sh
# The installed program under a virtual X server:
#   install.sh TOVAKI_BINARY DEMO_ROM
# `cmake --install` of the build folder that holds TOVAKI_BINARY into a
# temporary prefix gives the programs, the desktop entry, the icons and the
# manual page; the entry passes desktop-file-validate and the page renders.
# The installed program, its bin/ folder read-only, keeps its settings in
# $XDG_CONFIG_HOME/tovaki/ (read again at the next start) and its
# screenshots in $XDG_PICTURES_DIR/tovaki/, and writes nothing beside itself.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.inc"

# The read-only folder made below must not outlive a failure.
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  chmod -R u+w "$tmp" 2>/dev/null || true
  rm -rf "$tmp"
}

build=$(cd "$(dirname "$1")" && pwd)
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$tmp/install.log")"
for file in bin/tovaki bin/tovaki-headless share/applications/tovaki.desktop \
  share/icons/hicolor/48x48/apps/tovaki.png share/icons/hicolor/128x128/apps/tovaki.png \
  share/icons/hicolor/scalable/apps/tovaki.svg share/man/man6/tovaki.6; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/tovaki" ] && [ -x "$prefix/bin/tovaki-headless" ] || fail "programs not executable"
identify "$prefix/share/icons/hicolor/48x48/apps/tovaki.png" | grep -q ' 48x48 ' || fail "48 px icon"
identify "$prefix/share/icons/hicolor/128x128/apps/tovaki.png" | grep -q ' 128x128 ' || fail "128 px icon"
desktop-file-validate "$prefix/share/applications/tovaki.desktop" || fail "desktop-file-validate"
grep -q '^MimeType=.*application/x-gameboy-rom;' "$prefix/share/applications/tovaki.desktop" ||
  fail "no Game Boy MIME type in the desktop entry"
MANWIDTH=80 man -l "$prefix/share/man/man6/tovaki.6" >"$tmp/man.txt" 2>"$tmp/man.err" ||
  fail "man -l failed: $(cat "$tmp/man.err")"
[ -s "$tmp/man.err" ] && fail "man -l warned: $(cat "$tmp/man.err")"
for text in 'TOVAKI(6)' 'SYNOPSIS' 'Tovaki-extra.ini' 'fast forward' '--model'; do
  grep -q -- "$text" "$tmp/man.txt" || fail "the manual page lacks \"$text\""
done

# The program's folder read-only (for root, whom that does not stop, the
# installed layout alone tells the program where it is).
chmod a-w "$prefix/bin"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_PICTURES_DIR="$tmp/pictures"
mkdir -p "$HOME"
(cd "$tmp/play" && exec "$prefix/bin/tovaki" demo.gb) >"$tmp/log" 2>&1 &
pid=$!
main=$(wait_window '^Tovaki - Debugger$') || fail "no main window"
video=$(wait_window '^Tovaki - Video Output') || fail "no video window"
sleep 1
xdotool windowfocus "$video" 2>/dev/null || true
sleep 0.3
xdotool key s
wait_file "$tmp/pictures/tovaki/screenshot0.png" || fail "no screenshot in \$XDG_PICTURES_DIR/tovaki"
close_window "$main"
expect_exit 0 "after quitting the installed program"
[ -s "$tmp/config/tovaki/Tovaki.ini" ] || fail "no Tovaki.ini in \$XDG_CONFIG_HOME/tovaki"
[ -s "$tmp/config/tovaki/Tovaki-extra.ini" ] || fail "no Tovaki-extra.ini in \$XDG_CONFIG_HOME/tovaki"
[ "$(ls "$prefix/bin")" = "$(printf 'tovaki\ntovaki-headless')" ] || fail "files written beside the program: $(ls "$prefix/bin")"
[ -e "$tmp/play/Tovaki.ini" ] && fail "Tovaki.ini written in the current folder"

# The next start reads them there: a 3x window.
sed 's/^window_scale=2$/window_scale=3/' "$tmp/config/tovaki/Tovaki-extra.ini" >"$tmp/extra"
cp "$tmp/extra" "$tmp/config/tovaki/Tovaki-extra.ini"
(cd "$tmp/play" && exec "$prefix/bin/tovaki" demo.gb) >"$tmp/log" 2>&1 &
pid=$!
main=$(wait_window '^Tovaki - Debugger$') || fail "no main window at the second start"
video=$(wait_window '^Tovaki - Video Output') || fail "no video window at the second start"
sleep 0.5
xwininfo -id "$video" | grep -q 'Width: 768' || fail "the second start did not open at 3x"
close_window "$main"
expect_exit 0 "after the second start"
chmod u+w "$prefix/bin"
echo "install end-to-end: ok"
