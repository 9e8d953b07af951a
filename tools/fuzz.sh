#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (make build-fuzz) for SECONDS each,
# JOBS at a time, from the seed corpora of tests/fuzz/corpus; the corpus
# grown by a target is kept in BUILD/fuzz-corpus/NAME for the next run.
# Any crash, sanitizer report or broken property fails the script; the
# executions of each target are printed at the end.
# Usage: tools/fuzz.sh [BUILD] [SECONDS] [JOBS] [libFuzzer flags...]
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-20}
jobs=${3:-3}
shift $(( $# < 3 ? $# : 3 ))
here=$(cd "$(dirname "$0")/.." && pwd)
targets=(readers free_form naming records analysis session edf_header tables maps)
logs="$build/fuzz-logs"
# A small quarantine: the default one made the targets 3x slower (page faults).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
# Fontconfig keeps its caches to the end (the maps target draws maps).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}
mkdir -p "$logs"

run_one() {
    local name=$1
    shift
    mkdir -p "$build/fuzz-corpus/$name"
    (cd "$build" && "./tests/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="fuzz-logs/$name-" "$@" "fuzz-corpus/$name" "$here/tests/fuzz/corpus/$name") \
        >"$logs/$name.txt" 2>&1
}

pids=()
names=()
status=0
for name in "${targets[@]}"; do
    run_one "$name" "$@" &
    pids+=($!)
    names+=("$name")
    while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
done
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "fuzz: ${names[$i]} FAILED, see $logs/${names[$i]}.txt" >&2
        tail -30 "$logs/${names[$i]}.txt" >&2
        status=1
    fi
done
for name in "${targets[@]}"; do
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$name.txt" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $name ${runs} executions"
done
exit $status
