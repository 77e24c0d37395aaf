"""read_events, and the command line's --events: the markers of a recording with MNE's onsets and codes."""
import csv
import subprocess

import numpy as np
import pytest

import veskan
from conftest import EXAMPLES, RECORDINGS, run_program

try:
    import mne
except ImportError:
    mne = None


def mne_events(path):
    """The events MNE finds, by the calls the README names."""
    if path.suffix == ".bdf":
        raw = mne.io.read_raw_bdf(path, preload=True, verbose="error")
        return mne.find_events(raw, stim_channel="Status", shortest_event=1, verbose="error")
    reader = mne.io.read_raw_edf if path.suffix == ".edf" else mne.io.read_raw_brainvision
    raw = reader(path, preload=True, verbose="error")
    return mne.events_from_annotations(raw, verbose="error")[0]


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
@pytest.mark.parametrize("name", ["events.bdf", "events_plus.edf", "events.vhdr", "annotated.edf"])
def test_events_as_mne_finds_them(name):
    e = veskan.read_events(RECORDINGS / name)
    expected = mne_events(RECORDINGS / name)
    np.testing.assert_array_equal(e.events[:, [0, 2]], expected[:, [0, 2]])
    np.testing.assert_allclose(e.onset, expected[:, 0] / e.rate)


def test_descriptions_durations_and_the_csv():
    e = veskan.read_events(RECORDINGS / "events_plus.edf")
    assert e.description == ["stim/B", "stim/A", "stim/B", "stim/A", "stim/B"]
    assert e.duration[1] == 0.5
    assert veskan.read_events(RECORDINGS / "plain.gdf").events.shape == (0, 3)


def test_command_line_lists_and_writes_the_events(program, tmp_path):
    listed = run_program(program, "--events", RECORDINGS / "events.vhdr")
    lines = listed.stdout.splitlines()
    assert lines[0].endswith("9 events at 125 Hz")
    assert lines[4].split() == ["139", "1.112000", "0.008000", "1255", "Response/R255"]
    out = tmp_path / "events.csv"
    run_program(program, f"--events={out}", RECORDINGS / "events.bdf", RECORDINGS / "events.vhdr")
    rows = list(csv.DictReader(out.open()))
    assert [r["file"] for r in rows].count("1") == 9 and rows[9]["description"] == "New Segment/"
    assert rows[7]["frame"] == "884" and rows[7]["code"] == "5"


@pytest.mark.parametrize("arguments, status, words", [
    (["--events"], 2, "needs one recording"),
    (["--events", "RECORDINGS/plain.vhdr", "RECORDINGS/plain.edf"], 2, "needs one recording"),
    (["--events", "EXAMPLES/rest1.asc"], 1, "not an EDF, BDF, GDF or BrainVision recording"),
    (["--events", "RECORDINGS/missing.edf"], 1, "cannot open"),
    (["--events", "--batch", "a", "b", "1", "m"], 2, "--events=OUT.csv"),
])
def test_events_command_refuses(program, arguments, status, words):
    arguments = [a.replace("RECORDINGS", str(RECORDINGS)).replace("EXAMPLES", str(EXAMPLES)) for a in arguments]
    done = subprocess.run([program, *arguments], capture_output=True, text=True)
    assert done.returncode == status and words in done.stderr, done.stderr


def test_read_events_refuses():
    with pytest.raises(ValueError, match="not an EDF"):
        veskan.read_events(EXAMPLES / "rest1.asc")
    with pytest.raises(OSError):
        veskan.read_events(RECORDINGS / "missing.edf")
