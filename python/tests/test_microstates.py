"""veskan.microstates against plain numpy transcriptions of each definition."""
from itertools import groupby

import numpy as np
import pytest
import scipy.signal

import veskan
from veskan import microstates as ms


def maps(frames=300, channels=12, classes=4, seed=1):
    """Average-referenced maps drawn around a few class maps, either polarity."""
    rng = np.random.default_rng(seed)
    centres = rng.standard_normal((classes, channels))
    which = rng.integers(0, classes, frames)
    x = centres[which] * rng.choice([-1, 1], frames)[:, None] * rng.uniform(0.5, 2, frames)[:, None]
    x = x + 0.4 * rng.standard_normal((frames, channels))
    return x - x.mean(axis=1, keepdims=True)


def numpy_kmeans(x, starts, max_iter=300, tol=1e-6):
    data = x.T
    keep = np.linalg.norm(data, axis=0) != 0
    data = data[:, keep]
    n_channels, n_samples = data.shape
    total = np.sum(data ** 2)
    m = data[:, starts].T.copy()
    m /= np.linalg.norm(m, axis=1, keepdims=True)
    previous = np.inf
    for _ in range(max_iter):
        act = m @ data
        seg = np.argmax(np.abs(act), axis=0)
        for k in range(len(starts)):
            idx = seg == k
            if not idx.any():
                m[k] = 0
                continue
            m[k] = data[:, idx] @ act[k, idx]
            m[k] /= np.linalg.norm(m[k])
        explained = np.sum(np.sum(m[seg].T * data, axis=0) ** 2)
        residual = abs(total - explained) / (n_samples * (n_channels - 1))
        if previous - residual < tol * residual:
            break
        previous = residual
    else:
        return None
    cos = np.sum(m[seg].T * data, axis=0) / np.linalg.norm(data, axis=0)
    gev = np.sum((data * cos) ** 2) / np.sum(data ** 2)
    return m, seg, gev


def pearson(a, b):
    a = a - a.mean()
    b = b - b.mean()
    return float(a @ b / (np.linalg.norm(a) * np.linalg.norm(b)))


def test_gfp_peaks_and_diss_follow_their_definitions():
    x = maps(400)
    g = veskan.gfp(x)
    np.testing.assert_allclose(g, x.std(axis=1), rtol=1e-13)
    for d in (1, 2, 5, 17):
        np.testing.assert_array_equal(veskan.gfp_peaks(x, min_peak_distance=d),
                                      scipy.signal.find_peaks(x.std(axis=1), distance=d)[0])
    # A flat top is one peak at its middle.
    flat = np.array([0, 1, 3, 3, 3, 3, 1, 2, 2, 0], float)
    assert list(veskan._veskan.ms_peaks(flat, 1)) == list(scipy.signal.find_peaks(flat)[0])
    y = maps(400, seed=2)
    expected = [np.sqrt(2 - 2 * pearson(a, b)) for a, b in zip(x, y)]
    np.testing.assert_allclose(veskan.diss(x, y), expected, rtol=1e-12)
    assert list(veskan.diss(x[:3], x[:3])) == [0, 0, 0]


@pytest.mark.parametrize("classes,seed", [(2, 3), (4, 4), (6, 5)])
def test_kmeans_matches_the_transcription_from_the_same_starts(classes, seed):
    x = maps(500, 16, classes=4, seed=seed)
    x[[7, 123]] = 0  # zero maps take no part and get no class
    rng = np.random.default_rng(seed)
    keptIndex = np.flatnonzero(np.linalg.norm(x, axis=1) != 0)
    starts = [rng.choice(len(keptIndex), classes, replace=False) for _ in range(5)]
    runs = [numpy_kmeans(x, s) for s in starts]
    best = max((r for r in runs if r is not None), key=lambda r: r[2])
    f = ms.fit(x, classes, init=[keptIndex[s] for s in starts])
    np.testing.assert_allclose(f.maps, best[0], atol=1e-9)
    np.testing.assert_array_equal(f.labels[keptIndex], best[1])
    assert list(f.labels[[7, 123]]) == [-1, -1]
    assert abs(f.gev - best[2]) < 1e-12
    # Any number of cores gives the same bits.
    one = ms.fit(x, classes, init=[keptIndex[s] for s in starts], threads=1)
    np.testing.assert_array_equal(one.maps, f.maps)


def test_seeded_fit_is_repeatable_and_orders_by_gev():
    x = maps(300)
    a, b = ms.fit(x, 4, n_init=8, seed=11), ms.fit(x, 4, n_init=8, seed=11)
    np.testing.assert_array_equal(a.maps, b.maps)
    o = ms.order(x, a.maps, a.labels)
    share = [np.sum((x[a.labels == k] @ a.maps[k]) ** 2) for k in range(4)]
    assert list(o) == list(np.argsort(share)[::-1])
    # Matched to its own maps shuffled, the order undoes the shuffle.
    shuffle = [2, 0, 3, 1]
    assert list(ms.order(x, a.maps[shuffle], a.labels, templates=a.maps)) == [1, 3, 0, 2]


@pytest.mark.parametrize("bad,words", [
    (dict(n_clusters=1), "n_clusters"),
    (dict(n_clusters=400), "from 2 to the number of maps"),
    (dict(n_clusters=3, n_init=0), "n_init"),
    (dict(n_clusters=3, init=[[0, 1, 1]]), "repeated"),
    (dict(n_clusters=3, max_iter=1), "converged"),
])
def test_bad_fits_name_the_value(bad, words):
    x = maps(300)
    with pytest.raises(ValueError, match=words):
        ms.fit(x, **bad)
    x[5, 3] = np.nan
    with pytest.raises(ValueError, match="not a number"):
        ms.fit(x, 3)


def numpy_segment(x, states, factor, tol, b):
    data = x.T.copy()
    data -= data.mean(axis=0)
    sd = data.std(axis=0)
    sd[sd == 0] = 1
    data /= sd
    s = states - states.mean(axis=1, keepdims=True)
    s /= s.std(axis=1, keepdims=True)
    labels = np.argmax(np.abs(s @ data), axis=0)
    if factor == 0:
        return labels, data
    ne, nt = data.shape
    nu = s.shape[0]
    vvar = np.sum(data * data, axis=0)
    w = (np.arange(nu)[:, None] == labels).astype(float)
    e = np.sum(vvar - np.sum((w.T @ s).T * data, axis=0) ** 2) / (nt * (ne - 1))
    s0 = 0
    while True:
        nb = scipy.signal.convolve2d(w, np.ones((1, 2 * b + 1)), mode="same")
        cost = (vvar - (s @ data) ** 2) / (2 * e * (ne - 1)) - factor * nb
        labels = np.argmin(cost, axis=0)
        w = (np.arange(nu)[:, None] == labels).astype(float)
        su = np.sum(vvar - np.sum((w.T @ s).T * data, axis=0) ** 2) / (nt * (ne - 1))
        if abs(su - s0) <= abs(tol * su):
            return labels, data
        s0 = su


def numpy_reject_edges(seg):
    seg = seg.copy()
    n = (seg != seg[0]).argmax()
    seg[:n] = -1
    n = np.flip(seg != seg[-1]).argmax()
    seg[-n:] = -1
    return seg


def numpy_reject_short(seg, data, minimum):
    seg = seg.copy()
    while True:
        runs = [list(g) for _, g in groupby(seg)]
        at = 0
        for k, run in enumerate(runs):
            if k in (0, len(runs) - 1) or run[0] == -1 or len(run) >= minimum:
                at += len(run)
                continue
            left, right = at, at + len(run) - 1
            while left <= right:
                lc = abs(pearson(data[:, left - 1], data[:, left]))
                rc = abs(pearson(data[:, right], data[:, right + 1]))
                if abs(rc - lc) <= 1e-8:
                    if left == right:
                        seg[left] = seg[left - 1]
                        left += 1
                    else:
                        seg[right] = seg[right + 1]
                        seg[left] = seg[left - 1]
                        right -= 1
                        left += 1
                elif lc < rc:
                    seg[right] = seg[right + 1]
                    right -= 1
                else:
                    seg[left] = seg[left - 1]
                    left += 1
            break
        else:
            return seg


@pytest.mark.parametrize("factor,b,minimum,edges", [(0, 3, 0, False), (5, 3, 0, False), (10, 2, 4, True),
                                                    (0, 3, 3, False), (3, 1, 5, True)])
def test_backfit_matches_the_transcription(factor, b, minimum, edges):
    x = maps(400, 16, seed=8)
    f = ms.fit(x, 4, n_init=4, seed=2)
    labels, data = numpy_segment(x, f.maps, factor, 1e-5, b)
    if edges:
        labels = numpy_reject_edges(labels)
    if minimum:
        labels = numpy_reject_short(labels, data, minimum)
    got = ms.backfit(x, f.maps, factor=factor, half_window_size=b, min_segment_length=minimum, reject_edges=edges)
    np.testing.assert_array_equal(got, labels)
    if minimum:
        runs = [len(list(g)) for v, g in groupby(got) if v != -1][1:-1]
        assert min(runs) >= minimum


def test_statistics_of_a_hand_checked_sequence():
    # Two classes over 10 frames at 2 Hz:  -1 0 0 1 1 1 0 -1 1 1
    labels = [-1, 0, 0, 1, 1, 1, 0, -1, 1, 1]
    x = maps(10, 6, classes=2, seed=9)
    templates = np.array([x[1], x[3]])
    s = ms.statistics(x, templates, labels, 2.0)
    # Labelled frames 8: class 0 has 3 frames in 2 segments, class 1 5 frames in 2 segments.
    np.testing.assert_allclose(s["timecov"], [3 / 8, 5 / 8])
    np.testing.assert_allclose(s["occurrences"], [2 / 8 * 2, 2 / 8 * 2])
    np.testing.assert_allclose(s["meandurs"], [1.5 / 2, 2.5 / 2])
    assert s["unlabeled"] == 0.2
    # Segments 0 1 0 | 1: transitions 0->1, 1->0; the one across -1 does not count.
    np.testing.assert_array_equal(s["transitions"], [[0, 1], [1, 0]])
    # Expected from frame counts 3 and 5 without self-transitions: each row all to the other.
    np.testing.assert_array_equal(s["expected_transitions"], [[0, 1], [1, 0]])
    gfp = x.std(axis=1)
    r = [pearson(templates[l], x[n]) if l >= 0 else 0 for n, l in enumerate(labels)]
    for k in range(2):
        member = [n for n, l in enumerate(labels) if l == k]
        assert abs(s["gev"][k] - sum((gfp[n] * r[n]) ** 2 for n in member) / np.sum(gfp ** 2)) < 1e-12
        assert abs(s["mean_corr"][k] - np.mean([abs(r[n]) for n in member])) < 1e-12


def test_expected_transitions_with_three_classes():
    labels = [0, 0, 1, 2, 2, 2, 1, 0]
    x = maps(8, 6, classes=3, seed=10)
    s = ms.statistics(x, x[:3], labels, 1.0)
    n = np.array([3, 2, 3], float)
    expected = np.array([[0, n[1], n[2]], [n[0], 0, n[2]], [n[0], n[1], 0]])
    np.testing.assert_allclose(s["expected_transitions"], expected / expected.sum(axis=1, keepdims=True))
    # Segments 0 1 2 1 0.
    np.testing.assert_allclose(s["transitions"], [[0, 1, 0], [0.5, 0, 0.5], [0, 1, 0]])


def numpy_criteria(x, m, labels):
    keep = labels >= 0
    x, labels = x[keep], labels[keep]
    ks = np.unique(labels)
    dist = 1 - np.abs(np.corrcoef(x))
    n = len(x)
    sil = []
    for i in range(n):
        own = labels == labels[i]
        if own.sum() == 1:
            sil.append(0)
            continue
        a = dist[i, own].sum() / (own.sum() - 1)
        b = min(dist[i, labels == k].mean() for k in ks if k != labels[i])
        sil.append((b - a) / max(a, b))
    sign = np.sign(np.sum(m[labels] * x, axis=1))
    xa = x * sign[:, None]
    d = lambda a, b: 1 - abs(pearson(a, b))
    mean = xa.mean(axis=0)
    cent = np.array([xa[labels == k].mean(axis=0) for k in ks])
    extra = sum((labels == k).sum() * d(cent[i], mean) for i, k in enumerate(ks))
    intra_each = np.array([np.mean([d(v, cent[i]) for v in xa[labels == k]]) for i, k in enumerate(ks)])
    intra = sum(sum(d(v, cent[i]) for v in xa[labels == k]) for i, k in enumerate(ks))
    ch = extra * (n - len(ks)) / (intra * (len(ks) - 1))
    cd = np.array([[d(a, b) for b in cent] for a in cent])
    cd[np.isclose(cd, 0)] = np.inf
    db = np.mean(np.max((intra_each[:, None] + intra_each) / cd, axis=1))
    between = min(np.min(v[v != 0]) for i in ks for j in ks if i != j
                  for v in [dist[np.ix_(labels == i, labels == j)]])
    within = max(dist[np.ix_(labels == k, labels == k)].max() for k in ks)
    return dict(silhouette=np.mean(sil), calinski_harabasz=ch, davies_bouldin=db, dunn=between / within)


def test_criteria_match_the_transcription():
    x = maps(333, 10, seed=12)  # not a whole number of bands
    f = ms.fit(x, 4, n_init=4, seed=1)
    c = ms.criteria(x, f.maps, f.labels)
    want = numpy_criteria(x, f.maps, f.labels)
    for name, value in want.items():
        assert abs(c[name] - value) < 1e-9 * max(1, abs(value)), name
    residual = np.sum(np.sum(x ** 2, axis=1) - np.sum(x * f.maps[f.labels], axis=1) ** 2) / (333 * 9)
    assert abs(c["cv"] - residual * (9 / (9 - 4)) ** 2) < 1e-12
    assert abs(c["gev"] - f.gev) < 1e-12
    table = ms.choose(x, range(3, 6), n_init=3, seed=1)
    assert np.isnan(table[3]["kl"]) and np.isnan(table[5]["kl"]) and table[4]["kl"] > 0


def inverse_distances(x, y=None):
    """pycrostates' distance of its scores: |1 / corrcoef| - 1, numpy's NaN
    (a map without variance) put at 1e301 and its infinities at 1e300."""
    with np.errstate(divide="ignore", invalid="ignore"):
        d = np.abs(1 / np.corrcoef(x, y)) - 1
    return np.nan_to_num(d, nan=1e301, posinf=1e300, neginf=-1e300)


def pycrostates_criteria(x, m, labels):
    """pycrostates' silhouette (scikit-learn's on the distances), Calinski-
    Harabasz, Davies-Bouldin and Dunn, as its metrics compute them."""
    from sklearn.metrics import silhouette_score
    keep = (labels >= 0) & (np.linalg.norm(x, axis=1) != 0)
    x, labels = x[keep], labels[keep]
    ks = np.unique(labels)
    dist = inverse_distances(x)
    try:
        sil = silhouette_score(dist, labels, metric="precomputed")
    except ValueError:  # a distance of a map to itself that is not 0
        sil = np.nan
    xa = x * np.sign(np.sum(m[labels] * x, axis=1))[:, None]
    mean = xa.mean(axis=0)
    extra = intra = 0.0
    cent, intra_each = [], []
    for k in ks:
        members = xa[labels == k]
        c = members.mean(axis=0)
        cent.append(c)
        extra += len(members) * inverse_distances([c], [mean])[-1, 0]
        to_centroid = inverse_distances(members, [c])[-1:, :-1]
        intra += np.sum(to_centroid)
        intra_each.append(np.average(to_centroid))
    n, q = len(x), len(ks)
    ch = 1.0 if intra == 0 else extra * (n - q) / (intra * (q - 1))
    intra_each = np.array(intra_each)
    cd = inverse_distances(np.array(cent))
    if np.allclose(intra_each, 0) or np.allclose(cd, 0):
        db = 0.0
    else:
        cd[np.isclose(cd, 0)] = np.inf
        db = np.mean(np.max((intra_each[:, None] + intra_each) / cd, axis=1))
    deltas = np.ones([q, q]) * 1000000
    big = np.zeros(q)
    for i, a in enumerate(ks):
        for j, b in enumerate(ks):
            if i != j:
                v = dist[np.ix_(labels == a, labels == b)]
                deltas[i, j] = np.min(v[np.nonzero(v)])
        big[i] = np.max(dist[np.ix_(labels == a, labels == a)])
    return dict(silhouette=sil, calinski_harabasz=ch, davies_bouldin=db, dunn=np.min(deltas) / np.max(big))


def integer_maps(flat):
    """Maps of whole numbers, each of mean 0, on separate channels a class, so
    that maps (and class means) of two classes correlate exactly 0: every
    distance between the classes is 1e300.  flat: the last map has the same
    value on every channel, no variance but not zero (numpy's NaN row)."""
    x = np.zeros((6, 9))
    x[0, :3], x[1, :3] = [2, -1, -1], [1, 1, -2]
    x[2, 3:6], x[3, 3:6] = [1, -1, 0], [-2, 1, 1]
    x[4, 6:], x[5, 6:] = [1, 0, -1], [1, -2, 1]
    if flat:
        x[5] = 0.5
    return x, np.array([0, 0, 1, 1, 2, 2])


@pytest.mark.parametrize("case", ["fitted", "not average-referenced", "orthogonal classes", "a flat map"])
def test_inverse_distance_gives_pycrostates_criteria(case):
    if case in ("fitted", "not average-referenced"):
        x = maps(333, 10, seed=12)
        if case == "not average-referenced":  # np.corrcoef takes each map's mean off, as the criteria do
            x = maps(200, 8, classes=3, seed=14) + np.random.default_rng(3).normal(2, 1, (200, 1))
        f = ms.fit(x, 4 if case == "fitted" else 3, n_init=4, seed=1)
        m, labels = f.maps, np.asarray(f.labels)
    else:
        x, labels = integer_maps(case == "a flat map")
        m = x[[0, 2, 4]]
    c = ms.criteria(x, m, labels, distance="inverse")
    want = pycrostates_criteria(x, m, labels)
    for name, value in want.items():
        if name == "silhouette" and case == "a flat map":
            assert np.isnan(value)  # scikit-learn refuses the matrix; ours leaves each map's own distance out
            continue
        assert abs(c[name] - value) <= 1e-9 * max(1, abs(value)), (name, c[name], value)
    assert c["cv"] == ms.criteria(x, m, labels)["cv"]  # the distance changes only the four
    if case != "fitted" and case != "not average-referenced":
        # Every pair of classes is 1e300 apart, but pycrostates' table of class
        # pairs holds 1e6 on its diagonal; the largest within: maps correlating
        # 0 (1e300), or the flat map with itself (1e301).
        assert c["dunn"] == 1e6 / (1e300 if case == "orthogonal classes" else 1e301)


def test_criteria_choose_the_distance_by_name():
    x = maps(120, 8, seed=15)
    f = ms.fit(x, 3, n_init=2, seed=0)
    assert ms.criteria(x, f.maps, f.labels) == ms.criteria(x, f.maps, f.labels, distance="abs")
    with pytest.raises(ValueError, match="'cosine'"):
        ms.criteria(x, f.maps, f.labels, distance="cosine")
    table = ms.choose(x, range(3, 5), n_init=2, seed=0, distance="inverse")
    inverse = ms.criteria(x, f.maps, f.labels, distance="inverse", threads=1)
    assert table[3]["silhouette"] == inverse["silhouette"]
    assert ms.criteria(x, f.maps, f.labels, distance="inverse", threads=3) == inverse


def test_group_templates_of_subjects():
    x = maps(300, 10, seed=13)
    subjects = [ms.fit(x[i::3], 4, n_init=4, seed=i).maps for i in range(3)]
    group = ms.group_templates(subjects, 4, n_init=4, seed=0)
    reference = ms.fit(x, 4, n_init=4, seed=0).maps
    matched = ms.group_templates(subjects, 4, n_init=4, seed=0, templates=reference)
    r = np.abs([pearson(a, b) for a, b in zip(matched, reference)])
    assert group.shape == (4, 10) and r.min() > 0.9
