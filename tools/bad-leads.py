#!/usr/bin/env python3
"""Bad-lead detection measured on synthetic recordings (the README's figures).

Makes N recordings with 0-4 planted bad leads each (flat, saturated, 10x
noise, hum only, swapped with a distant lead: each pick one of the five)
and N clean ones, every recording from a generator drawn at random (noise,
amplitude, complex width, polarities, wander, drift, hum, heart rate,
timing between samples), about half of them (--torso-share) with the
leads' complexes shaped smoothly over the grid as on a torso (synth
--torso), runs `atmap batch --detect-bad --baseline --mains 50` on them
and counts, overall and per kind of generator: planted leads flagged
(sensitivity, and with the right cause), flags on unplanted leads, and
flags on the clean recordings.

The torso draw has a stream of its own, so that the other draws, and with
--torso-share 0 the whole set, are those of the set without it.

Usage: tools/bad-leads.py [--build DIR] [--count N] [--seed S] [--torso-share P] [--jobs J] [--keep DIR [--reuse]]
"""
import argparse
import csv
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

DISPLAY_LEADS = {13, 23, 37}  # a bad one there loses the beats themselves: not planted
CLOSE_MS = 7
KINDS = ["flat", "saturated", "noisy", "hum", "swap"]
CAUSE = {"flat": "bad-flat", "saturated": "bad-saturated", "noisy": "bad-noisy", "hum": "bad-hum", "swap": "bad-unlike"}


def grid(lead):
    return (lead - 1) % 8, (lead - 1) // 8


def grid_delay(lead):
    """The generator's activation delay of a lead on the grid, without its own scatter (ms)."""
    x, y = grid(lead)
    return -28 + 5 * x + 3 * y


def generator(rnd):
    """Synth options of one recording's generator."""
    o = ["--noise", f"{rnd.uniform(2, 15):.1f}", "--amplitude", f"{rnd.uniform(0.5, 1.5):.2f}",
         "--rate", str(rnd.randint(50, 110)), "--wander", str(rnd.randint(0, 100)),
         "--drift", str(rnd.randint(0, 600)), "--drift-hz", f"{rnd.uniform(0.1, 0.5):.2f}",
         "--hum", str(rnd.randint(0, 150)), "--ectopic", str(rnd.choice([0, 8, 12]))]
    if rnd.random() < 0.5:
        o += ["--width", f"{rnd.uniform(2, 12):.1f}"]
        if rnd.random() < 0.5:
            o += ["--varied-leads"]
    if rnd.random() < 0.5:
        o += ["--fractional"]
    return o


def kind_of(options):
    """The kind of generator of a recording, for the per-kind figures."""
    complex_ = "broad" if "--width" in options else "sharp"
    if "--torso" in options:
        return "torso, " + complex_
    return complex_ + (", varied leads" if "--varied-leads" in options else "")


KIND_ORDER = ["sharp", "broad", "broad, varied leads", "torso, sharp", "torso, broad"]


partner = {}  # of the last recording's swapped leads


def plant(rnd):
    """Synth options of 0-4 bad leads, and the planted leads with their kind."""
    free = [lead for lead in range(1, 65) if lead not in DISPLAY_LEADS]
    planted = {}
    partner.clear()
    by_kind = {k: [] for k in KINDS}
    for _ in range(rnd.randint(0, 4)):
        kind = rnd.choice(KINDS)
        a = rnd.choice(free)
        if kind == "swap":
            ax, ay = grid(a)
            far = [b for b in free if b != a and max(abs(grid(b)[0] - ax), abs(grid(b)[1] - ay)) >= 4]
            if not far:
                continue
            b = rnd.choice(far)
            free.remove(b)
            by_kind[kind].append(f"{a}:{b}")
            planted[b] = kind
            partner[a], partner[b] = b, a
        else:
            by_kind[kind].append(str(a))
        free.remove(a)
        planted[a] = kind
    option = {"flat": "--bad-flat", "saturated": "--bad-saturated", "noisy": "--bad-noisy", "hum": "--bad-hum",
              "swap": "--bad-swap"}
    o = []
    for kind, leads in by_kind.items():
        if leads:
            o += [option[kind], ",".join(leads)]
    return o, planted


def flags_of(table):
    """Each recording's bad leads (lead -> cause) from the first row of its beats."""
    out = {}
    with open(table, newline="") as f:
        for row in csv.DictReader(f):
            name = os.path.splitext(os.path.basename(row["recording"]))[0]
            if name in out:
                continue
            bad = {}
            for item in filter(None, row["flags"].split(";")):
                lead, cause = item.split(":")
                if cause.startswith("bad-"):
                    bad[int(lead)] = cause
            out[name] = bad
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--count", type=int, default=100, help="recordings with planted leads, and as many clean ones")
    p.add_argument("--seed", type=int, default=2201)
    p.add_argument("--torso-share", type=float, default=0.5, help="share of the recordings shaped as on a torso")
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--keep", help="keep the recordings and tables in this folder")
    p.add_argument("--verbose", action="store_true", help="list every miss and false flag")
    p.add_argument("--reuse", action="store_true",
                   help="with --keep: analyse the recordings already there instead of making them again")
    a = p.parse_args()
    rnd = random.Random(a.seed)
    torso_rnd = random.Random(a.seed + 7919)
    work = a.keep or tempfile.mkdtemp(prefix="bad-leads-")
    os.makedirs(os.path.join(work, "in"), exist_ok=True)
    truth = {}
    made = {}
    partners = {}
    for i in range(2 * a.count):
        name = f"{'p' if i < a.count else 'c'}{i % a.count:03d}"
        options = generator(rnd)
        if torso_rnd.random() < a.torso_share:
            options.append("--torso")
        planted = {}
        if i < a.count:
            extra, planted = plant(rnd)
            options += extra
            partners[name] = dict(partner)
        truth[name] = planted
        made[name] = options
        out = os.path.join(work, "in", name + ".dat")
        if a.reuse and a.keep and os.path.exists(out):
            continue
        cmd = [os.path.join(a.build, "synth"), "--seed", str(a.seed * 1000 + i), "--out", out] + options
        subprocess.run(cmd, check=True)
    if a.keep:
        with open(os.path.join(work, "truth.json"), "w") as f:
            json.dump({n: {"options": made[n], "planted": truth[n], "partners": partners.get(n, {})} for n in truth}, f)
    table = os.path.join(work, "table.csv")
    subprocess.run([os.path.join(a.build, "atmap"), "batch", "--no-charts", "--detect-bad", "--baseline", "--mains",
                    "50", "--jobs", str(a.jobs), "--out", os.path.join(work, "out"), "--table", table,
                    os.path.join(work, "in")], stdout=subprocess.DEVNULL)
    found = flags_of(table)

    planted_n = detected = right = false_planted = 0
    clean_flags = 0
    failed = [n for n in truth if n not in found]
    per_kind = {k: [0, 0] for k in KINDS}
    close = [0, 0]  # swaps of leads whose activations differ by at most CLOSE_MS: found, planted
    # Per kind of generator: planted, flagged, close swaps planted, found,
    # clean recordings, their false flags, false flags beside planted leads.
    by_gen = {}
    for name, planted in truth.items():
        if name not in found:
            continue
        bad = found[name]
        gen = by_gen.setdefault(kind_of(made[name]), [0] * 7)
        for lead, kind in planted.items():
            planted_n += 1
            gen[0] += 1
            per_kind[kind][1] += 1
            near_in_time = kind == "swap" and abs(grid_delay(lead) - grid_delay(partners[name][lead])) <= CLOSE_MS
            close[1] += near_in_time
            gen[2] += near_in_time
            if lead in bad:
                detected += 1
                gen[1] += 1
                per_kind[kind][0] += 1
                close[0] += near_in_time
                gen[3] += near_in_time
                right += bad[lead] == CAUSE[kind]
            elif a.verbose:
                print(f"missed: {name} lead {lead} ({kind}); {' '.join(made[name])}")
        extra = [lead for lead in bad if lead not in planted]
        if name.startswith("c"):
            clean_flags += len(extra)
            gen[4] += 1
            gen[5] += len(extra)
        else:
            false_planted += len(extra)
            gen[6] += len(extra)
        if extra and a.verbose:
            print(f"false flag: {name} leads {extra} {[bad[l] for l in extra]}; {' '.join(made[name])}")
    clean_n = sum(1 for n in truth if n.startswith("c") and n in found)
    print(f"recordings: {a.count} with planted leads, {a.count} clean; failed in the analysis: {len(failed)} {failed}")
    print(f"planted leads: {planted_n}, flagged {detected}: sensitivity {100.0 * detected / max(planted_n, 1):.1f} %"
          f" ({right} with the planted cause)")
    for k, (d, n) in per_kind.items():
        print(f"  {k}: {d} of {n}")
    print(f"  of the swaps, those of leads whose activations differ by {CLOSE_MS} ms or less (the same complex"
          f" at nearly the same time in the grid's timing): {close[0]} of {close[1]} found")
    print(f"false flags: {clean_flags} on {clean_n} clean recordings "
          f"({10.0 * clean_flags / max(clean_n, 1):.2f} per 10), {false_planted} on unplanted leads of the others")
    print("per kind of generator: planted, flagged (sensitivity), close swaps found; clean recordings, false flags;"
          " false flags beside planted leads")
    for k in sorted(by_gen, key=lambda k: KIND_ORDER.index(k)):
        n, d, cn, cd, clean, cf, pf = by_gen[k]
        print(f"  {k}: {n} planted, {d} flagged ({100.0 * d / max(n, 1):.1f} %), close swaps {cd} of {cn};"
              f" {clean} clean, {cf} false flags; {pf} beside planted")
    if not a.keep:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
