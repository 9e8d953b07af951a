#!/usr/bin/env bash
# The long fuzz runs behind the counts in the README: each target until
# a given number of executions, on three cores. Logs and grown corpora in
# BUILD/fuzz-long/. Usage: tools/fuzz-long.sh [BUILD] [RUNS] [SESSION_RUNS]
set -uo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
runs=${2:-10000000}
session_runs=${3:-100000}
here=$(cd "$(dirname "$0")/.." && pwd)
out="$build/fuzz-long"
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

one() {  # name runs seed
    mkdir -p "$out/corpus-$1"
    (cd "$out" && "$build/tests/fuzz/fuzz_$1" -runs="$2" -seed="$3" -print_final_stats=1 -artifact_prefix="$1-" \
        "corpus-$1" "$here/tests/fuzz/corpus/$1") >"$out/$1-$3.txt" 2>&1
    echo "$1 seed $3: exit $? $(grep -o 'number_of_executed_units: *[0-9]*' "$out/$1-$3.txt")"
}

# Core 1: the four cheap targets one after another; cores 2 and 3: the
# session (half each), then the whole analysis (half each).
( for t in readers records free_form naming; do one "$t" "$runs" 1; done ) &
( one session $((session_runs / 2)) 1; one analysis $((runs / 2)) 1 ) &
( one session $((session_runs / 2)) 2; one analysis $((runs / 2)) 2 ) &
wait
