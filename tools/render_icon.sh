#!/bin/sh
# Renders the PNG sizes of the program's icon from its SVG (run after
# changing frontend/install/tovaki.svg; the PNGs are committed).
set -eu
dir=$(cd "$(dirname "$0")/../frontend/install" && pwd)
for size in 48 128; do
  rsvg-convert -w "$size" -h "$size" "$dir/tovaki.svg" -o "$dir/tovaki-$size.png"
done
