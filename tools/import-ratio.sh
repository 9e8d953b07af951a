#!/usr/bin/env bash
# `atmap import` against the same import written with numpy and SciPy
# (bench/import_peer.py), as a ratio measured in one run: 64 signals at
# 2048 Hz for 40 s in an EDF file, whole processes, the runs alternating so
# that a shared machine's load falls on both alike; the median of each.
# Also how far apart the two recordings are (the resamplers differ).
# Usage: tools/import-ratio.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-15}
here=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" "$here/bench/import_peer.py" --make-edf "$work/t.edf" --signals 64 --rate 2048 --seconds 40 --map "$work/map.csv"
ours=()
peer=()
for ((r = 0; r < runs; ++r)); do
    start=${EPOCHREALTIME/./}
    "$build/atmap" import "$work/t.edf" --channels "$work/map.csv" --gain 1 --out "$work/ours.dat" >/dev/null
    ours+=($((${EPOCHREALTIME/./} - start)))
    start=${EPOCHREALTIME/./}
    "$python" "$here/bench/import_peer.py" "$work/t.edf" --channels "$work/map.csv" --gain 1 --out "$work/peer.dat"
    peer+=($((${EPOCHREALTIME/./} - start)))
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
a=$(median "${ours[@]}")
b=$(median "${peer[@]}")
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $runs runs each, alternating"
awk -v a="$a" -v b="$b" 'BEGIN { printf "atmap import   %7.1f ms\nnumpy + SciPy  %7.1f ms\nratio          %7.2fx\n", a / 1000, b / 1000, b / a }'
"$python" - "$work/ours.dat" "$work/peer.dat" <<'PY'
import sys
import numpy as np
a, b = (np.fromfile(f, ">i2").reshape(-1, 72).astype(int) for f in sys.argv[1:])
print(f"largest difference of the two recordings: {abs(a - b).max()} units (of {abs(a).max()})")
PY
