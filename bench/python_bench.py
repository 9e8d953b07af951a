"""The module against the numpy peer (bench/numpy_peer.py), in one process on
the same recordings: synth --seed 1..N, each analysed by both with the
default options; the time of the whole set, best of several runs, and the
ratio. Also says whether the two agree on the beats and integer times.

  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py --synth build/synth
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atmap  # noqa: E402
import numpy_peer  # noqa: E402


def best_time(analyse, recordings, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        for samples in recordings:
            analyse(samples)
        best = min(best, time.perf_counter() - start)
    return best


def agree(samples):
    mine, peer = atmap.analyse(samples), numpy_peer.analyse(samples)
    return (np.array_equal(mine.time, peer["time"]) and np.array_equal(mine.lag, peer["lag"])
            and np.array_equal(mine.at, peer["at"], equal_nan=True) and np.array_equal(mine.flags, peer["flags"]))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--synth", required=True, help="the synth program")
    p.add_argument("--count", type=int, default=8, help="recordings (seeds 1..N)")
    p.add_argument("--repeat", type=int, default=5, help="runs of the whole set; the best is taken")
    a = p.parse_args()
    recordings = []
    with tempfile.TemporaryDirectory() as tmp:
        for seed in range(1, a.count + 1):
            path = os.path.join(tmp, f"s{seed}.dat")
            subprocess.run([a.synth, "--out", path, "--seed", str(seed)], check=True, capture_output=True)
            recordings.append(atmap.read_recording(path))
    same = sum(agree(s) for s in recordings)
    module = best_time(atmap.analyse, recordings, a.repeat)
    peer = best_time(numpy_peer.analyse, recordings, a.repeat)
    print(f"{a.count} recordings, best of {a.repeat} runs; numpy {np.__version__}, load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"atmap.analyse      {module * 1e3 / a.count:8.2f} ms per recording")
    print(f"numpy_peer.analyse {peer * 1e3 / a.count:8.2f} ms per recording")
    print(f"ratio (peer / module): {peer / module:.1f}")
    print(f"recordings where both give the same beat times, lags, integer times and flags: {same} of {a.count}")


if __name__ == "__main__":
    main()
