"""veskan.microstates refusing malformed input with the cause, rather than reading past it or truncating it."""
import os
import subprocess
import sys

import numpy as np
import pytest

import veskan
from veskan import microstates as ms


@pytest.fixture(scope="module")
def fitted():
    x = np.random.default_rng(3).standard_normal((120, 8))
    return x, ms.fit(x, 3, n_init=2, seed=0)


def test_order_refuses_maps_and_labels_that_do_not_fit_the_data(fitted):
    x, f = fitted
    # Maps with fewer channels than X used to be read past their end.
    with pytest.raises(ValueError, match="same channels"):
        ms.order(x, f.maps[:, :5], f.labels)
    with pytest.raises(ValueError, match="3 labels for 120 frames"):
        ms.order(x, f.maps, f.labels[:3])
    # Templates that are no numbers used to keep the matching looking for ever.
    with pytest.raises(ValueError, match="reference template 1 holds a value that is not a number"):
        ms.order(x, f.maps, f.labels, templates=np.full_like(f.maps, np.nan))


@pytest.mark.parametrize("labels,error,words", [
    (lambda n: np.full(n, 1.7), TypeError, "integers, not float64"),
    (lambda n: np.zeros((n // 2, 2), int), ValueError, "one dimension"),
    (lambda n: np.full(n, 2**40), ValueError, "label 1099511627776 is not a class"),
])
@pytest.mark.parametrize("call", ["order", "statistics", "criteria"])
def test_labels_must_be_one_integer_a_map(fitted, labels, error, words, call):
    x, f = fitted
    run = {"order": lambda lab: ms.order(x, f.maps, lab),
           "statistics": lambda lab: ms.statistics(x, f.maps, lab, 100.0),
           "criteria": lambda lab: ms.criteria(x, f.maps, lab)}[call]
    with pytest.raises(error, match=words):
        run(labels(len(x)))


def test_criteria_of_too_few_labelled_frames_say_how_many(fitted):
    x, f = fitted
    labels = np.full(len(x), -1)
    labels[:2] = [0, 1]
    with pytest.raises(ValueError, match="at least 3 frames with a class, not 2"):
        ms.criteria(x, f.maps, labels)


@pytest.mark.parametrize("keywords,error,words", [
    (dict(n_init=100001), ValueError, "n_init must be at most 100000, not 100001"),
    (dict(max_iter=2**63), ValueError, "max_iter must be at most"),
    (dict(seed=1.5), TypeError, "seed must be an integer"),
    (dict(seed=None), TypeError, "seed must be an integer"),
    (dict(init=[[0, 1]]), ValueError, r"restarts of 3 row indices each, not of shape \(1, 2\)"),
    (dict(init=[]), ValueError, "restarts of 3 row indices"),
    (dict(init=[[0.0, 1.0, 2.0]]), TypeError, "row indices"),
    (dict(init=[[0, 1, 2**40]]), ValueError, "starting frame 1099511627776 .row 1. is out of range"),
])
def test_fit_settings_out_of_reach_are_named(fitted, keywords, error, words):
    x, _ = fitted
    with pytest.raises(error, match=words):
        ms.fit(x, 3, **keywords)


def test_huge_counts_are_named_or_mean_what_they_say(fitted):
    x, f = fitted
    with pytest.raises(ValueError, match="half_window_size must be at most"):
        ms.backfit(x, f.maps, factor=1, half_window_size=2**62)
    # Any distance beyond the frames keeps the one highest peak.
    assert list(veskan.gfp_peaks(x, min_peak_distance=2**70)) == [int(np.argmax(veskan.gfp(x)))]


def test_more_threads_than_cores_say_nothing_on_standard_error():
    code = ("import numpy as np, veskan.microstates as ms\n"
            "x = np.random.default_rng(0).standard_normal((400, 8))\n"
            "f = ms.fit(x, 3, n_init=4, threads=64); ms.criteria(x, f.maps, f.labels, threads=64)\n")
    one_core = min(os.sched_getaffinity(0))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          preexec_fn=lambda: os.sched_setaffinity(0, {one_core}))
    assert done.returncode == 0 and done.stderr == "", done.stderr


@pytest.mark.parametrize("keywords,error,words", [
    (dict(factor=-1), ValueError, "factor must be a number from 0, not -1"),
    (dict(min_gfp=-0.5), ValueError, "min_gfp must be a number from 0, not -0.5"),
    (dict(factor="10"), TypeError, "factor must be a number"),
])
def test_backfit_settings_below_zero_are_refused_as_the_command_line_refuses_them(fitted, keywords, error, words):
    x, f = fitted
    with pytest.raises(error, match=words):
        ms.backfit(x, f.maps, **keywords)
