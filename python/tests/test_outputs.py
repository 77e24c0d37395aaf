"""colours and figure: what the screen and the batch mode's figure make of a matrix."""
import os
import re
import stat

import numpy as np
import pytest

import veskan
from conftest import EXAMPLES, run_program


@pytest.mark.parametrize("c, enhancement, polarity, colour", [
    (1.0, 1.0, True, 1), (1.0, 1.0, False, 1), (-1.0, 1.0, True, 14), (0.0, 1.0, True, 7), (0.0, 1.0, False, 14),
    (0.5, 1.0, False, 7), (0.5, 2.0, True, 6), (-0.5, 2.0, True, 9), (1.0000001, 1.0, True, 1),
    (-1.0000001, 1.0, True, 14),
])
def test_colour_of_a_correlation(c, enhancement, polarity, colour):
    assert veskan.colours(np.float32(c), enhancement=enhancement, polarity=polarity) == colour


def plain_colours(c, enhancement, polarity):
    """The definition, value by value: the power in double, stored as float32, then the index in double."""
    c = np.asarray(c, np.float32)
    enhanced = (np.sign(c) * np.abs(c.astype(np.float64)) ** enhancement).astype(np.float32).astype(np.float64)
    level = 14 * ((enhanced + 1) / 2 if polarity else enhanced) + 1
    return np.where(level >= 15, 1, np.where(level >= 1, 15 - np.floor(np.maximum(level, 1)), 14)).astype(np.uint8)


@pytest.mark.parametrize("enhancement", [1.0, 0.37, 2.0, 3.5])
@pytest.mark.parametrize("polarity", [True, False])
def test_colours_follow_the_definition_everywhere(enhancement, polarity):
    c = np.linspace(-1.0 if polarity else 0.0, 1.0, 200099, dtype=np.float32).reshape(401, 499)
    got = veskan.colours(c, enhancement=enhancement, polarity=polarity)
    assert got.dtype == np.uint8 and got.shape == c.shape
    assert np.array_equal(got, plain_colours(c, enhancement, polarity))


def test_colours_refuse_bad_settings():
    # What the command line refuses, in its words: inf and 1e39 are beyond a float.
    for enhancement in (0, -1, float("nan"), float("inf"), 1e39):
        with pytest.raises(ValueError, match=r"^ERROR: Enhancement must be positive\.\.\.$"):
            veskan.colours([0.5], enhancement=enhancement)
    with pytest.raises(ValueError, match=r"^ERROR: Polarity must be Y or N\.\.\.$"):
        veskan.colours([0.5], polarity="q")
    with pytest.raises(TypeError):
        veskan.colours(["high"])
    # No colour for what is no correlation.
    for value in (np.nan, np.inf, 1e300):
        with pytest.raises(ValueError, match=r"c: the value at \(1,\) is not a finite 32-bit float"):
            veskan.colours([0.5, value])


def test_polarity_reads_y_and_n_as_the_command_line_does():
    c = np.array([0.0, -0.5], np.float32)
    on, off = veskan.colours(c, polarity=True).tolist(), veskan.colours(c, polarity=False).tolist()
    assert on != off
    for word, expected in (("y", on), ("Y", on), ("yes", on), ("n", off), ("N", off), ("no", off)):
        assert veskan.colours(c, polarity=word).tolist() == expected, word
    a = np.array([[1, 2, 3], [3, 2, 1]], np.float32)
    assert np.array_equal(veskan.correlation(a, -a, polarity="n"), veskan.correlation(a, -a, polarity=False))


@pytest.mark.parametrize("suffix", ["png", "svg", "pdf"])
def test_figure_is_the_batch_modes_figure(program, tmp_path, suffix):
    m = veskan.read_montage(EXAMPLES / "1020.loc")
    a = veskan.read_recording(EXAMPLES / "rest.edf", channels=m)
    b = veskan.read_recording(EXAMPLES / "rest2.asc", channels=m, frames=300)
    c = veskan.correlation(a.data, b.data, used=m.used, polarity=False)
    mine, theirs = tmp_path / f"mine.{suffix}", tmp_path / f"batch.{suffix}"
    veskan.figure(c, mine, palette=3, enhancement=2.0, polarity=False, names=("rest.edf", "rest2.asc"),
                  rates=(a.rate, b.rate))
    run_program(program, "--batch", f"--figure={theirs}", "--polarity=n", "--frames2=300", "rest.edf", "rest2.asc",
                "all", "1020.loc", "3", "2", cwd=EXAMPLES)
    # A PDF carries the time it was made, and the drawing library numbers
    # the pieces of an SVG by a count kept for the whole process; the
    # drawing must be the same.
    strip = {
        "png": lambda data: data,
        "svg": lambda data: re.sub(rb'(id="|#)([a-zA-Z]+)[0-9-]+', rb"\1\2", data),
        "pdf": lambda data: b"\n".join(line for line in data.split(b"\n") if b"CreationDate" not in line),
    }[suffix]
    assert strip(mine.read_bytes()) == strip(theirs.read_bytes())


@pytest.mark.parametrize("name, c, kwargs, error", [
    ("f.jpg", np.zeros((2, 2)), {}, ValueError),
    ("f.png", np.zeros(4), {}, ValueError),
    ("f.png", np.zeros((0, 3)), {}, ValueError),
    ("f.png", np.zeros((2, 2)), {"palette": 7}, ValueError),
    ("f.png", np.zeros((2, 2)), {"enhancement": 0}, ValueError),
    ("no/such/folder/f.png", np.zeros((2, 2)), {}, FileNotFoundError),
])
def test_figure_errors_leave_no_file(tmp_path, name, c, kwargs, error):
    with pytest.raises(error):
        veskan.figure(c, tmp_path / name, **kwargs)
    assert list(tmp_path.iterdir()) == []


def test_figure_never_replaces_a_device_or_a_fifo(tmp_path):
    os.mkfifo(tmp_path / "fifo.png")
    names = ["fifo.png"]
    try:
        os.mknod(tmp_path / "full.png", 0o600 | stat.S_IFCHR, os.makedev(1, 7))
        names.append("full.png")
    except PermissionError:
        pass
    for name in names:
        with pytest.raises(OSError, match="cannot write: not a regular file"):
            veskan.figure(np.zeros((2, 2), np.float32), tmp_path / name)
    assert stat.S_ISFIFO(os.lstat(tmp_path / "fifo.png").st_mode)
    if "full.png" in names:
        assert stat.S_ISCHR(os.lstat(tmp_path / "full.png").st_mode)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(names)


def test_help_describes_every_function_and_its_examples_run():
    import doctest
    for name in veskan.__all__:
        doc = getattr(veskan, name).__doc__
        assert doc and ("Parameters" in doc or "Attributes" in doc), name
    assert doctest.testmod(veskan).failed == 0
