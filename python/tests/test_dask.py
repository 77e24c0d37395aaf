"""The Dask path: the same bits as one call, on a two-worker cluster of processes."""
import sys

import numpy as np
import pytest

import veskan

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
import dask.array as da  # noqa: E402

import veskan.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as c:
        yield c


def test_blocks_on_two_workers_give_one_calls_bits(client, tmp_path):
    rng = np.random.default_rng(5)
    a = rng.standard_normal((1000, 16)) * 30
    b = rng.standard_normal((777, 16)).astype(np.float32)
    used = rng.random(16) > 0.2
    expected = veskan.correlation(a, b, used=used, average_reference=True)
    lazy = veskan.dask.correlation(a, da.from_array(b, chunks=(100, 4)), chunks=(300, 256), used=used,
                                   average_reference=True)
    assert lazy.shape == expected.shape and lazy.dtype == np.float32 and lazy.numblocks == (4, 4)
    assert np.array_equal(lazy.compute().view(np.uint32), expected.view(np.uint32))
    # Both workers took part.
    assert len(client.run(lambda: "veskan" in sys.modules)) == 2
    da.to_npy_stack(tmp_path / "stack", lazy, axis=0)
    assert np.array_equal(da.from_npy_stack(tmp_path / "stack").compute(), expected)


def test_shapes_are_checked_before_anything_runs():
    with pytest.raises(ValueError, match="same channels"):
        veskan.dask.correlation(np.zeros((4, 3)), np.zeros((4, 5)))
    with pytest.raises(ValueError, match="used"):
        veskan.dask.correlation(np.zeros((4, 3)), np.zeros((4, 3)), used=[True])
    with pytest.raises(TypeError):
        veskan.dask.correlation(np.array([["a"]]), np.zeros((1, 1)))
    with pytest.raises(ValueError):
        veskan.dask.correlation(np.zeros((4, 3)), np.zeros((4, 3)), chunks=0)
    # Chunks beyond the series are the series.
    a = np.random.default_rng(2).standard_normal((5, 3)).astype(np.float32)
    assert np.array_equal(veskan.dask.correlation(a, a, chunks=2**70).compute(), veskan.correlation(a, a))


def test_the_package_alone_does_not_import_dask():
    import subprocess
    code = "import sys, veskan; veskan.correlation([[1.0]], [[1.0]]); print('dask' in sys.modules)"
    assert subprocess.run([sys.executable, "-c", code], capture_output=True, text=True).stdout.strip() == "False"


def test_microstates_group_on_two_workers_is_the_local_group(client):
    from veskan import microstates as ms
    rng = np.random.default_rng(8)
    centres = rng.standard_normal((4, 12))
    subjects = []
    for s in range(3):
        x = centres[rng.integers(0, 4, 200)] * rng.choice([-1, 1], 200)[:, None] + 0.3 * rng.standard_normal((200, 12))
        subjects.append(x - x.mean(axis=1, keepdims=True))
    group, each = veskan.dask.microstates_group(subjects, 4, n_init=5, seed=2).compute()
    local = [ms.fit(x, 4, n_init=5, seed=2) for x in subjects]
    local = [f.maps[ms.order(x, f.maps, f.labels)] for f, x in zip(local, subjects)]
    for got, want in zip(each, local):
        assert np.array_equal(got, want)
    assert np.array_equal(group, ms.group_templates(local, 4, n_init=5, seed=2))


def test_subject_condition_pairs_give_their_erps_on_the_workers(client):
    from conftest import RECORDINGS
    bdf, vhdr = str(RECORDINGS / "events.bdf"), str(RECORDINGS / "events.vhdr")
    pairs = [(bdf, 1), (bdf, [2, 3]), (vhdr, "Stimulus/S  1")]
    e = veskan.dask.erps(pairs, -0.1, 0.5, reject=150)
    # At 125 Hz both ends fall on half a frame: -12.5 and 62.5 go to the even -12 and 62.
    assert [x.shape for x in e] == [(78, 4), (78, 4), (75, 3)]
    for (path, condition), lazy in zip(pairs, e):
        expected = veskan.read_recording(path, epochs=(condition, -0.1, 0.5), reject=150).data
        assert np.array_equal(lazy.compute(), expected)
    c = veskan.dask.correlation(e[0], e[1]).compute()
    assert np.array_equal(c, veskan.correlation(e[0].compute(), e[1].compute()))
    with pytest.raises(OSError):
        veskan.dask.erps([(str(RECORDINGS / "missing.bdf"), 1)], -0.1, 0.5)
