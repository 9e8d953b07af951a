#!/usr/bin/env bash
# The batch's throughput targets as ratios, from one run of the batch
# benchmark (make bench first): per recording on one thread, the whole
# command (charts off, tables, outputs on a tmpfs) against a bare read of the
# same files; the speed-up of one job per core against the speed-up of
# merely reading with as many threads; the same for the machine's own
# ceilings (a memory copy, an arithmetic loop), and the command with its
# outputs on the disk and with maps. Medians of REPETITIONS (default 5).
# Usage: tools/batch-ratios.sh [BUILD_DIR] [REPETITIONS]
set -euo pipefail
build=${1:-build}
reps=${2:-5}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/atmap_bench" --benchmark_filter='ReadOnly|BatchCommand|Machine' --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$json" 2>/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; medians of $reps repetitions"
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
rate = {}
for b in runs:
    if b.get("aggregate_name") != "median":
        continue
    name, jobs = b["run_name"].split("/")[0][3:], int(b["jobs"])
    rate[(name, "1" if jobs == 1 else "n")] = (b["items/s"], jobs)
def row(name, what):
    (r1, _), (rn, n) = rate[(name, "1")], rate[(name, "n")]
    return r1, rn, n, rn / r1
read1, readn, n, read_up = row("ReadOnly", "")
print(f"{'run':<22}{'1 thread rec/s':>16}{'%d threads rec/s' % n:>18}{'speed-up':>10}{'vs read':>9}{'per rec / read':>16}")
for name in ["ReadOnly", "BatchCommand", "BatchCommandDisk", "BatchCommandMaps", "MachineMemory", "MachineCompute"]:
    if (name, "1") not in rate:
        continue
    r1, rn, n, up = row(name, "")
    print(f"{name:<22}{r1:>16.1f}{rn:>18.1f}{up:>9.2f}x{up / read_up:>8.2f}x{read1 / r1:>15.2f}x")
r1, rn, n, up = row("BatchCommand", "")
print(f"target per recording <= 2.5x a bare read: {read1 / r1:.2f}x, {'met' if read1 / r1 <= 2.5 else 'not met'}")
print(f"target speed-up >= 0.8x reading's: {up / read_up:.2f}x, {'met' if up / read_up >= 0.8 else 'not met'}")
PY
