#!/bin/sh
# Installs the Debian packages Tovaki needs to build, run and test, when any
# of them is missing. Uses sudo when not run as root.
set -e
packages="build-essential clang libclang-rt-dev cmake ninja-build pkg-config python3 \
  libgtk2.0-dev libsdl1.2-dev libx11-dev libgdk-pixbuf-2.0-dev libzip-dev libgtest-dev googletest \
  xvfb xauth xdotool x11-utils imagemagick \
  desktop-file-utils man-db groff-base librsvg2-bin"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q $missing
