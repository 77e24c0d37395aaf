"""The correlation matrix as a lazy ``dask.array``, for any Dask scheduler.

Each block of the matrix depends only on the maps of its rows and of its
columns (every map is scaled on its own), so a block computed anywhere is
the same bits as that part of one :func:`veskan.correlation` call, and the
whole is the same matrix.  The blocks run on whatever scheduler is active:
the threads of this process, or the workers of a ``dask.distributed``
cluster (a ``LocalCluster``, or a real one by its scheduler's address), which
must be able to import ``veskan`` too.

:func:`microstates_group` fits each subject's microstate classes on a
worker of its own and then the group's classes from them.

This is the only part of veskan that imports dask.

Examples
--------
>>> import numpy as np, veskan.dask
>>> a = np.random.default_rng(1).standard_normal((5000, 64), dtype=np.float32)
>>> c = veskan.dask.correlation(a, a, chunks=2048)
>>> c.numblocks
(3, 3)
>>> bool((c.compute() == veskan.correlation(a, a)).all())
True
"""

import dask.array as _da
import numpy as _np

import veskan as _veskan

__all__ = ["correlation", "erps", "microstates_group"]


def _block(a, b, used, polarity, average_reference, threads):
    return _veskan.correlation(a, b, used=used, polarity=polarity, average_reference=average_reference,
                               threads=threads)


def _series(x, name, rows):
    if isinstance(x, _da.Array):
        array = x
    else:
        array = _np.asarray(x)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    if array.ndim != 2:
        raise ValueError(f"{name} must have two dimensions (maps x channels), not {array.ndim}")
    # Blocks longer than the series are the series (dask takes no count beyond 64 bits).
    rows = max(1, min(rows, array.shape[0]))
    if not isinstance(array, _da.Array):
        array = _da.from_array(array, chunks=(rows, -1))
    # The channels of a map in one piece: a block needs whole maps.
    return array.rechunk((rows, -1))


def correlation(a, b, *, chunks=4096, used=None, polarity=True, average_reference=False, threads=1):
    """The correlation matrix of `a` and `b` as a lazy dask array.

    Parameters
    ----------
    a, b : array_like or dask.array.Array, shape (maps, channels)
        As for :func:`veskan.correlation`; dask arrays (from
        ``dask.array.from_npy_stack``, ``from_zarr``, delayed reads...) are
        taken with their maps as they are chunked along the channels, whole.
    chunks : int or (int, int), default 4096
        Maps of `a` and of `b` a block: a block is rows x columns float32
        values (4096 x 4096 is 64 MiB).  Existing chunks of a dask array are
        replaced by these.
    used, polarity, average_reference
        As for :func:`veskan.correlation`.
    threads : int or None, default 1
        Kernel threads per block.  Dask already runs one block on each of
        its threads, so one kernel thread each keeps the cores from being
        shared; None: every core for each block.

    Returns
    -------
    dask.array.Array of float32, shape (len(a), len(b))
        Computed block by block by the kernel; ``.compute()`` gives the same
        bits as ``veskan.correlation(a, b, ...)``.

    Raises
    ------
    TypeError, ValueError
        As :func:`veskan.correlation`, at once for the shapes and types and
        for `used`; not when the blocks are computed.

    Examples
    --------
    On a cluster, the same code after connecting a client:

    >>> from dask.distributed import Client, LocalCluster  # doctest: +SKIP
    >>> client = Client(LocalCluster(n_workers=2, threads_per_worker=1))  # doctest: +SKIP
    >>> c = veskan.dask.correlation(a, b, chunks=8192)  # doctest: +SKIP
    >>> dask.array.to_npy_stack("matrix/", c, axis=0)  # doctest: +SKIP
    """
    rows_a, rows_b = chunks if isinstance(chunks, (tuple, list)) else (chunks, chunks)
    for rows in (rows_a, rows_b):
        if isinstance(rows, bool) or not isinstance(rows, (int, _np.integer)):
            raise TypeError("chunks takes whole numbers of maps")
        if rows < 1:
            raise ValueError("chunks must be at least 1 map")
    a = _series(a, "a", int(rows_a))
    b = _series(b, "b", int(rows_b))
    if a.shape[1] != b.shape[1]:
        raise ValueError(f"a has {a.shape[1]} channels, b {b.shape[1]}: the maps of both must have the same channels")
    mask = _veskan._used_mask(used, a.shape[1])
    threads = None if threads is None else _veskan._threads(threads)
    return _da.blockwise(_block, "ij", a, "ik", b, "jk", dtype=_np.float32, concatenate=True, used=mask,
                         polarity=_veskan._polarity(polarity), average_reference=bool(average_reference),
                         threads=threads)


def _subject_maps(x, n_clusters, fit_arguments):
    from veskan import microstates
    if callable(x):
        x = x()
    f = microstates.fit(x, n_clusters, **fit_arguments)
    return f.maps[microstates.order(x, f.maps, f.labels)]


def _group(subject_maps, n_clusters, templates, fit_arguments):
    from veskan import microstates
    return microstates.group_templates(subject_maps, n_clusters, templates=templates, **fit_arguments)


def microstates_group(subjects, n_clusters, *, templates=None, **fit_arguments):
    """Per-subject microstate fits on the workers, then the group's classes.

    Parameters
    ----------
    subjects : sequence
        Each subject's maps (maps x channels, as :func:`veskan.microstates.fit`
        takes them), or a function of no arguments that returns them on the
        worker (one that reads the subject's recording there, so that only
        its file name travels).
    n_clusters : int
        The classes of each subject and of the group.
    templates : array_like, optional
        Class maps to order the group's classes against.
    **fit_arguments
        ``n_init``, ``max_iter``, ``tol``, ``seed`` of every fit.

    Returns
    -------
    dask.delayed.Delayed
        ``compute()`` gives ``(group_maps, [subject_maps, ...])``; each
        subject's classes ordered by GEV.  Each fit runs on one thread of
        its worker (``threads=1``), so that the workers' cores are shared
        out by Dask.
    """
    import dask
    fit_arguments = dict(fit_arguments, threads=1)
    fits = [dask.delayed(_subject_maps, pure=True)(x, n_clusters, fit_arguments) for x in subjects]
    group = dask.delayed(_group, pure=True)(fits, n_clusters, templates, fit_arguments)
    return dask.delayed(lambda g, f: (g, list(f)), pure=True)(group, fits)


def _erp(path, window, channels, baseline, reject, exclude):
    return _veskan.read_recording(path, epochs=window, channels=channels, baseline=baseline, reject=reject,
                                  exclude=exclude).data


def erps(pairs, tmin, tmax, *, channels=None, baseline=None, reject=None, exclude=None):
    """The ERP of each (subject, condition) pair as a lazy dask array.

    Parameters
    ----------
    pairs : list of (path, condition)
        A subject's recording and a condition of it: a code, a description,
        or a list of them, as :func:`veskan.read_recording`'s `epochs` takes
        them.
    tmin, tmax : float
        The window in seconds from each event.
    channels, baseline, reject, exclude
        As for :func:`veskan.read_recording`.

    Returns
    -------
    list of dask.array.Array of float32, shape (frames, channels)
        One a pair, each computed where the scheduler puts it by
        ``read_recording(path, epochs=(condition, tmin, tmax), ...)``; the
        frames follow from each recording's rate, which is read now (with
        its events), so that a recording that cannot be read fails here.
        Two of them go to :func:`correlation` as they are:
        ``correlation(e[0], e[1])`` is condition against condition.

    Examples
    --------
    >>> import veskan.dask  # doctest: +SKIP
    >>> e = veskan.dask.erps([("s01.bdf", 1), ("s01.bdf", 2)], -0.1, 0.5)  # doctest: +SKIP
    >>> c = veskan.dask.correlation(e[0], e[1]).compute()  # doctest: +SKIP
    """
    import dask
    out = []
    for path, condition in pairs:
        rate = _veskan.read_events(path).rate
        frames = int(round(tmax * rate)) - int(round(tmin * rate)) + 1
        if frames < 1:
            raise ValueError(f"the window of {tmin} to {tmax} s holds no frame")
        if channels is None or isinstance(channels, (int, _np.integer)):
            count = len(_veskan.read_recording(path, frames=1, channels=channels).labels) if channels is None \
                else int(channels)
        elif isinstance(channels, _veskan.Montage):
            count = int(channels.channel_count)
        else:
            count = len(channels)
        if exclude:
            count -= len([exclude] if isinstance(exclude, str) else exclude)
        window = (condition, float(tmin), float(tmax))
        data = dask.delayed(_erp, pure=True)(path, window, channels, baseline, reject, exclude)
        out.append(_da.from_delayed(data, shape=(frames, count), dtype=_np.float32))
    return out
