"""`atmap batch --mat`: the MATLAB file read back with scipy.io.loadmat holds
what the run's CSV tables hold, recording by recording."""
import csv
import math
import os
import subprocess

import numpy as np
import pytest
import scipy.io

from recordings import ATMAP, RECORDINGS, SYNTH



def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def cell(text):
    return math.nan if text == "" else float(text)


def same(a, b):
    """Equal numbers, NaN equal to NaN."""
    return np.array_equal(np.asarray(a, dtype=float), np.asarray(b, dtype=float), equal_nan=True)


def text(value):
    """A MATLAB text as loadmat gives it (an empty one is an empty array)."""
    return "" if np.size(value) == 0 else str(value)


@pytest.fixture(scope="module", params=[[], ["--recovery", "--corr", "0.9", "--template", "1000"]],
                ids=["defaults", "recovery"])
def run(request, tmp_path_factory):
    root = tmp_path_factory.mktemp("mat")
    (root / "rec").mkdir()
    for name, args in RECORDINGS.items():
        subprocess.run([SYNTH, "--out", str(root / "rec" / f"{name}.dat"), *args], check=True, capture_output=True)
    (root / "rec" / "broken.dat").write_bytes(b"too short")
    out = root / "out"
    p = subprocess.run([ATMAP, "batch", str(root / "rec"), "--no-charts", "--out", str(out),
                        "--table", str(out / "table.csv"), "--summary", str(out / "summary.csv"),
                        "--mat", str(out / "run.mat"), "--maps", str(out / "maps"), *request.param],
                       capture_output=True, text=True)
    assert p.returncode == 1, p.stderr  # the broken recording fails; the others are written
    mat = scipy.io.loadmat(out / "run.mat", squeeze_me=True, struct_as_record=False)
    return request.param, read_csv(out / "table.csv"), read_csv(out / "summary.csv"), mat["recordings"]


def test_every_recording_as_the_summary_has_it(run):
    _, _, summary, recordings = run
    assert [r.file for r in recordings] == [row["file"] for row in summary]
    for r, row in zip(recordings, summary):
        assert r.status == row["status"]
        assert text(r.cause) == row["cause"]
        if row["status"] != "failed":
            assert r.candidates == int(row["candidates"])
            assert r.template_ms == int(row["template_ms"])
    assert [r.status for r in recordings].count("failed") == 1


def test_every_beat_as_the_table_has_it(run):
    args, rows, _, recordings = run
    checked = 0
    for r in recordings:
        mine = [row for row in rows if row["recording"] == r.file]
        if r.status == "failed":
            assert mine == [] and np.size(r.beat_times_ms) == 0
            continue
        assert len(mine) > 3
        at, atf = np.atleast_2d(r.at_ms), np.atleast_2d(r.atf_ms)
        assert at.shape == atf.shape == (len(mine), 64)
        assert same(r.beat_times_ms, [cell(row["time_ms"]) for row in mine])
        assert same(r.corr, [cell(row["corr"]) for row in mine])
        assert same(r.lag_ms, [cell(row["lag_ms"]) for row in mine])
        assert [text(f) for f in np.atleast_1d(r.flags)] == [row["flags"] for row in mine]
        columns = {"at": at, "atf": atf}
        if "--recovery" in args:
            columns.update(rt=np.atleast_2d(r.rt_ms), ari=np.atleast_2d(r.ari_ms))
        else:
            assert not hasattr(r, "rt_ms")
        for prefix, matrix in columns.items():
            table = [[cell(row[f"{prefix}_{lead:02}"]) for lead in range(1, 65)] for row in mine]
            assert same(matrix, table), prefix
        checked += 1
    assert checked == 3
    assert any(row["flags"] for row in rows)  # the flags compared include some


def test_conditions_version_and_layout(run):
    args, _, _, recordings = run
    version = subprocess.run([ATMAP, "--version"], capture_output=True, text=True).stdout
    for r in recordings:
        assert r.version in version
        c = r.conditions
        assert list(c.leads) == [13, 23, 37]
        assert c.corr_min == (0.9 if "--corr" in args else 0.95)
        assert c.r_ratio == 0.5
        assert c.template == ("1000" if "--template" in args else "auto")
        assert len(r.layout.x) == len(r.layout.y) == len(r.layout.panel) == 64
        assert len(set(zip(r.layout.x, r.layout.y))) == 64  # every lead at its own place


def test_refused_where_it_would_overwrite_another_output(tmp_path):
    recording = tmp_path / "r.dat"
    subprocess.run([SYNTH, "--out", str(recording)], check=True, capture_output=True)
    same = str(tmp_path / "out.csv")
    p = subprocess.run([ATMAP, "batch", str(recording), "--no-charts", "--table", same, "--mat", same],
                       capture_output=True, text=True)
    assert p.returncode == 2
    assert "--mat" in p.stderr and not os.path.exists(same)
