#!/usr/bin/env bash
# Peak memory of one console run in print mode: the demo recording, a
# selection, then COUNT compute-all commands (100 by default), measured by
# /usr/bin/time -v. Usage: tools/memory.sh [BUILD_DIR] [COUNT]
set -euo pipefail
build=${1:-build}
count=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/map"
"$build/synth" --out "$work/data/map/demo.dat" >/dev/null
{
  printf '1\ndemo\ns\n@click 150 150\ny\nx\n'
  for ((i = 0; i < count; i++)); do printf 'c\n'; done
  printf 'x\n'
} >"$work/script"
status=0
/usr/bin/time -v "$build/atmap" --console --drive "d=$work" <"$work/script" >/dev/null 2>"$work/time" || status=$?
grep -E 'Maximum resident set size|Elapsed' "$work/time"
echo "exit status $status; pages saved: $(ls "$work/data/map" | grep -c 'at[1-5]\.bmp$')"
