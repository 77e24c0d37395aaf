#!/usr/bin/python3
"""--average-reference against numpy: the batch run's values are the Pearson
correlations of the used channels' maps computed here in double precision,
to 1e-5, for maps that ride on offsets; without the option they are not."""
import os, subprocess, sys, tempfile
import numpy as np

veskan, data = sys.argv[1], sys.argv[2]
used = [0, 1, 2, 3, 4, 6]  # offsets.loc excludes channel 5
one, two, montage = (os.path.join(data, n) for n in ("offsets1.asc", "offsets2.asc", "offsets.loc"))
maps1 = np.loadtxt(one, dtype=np.float64)[:, used]
maps2 = np.loadtxt(two, dtype=np.float64)[:, used]

def pearson(a, b):
    a = a - a.mean(axis=1, keepdims=True)
    b = b - b.mean(axis=1, keepdims=True)
    a /= np.sqrt((a * a).sum(axis=1, keepdims=True))
    b /= np.sqrt((b * b).sum(axis=1, keepdims=True))
    return b @ a.T  # row i: frame i of file 2 against every frame of file 1

failures = []
with tempfile.TemporaryDirectory() as d:
    for polarity in ("y", "n"):
        expected = pearson(maps1, maps2)
        if polarity == "n":
            expected = np.abs(expected)
        for option, should_match in (("--average-reference", True), (None, False)):
            out = os.path.join(d, "v.npy")
            arguments = [veskan, "--batch", "--values=" + out, "--polarity=" + polarity, "--frames2=all"]
            arguments += [option] if option else []
            r = subprocess.run(arguments + [one, two, "all", montage], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append(f"{option} {polarity}: status {r.returncode}: {r.stderr}")
                continue
            got = np.load(out)
            if got.dtype != np.float32 or got.shape != expected.shape:
                failures.append(f"{option} {polarity}: {got.dtype} {got.shape}, expected float32 {expected.shape}")
                continue
            worst = float(np.max(np.abs(got.astype(np.float64) - expected)))
            if should_match and worst > 1e-5:
                failures.append(f"{option} {polarity}: differs from Pearson by {worst}")
            if not should_match and worst < 1e-2:
                failures.append(f"plain correlation {polarity}: should differ from Pearson, by only {worst}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
