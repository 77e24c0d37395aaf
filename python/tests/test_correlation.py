"""veskan.correlation against the command line's matrix, bit for bit."""
import os
import subprocess
import sys
import tracemalloc

import numpy as np
import pytest

import veskan
from conftest import EXAMPLES, OFFSETS


def same_bits(x, y):
    return x.shape == y.shape and x.dtype == y.dtype == np.float32 and np.array_equal(x.view(np.uint32),
                                                                                      y.view(np.uint32))


# The offsets data have large channel offsets (where the average reference
# matters) and an excluded channel holding 10^6 (which must not count).
@pytest.mark.parametrize("folder, file1, file2, montage", [
    (EXAMPLES, "rest1.asc", "rest2.asc", "1020.loc"),
    (OFFSETS, "offsets1.asc", "offsets2.asc", "offsets.loc"),
])
@pytest.mark.parametrize("polarity, average_reference", [(True, False), (False, False), (True, True), (False, True)])
def test_same_bits_as_batch_values(batch_values, folder, file1, file2, montage, polarity, average_reference):
    m = veskan.read_montage(folder / montage)
    a = veskan.read_recording(folder / file1, channels=m).data
    b = veskan.read_recording(folder / file2, channels=m).data
    options = [f"--polarity={'y' if polarity else 'n'}"] + (["--average-reference"] if average_reference else [])
    expected = batch_values(folder / file1, folder / file2, folder / montage, *options).T
    for threads, pin in ((None, False), (1, False), (3, False), (2, True), (None, True)):
        c = veskan.correlation(a, b, used=m.used, polarity=polarity, average_reference=average_reference,
                               threads=threads, pin_threads=pin)
        assert same_bits(c, expected), (threads, pin)


def test_inputs_of_any_layout_and_type_give_the_float32_result():
    rng = np.random.default_rng(7)
    a64 = rng.standard_normal((37, 11)) * 40
    b64 = rng.standard_normal((23, 11)) * 40
    used = rng.random(11) > 0.3
    expected = veskan.correlation(a64.astype(np.float32), b64.astype(np.float32), used=used)
    wide = np.zeros((37, 22), dtype=np.float32)
    wide[:, ::2] = a64
    for a, b in [(a64, b64), (np.asfortranarray(a64), b64), (wide[:, ::2], b64), (a64.tolist(), b64.tolist()),
                 (a64.astype(np.float32), np.asfortranarray(b64.astype(np.float32))),
                 (a64.astype(">f4"), b64.astype(">f8"))]:
        assert same_bits(veskan.correlation(a, b, used=used), expected)
    whole = np.round(a64).astype(np.int32)
    assert same_bits(veskan.correlation(whole, whole), veskan.correlation(whole.astype(np.float32),
                                                                          whole.astype(np.float32)))


def test_orientation_zero_maps_and_no_used_channel():
    a = np.array([[1, 2, 3, 4], [0, 0, 0, 0], [-1, -2, -3, -4]], dtype=np.float32)
    b = np.array([[1, 2, 3, 4], [4, 3, 2, 1]], dtype=np.float32)
    c = veskan.correlation(a, b)
    assert c.shape == (3, 2)
    assert c[0, 0] == pytest.approx(1) and c[2, 0] == pytest.approx(-1) and (c[1] == 0).all()
    assert same_bits(veskan.correlation(b, a), c.T.copy())
    assert veskan.correlation(a, b, polarity=False)[2, 0] == pytest.approx(1)
    assert (veskan.correlation(a, b, used=np.zeros(4, bool)) == 0).all()
    assert veskan.correlation(a[:0], b).shape == (0, 2)


def test_float32_c_order_input_is_not_copied():
    a = np.random.default_rng(3).standard_normal((20000, 64), dtype=np.float32)
    b = a[:4].copy()
    tracemalloc.start()
    try:
        c = veskan.correlation(a, b)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    # The result is 20000 x 4 floats; a copy of a would be 16 times more.
    assert peak < c.nbytes + a.nbytes // 4


@pytest.mark.parametrize("a, b, kwargs, error, words", [
    (np.zeros((3, 4)), np.zeros((2, 5)), {}, ValueError, "same channels"),
    (np.zeros(4), np.zeros((2, 4)), {}, ValueError, "two dimensions"),
    (np.zeros((2, 3, 4)), np.zeros((2, 4)), {}, ValueError, "two dimensions"),
    (np.zeros((2, 0)), np.zeros((2, 0)), {}, ValueError, "no channel"),
    (np.array([["a", "b"]]), np.zeros((1, 2)), {}, TypeError, "real numbers"),
    (np.zeros((2, 2), complex), np.zeros((1, 2)), {}, TypeError, "real numbers"),
    (np.array([[None, 1.0]]), np.zeros((1, 2)), {}, TypeError, "real numbers"),
    (np.zeros((2, 4)), np.zeros((2, 4)), {"used": [True, False]}, ValueError, "used has shape (2,)"),
    (np.zeros((2, 4)), np.zeros((2, 4)), {"used": [1, 0, 1, 1]}, TypeError, "boolean"),
    (np.zeros((2, 4)), np.zeros((2, 4)), {"threads": 0}, ValueError, "threads"),
    (np.zeros((2, 4)), np.zeros((2, 4)), {"threads": 1.5}, TypeError, "threads"),
])
def test_bad_arrays(a, b, kwargs, error, words):
    with pytest.raises(error, match=None) as raised:
        veskan.correlation(a, b, **kwargs)
    assert words in str(raised.value)


def test_out_is_filled_with_the_same_bits_and_returned():
    rng = np.random.default_rng(35)
    a = rng.standard_normal((37, 19), dtype=np.float32)
    b = rng.standard_normal((29, 19), dtype=np.float32)
    for polarity in (True, False):
        fresh = veskan.correlation(a, b, polarity=polarity)
        out = np.full((37, 29), np.nan, np.float32)
        assert veskan.correlation(a, b, polarity=polarity, out=out) is out
        assert np.array_equal(out.view(np.uint32), fresh.view(np.uint32))


@pytest.mark.parametrize("make, error, words", [
    (lambda a: np.empty((5, 4)), TypeError, "float32"),
    (lambda a: [[0.0] * 4] * 5, TypeError, "numpy array"),
    (lambda a: np.empty((4, 5), np.float32), ValueError, "shape (5, 4)"),
    (lambda a: np.empty((4, 5), np.float32).T, ValueError, "C order"),
    (lambda a: _read_only((5, 4)), ValueError, "writable"),
    (lambda a: a[:, :4], ValueError, "share memory"),
])
def test_bad_out(make, error, words):
    a = np.zeros((5, 6), np.float32)
    b = np.ones((4, 6), np.float32)
    with pytest.raises(error) as raised:
        veskan.correlation(a, b, out=make(a))
    assert words in str(raised.value)


def _read_only(shape):
    out = np.empty(shape, np.float32)
    out.flags.writeable = False
    return out


def test_compiled_part_refuses_what_the_python_part_would_have_converted():
    from veskan import _veskan
    mask = np.ones(3, bool)
    with pytest.raises(TypeError):
        _veskan.correlation(np.zeros((2, 3)), np.zeros((2, 3), np.float32), mask, True, False, 0, False, None)
    with pytest.raises(TypeError):
        _veskan.correlation(np.zeros((3, 2), np.float32).T, np.zeros((2, 3), np.float32), mask, True, False, 0, False, None)
    with pytest.raises(ValueError):
        _veskan.correlation(np.zeros((2, 3), np.float32), np.zeros((2, 3), np.float32), mask[:2], True, False, 0, False, None)


def test_kernel_runs_without_the_interpreter_lock():
    import threading
    import time
    a = np.random.default_rng(9).standard_normal((12000, 64), dtype=np.float32)
    start = time.perf_counter()
    veskan.correlation(a, a, threads=1)
    alone = time.perf_counter() - start
    worker = threading.Thread(target=veskan.correlation, args=(a, a), kwargs={"threads": 1})
    # With the lock held through the kernel, this thread would stand still
    # for as long as the kernel runs, from the start of the worker on.
    last, longest = time.perf_counter(), 0.0
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    longest = max(longest, time.perf_counter() - last)
    worker.join()
    assert longest < alone / 4, (longest, alone)


@pytest.mark.parametrize("value", [np.nan, np.inf, -np.inf, 1e300])
def test_maps_that_are_no_finite_floats_are_refused(value):
    a = np.ones((6, 4))
    a[5, 3] = value
    with pytest.raises(ValueError, match=r"^b: the value of map 5 \(from 0\), channel 3 is not a finite 32-bit float$"):
        veskan.correlation(np.ones((2, 4)), a)



def test_more_threads_than_cores_say_nothing_on_standard_error():
    # The scheduler gives no more workers than the cores allow, and said so on standard error when asked.
    code = ("import numpy as np, veskan\n"
            "a = np.random.default_rng(0).standard_normal((3000, 16)).astype(np.float32)\n"
            "veskan.correlation(a, a, threads=4); veskan.correlation(a, a, threads=4, pin_threads=True)\n")
    one_core = min(os.sched_getaffinity(0))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          preexec_fn=lambda: os.sched_setaffinity(0, {one_core}))
    assert done.returncode == 0 and done.stderr == ""
