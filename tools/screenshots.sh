#!/usr/bin/env bash
# Screenshots of the desktop front end as an operator sees it, on a virtual
# 1600 x 900 screen, the recording opened from the command line: the home
# view with its guides and the messages panel, a selection (the candidate a
# click would pick, the selected beat), after a compute with chart pages, the
# status bar and the Map window (the median map, then beat 3's after a click
# on its tile), the save question, and the finished frame with its pages
# arranged. A second session, in English, on a recording with drift, hum,
# a flat lead and T waves, under a two-panel layout: the Analysis menu, the
# recovery-time map, the beat editor (the layout's arrangement, the list, a
# mark being dragged), and the question about unsaved corrections at the
# close. The sessions are played into the frame by the GUI's script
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
@clickin 14 70 300
@shot $out/6b-map-window-beat-3.png
@activate 12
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

# A layout of two panels: 40 front electrodes in staggered rows, 24 at the
# back; rows of eight in lead order, as the synthetic field runs.
mkdir -p "$work/b/data/map"
"$build/synth" --out "$work/b/data/map/demo.dat" --recovery --drift 300 --hum 80 --bad-flat 20
{
  echo "lead,x,y,panel"
  for i in $(seq 0 39); do
    echo "$((i + 1)),$(( (i % 8) * 10 + (i / 8 % 2) * 5 )),$(( -(i / 8) * 10 )),front"
  done
  for i in $(seq 0 23); do
    echo "$((i + 41)),$(( (i % 8) * 12 )),$(( -(i / 8) * 12 )),back"
  done
} >"$work/torso.csv"

cat >"$work/script-b" <<EOF
@menu Analysis
@shot $out/a1-analysis-menu.png
@hidemenu
@action baseline
@action mains-50
@action detect-bad
@action recovery
1
s
@click 150 150
y
x
c
@layout $work/torso.csv
@action measure-rt
@shot $out/a2-map-recovery-time.png
@editor 3
@shot $out/a3-editor-layout.png
@editoraction list
@shot $out/a4-editor-list.png
@drag 2 -10
@shot $out/a5-editor-drag.png
@release
@close
@shot $out/a6-unsaved-corrections.png
@answer save
@answer close
EOF
ATMAP_GUI_SCRIPT="$work/script-b" \
  xvfb-run -a -s "-screen 0 1600x900x24" "$bin" --lang en --drive "d=$work/b" "$work/b/data/map/demo.dat"
ls "$out"/*.png
