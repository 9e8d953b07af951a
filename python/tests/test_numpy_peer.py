"""The benchmark's numpy peer (bench/numpy_peer.py) analyses as the module
does: the same beats, lags, integer activation times and flags, so that
timing one against the other compares the same work."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import atmap

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
import numpy_peer  # noqa: E402

SYNTH = os.environ["SYNTH_BINARY"]

RECORDINGS = {
    "seed1": ["--seed", "1"],
    "ectopic": ["--seed", "7", "--ectopic", "4", "--rate", "95", "--noise", "12"],
    "flat": ["--seed", "3", "--fractional", "--flat", "30"],
}


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    root = tmp_path_factory.mktemp("peer")
    found = {}
    for name, args in RECORDINGS.items():
        path = root / f"{name}.dat"
        subprocess.run([SYNTH, "--out", str(path), *args], check=True, capture_output=True)
        found[name] = atmap.read_recording(str(path))
    return found


@pytest.mark.parametrize("name", RECORDINGS)
@pytest.mark.parametrize("options", [{}, dict(leads=(5, 30, 60), corr=0.9, ratio=0.4, template=1000)],
                         ids=["defaults", "options"])
def test_the_peer_finds_the_same_beats_and_times(recordings, name, options):
    mine = atmap.analyse(recordings[name], **options)
    peer = numpy_peer.analyse(recordings[name], **options)
    assert len(mine) > 3
    assert peer["template_time"] == mine.template_time
    assert peer["candidates"] == mine.candidates
    np.testing.assert_array_equal(peer["time"], mine.time)
    np.testing.assert_array_equal(peer["lag"], mine.lag)
    np.testing.assert_allclose(peer["corr"], mine.corr, atol=1e-6)
    np.testing.assert_array_equal(peer["at"], mine.at)
    np.testing.assert_array_equal(peer["flags"], mine.flags)
