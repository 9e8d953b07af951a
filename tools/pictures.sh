#!/usr/bin/env bash
# Regenerates the pictures an operator sees, from the demo recording, in
# the console front end: the main window (banner and dialog), the command
# window during a selection and after a compute, and the chart pages as PNG.
# Usage: tools/pictures.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
build=${1:-build}
out=${2:-pictures}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/map" "$out"
"$build/synth" --out "$work/data/map/demo.dat"

# The dialog walked through and left at its last question (the input ends
# there), so the main window still shows the banner and the questions.
printf '0\n1\n1\n1\n' | "$build/atmap" --console --drive "d=$work" --snapshots "$work/dialog" >/dev/null 2>&1 || true
cp "$work/dialog/main.png" "$out/main-dialog.png"

# A selection, a compute with charts, a save.
printf '1\ndemo\ns\n@click 185 150\ny\nx\nc\nd\ny\nx\n' |
    "$build/atmap" --console --drive "d=$work" --snapshots "$work/run" >/dev/null
cp "$work/run/press1-unit12.png" "$out/command-selecting.png"
cp "$work/run/unit12.png" "$out/command-after-compute.png"
cp "$work/run/main.png" "$out/main-after-run.png"
for bmp in "$work"/data/map/demoat*.bmp; do
    convert "$bmp" "$out/$(basename "${bmp%.bmp}").png"
done
ls "$out"
