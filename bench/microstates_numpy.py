"""The modified k-means written straightforwardly in numpy, on one core: the
benchmark's yardstick.  Reads X.npy (maps x channels, float64) and
starts.txt (a restart a line), prints the seconds, the iterations and the
best GEV, and writes the best restart's labels to labels.npy."""
import sys
import time

import numpy as np


def kmeans(data, starts, max_iter=300, tol=1e-6):
    n_channels, n_samples = data.shape
    total = np.sum(data ** 2)
    maps = data[:, starts].T.copy()
    maps /= np.linalg.norm(maps, axis=1, keepdims=True)
    previous = np.inf
    for iteration in range(max_iter):
        act = maps @ data
        seg = np.argmax(np.abs(act), axis=0)
        for k in range(len(starts)):
            idx = seg == k
            if not idx.any():
                maps[k] = 0
                continue
            maps[k] = data[:, idx] @ act[k, idx]
            maps[k] /= np.linalg.norm(maps[k])
        explained = np.sum(np.sum(maps[seg].T * data, axis=0) ** 2)
        residual = abs(total - explained) / (n_samples * (n_channels - 1))
        if previous - residual < tol * residual:
            return maps, seg, explained / total, iteration + 1
        previous = residual
    return None, None, -1, max_iter


directory = sys.argv[1]
x = np.load(f"{directory}/X.npy")
data = np.ascontiguousarray(x.T)
starts = [list(map(int, line.split())) for line in open(f"{directory}/starts.txt") if line.strip()]
begin = time.perf_counter()
best, iterations = None, 0
for s in starts:
    maps, seg, gev, n = kmeans(data, s)
    iterations += n
    if maps is not None and (best is None or gev > best[2]):
        best = (maps, seg, gev)
seconds = time.perf_counter() - begin
np.save(f"{directory}/labels.npy", best[1])
print(seconds, iterations, best[2])
