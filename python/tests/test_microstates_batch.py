"""Batch mode's microstates outputs against the module and numpy, and its refusals."""
import numpy as np
import pytest

import veskan
from veskan import microstates as ms
from conftest import EXAMPLES

import csv
import subprocess

EDF = EXAMPLES / "rest.edf"
MONTAGE = EXAMPLES / "1020.loc"


def run(program, *arguments, cwd):
    return subprocess.run([program, "--batch", *map(str, arguments)], capture_output=True, text=True, cwd=cwd)


def recording_maps(path=EDF):
    r = veskan.read_recording(path, channels=veskan.read_montage(MONTAGE))
    x = r.data.astype(np.float64)
    return x - x.mean(axis=1, keepdims=True), r.rate


def test_fit_labels_statistics_and_curves_match_the_module(program, tmp_path):
    done = run(program, "--average-reference", "--gfp=g.npy", "--diss=d.csv", "--clusters=4", "--microstates=ms",
               "--n-init=6", "--seed=5", "--factor=5", "--min-segment=3", EDF, EDF, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    x, rate = recording_maps()
    g = np.load(tmp_path / "g.npy")
    np.testing.assert_allclose(g[:, 0], x.std(axis=1), rtol=1e-12)
    d = np.genfromtxt(tmp_path / "d.csv", delimiter=",", names=True)
    np.testing.assert_allclose(d["consecutive1"][1:], veskan.diss(x[:-1], x[1:]), rtol=1e-12)
    assert np.all(d["between"] == 0)
    # FILE2 is FILE1: its maps take part once, so the fit is the module's on them.
    f = ms.fit(x, 4, n_init=6, seed=5)
    maps = f.maps[ms.order(x, f.maps, f.labels)]
    templates = np.load(tmp_path / "ms-templates.npy")
    np.testing.assert_array_equal(templates, maps)
    text = np.genfromtxt(tmp_path / "ms-templates.csv", delimiter=",", names=True)
    assert text.dtype.names[:3] == ("Fp1", "Fp2", "F7")
    np.testing.assert_array_equal(text.view((float, 19)), maps)
    labels = ms.backfit(x, maps, factor=5, min_segment_length=3)
    np.testing.assert_array_equal(np.load(tmp_path / "ms-labels1.npy"), labels)
    s = ms.statistics(x, maps, labels, rate)
    rows = list(csv.DictReader(open(tmp_path / "ms-statistics.csv")))
    first = [r for r in rows if r["file"] == "1" and r["class"] != "unlabelled"]
    np.testing.assert_array_equal([float(r["coverage"]) for r in first], s["timecov"])
    np.testing.assert_array_equal([float(r["mean_duration_s"]) for r in first], s["meandurs"])
    assert [float(r["coverage"]) for r in rows if r["class"] == "unlabelled"] == [s["unlabeled"]] * 2
    t = np.genfromtxt(tmp_path / "ms-transitions.csv", delimiter=",", skip_header=1)
    np.testing.assert_array_equal(t[t[:, 0] == 1][:, 2:], s["transitions"])


def test_a_range_of_k_writes_the_criteria_and_a_set_a_k(program, tmp_path):
    done = run(program, "--average-reference", "--clusters=3:5", "--microstates=ms", "--n-init=3",
               EDF, EDF, "200", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    c = np.genfromtxt(tmp_path / "ms-criteria.csv", delimiter=",", names=True)
    assert list(c["clusters"]) == [3, 4, 5]
    assert np.isnan(c["kl"][0]) and np.isnan(c["kl"][2]) and c["kl"][1] > 0
    x, _ = recording_maps()
    f = ms.fit(x[:200], 4, n_init=3)
    want = ms.criteria(x[:200], f.maps, f.labels)
    assert abs(c["silhouette"][1] - want["silhouette"]) < 1e-12
    for k in (3, 4, 5):
        assert (tmp_path / f"ms-K{k}-templates.csv").exists()
    done = run(program, "--average-reference", "--clusters=3:5", "--microstates=inv", "--n-init=3",
               "--criteria-distance=inverse", EDF, EDF, "200", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    inverse = np.genfromtxt(tmp_path / "inv-criteria.csv", delimiter=",", names=True)
    want = ms.criteria(x[:200], f.maps, f.labels, distance="inverse")
    for name in ("silhouette", "calinski_harabasz", "davies_bouldin", "dunn"):
        assert inverse[name][1] == want[name] != c[name][1], name
    for name in ("gev", "cv", "kl"):
        np.testing.assert_array_equal(inverse[name], c[name])
    assert (tmp_path / "inv-K4-labels1.npy").read_bytes() == (tmp_path / "ms-K4-labels1.npy").read_bytes()


def test_templates_are_fitted_back_by_label(program, tmp_path):
    x, _ = recording_maps()
    maps = ms.fit(x, 4, n_init=3).maps
    names = veskan.read_recording(EDF, channels=veskan.read_montage(MONTAGE)).labels
    # Columns in another order, and one more channel: matched by label.
    order = np.arange(19)[::-1]
    with open(tmp_path / "t.csv", "w") as f:
        f.write(",".join([names[i] for i in order] + ["X1"]) + "\n")
        for m in maps:
            f.write(",".join(repr(v) for v in list(m[order]) + [0.0]) + "\n")
    done = run(program, "--average-reference", "--templates=t.csv", "--microstates=fit", "--reject-edges",
               EDF, EDF, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    np.testing.assert_array_equal(np.load(tmp_path / "fit-labels1.npy"), ms.backfit(x, maps, reject_edges=True))


@pytest.mark.parametrize("options,status,words", [
    (["--clusters=1", "--microstates=m"], 2, "--clusters needs K or K1:K2"),
    (["--clusters=4", "--microstates=m", "--n-init=0"], 2, "--n-init needs"),
    (["--clusters=3:4", "--microstates=m", "--criteria-distance=Inverse"], 2, "takes abs or inverse, not 'Inverse'"),
    (["--clusters=4", "--microstates=m", "--criteria-distance=inverse"], 2, "goes with --clusters=K1:K2"),
    (["--clusters=4", "--values=v.npy"], 2, "need --microstates"),
    (["--microstates=m"], 2, "needs --clusters or --templates"),
    (["--gfp=g.txt"], 2, "writes .npy or .csv"),
    (["--clusters=30", "--microstates=m", "--values=v.npy"], 1, "from 2 to the number of maps that are not zero (20), not 30"),
    (["--templates=bad.csv", "--microstates=m", "--values=v.npy"], 1, "the templates have no channel Fp1"),
    (["--clusters=3", "--init=init.txt", "--microstates=m", "--values=v.npy"], 1, "starting frame 25"),
])
def test_bad_input_names_the_value_and_writes_nothing(program, tmp_path, options, status, words):
    (tmp_path / "bad.csv").write_text("A,B,C\n1,2,3\n3,2,1\n")
    (tmp_path / "init.txt").write_text("0 1 2\n3 4 25\n")
    done = run(program, "--average-reference", *options, EDF, EDF, "20", MONTAGE, cwd=tmp_path)
    assert done.returncode == status
    assert words in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.csv", "init.txt"]


def test_zero_maps_are_left_out_of_the_fit(program, tmp_path):
    x, _ = recording_maps()
    x = x[:100].copy()
    x[10:14] = 0
    np.savetxt(tmp_path / "z.asc", x, fmt="%.6f")
    montage = tmp_path / "m.loc"
    montage.write_bytes(MONTAGE.read_bytes())
    done = run(program, "--clusters=3", "--microstates=z", "--rate=100", "z.asc", "z.asc", "all", "m.loc",
               cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    values = veskan.read_recording(tmp_path / "z.asc", channels=19).data.astype(np.float64)
    f = ms.fit(values, 3)
    assert list(f.labels[10:14]) == [-1] * 4
    maps = f.maps[ms.order(values, f.maps, f.labels)]
    np.testing.assert_array_equal(np.load(tmp_path / "z-templates.npy"), maps)


def test_group_classes_from_subjects_templates(program, tmp_path):
    x, _ = recording_maps()
    names = veskan.read_recording(EDF, channels=veskan.read_montage(MONTAGE)).labels
    subjects = []
    for i, part in enumerate(np.array_split(x, 3)):
        maps = ms.fit(part, 4, n_init=3, seed=i).maps
        subjects.append(maps)
        with open(tmp_path / f"s{i}.csv", "w") as f:
            f.write(",".join(n.lower() for n in names) + "\n")  # labels match without regard to case
            for m in maps:
                f.write(",".join(repr(v) for v in m) + "\n")
    done = run(program, "--average-reference", "--group=s0.csv,s1.csv,s2.csv", "--clusters=4", "--n-init=7",
               "--microstates=group", EDF, EDF, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    np.testing.assert_array_equal(np.load(tmp_path / "group-templates.npy"),
                                  ms.group_templates(subjects, 4, n_init=7))


def average_referenced_text(path):
    x = np.loadtxt(path, dtype=np.float32).astype(np.float64)
    return x - x.mean(axis=1, keepdims=True)


def test_a_run_on_gfp_peaks_is_the_whole_matrix_at_the_peaks(program, tmp_path):
    one, two = EXAMPLES / "rest1.asc", EXAMPLES / "rest2.asc"
    done = run(program, "--average-reference", "--values=all.npy", one, two, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    done = run(program, "--average-reference", "--maps=gfp-peaks", "--peak-distance=3", "--values=peaks.npy",
               "--figure=peaks.svg", one, two, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    p1 = veskan.gfp_peaks(average_referenced_text(one), min_peak_distance=3)
    p2 = veskan.gfp_peaks(average_referenced_text(two), min_peak_distance=3)
    assert 10 < len(p1) < 400 and len(p1) != len(p2)
    assert f"rest1.asc: {len(p1)} GFP peaks kept of the 400 frames used\n" in done.stderr
    # The same pairs of the same scaled maps: the same bits, with the frames they were beside them.
    whole, peaks = np.load(tmp_path / "all.npy"), np.load(tmp_path / "peaks.npy")
    np.testing.assert_array_equal(peaks, whole[np.ix_(p2, p1)])
    for file, p in (1, p1), (2, p2):
        frames = np.load(tmp_path / f"peaks-frames{file}.npy")
        assert frames.dtype == np.int64
        np.testing.assert_array_equal(frames, p)
    # .csv says them in two lines numpy passes over, counted in the file from a start too.
    done = run(program, "--average-reference", "--maps=gfp-peaks", "--peak-distance=3", "--values=peaks.csv",
               "--start1=100", one, two, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    # Read together, file 2 gives as many frames as file 1 from its start.
    late = veskan.gfp_peaks(average_referenced_text(one)[100:], min_peak_distance=3) + 100
    early = veskan.gfp_peaks(average_referenced_text(two)[:300], min_peak_distance=3)
    lines = (tmp_path / "peaks.csv").read_text().splitlines()
    assert lines[0] == "# columns: the frames of file 1 at its GFP peaks: " + ",".join(map(str, late))
    assert lines[1] == "# rows: the frames of file 2 at its GFP peaks: " + ",".join(map(str, early))
    text = np.loadtxt(tmp_path / "peaks.csv", delimiter=",", dtype=np.float32)
    np.testing.assert_array_equal(text, whole[np.ix_(early, late)])
    # An ordinary run's values say nothing of frames and have nothing beside them.
    done = run(program, "--average-reference", "--values=all.csv", one, two, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert not (tmp_path / "all.csv").read_text().startswith("#")
    assert not (tmp_path / "all-frames1.npy").exists()
    # The maps figure of a pair of peaks is the whole run's of the frames they were, which it names.
    # (Each figure from a run of its own: an SVG numbers its images over the process.)
    done = run(program, "--average-reference", "--maps=gfp-peaks", "--peak-distance=3", "--maps-figure=pair.svg",
               "--pair=2,5", one, two, "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    done = run(program, "--average-reference", "--maps-figure=whole.svg", f"--pair={p1[2]},{p2[5]}", one, two, "all",
               MONTAGE, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "pair.svg").read_bytes() == (tmp_path / "whole.svg").read_bytes()


def test_the_peaks_frames_beside_the_values_are_checked_and_written_with_them(program, tmp_path):
    one, two = EXAMPLES / "rest1.asc", EXAMPLES / "rest2.asc"
    np.save(tmp_path / "v-frames2.npy", np.loadtxt(two, dtype=np.float32))
    done = run(program, "--maps=gfp-peaks", "--values=v.npy", one, "v-frames2.npy", "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 2
    assert "v-frames2.npy: --values names the same file as the input 'v-frames2.npy'" in done.stderr
    # A run that fails after the check leaves none of them: --picture wants as many peaks in both.
    done = run(program, "--average-reference", "--maps=gfp-peaks", "--values=w.npy", "--picture=w.png", one, two,
               "all", MONTAGE, cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["v-frames2.npy"]


def test_a_file_whose_gfp_has_no_peak_is_refused_and_nothing_written(program, tmp_path):
    # Each frame the one before it scaled up: the GFP only rises.
    base = np.linspace(-1, 1, 19)
    np.savetxt(tmp_path / "rising.asc", np.outer(np.arange(1, 9), base), fmt="%.3f")
    done = run(program, "--average-reference", "--maps=gfp-peaks", "--values=v.npy", tmp_path / "rising.asc",
               EXAMPLES / "rest1.asc", "8", MONTAGE, cwd=tmp_path)
    assert done.returncode == 1
    assert "rising.asc: its GFP has no peak in the frames used" in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["rising.asc"]
