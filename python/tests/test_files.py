"""read_recording, read_montage and make_montage: the files the program reads, as it reads them."""
import os
import signal

import numpy as np
import pytest

import veskan
from conftest import EXAMPLES, OFFSETS, RECORDINGS, run_program

try:
    import mne
except ImportError:
    mne = None


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
@pytest.mark.parametrize("name, reader", [
    ("rest.edf", "read_raw_edf"), ("plain.edf", "read_raw_edf"), ("status.bdf", "read_raw_bdf"),
    ("plain.vhdr", "read_raw_brainvision"),  # MNE cannot read the GDF 2.51 header of the GDF fixture
])
def test_recording_reads_as_mne_reads_it(name, reader):
    path = EXAMPLES / name if name == "rest.edf" else RECORDINGS / name
    r = veskan.read_recording(path)
    raw = getattr(mne.io, reader)(path, preload=True, verbose="error")
    expected = (raw.get_data(picks=r.labels) * 1e6).T.astype(np.float32)
    assert r.rate == raw.info["sfreq"]
    assert r.data.dtype == np.float32 and r.data.shape == expected.shape
    np.testing.assert_array_max_ulp(r.data, expected, 1)


@pytest.mark.skipif(mne is None, reason="MNE-Python is not installed")
def test_mne_data_give_the_command_lines_matrix(batch_values):
    raw = mne.io.read_raw_edf(EXAMPLES / "rest.edf", preload=True, verbose="error")
    maps = (raw.get_data(picks=veskan.read_recording(EXAMPLES / "rest.edf").labels) * 1e6).T
    m = veskan.read_montage(EXAMPLES / "1020.loc")
    expected = batch_values(EXAMPLES / "rest.edf", EXAMPLES / "rest2.asc", EXAMPLES / "1020.loc").T
    rest2 = veskan.read_recording(EXAMPLES / "rest2.asc", channels=m).data
    assert np.array_equal(veskan.correlation(maps, rest2, used=m.used), expected)


def test_start_frames_and_channels_pick_what_the_program_would():
    whole = veskan.read_recording(EXAMPLES / "rest.edf")
    assert whole.labels[:2] == ["Fp1", "Fp2"] and whole.first_frame == 0 and whole.rate == 250
    part = veskan.read_recording(EXAMPLES / "rest.edf", start="0.5s", frames=10, channels=["Cz", "fp1"])
    assert part.first_frame == 125 and part.data.shape == (10, 2)
    assert np.array_equal(part.data, whole.data[125:135][:, [whole.labels.index("Cz"), 0]])
    text = veskan.read_recording(EXAMPLES / "rest1.asc", start=398, channels=19)
    assert text.rate == 0 and text.labels == [] and text.data.shape == (2, 19)
    values = np.loadtxt(EXAMPLES / "rest1.asc", dtype=np.float32).reshape(-1, 19)
    assert np.array_equal(text.data, values[398:])
    # More frames than any file holds are all of them, however many more.
    assert np.array_equal(veskan.read_recording(EXAMPLES / "rest.edf", frames=2**70).data, whole.data)


@pytest.mark.parametrize("name, content, kwargs, error, words", [
    ("missing.asc", None, {"channels": 3}, FileNotFoundError, "No such file"),
    ("short.asc", "1 2 3\n4 5\n", {"channels": 3}, OSError, "ends inside frame 1"),
    ("word.asc", "1 2 x\n", {"channels": 3}, OSError, "'x' is not a number"),
    ("empty.asc", "\n", {"channels": 3}, OSError, "not one complete frame"),
    ("three.asc", "1 2 3\n", {}, ValueError, "give channels"),
    ("three.asc", "1 2 3\n", {"channels": 3, "start": 5}, OSError, "beyond the end"),
    ("three.asc", "1 2 3\n", {"channels": 3, "start": "1s"}, OSError, "sampling rate"),
    ("three.asc", "1 2 3\n", {"channels": 3, "frames": 0}, ValueError, "frames"),
    ("three.asc", "1 2 3\n", {"channels": 2**40}, ValueError, "the channels must number from 1 to 32767"),
    ("three.asc", "1 2 3\n", {"channels": "1020.loc"}, TypeError, "read_montage"),
    ("three.asc", "1 2 3\n", {"channels": 3, "high_pass": 1.0}, ValueError, "give it with rate="),
    ("three.asc", "1 2 3\n", {"channels": 3, "rate": 250, "high_pass": 200}, ValueError,
     "high_pass=200 Hz lies outside 0 to 125 Hz"),
    ("three.asc", "1 2 3\n", {"channels": 3, "rate": 250, "high_pass": 40, "low_pass": 10}, ValueError,
     "high_pass=40 Hz is not below low_pass=10 Hz"),
    ("three.asc", "1 2 3\n", {"channels": 3, "rate": 0}, ValueError, "rate needs a frequency in Hz above 0"),
    ("three.asc", "1 2 3\n", {"channels": 3, "low_pass": "5"}, TypeError, "low_pass"),
    ("three.asc", "1 2 3\n", {"channels": 3, "rate": 1e300, "high_pass": 1}, ValueError,
     "high_pass=1 Hz is too close to 0 Hz for a sampling rate of 1e+300 Hz: the lowest edge whose filter is stable"
     " in double precision is 2e+291 Hz"),
    ("three.asc", "1 2 3\n", {"channels": 3, "rate": 250, "low_pass": 5}, OSError, "too few for the filter"),
])
def test_unreadable_files_and_bad_requests(tmp_path, name, content, kwargs, error, words):
    path = tmp_path / name
    if content is not None:
        path.write_text(content)
    with pytest.raises(error) as raised:
        veskan.read_recording(path, **kwargs)
    assert words in str(raised.value)


def test_a_filter_that_is_not_stable_in_doubles_is_refused_with_the_limit():
    with pytest.raises(ValueError, match="high_pass=1e-07 Hz is too close to 0 Hz for a sampling rate of 100 Hz: "
                                         "the lowest edge whose filter is stable in double precision is 2.3e-07 Hz"):
        veskan.read_recording(RECORDINGS / "status.bdf", high_pass=1e-7)
    assert np.isfinite(veskan.read_recording(RECORDINGS / "status.bdf", high_pass=2.3e-7).data).all()


def test_filter_beyond_a_recordings_own_rate():
    # rest.edf is sampled at 250 Hz; a rate given for frame files changes nothing.
    with pytest.raises(ValueError, match="low_pass=130 Hz lies outside 0 to 125 Hz"):
        veskan.read_recording(EXAMPLES / "rest.edf", low_pass=130, rate=1000)


@pytest.mark.parametrize("file1, file2, montage, keywords, options", [
    (EXAMPLES / "rest.edf", EXAMPLES / "rest.edf", EXAMPLES / "1020.loc",
     {"high_pass": 1, "low_pass": 40, "start": "0.4s"},
     ["--high-pass=1", "--low-pass=40", "--start1=0.4s", "--start2=0.4s"]),
    (EXAMPLES / "rest1.asc", EXAMPLES / "rest2.asc", EXAMPLES / "1020.loc",
     {"rate": 250, "high_pass": 0.5, "demean": True, "start": 30},
     ["--rate=250", "--high-pass=0.5", "--demean", "--start1=30", "--start2=30"]),
    (OFFSETS / "offsets1.asc", OFFSETS / "offsets2.asc", OFFSETS / "offsets.loc",
     {"demean": True}, ["--demean"]),
])
def test_prepared_reading_gives_the_command_lines_matrix(batch_values, file1, file2, montage, keywords, options):
    m = veskan.read_montage(montage)
    a = veskan.read_recording(file1, channels=m, **keywords).data
    b = veskan.read_recording(file2, channels=m, **keywords).data
    expected = batch_values(file1, file2, montage, *options).T
    assert np.array_equal(veskan.correlation(a, b, used=m.used), expected)


def test_npy_frame_file_filtered_as_scipy_filters_it(tmp_path):
    signal = pytest.importorskip("scipy.signal")
    rng = np.random.default_rng(3)
    frames = 5e3 + np.cumsum(rng.standard_normal((300, 3)), axis=0)  # float64: rounded to float32 on reading
    path = tmp_path / "frames.npy"
    np.save(path, frames)
    plain = veskan.read_recording(path, channels=3)
    assert plain.rate == 0 and np.array_equal(plain.data, frames.astype(np.float32))
    cases = [({"high_pass": 2.0}, 2.0, "highpass"), ({"low_pass": 30.0}, 30.0, "lowpass"),
             ({"high_pass": 1.0, "low_pass": 20.0}, [1.0, 20.0], "bandpass")]
    for keywords, edge, kind in cases:
        # The filter runs over the whole file; the start and the frames are taken from its result.
        r = veskan.read_recording(path, channels=3, rate=100, start="0.5s", frames=200, **keywords)
        sos = signal.butter(4, edge, kind, output="sos", fs=100)
        expected = signal.sosfiltfilt(sos, frames.astype(np.float32).astype(np.float64), axis=0)
        assert r.rate == 100 and r.first_frame == 50
        assert np.array_equal(r.data, expected[50:250].astype(np.float32)), kind


def test_recording_without_the_channels_asked_for():
    with pytest.raises(ValueError, match="Xyz"):
        veskan.read_recording(EXAMPLES / "rest.edf", channels=["Cz", "Xyz"])
    with pytest.raises(ValueError):
        veskan.read_recording(EXAMPLES / "rest.edf", channels=7)


@pytest.mark.parametrize("read", [
    lambda path: veskan.read_recording(path), lambda path: veskan.read_recording(path, channels=3),
    lambda path: veskan.read_montage(path), lambda path: veskan.make_montage(path),
], ids=["read_recording", "read_recording with channels", "read_montage", "make_montage"])
def test_a_fifo_is_refused_without_waiting_for_a_writer(tmp_path, read):
    # An open of a FIFO would wait for a writer: the alarm ends a test that waits.
    fifo = tmp_path / "fifo.elc"
    os.mkfifo(fifo)
    signal.alarm(20)
    try:
        with pytest.raises((OSError, ValueError), match="not a regular file"):
            read(fifo)
    finally:
        signal.alarm(0)


def test_montage_file_labels_and_used_channels(tmp_path):
    m = veskan.read_montage(OFFSETS / "offsets.loc")
    assert m.channel_count == 7 and m.used.tolist() == [True] * 5 + [False, True] and m.grid == (3, 3)
    labelled = tmp_path / "labelled.loc"
    labelled.write_text(veskan.make_montage("standard_1020", ["Cz", "Pz", "Oz"]))
    m = veskan.read_montage(labelled)
    assert m.labels == ["Cz", "Pz", "Oz"] and m.used.all()
    with pytest.raises(FileNotFoundError):
        veskan.read_montage(tmp_path / "none.loc")
    bad = tmp_path / "bad.loc"
    bad.write_text("//LAYOUT\nCHANNELS x\n")
    with pytest.raises(ValueError, match="Montage file bad"):
        veskan.read_montage(bad)


def test_make_montage_writes_what_the_command_line_writes(program):
    for layout, channels in [("standard_1020", None), ("standard_1005", "Cz,Pz,Oz,Nope"),
                             ("standard_1020", str(EXAMPLES / "rest.edf"))]:
        arguments = [f"--make-montage={layout}"] + ([f"--channels={channels}"] if channels else [])
        assert veskan.make_montage(layout, channels) == run_program(program, *arguments).stdout
    with pytest.warns(UserWarning, match="Nope"):
        assert veskan.make_montage("standard_1005", ["Cz", "Pz", "Oz", "Nope"]) == veskan.make_montage(
            "standard_1005", "Cz,Pz,Oz,Nope")
    with pytest.raises(ValueError, match="veskan: "):
        veskan.make_montage("no such layout")
    assert "standard_1020" in veskan.LAYOUTS
