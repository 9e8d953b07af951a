#!/usr/bin/env bash
# The batch's throughput targets as ratios, from one run of the batch
# benchmark (make bench first): per recording on one thread, the whole
# command (charts off, tables, outputs on a tmpfs) against a bare read of the
# same files; the speed-up of one job per core against the speed-up of
# merely reading with as many threads; the same for the machine's own
# ceilings (a memory copy, an arithmetic loop), the read with the
# conversion into the sample matrix (the least a batch must do), and the
# command with its outputs on the disk and with maps; beside them the
# analysis alone of one recording in memory (conversion included, the
# template given), a floor of the per-recording ratio that no batch can go
# below. The same two ratios once more from the disk: the recordings
# dropped from the page cache before each run of the command and of the
# bare read. Medians of REPETITIONS (default 5).
# Usage: tools/batch-ratios.sh [BUILD_DIR] [REPETITIONS]
set -euo pipefail
build=${1:-build}
reps=${2:-5}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/atmap_bench" --benchmark_filter='ReadOnly|ReadAndConvert|BatchCommand|Machine|ConvertAndAnalyse/0' --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$json" 2>/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; medians of $reps repetitions"
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
rate = {}
analysis_ms = None
for b in runs:
    if b.get("aggregate_name") != "median":
        continue
    if b["run_name"].startswith("BM_ConvertAndAnalyse"):
        analysis_ms = b["real_time"] / {"ns": 1e6, "us": 1e3, "ms": 1.0}[b["time_unit"]]
        continue
    name, jobs = b["run_name"].split("/")[0][3:], int(b["jobs"])
    rate[(name, "1" if jobs == 1 else "n")] = (b["items/s"], jobs)
def row(name):
    (r1, _), (rn, n) = rate[(name, "1")], rate[(name, "n")]
    return r1, rn, n, rn / r1
read1, readn, n, read_up = row("ReadOnly")
print(f"{'run':<22}{'1 thread rec/s':>16}{'%d threads rec/s' % n:>18}{'speed-up':>10}{'vs read':>9}{'per rec / read':>16}")
for name in ["ReadOnly", "ReadAndConvert", "BatchCommand", "BatchCommandDisk", "BatchCommandMaps", "MachineMemory", "MachineCompute",
             "ReadOnlyCold", "BatchCommandCold"]:
    if (name, "1") not in rate:
        continue
    r1, rn, n, up = row(name)
    # The runs from the disk are set against the bare read from the disk.
    base1, base_up = (row("ReadOnlyCold")[0], row("ReadOnlyCold")[3]) if name.endswith("Cold") else (read1, read_up)
    print(f"{name:<22}{r1:>16.1f}{rn:>18.1f}{up:>9.2f}x{up / base_up:>8.2f}x{base1 / r1:>15.2f}x")
if ("ReadAndConvert", "1") in rate:
    print(f"read and conversion alone (the least a batch must do): {read1 / rate[('ReadAndConvert', '1')][0]:.2f}x a bare read")
if analysis_ms is not None:
    print(f"analysis alone in memory: {analysis_ms:.3f} ms a recording, {analysis_ms * read1 / 1000:.2f}x a bare read")
for command, read, where in [("BatchCommand", "ReadOnly", "from the page cache"), ("BatchCommandCold", "ReadOnlyCold", "from the disk")]:
    r1, _, _, up = row(command)
    base1, _, _, base_up = row(read)
    print(f"{where}: target per recording <= 2.5x a bare read: {base1 / r1:.2f}x, {'met' if base1 / r1 <= 2.5 else 'not met'}; "
          f"target speed-up >= 0.8x reading's: {up / base_up:.2f}x, {'met' if up / base_up >= 0.8 else 'not met'}")
PY
