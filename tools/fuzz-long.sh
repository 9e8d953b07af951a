#!/usr/bin/env bash
# The long fuzz runs behind the counts in the README: each target in
# libFuzzer's fork mode (WORKERS child processes sharing one corpus) until
# the given number of executions in total, one target after another. Any
# crash, timeout or out-of-memory stops that target's run with its input
# saved. Logs, findings and grown corpora in BUILD/fuzz-long/.
# Usage: tools/fuzz-long.sh [BUILD] [RUNS] [SESSION_RUNS] [WORKERS] [TARGET...]
set -uo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
runs=${2:-10000000}
session_runs=${3:-100000}
workers=${4:-$(nproc)}
shift $(($# < 4 ? $# : 4))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(readers records free_form naming session analysis edf_header tables maps)
here=$(cd "$(dirname "$0")/.." && pwd)
out="$build/fuzz-long"
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
# Fontconfig keeps its caches to the end (the maps target draws maps).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}

status=0
for t in "${targets[@]}"; do
    n=$runs
    [ "$t" = session ] && n=$session_runs
    mkdir -p "$out/corpus-$t"
    log="$out/$t.txt"
    (cd "$out" && "$build/tests/fuzz/fuzz_$t" -fork="$workers" -runs="$n" \
        -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -artifact_prefix="$t-" \
        "corpus-$t" "$here/tests/fuzz/corpus/$t") >"$log" 2>&1
    rc=$?
    [ $rc -eq 0 ] || status=1
    # The fork mode's last progress line holds the total executions and
    # the oom/timeout/crash counts.
    echo "$t: exit $rc, $(grep -E '^#[0-9]+' "$log" | tail -1)"
done
exit $status
