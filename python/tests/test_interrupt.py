"""Ctrl-C during a long call: KeyboardInterrupt soon, as from Python's own loops."""
import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import veskan

# The parent sends SIGINT a moment after the child says it starts a call of
# seconds, and the child says how far the call came: a correlation's last
# rows unfilled, a read that ended well before one not interrupted does.
CHILD = textwrap.dedent("""
    import sys, time, numpy as np, veskan
    what, path = sys.argv[1], sys.argv[2]
    if what == "correlation":
        a = np.random.default_rng(3).standard_normal((6000, 4096), dtype=np.float32)
        out = np.full((6000, 6000), np.nan, np.float32)
        call = lambda: veskan.correlation(a, a, threads=1, out=out)
        early = lambda seconds: bool(np.isnan(out[-1]).all())
    elif what == "fit":
        # About ten seconds on one core.
        x = np.random.default_rng(3).standard_normal((40000, 64))
        call = lambda: veskan.microstates.fit(x, 12, n_init=40, threads=1)
        early = lambda seconds: seconds < 3
    else:
        call = lambda: veskan.read_recording(path, channels=16, rate=250, high_pass=1, low_pass=40)
        start = time.perf_counter()
        call()
        whole = time.perf_counter() - start
        early = lambda seconds: seconds < whole / 2
    print("go", flush=True)
    start = time.perf_counter()
    try:
        call()
        print("done", flush=True)
    except KeyboardInterrupt:
        print("interrupted early" if early(time.perf_counter() - start) else "interrupted late", flush=True)
""")


@pytest.mark.parametrize("what", ["correlation", "read_recording", "fit"])
def test_ctrl_c_raises_keyboard_interrupt(what, tmp_path):
    path = tmp_path / "long.npy"
    if what == "read_recording":
        np.save(path, np.random.default_rng(4).standard_normal((3_000_000, 16), dtype=np.float32))
    child = subprocess.Popen([sys.executable, "-c", CHILD, what, str(path)], stdout=subprocess.PIPE, text=True,
                             env=os.environ)
    try:
        assert child.stdout.readline().strip() == "go"
        # Into the call, past the Python lines before it.
        try:
            child.wait(0.3)
        except subprocess.TimeoutExpired:
            pass
        child.send_signal(signal.SIGINT)
        assert child.stdout.readline().strip() == "interrupted early"
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()


def same_bits(x, y):
    return x.shape == y.shape and np.array_equal(x.view(np.uint32), y.view(np.uint32))


def test_bands_change_no_bit():
    # Long enough rows that a thread's bands are a few rows each, cut where
    # the calls on row slices are not.
    rng = np.random.default_rng(5)
    a = rng.standard_normal((300, 64), dtype=np.float32)
    b = rng.standard_normal((20000, 64), dtype=np.float32)
    whole = veskan.correlation(a, b, threads=1)
    assert same_bits(veskan.correlation(a, b), whole)
    assert same_bits(veskan.correlation(b, a).T.copy(), whole)
    for rows in (1, 7, 16):
        sliced = np.vstack([veskan.correlation(a[i:i + rows], b, threads=1) for i in range(0, len(a), rows)])
        assert same_bits(sliced, whole), rows
