#!/bin/sh
# Runs the start-up probes (tools/startup_probe.h) on this emulator and on
# the peer cores (mGBA through libmgba, Gambatte through its libretro core)
# and prints what each saw, model by model, for comparison.
#   tools/peer_probe.sh [BUILD_DIR] [LOGO_ROM]
# BUILD_DIR holds startup-probe (default: build); LOGO_ROM lends its header
# logo bytes to the probes (without it they carry the builder's zeros).
# Needs libmgba-dev, retroarch-dev and libretro-gambatte (Debian).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
logo=${2:-}
out=$build/peer-probe
gambatte=/usr/lib/x86_64-linux-gnu/libretro/gambatte_libretro.so
mkdir -p "$out/roms" "$out/dumps"
cc -O2 -Wall -Wextra -I/usr/include/libretro-common -o "$out/peer_probe" \
  "$root/tools/peer_probe.c" -lmgba -ldl
"$build/startup-probe" write "$out/roms" $logo
frames=40
# model for tovaki, mGBA, the Gambatte core ("-" where it has none)
for models in gb:dmg:gb gbp:mgb:- sgb:sgb:- sgb2:sgb2:- gbc:cgb:gbc gba:agb:gba; do
  ours=${models%%:*}; rest=${models#*:}; mgba=${rest%%:*}; gam=${rest#*:}
  for family in handover handover-cgb switchon switchon-cgb; do
    case $family in *cgb) case $ours in gbc|gba) ;; *) continue ;; esac ;; esac
    for core in tovaki mgba gambatte; do
      [ "$core" = gambatte ] && [ "$gam" = - ] && continue
      files=""
      for d in 0 1 2 3 4 5 6 7 8 9; do
        rom=$out/roms/$family-$d.gb
        dump=$out/dumps/$core-$ours-$family-$d.txt
        case $core in
          tovaki) "$build/startup-probe" run "$ours" "$rom" $frames >"$dump" ;;
          mgba) "$out/peer_probe" mgba "$mgba" "$rom" $frames >"$dump" ;;
          gambatte) "$out/peer_probe" retro "$gambatte" "$gam" "$rom" $frames >"$dump" ;;
        esac
        files="$files $dump"
      done
      "$root/tools/peer_probe_report.py" "$family" $files >"$out/$core-$ours-$family.txt"
    done
    echo "=== $ours $family"
    for core in tovaki mgba gambatte; do
      f=$out/$core-$ours-$family.txt
      [ -e "$f" ] && { echo "--- $core"; head -n 60 "$f"; }
    done
  done
done
