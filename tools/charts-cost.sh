#!/usr/bin/env bash
# Instructions per charted recording (callgrind's count, independent of the
# machine's load): a batch of N synthetic recordings on one job with charts
# and without, the difference being what the charts cost.
# Usage: tools/charts-cost.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-build}
n=${2:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
for ((i = 1; i <= n; ++i)); do "$build/synth" --seed "$i" --out "$work/in/r$i.dat" >/dev/null; done

instructions() {
    rm -rf "$work/out" && mkdir "$work/out"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/atmap" batch "$1" --jobs 1 --out "$work/out" \
        "$work/in" 2>&1 >/dev/null | sed -n 's/.*Collected : *//p'
}
charts=$(instructions --charts)
plain=$(instructions --no-charts)
awk -v c="$charts" -v p="$plain" -v n="$n" 'BEGIN {
    printf "per recording, %d recordings, one job: %.1f M instructions charted, %.1f M without charts, charts %.1f M\n",
        n, c / n / 1e6, p / n / 1e6, (c - p) / n / 1e6 }'
