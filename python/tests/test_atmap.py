"""The module against the command: the same recordings analysed by atmap.analyse
and by `atmap batch` give the same values, maps and refusals."""
import csv
import math
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

import numpy as np

import atmap

from recordings import ATMAP, RECORDINGS, SYNTH
README = os.environ["ATMAP_README"]

# Option sets, as the module takes them and as the command line types them.
OPTIONS = [
    ({}, []),
    (dict(leads=(5, 30, 60), corr=0.9, ratio=0.4, template=1000),
     ["--leads", "5,30,60", "--corr", "0.9", "--ratio", "0.4", "--template", "1000"]),
]
TEXT_COLUMNS = ("recording", "flags")


def run(*args):
    return subprocess.run(args, capture_output=True, text=True)


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def same_cell(cell, value):
    """A table's cell and the module's value: empty is NaN, else the same number."""
    if cell == "":
        return math.isnan(value)
    return float(cell) == value


class AgainstCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = Path(cls.tmp.name)
        cls.paths = {}
        (root / "rec").mkdir()
        for name, args in RECORDINGS.items():
            cls.paths[name] = str(root / "rec" / f"{name}.dat")
            subprocess.run([SYNTH, "--out", cls.paths[name], *args], check=True, capture_output=True)
        cls.runs = []
        for i, (kwargs, args) in enumerate(OPTIONS):
            out = root / f"run{i}"
            p = run(ATMAP, "batch", str(root / "rec"), "--no-charts", "--out", str(out), "--table",
                    str(out / "table.csv"), "--summary", str(out / "summary.csv"), "--maps", str(out / "maps"),
                    "--maps-per-beat", *args)
            assert p.returncode == 0, p.stderr
            cls.runs.append((kwargs, out))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def analysed(self, name, kwargs):
        return atmap.analyse(atmap.read_recording(self.paths[name]), name=self.paths[name], **kwargs)

    def test_every_value_equals_the_command(self):
        for kwargs, out in self.runs:
            rows = read_csv(out / "table.csv")
            summary = {r["file"]: r for r in read_csv(out / "summary.csv")}
            for name, path in self.paths.items():
                with self.subTest(recording=name, options=kwargs):
                    r = self.analysed(name, kwargs)
                    mine = [row for row in rows if row["recording"] == path]
                    self.assertGreater(len(mine), 3)
                    self.assertEqual(len(r), len(mine))
                    self.assertEqual(r.candidates, int(summary[path]["candidates"]))
                    self.assertEqual(r.template_time, int(summary[path]["template_ms"]))
                    table = r.table()
                    self.assertEqual(list(table), list(mine[0]))  # the same columns, in order
                    for column, values in table.items():
                        for i, row in enumerate(mine):
                            if column in TEXT_COLUMNS:
                                self.assertEqual(values[i], row[column], column)
                            else:
                                self.assertTrue(same_cell(row[column], values[i]), (column, i, row[column]))
                    # The arrays hold what the columns hold.
                    for i, row in enumerate(mine):
                        self.assertTrue(same_cell(row["time_ms"], r.time[i]))
                        self.assertTrue(same_cell(row["corr"], r.corr[i]))
                        self.assertTrue(same_cell(row["lag_ms"], r.lag[i]))
                        for lead in range(1, 65):
                            self.assertTrue(same_cell(row[f"at_{lead:02}"], r.at[i, lead - 1]))
                            self.assertTrue(same_cell(row[f"atf_{lead:02}"], r.atf[i, lead - 1]))
                        flagged = {int(k): v for k, v in (f.split(":") for f in row["flags"].split(";") if f)}
                        codes = {"edge": atmap.FLAG_EDGE, "flat": atmap.FLAG_FLAT}
                        expected = [codes[flagged[lead]] if lead in flagged else atmap.FLAG_NONE
                                    for lead in range(1, 65)]
                        self.assertEqual(r.flags[i].tolist(), expected)

    def test_the_recordings_have_flags(self):
        # Otherwise the comparison above would not cover them.
        self.assertTrue((self.analysed("flat", {}).flags == atmap.FLAG_FLAT).any())

    def test_read_table_reads_the_commands_table(self):
        kwargs, out = self.runs[0]
        rows = read_csv(out / "table.csv")
        table = atmap.read_table(out / "table.csv")
        self.assertEqual(list(table), list(rows[0]))
        for column, values in table.items():
            self.assertEqual(len(values), len(rows))
            for value, row in zip(values, rows):
                if column in TEXT_COLUMNS:
                    self.assertEqual(value, row[column])
                else:
                    self.assertTrue(same_cell(row[column], value), (column, row[column]))
        # A lead without a time is NaN.
        lines = (out / "table.csv").read_text().splitlines()
        header = lines[0].split(",")
        cells = lines[1].split(",")
        cells[header.index("at_05")] = cells[header.index("atf_05")] = ""
        gap = Path(self.tmp.name) / "gap.csv"
        gap.write_text("\n".join([lines[0], ",".join(cells)]) + "\n")
        table = atmap.read_table(gap)
        self.assertTrue(math.isnan(table["at_05"][0]) and math.isnan(table["atf_05"][0]))
        self.assertEqual(table["at_06"][0], float(cells[header.index("at_06")]))

    def test_maps_equal_the_commands(self):
        for kwargs, out in self.runs:
            with tempfile.TemporaryDirectory() as d:
                for name in self.paths:
                    written = atmap.write_maps(self.analysed(name, kwargs), d, per_beat=True)
                    self.assertGreater(len(written), 3)
                    for f in written:
                        self.assertEqual(Path(f).read_bytes(), (out / "maps" / Path(f).name).read_bytes(), f)
                self.assertEqual(sorted(os.listdir(d)), sorted(os.listdir(out / "maps")))

    def test_threads_analyse_at_once(self):
        alone = {name: self.analysed(name, {}).table() for name in self.paths}
        results = {}

        def analyse(name):
            results[name] = self.analysed(name, {}).table()

        threads = [threading.Thread(target=analyse, args=(name,)) for name in self.paths]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for name in self.paths:
            for column, values in alone[name].items():
                np.testing.assert_array_equal(np.asarray(results[name][column]), np.asarray(values))

    def test_import_equals_the_commands(self):
        with tempfile.TemporaryDirectory() as d:
            bdf, dat = Path(d) / "plain.bdf", Path(d) / "again.dat"
            channels = Path(d) / "all.csv"
            channels.write_text("channel,source\n" + "".join(f"{c},#{c}\n" for c in range(1, 73)))
            subprocess.run([ATMAP, "export", self.paths["plain"], "--to", str(bdf)], check=True, capture_output=True)
            subprocess.run([ATMAP, "import", str(bdf), "--channels", str(channels), "--out", str(dat)],
                           check=True, capture_output=True)
            chosen = atmap.import_recording(bdf, channels=channels)
            self.assertEqual(chosen.dtype, np.int16)
            np.testing.assert_array_equal(chosen, atmap.read_recording(dat))
            np.testing.assert_array_equal(atmap.import_recording(str(bdf), channels=str(channels), gain=1),
                                          atmap.read_recording(self.paths["plain"]))

    def test_mat_export_holds_the_analysis(self):
        try:
            from scipy.io import loadmat
        except ImportError:
            self.skipTest("python3-scipy is not installed")
        kwargs, out = self.runs[0]
        for name, path in self.paths.items():
            with self.subTest(recording=name), tempfile.TemporaryDirectory() as d:
                mat = Path(d) / f"{name}.mat"
                subprocess.run([ATMAP, "export", path, "--at", str(out / f"{name}at.txt"), "--to", str(mat),
                                "--gain", "2.5"], check=True, capture_output=True)
                m = loadmat(mat)
                r = self.analysed(name, kwargs)
                self.assertEqual(m["samples"].dtype, np.int16)
                np.testing.assert_array_equal(m["samples"], atmap.read_recording(path))
                self.assertEqual(m["gain_uv"][0, 0], 2.5)
                np.testing.assert_array_equal(m["beat_times_ms"][:, 0], r.time)
                np.testing.assert_array_equal(m["at_ms"], r.at)
                self.assertEqual(m["version"][0], atmap.__version__)


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.tmp.name)
        cls.path = str(cls.dir / "plain.dat")
        subprocess.run([SYNTH, "--out", cls.path], check=True, capture_output=True)
        cls.samples = atmap.read_recording(cls.path)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_options_are_refused_with_the_commands_message(self):
        cases = [  # module keyword, value, the command's option and its text
            ("leads", (0, 23, 37), "--leads", "0,23,37"),
            ("leads", (13, 23), "--leads", "13,23"),
            ("leads", "13,23,65", "--leads", "13,23,65"),
            ("corr", 1.5, "--corr", "1.5"),
            ("corr", "high", "--corr", "high"),
            ("corr", 0.123456789, "--corr", "0.123456789"),
            ("ratio", -0.25, "--ratio", "-0.25"),
            ("template", "soon", "--template", "soon"),
        ]
        for keyword, value, option, text in cases:
            with self.subTest(keyword=keyword, value=value):
                with self.assertRaises(ValueError) as caught:
                    atmap.analyse(self.samples, **{keyword: value})
                p = run(ATMAP, "batch", self.path, option, text)
                self.assertEqual(p.returncode, 2)
                self.assertIn(str(caught.exception), p.stderr)

    def test_import_options_are_refused_as_the_command_refuses_them(self):
        channels = self.dir / "map.csv"
        channels.write_text("channel,source\n1,#1\n")
        for keyword, value, option in [("start", -1, "--start"), ("gain", 0, "--gain"), ("gain", "x", "--gain")]:
            with self.subTest(keyword=keyword, value=value):
                with self.assertRaises(ValueError) as caught:
                    atmap.import_recording(self.path, channels=channels, **{keyword: value})
                p = run(ATMAP, "import", self.path, "--channels", str(channels), option, str(value))
                self.assertIn(str(caught.exception), p.stderr)

    def test_bad_inputs_raise(self):
        short = self.dir / "short.dat"
        short.write_bytes(b"\0" * 1000)
        bad_table = self.dir / "bad.csv"
        bad_table.write_text("recording,beat\nx,1\n")
        bad_layout = self.dir / "layout.csv"
        bad_layout.write_text("lead,x,y,panel\n1,0,0,front\n")
        values = np.zeros(64)
        cases = [
            (OSError, lambda: atmap.read_recording(self.dir / "missing.dat")),
            (OSError, lambda: atmap.read_recording(short)),
            (OSError, lambda: atmap.import_recording(self.path, channels=self.dir / "missing.csv")),
            (OSError, lambda: atmap.read_table(self.dir / "missing.csv")),
            (ValueError, lambda: atmap.read_table(bad_table)),
            (ValueError, lambda: atmap.analyse(np.zeros((32000, 72), np.int16))),  # no data
            (ValueError, lambda: atmap.analyse(self.samples[:1000])),
            (TypeError, lambda: atmap.analyse(self.samples.astype(float))),
            (ValueError, lambda: atmap.draw_map(values, self.dir / "m.png", isochrone=0.1)),
            (ValueError, lambda: atmap.draw_map(values, self.dir / "m.gif")),
            (ValueError, lambda: atmap.draw_map(values[:10], self.dir / "m.png")),
            (ValueError, lambda: atmap.draw_map(values, self.dir / "m.png", layout=bad_layout)),
            (OSError, lambda: atmap.draw_map(values, self.dir / "no" / "such" / "m.png")),
        ]
        for i, (error, call) in enumerate(cases):
            with self.subTest(case=i):
                self.assertRaises(error, call)

    def test_a_view_of_the_samples_is_analysed_as_its_copy(self):
        doubled = np.repeat(self.samples, 2, axis=0)[::2]  # not contiguous
        a, b = atmap.analyse(doubled), atmap.analyse(self.samples.copy())
        np.testing.assert_array_equal(a.at, b.at)
        np.testing.assert_array_equal(a.time, b.time)

    def test_draw_map_writes_the_format_asked(self):
        r = atmap.analyse(self.samples)
        values = r.atf[0]
        for name, start in [("m.png", b"\x89PNG"), ("m.svg", b"<?xml"), ("m.pdf", b"%PDF")]:
            with self.subTest(name=name):
                atmap.draw_map(values, self.dir / name, title="beat 1")
                self.assertTrue((self.dir / name).read_bytes().startswith(start))
        # Another value somewhere is another picture.
        changed = values.copy()
        changed[20] += 7
        atmap.draw_map(changed, self.dir / "changed.png", title="beat 1")
        self.assertNotEqual((self.dir / "changed.png").read_bytes(), (self.dir / "m.png").read_bytes())


class ReadmeExample(unittest.TestCase):
    def test_the_readme_example_runs(self):
        text = Path(README).read_text()
        blocks = re.findall(r"```python\n(.*?)```", text, re.S)
        self.assertEqual(len(blocks), 1)
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([SYNTH, "--out", str(Path(d) / "demo.dat")], check=True, capture_output=True)
            env = dict(os.environ, PYTHONPATH=str(Path(atmap.__file__).resolve().parent))
            p = subprocess.run([sys.executable, "-c", blocks[0]], cwd=d, env=env, capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue((Path(d) / "demo_beat1.png").read_bytes().startswith(b"\x89PNG"))
            self.assertTrue((Path(d) / "maps" / "demo_median.png").exists())


if __name__ == "__main__":
    unittest.main()
