#!/bin/sh
# Runs one external test ROM through the headless runner.
# usage: run_testrom.sh HEADLESS ROM MODEL FRAMES VERDICT
# Exit 77 (skipped) when the ROM is not there.
headless=$1 rom=$2 model=$3 frames=$4 verdict=$5
if [ ! -f "$rom" ]; then
  echo "skipped: $rom not found"
  exit 77
fi
exec "$headless" --model "$model" --frames "$frames" --serial --until "$verdict" "$rom"
