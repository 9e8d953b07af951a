#!/usr/bin/env bash
# Screenshots of the desktop front end as an operator sees it, on a virtual
# 1600 x 900 screen: the home view, a selection (crosshair, marker, the
# selected beat), after a compute with chart pages and the Map window (the
# median map, then beat 3's after a click on its tile), the save question, and
# the finished frame as it opens and tiled. The session is played into the frame by the GUI's script
# hook (ATMAP_GUI_SCRIPT); each "@shot" is ImageMagick's import -window root.
#   tools/screenshots.sh [BUILD_DIR [OUT_DIR [ATMAP_BINARY]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/screenshots}
bin=${3:-$build/atmap}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/data/map"
"$build/synth" --out "$work/data/map/demo.dat"

cat >"$work/script" <<EOF
1
@keys dem
@shot $out/1-dialog-name.png
o
@shot $out/2-home-view.png
s
@shot $out/3-select-waiting-for-click.png
@click 150 150
@shot $out/4-select-confirm.png
y
@shot $out/5-selected-beat.png
x
c
@shot $out/6-after-compute.png
@clickin 14 70 300
@shot $out/6b-map-window-beat-3.png
@activate 12
@activate 14
@shot $out/7-chart-page.png
d
@shot $out/8-save-question.png
y
x
@shot $out/9-finished.png
@tile
@shot $out/10-finished-tiled.png
@close
EOF

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
ATMAP_GUI_SCRIPT="$work/script" \
  xvfb-run -a -s "-screen 0 1600x900x24" "$bin" --drive "d=$work"
ls "$out"/*.png
