#!/usr/bin/env bash
# Screenshots of the desktop front end as an operator sees it, on a virtual
# 1600 x 900 screen, the recording opened from the command line: the home
# view with its guides and the messages panel, a selection (the candidate a
# click would pick, the selected beat), after a compute with chart pages and
# the status bar, the save question, and the finished frame with its pages
# arranged. The session is played into the frame by the GUI's script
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
@shot $out/1-home-view-guides-messages.png
s
@hover 590 150
@shot $out/2-select-guides-out-of-range.png
@hover 150 150
@shot $out/3-select-guides-nearest-beat.png
@click 150 150
@shot $out/4-select-confirm.png
y
@shot $out/5-selected-beat.png
x
c
@shot $out/6-after-compute-status.png
@activate 14
@shot $out/7-chart-page.png
d
@shot $out/8-save-question.png
yes
x
@shot $out/9-finished-arranged.png
@close
EOF

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
ATMAP_GUI_SCRIPT="$work/script" \
  xvfb-run -a -s "-screen 0 1600x900x24" "$bin" --drive "d=$work" "$work/data/map/demo.dat"
ls "$out"/*.png
