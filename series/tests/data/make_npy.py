#!/usr/bin/python3
"""Writes the .npy files of the frame reader's tests with numpy itself, and
npy-frames.asc, the same frames as a frame data file (%.9g of each float32)."""
import os
import sys

import numpy as np

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
# 5 frames x 3 channels; float64 values that are no float32, and one of each
# kind that rounding must keep: a tie, a denormal, -0, the float maximum.
frames64 = np.array([[12500.123456789012, -0.0, 1e-40],
                     [3.4028235e38, -2.5, 1.0000000596046448],
                     [0.1, 0.2, 0.3],
                     [-7.000000476837158, 1e-30, 42.0],
                     [1e5, -1e-5, 6.02e23]], dtype=np.float64)
frames32 = frames64.astype(np.float32)
np.savetxt(os.path.join(out, "npy-frames.asc"), frames32.reshape(-1, 3), fmt="%.9g")
for name, array in {
        "f4-c-little": frames32.astype("<f4"),
        "f4-fortran-big": np.asfortranarray(frames32.astype(">f4")),
        "f8-c-big": frames64.astype(">f8"),
        "f8-fortran-little": np.asfortranarray(frames64.astype("<f8")),
}.items():
    np.save(os.path.join(out, name + ".npy"), array)
# What is refused, each with the reason it is refused for.
np.save(os.path.join(out, "one-d.npy"), np.zeros(4, np.float32))
np.save(os.path.join(out, "int16.npy"), np.zeros((2, 3), np.int16))
np.save(os.path.join(out, "nan-in-frame-3.npy"),
        np.where(np.arange(15).reshape(5, 3) == 10, np.nan, frames32).astype(np.float32))
with open(os.path.join(out, "f4-c-little.npy"), "rb") as f:
    whole = f.read()
with open(os.path.join(out, "truncated.npy"), "wb") as f:
    f.write(whole[:-5])
