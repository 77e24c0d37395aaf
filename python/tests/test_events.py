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
    reader = {".edf": mne.io.read_raw_edf, ".cnt": mne.io.read_raw_cnt}.get(path.suffix, mne.io.read_raw_brainvision)
    raw = reader(path, preload=True, verbose="error")
    return mne.events_from_annotations(raw, verbose="error")[0]


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
@pytest.mark.parametrize("name", ["events.bdf", "events_plus.edf", "events.vhdr", "annotated.edf", "events.cnt",
                                  "events1.cnt", "events3.cnt"])
def test_events_as_mne_finds_them(name):
    e = veskan.read_events(RECORDINGS / name)
    expected = mne_events(RECORDINGS / name)
    np.testing.assert_array_equal(e.events[:, [0, 2]], expected[:, [0, 2]])
    np.testing.assert_allclose(e.onset, expected[:, 0] / e.rate)


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
@pytest.mark.parametrize("name, source", [("events_plus.gdf", "events_plus.edf"), ("onsets.gdf", "events_plus.edf"),
                                          ("markers.gdf", "events.vhdr")])
def test_gdf_tables_with_time_stamps_as_mne_finds_their_sources(program, name, source):
    """save2gdf's tables of mode 7 and 5 (MNE cannot open its GDF files): the
    onsets MNE finds in the file each was converted from, and for EDF+ the
    same codes and descriptions; the command line lists the same."""
    e = veskan.read_events(RECORDINGS / name)
    expected = mne_events(RECORDINGS / source)
    np.testing.assert_array_equal(e.events[:, 0], expected[:, 0])
    if source.endswith(".edf"):
        np.testing.assert_array_equal(e.events[:, 2], expected[:, 2])
        assert e.description == veskan.read_events(RECORDINGS / source).description
    listed = run_program(program, "--events", RECORDINGS / name).stdout.splitlines()
    assert listed[0].endswith(f"{len(expected)} events at {e.rate:g} Hz")
    assert [int(line.split()[0]) for line in listed[2:]] == list(expected[:, 0])


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
def test_epochs_of_a_gdf_table_with_time_stamps_are_mnes_of_its_source(batch_values, tmp_path):
    """stim/A's ERP from events_plus.gdf (mode 7) against stim/B's: MNE's two averages of the EDF+ file."""
    montage = tmp_path / "edf.loc"
    montage.write_text(veskan.make_montage("standard_1020", "Fp1,FT7,C3,C4,O1"))
    values = batch_values(RECORDINGS / "events_plus.gdf", RECORDINGS / "events_plus.gdf", montage,
                          "--epochs1=stim/A:-100ms:400ms", "--epochs2=stim/B:-100ms:400ms")
    raw = mne.io.read_raw_edf(RECORDINGS / "events_plus.edf", preload=True, verbose="error")
    events, ids = mne.events_from_annotations(raw, verbose="error")
    erps = [mne.Epochs(raw, events, {d: ids[d]}, -0.1, 0.4, baseline=(None, 0), picks="eeg", preload=True,
                       verbose="error").average().data.T * 1e6 for d in ("stim/A", "stim/B")]
    expected = veskan.correlation(erps[0].astype(np.float32), erps[1].astype(np.float32)).T
    assert values.shape == expected.shape
    np.testing.assert_allclose(values, expected, atol=2e-6)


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
    (["--events", "EXAMPLES/rest1.asc"], 1, "not an EDF, BDF, GDF, BrainVision or CNT recording"),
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
    with pytest.raises(FileNotFoundError):
        veskan.read_events(RECORDINGS / "missing.edf")


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
def test_condition_against_condition_is_mnes_evoked_against_evoked(batch_values, tmp_path):
    """One recording, condition 1's ERP against condition 2's: the matrix of MNE's two averages."""
    path = RECORDINGS / "events.bdf"
    montage = tmp_path / "bdf.loc"
    montage.write_text(veskan.make_montage("standard_1020", "Fz,Cz,Pz,Oz"))
    values = batch_values(path, path, montage, "--epochs1=1:-100ms:500ms", "--epochs2=2:-100ms:500ms",
                          "--reject=150")
    raw = mne.io.read_raw_bdf(path, preload=True, verbose="error")
    events = mne.find_events(raw, stim_channel="Status", shortest_event=1, verbose="error")
    erps = [mne.Epochs(raw, events, {"c": code}, -0.1, 0.5, baseline=(None, 0), reject=dict(eeg=150e-6),
                       picks="eeg", preload=True, verbose="error").average().data.T * 1e6 for code in (1, 2)]
    expected = veskan.correlation(erps[0].astype(np.float32), erps[1].astype(np.float32)).T
    assert values.shape == expected.shape == (78, 78)
    np.testing.assert_allclose(values, expected, atol=2e-6)


@pytest.mark.parametrize("options, words", [
    (["--epochs=9:-100ms:500ms"], "code 9 does not occur; its events are 1 (4), 2 (3), 3 (1), 5 (1)"),
    (["--epochs=1:-100ms:500ms", "--baseline=-300ms:0"], "the baseline of -300 to 0 ms is not within"),
    (["--epochs=1:-100ms:500ms", "--reject=1"], "no epoch is left of the 4 asked for"),
    (["--epochs=1:-100ms:20s"], "longer than the recording"),
    (["--epochs=1:-9s:-8.5s", "--baseline=none"], "0 epochs of 4 kept (4 run off the recording)"),
])
def test_epochs_that_cannot_be_averaged_write_nothing(program, tmp_path, options, words):
    path = RECORDINGS / "events.bdf"
    montage = tmp_path / "bdf.loc"
    montage.write_text(veskan.make_montage("standard_1020", "Fz,Cz,Pz,Oz"))
    out = tmp_path / "values.npy"
    done = subprocess.run([program, "--batch", f"--values={out}", *options, path, path, "all", montage],
                          capture_output=True, text=True)
    assert done.returncode == 1 and words in done.stderr, done.stderr
    assert not out.exists()


@pytest.mark.parametrize("options, words", [
    (["--epochs=1:500ms:-100ms"], "--epochs: the window must not end before it starts"),
    (["--epochs=1:-100ms"], "--epochs: needs CODES:TMIN:TMAX"),
    (["--epochs=1:0:1", "--epochs1=2:0:1"], "--epochs sets both files' epochs"),
    (["--baseline=none"], "--baseline and --reject go with --epochs"),
    (["--epochs=1:0:1", "--reject=-3"], "--reject: needs a peak-to-peak bound"),
    (["--epochs=1:0:1", "--start1=5"], "--start1 does not go with --epochs"),
])
def test_malformed_epoch_options(program, options, words):
    done = subprocess.run([program, "--batch", "--values=x.npy", *options, "a", "b", "all", "m"],
                          capture_output=True, text=True)
    assert done.returncode == 2 and words in done.stderr, done.stderr


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
@pytest.mark.parametrize("name, codes, tmin, tmax, baseline, reject", [
    ("events.vhdr", [1, 2], -0.05, 0.3, (None, 0), None),
    ("events.vhdr", ["Stimulus/S  2"], -0.1, 0.5, (-0.1, 0), None),  # both ends half a frame at 125 Hz
    ("events_plus.edf", ["stim/A"], -0.1, 0.4, (None, 0), None),
    ("events.bdf", [1], -0.1, 0.5, (-0.1, -0.02), 100.0),
    ("events.bdf", [2, 3], 0.0, 0.25, None, None),
])
def test_read_recording_epochs_as_mne_averages_them(name, codes, tmin, tmax, baseline, reject):
    path = RECORDINGS / name
    r = veskan.read_recording(path, epochs=(codes, tmin, tmax), baseline="none" if baseline is None else baseline,
                              reject=reject)
    reader = {".bdf": mne.io.read_raw_bdf, ".edf": mne.io.read_raw_edf, ".vhdr": mne.io.read_raw_brainvision}
    raw = reader[path.suffix](path, preload=True, verbose="error")
    events = mne_events(path)
    # A description is the code MNE gives it.
    named = {} if path.suffix == ".bdf" else mne.events_from_annotations(raw, verbose="error")[1]
    event_id = {str(c): named[c] if isinstance(c, str) else c for c in codes}
    epochs = mne.Epochs(raw, events, event_id, tmin, tmax, baseline=baseline, picks="eeg", preload=True,
                        reject=None if reject is None else dict(eeg=reject * 1e-6), verbose="error")
    evoked = epochs.average()
    np.testing.assert_allclose(r.times, evoked.times, rtol=0, atol=1e-12)
    assert r.epochs["kept"] == len(epochs)
    expected = evoked.data.T * 1e6
    np.testing.assert_allclose(r.data, expected, rtol=0, atol=4e-7 * np.abs(expected).max())


def test_read_recording_epoch_and_exclude_refusals():
    path = RECORDINGS / "events.bdf"
    with pytest.raises(ValueError, match="start does not go with epochs"):
        veskan.read_recording(path, epochs="1:0:0.2", start=3)
    with pytest.raises(ValueError, match="baseline and reject go with epochs"):
        veskan.read_recording(path, reject=50)
    with pytest.raises(ValueError, match="the window must not end before it starts"):
        veskan.read_recording(path, epochs=(1, 0.2, 0.1))
    with pytest.raises(OSError, match="code 4 does not occur"):
        veskan.read_recording(path, epochs=(4, 0, 0.2))
    with pytest.raises(ValueError, match="has no channel FT7"):
        veskan.read_recording(path, exclude=["FT7"])
    with pytest.raises(ValueError, match=r"epochs takes \(codes, tmin, tmax\)"):
        veskan.read_recording(path, epochs=(1, 0.2))
    with pytest.raises(ValueError, match=r"baseline takes \(tmin, tmax\)"):
        veskan.read_recording(path, epochs=(1, -0.1, 0.2), baseline=(-0.1, 0, 0.1))


def test_recordings_without_events_say_why(tmp_path):
    # events.bdf with its Status channel renamed: the codes have nowhere to come from.
    data = bytearray((RECORDINGS / "events.bdf").read_bytes())
    label = 256 + 4 * 16
    assert data[label:label + 6] == b"Status"
    data[label:label + 6] = b"Trig_x"
    no_status = tmp_path / "no_status.bdf"
    no_status.write_bytes(bytes(data))
    assert veskan.read_events(no_status).events.shape == (0, 3)
    with pytest.raises(OSError, match="a BDF file's codes come from its Status channel, which this one lacks"):
        veskan.read_recording(no_status, epochs="1:0:0.1")
    with pytest.raises(OSError, match="no events: the recording has no markers"):
        veskan.read_recording(RECORDINGS / "plain.edf", epochs="1:0:0.1")
    with pytest.raises(OSError, match="epochs need a recording's events, and this is a frame file"):
        veskan.read_recording(EXAMPLES / "rest1.asc", channels=19, epochs="1:0:0.1")


def test_batch_writes_both_files_events_after_the_run(program, tmp_path):
    montage = tmp_path / "plus.loc"
    montage.write_text(veskan.make_montage("standard_1020", RECORDINGS / "events_plus.edf"))
    out, values = tmp_path / "events.csv", tmp_path / "v.npy"
    plus, vhdr = RECORDINGS / "events_plus.edf", RECORDINGS / "events.vhdr"
    run_program(program, "--batch", f"--values={values}", f"--events={out}", plus, plus, "all", montage)
    rows = list(csv.DictReader(out.open()))
    assert [(r["file"], r["code"]) for r in rows[:2]] == [("1", "2"), ("1", "1")] and len(rows) == 10
    # A file without events to read (a frame file) fails the run before anything is written.
    out.unlink()
    values.unlink()
    done = subprocess.run([program, "--batch", f"--values={values}", f"--events={out}", plus,
                           EXAMPLES / "rest1.asc", "all", montage], capture_output=True, text=True)
    assert done.returncode == 1 and "rest1.asc: not an EDF" in done.stderr
    assert not out.exists() and not values.exists()
