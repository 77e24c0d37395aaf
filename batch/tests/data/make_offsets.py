#!/usr/bin/python3
"""Writes the average-reference fixture: two frame files of 7 channels whose
maps ride on large offsets that differ from frame to frame (so that the mean
of a map matters), and a montage that excludes channel 5.  Run from this
directory; the output is the same on every run."""
import numpy as np

rng = np.random.default_rng(20261223)
channels = 7

def frames(count, drift):
    t = np.arange(count)[:, None]
    c = np.arange(channels)[None, :]
    maps = 20 * np.sin(0.21 * t + 0.9 * c) + rng.normal(0, 4, (count, channels))
    offsets = drift * np.cos(0.13 * t) + rng.normal(0, 30, (count, 1))
    values = maps + offsets
    values[:, 5] = 1e6  # excluded: must play no part
    return values

for name, count, drift in (("offsets1.asc", 40, 80.0), ("offsets2.asc", 33, -55.0)):
    np.savetxt(name, frames(count, drift), fmt="%.4f")

with open("offsets.loc", "w") as f:
    f.write("Seven channels on a 3 x 3 grid, channel 5 excluded.\n"
            "Made by make_offsets.py.\n"
            "//LAYOUT\nCHANNELS 7\nFORMAT 3 x 3\nASSIGN #0 #1 #2 #3 #4 I #8\n")
