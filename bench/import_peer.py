"""`atmap import` written the way a researcher would write it with numpy and
SciPy: the peer the import is timed against (tools/import-ratio.sh).

Reads a plain EDF file whole, takes the signals a channel map names
(`channel,source` rows, source `#N`), turns their digital values into
physical ones with each signal's calibration, resamples them to 1 kHz with
`scipy.signal.resample_poly` (polyphase, Kaiser window), keeps 32 s from
the start, divides by the gain, rounds, clips to 16 bits and writes the
72-channel recording (big-endian frames, unmapped channels zero).

Also, with --make-edf, writes the test file: N signals at RATE Hz for
SECONDS s of ECG-like waves (a complex every 0.8 s, noise, wander).

Usage:
  import_peer.py FILE.edf --channels MAP.csv --gain G --out NAME.dat
  import_peer.py --make-edf FILE.edf --signals 64 --rate 2048 --seconds 40 --map MAP.csv
"""
import argparse
import csv
from fractions import Fraction

import numpy as np

CHANNELS, ROWS, OUTPUT_RATE = 72, 32000, 1000


def field(header, start, width):
    return header[start:start + width].decode("ascii").strip()


def read_edf(path):
    with open(path, "rb") as f:
        data = f.read()
    ns = int(field(data, 252, 4))
    records = int(field(data, 236, 8))
    duration = float(field(data, 244, 8))
    base = 256

    def column(offset, width):
        return [field(data, base + offset + i * width, width) for i in range(ns)]

    labels = column(0, 16)
    pmin = np.array(column(ns * 104, 8), float)
    pmax = np.array(column(ns * 112, 8), float)
    dmin = np.array(column(ns * 120, 8), float)
    dmax = np.array(column(ns * 128, 8), float)
    spr = np.array(column(ns * 216, 8), int)
    header_bytes = int(field(data, 184, 8))
    raw = np.frombuffer(data, "<i2", offset=header_bytes, count=records * spr.sum())
    raw = raw.reshape(records, spr.sum())
    ends = np.cumsum(spr)
    signals = []
    for s in range(ns):
        digital = raw[:, ends[s] - spr[s]:ends[s]].reshape(-1).astype(float)
        scale = (pmax[s] - pmin[s]) / (dmax[s] - dmin[s])
        signals.append((labels[s], spr[s] / duration, (digital - dmin[s]) * scale + pmin[s]))
    return signals


def import_file(path, channel_map, gain, out):
    from scipy.signal import resample_poly

    signals = read_edf(path)
    frames = np.zeros((ROWS, CHANNELS))
    with open(channel_map, newline="") as f:
        for row in csv.DictReader(f):
            _, rate, x = signals[int(row["source"].lstrip("#")) - 1]
            ratio = Fraction(OUTPUT_RATE) / Fraction(rate).limit_denominator(100000)
            y = resample_poly(x, ratio.numerator, ratio.denominator)
            frames[:, int(row["channel"]) - 1] = y[:ROWS]
    np.clip(np.round(frames / gain), -32768, 32767).astype(">i2").tofile(out)


def make_edf(path, n, rate, seconds, map_path):
    rng = np.random.default_rng(1)
    t = np.arange(rate * seconds) / rate
    beat = np.zeros_like(t)
    for centre in np.arange(0.4, seconds, 0.8):
        beat += 1500 * np.exp(-0.5 * ((t - centre) / 0.008) ** 2) - 600 * np.exp(-0.5 * ((t - centre - 0.02) / 0.01) ** 2)
        beat += 300 * np.exp(-0.5 * ((t - centre - 0.3) / 0.05) ** 2)
    signals = []
    for s in range(n):
        x = beat * (0.5 + s / n) + 40 * np.sin(2 * np.pi * 0.3 * t + s) + rng.normal(0, 8, t.size)
        signals.append(np.clip(np.round(x), -32768, 32767).astype("<i2"))
    spr = rate  # 1-s records

    def pad(value, width):
        return str(value).ljust(width)[:width].encode("ascii")

    header = b"".join([pad(0, 8), pad("X X X X", 80), pad("Startdate X X X X", 80), pad("01.01.26", 8),
                       pad("00.00.00", 8), pad(256 * (n + 1), 8), pad("", 44), pad(seconds, 8), pad(1, 8),
                       pad(n, 4)])
    for width, value in [(16, None), (80, ""), (8, "uV"), (8, -32768), (8, 32767), (8, -32768), (8, 32767),
                         (80, ""), (8, spr), (32, "")]:
        header += b"".join(pad(f"S{s + 1}" if value is None else value, width) for s in range(n))
    body = np.stack(signals).reshape(n, seconds, spr).transpose(1, 0, 2)
    with open(path, "wb") as f:
        f.write(header)
        f.write(body.tobytes())
    with open(map_path, "w") as f:
        f.write("channel,source\n")
        for s in range(n):
            f.write(f"{s + 9},#{s + 1}\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("file")
    p.add_argument("--channels")
    p.add_argument("--gain", type=float, default=1.0)
    p.add_argument("--out")
    p.add_argument("--make-edf", action="store_true")
    p.add_argument("--signals", type=int, default=64)
    p.add_argument("--rate", type=int, default=2048)
    p.add_argument("--seconds", type=int, default=40)
    p.add_argument("--map")
    a = p.parse_args()
    if a.make_edf:
        make_edf(a.file, a.signals, a.rate, a.seconds, a.map)
    else:
        import_file(a.file, a.channels, a.gain, a.out)


if __name__ == "__main__":
    main()
