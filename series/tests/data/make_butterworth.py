#!/usr/bin/python3
"""Writes butterworth.txt: channels of a recording-like signal (an offset of
some millivolts, slow drift, alpha and line noise, in microvolts, as float32)
and what scipy's zero-phase Butterworth filters of order 4 make of them,
computed in double precision and rounded to float32.

Each block: a line `NAME RATE HIGHPASS LOWPASS COUNT` (0 for no edge), then
COUNT values, one a line, %.9g (each reads back as the same float32)."""
import sys

import numpy as np
from scipy import signal

rng = np.random.default_rng(19)
rate = 256.0
n = 700
t = np.arange(n) / rate
x = (12500.0 + 40.0 * t + 30.0 * np.sin(2 * np.pi * 10.0 * t) + 8.0 * np.sin(2 * np.pi * 50.0 * t)
     + rng.normal(0.0, 5.0, n)).astype(np.float32)
short = x[:28]  # a band-pass needs more than 27 samples: this is one more

def block(out, name, data):
    out.write(f"{name} {len(data)}\n")
    for v in data:
        out.write("%.9g\n" % v)

def filtered(data, hp, lp):
    if hp and lp:
        sos = signal.butter(4, [hp, lp], "bandpass", output="sos", fs=rate)
    elif hp:
        sos = signal.butter(4, hp, "highpass", output="sos", fs=rate)
    else:
        sos = signal.butter(4, lp, "lowpass", output="sos", fs=rate)
    return signal.sosfiltfilt(sos, data.astype(np.float64)).astype(np.float32)

with open(sys.argv[1] if len(sys.argv) > 1 else "butterworth.txt", "w") as out:
    out.write(f"rate {rate:g}\n")
    block(out, "input", x)
    for hp, lp in ((0.5, 0), (0, 30.0), (1.0, 40.0), (0.1, 127.0)):
        block(out, f"filtered {hp:g} {lp:g}", filtered(x, hp, lp))
    block(out, "short", short)
    block(out, "filtered-short 1 40", filtered(short.astype(np.float64), 1.0, 40.0))
