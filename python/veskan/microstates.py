"""Microstates: modified k-means of EEG maps, back-fitting and statistics.

The maps are rows of ``X`` (maps x channels), prepared as the user wants
them (average-referenced for the usual definitions).  Every sum is in
double precision.  The definitions, and where they differ from other
tools, are in the README's section "Microstates".

Functions
---------
fit
    Modified k-means (polarity ignored): class maps, labels and GEV.
backfit
    Each map's class, with optional smoothing, short-segment and edge rules.
statistics
    Each class's mean duration, coverage, occurrences, GEV, mean correlation,
    and the transition matrices.
criteria
    GEV, CV, silhouette, Calinski-Harabasz, Davies-Bouldin and Dunn of a fit
    (and Krzanowski-Lai over a range of K: :func:`choose`).
order
    The order of the classes by GEV, or matched to reference templates.
group_templates
    Group class maps from many subjects' class maps.
"""

from dataclasses import dataclass as _dataclass

import numpy as _np

from . import _veskan

__all__ = ["fit", "backfit", "statistics", "criteria", "choose", "order", "group_templates", "Fit"]


def _maps(x, name="X"):
    array = _np.asarray(x)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    if array.ndim != 2:
        raise ValueError(f"{name} must have two dimensions (maps x channels), not {array.ndim}")
    return _np.ascontiguousarray(array, dtype=_np.float64)


def _count(value, name, minimum, maximum=2**31 - 1):
    if isinstance(value, bool) or not isinstance(value, (int, _np.integer)):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    if value < minimum:
        raise ValueError(f"{name} must be at least {minimum}, not {value}")
    if value > maximum:
        raise ValueError(f"{name} must be at most {maximum}, not {value}")
    return int(value)


def _labels(labels):
    """One class index a map (-1 for none), as a list of ints; labels of floats or of more dimensions are refused
    rather than truncated or flattened."""
    array = _np.asarray(labels)
    if array.size and array.dtype.kind not in "iu":
        raise TypeError(f"labels must be integers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"labels must have one dimension (one label a map), not {array.ndim}")
    if array.size and (array.min() < -2**31 or array.max() > 2**31 - 1):
        raise ValueError(f"label {int(array.min() if array.min() < -2**31 else array.max())} is not a class")
    return [int(v) for v in array]


@_dataclass
class Fit:
    """A modified k-means fit: ``maps`` (K x channels, unit norm), ``labels``
    (one a map, -1 for maps of zero norm), ``gev``, how many restarts
    converged and which was kept."""
    maps: _np.ndarray
    labels: _np.ndarray
    gev: float
    converged: int
    restart: int


def fit(X, n_clusters, *, n_init=10, max_iter=300, tol=1e-6, seed=0, init=None, threads=None):
    """Modified k-means of the rows of X into n_clusters classes.

    init: a sequence of restarts, each n_clusters row indices to start
    from (n_init is then its length); otherwise each restart starts from
    n_clusters distinct rows drawn with the seed.  The restart of highest GEV
    among those that converge is kept.  Ctrl-C (SIGINT) raises
    KeyboardInterrupt within a pass of the restarts.
    """
    X = _maps(X)
    n_clusters = _count(n_clusters, "n_clusters", 2)
    # Each restart holds its own class maps and labels while the fit runs: the command line's bound.
    n_init = _count(n_init, "n_init", 1, 100000)
    max_iter = _count(max_iter, "max_iter", 1)
    if not (isinstance(tol, (int, float, _np.floating)) and _np.isfinite(tol) and tol > 0):
        raise ValueError(f"tol must be a positive number, not {tol!r}")
    if isinstance(seed, bool) or not isinstance(seed, (int, _np.integer)):
        raise TypeError(f"seed must be an integer, not {type(seed).__name__}")
    rows = []
    if init is not None:
        starts = _np.asarray(init)
        if starts.ndim != 2 or starts.shape[0] < 1 or starts.shape[1] != n_clusters:
            raise ValueError(f"init must be restarts of {n_clusters} row indices each, not of shape {starts.shape}")
        if starts.dtype.kind not in "iu":
            raise TypeError(f"init must hold row indices (integers), not {starts.dtype}")
        for r, row in enumerate(starts):
            for i in row:
                if not 0 <= i < X.shape[0]:
                    raise ValueError(f"starting frame {int(i)} (row {r + 1}) is out of range, a map of zero norm "
                                     "or repeated")
        rows = starts.tolist()
    threads = 0 if threads is None else _count(threads, "threads", 1)
    maps, labels, gev, converged, restart = _veskan.ms_fit(X, n_clusters, n_init, max_iter, float(tol),
                                                           int(seed) & (2**64 - 1), rows, threads)
    return Fit(maps, labels, gev, converged, restart)


def order(X, maps, labels, *, templates=None):
    """The order of the classes: by GEV (largest first), or matched to
    ``templates`` (Hungarian on |correlation|).  ``maps[order]`` reorders."""
    return _veskan.ms_order(_maps(X), _maps(maps, "maps"), _labels(labels),
                            None if templates is None else _maps(templates, "templates"))


def backfit(X, maps, *, factor=0, half_window_size=3, tol=1e-5, min_segment_length=0, reject_edges=False,
            min_gfp=0.0):
    """Each row's class by |correlation| with maps, smoothed as the window
    smoothing of Pascual-Marqui et al. (1995) when factor is not 0, short
    segments given to their neighbours, edges and frames of a GFP below
    min_gfp left unlabelled (-1)."""
    for name, value in (("factor", factor), ("min_gfp", min_gfp)):
        # As the command line: a negative smoothing factor or GFP floor means nothing.
        if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)):
            raise TypeError(f"{name} must be a number, not {type(value).__name__}")
        if not (_np.isfinite(value) and value >= 0):
            raise ValueError(f"{name} must be a number from 0, not {value!r}")
    return _veskan.ms_backfit(_maps(X), _maps(maps, "maps"), float(factor), _count(half_window_size,
                              "half_window_size", 0), float(tol), _count(min_segment_length, "min_segment_length",
                              0), bool(reject_edges), float(min_gfp))


def statistics(X, maps, labels, sfreq):
    """Per class: ``meandurs`` (s), ``timecov``, ``occurrences`` (a second),
    ``gev``, ``mean_corr``; ``unlabeled``; ``transitions`` and
    ``expected_transitions`` (K x K, rows normalised)."""
    return _veskan.ms_statistics(_maps(X), _maps(maps, "maps"), _labels(labels), float(sfreq))


def criteria(X, maps, labels, *, distance="abs", threads=None):
    """GEV, CV, silhouette, Calinski-Harabasz, Davies-Bouldin and Dunn of a
    fit, and its Krzanowski-Lai dispersion W.  ``distance`` of two maps, r
    their Pearson correlation: "abs" 1 - |r|, or "inverse" 1/|r| - 1, the
    distance of pycrostates' scores (1e300 where r is 0)."""
    if distance not in ("abs", "inverse"):
        raise ValueError(f"distance must be 'abs' or 'inverse', not {distance!r}")
    threads = 0 if threads is None else _count(threads, "threads", 1)
    return _veskan.ms_criteria(_maps(X), _maps(maps, "maps"), _labels(labels), threads,
                               distance == "inverse")


def choose(X, n_clusters, *, distance="abs", **fit_arguments):
    """Fits every K of the range n_clusters (e.g. range(4, 8)) and returns
    {K: criteria}, with ``kl`` (Krzanowski-Lai) where K - 1 and K + 1 were
    fitted too (NaN at the ends); ``distance`` as criteria's."""
    X = _maps(X)
    table = {}
    for k in n_clusters:
        f = fit(X, k, **fit_arguments)
        table[k] = criteria(X, f.maps, f.labels, distance=distance)
    for k, row in table.items():
        if k - 1 in table and k + 1 in table:
            row["kl"] = _veskan.ms_krzanowski_lai(table[k - 1]["dispersion"], row["dispersion"],
                                                  table[k + 1]["dispersion"], k, X.shape[1])
        else:
            row["kl"] = float("nan")
    return table


def group_templates(subject_maps, n_clusters, *, templates=None, **fit_arguments):
    """Group class maps: the modified k-means of the subjects' class maps
    stacked, ordered against ``templates`` when given (else by GEV)."""
    stacked = _np.concatenate([_maps(m, "subject maps") for m in subject_maps])
    f = fit(stacked, n_clusters, **fit_arguments)
    o = order(stacked, f.maps, f.labels, templates=templates)
    return f.maps[o]
