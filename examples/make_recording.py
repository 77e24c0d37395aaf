#!/usr/bin/python3
"""Writes rest.edf, the example recording: the frames of rest1.asc as an EDF
file of the 19 electrodes of 10-20 at 250 Hz, in their file order, with a
temperature channel between them that is no EEG and is left out on reading.
Samples are stored in steps of 0.01 uV, so they read back as rest1.asc's
values to two decimals.

Run from this folder: /usr/bin/python3 make_recording.py
"""
import os
import sys

import numpy as np

LABELS = ["Fp1", "Fp2", "F7", "F3", "Fz", "F4", "F8", "T3", "C3", "Cz",
          "C4", "T4", "T5", "P3", "Pz", "P4", "T6", "O1", "O2"]


def field(text, width):
    data = text.encode("ascii")
    assert len(data) <= width, text
    return data + b" " * (width - len(data))


def main():
    values = np.array(open("rest1.asc").read().split(), dtype=float).reshape(-1, len(LABELS))
    spr, rate = 50, 250
    records = len(values) // spr
    frames = values[:records * spr]
    digital = np.round(frames * 100).astype(int)
    assert np.abs(digital).max() < 32767
    temperature = np.round(3650 + 10 * np.sin(np.arange(len(frames)) / 40.0)).astype(int)
    channels = [(label, "uV", -327.68, 327.67, digital[:, k]) for k, label in enumerate(LABELS)]
    channels.insert(9, ("Temp", "degC", -327.68, 327.67, temperature))
    ns = len(channels)
    head = field("0", 8) + field("example", 80) + field("rest1.asc as a recording", 80)
    head += field("01.01.20", 8) + field("10.00.00", 8) + field(str(256 * (ns + 1)), 8) + field("", 44)
    head += field(str(records), 8) + field("%g" % (spr / rate), 8) + field(str(ns), 4)
    columns = [
        (16, lambda c: c[0]), (80, lambda c: ""), (8, lambda c: c[1]), (8, lambda c: "%g" % c[2]),
        (8, lambda c: "%g" % c[3]), (8, lambda c: "-32768"), (8, lambda c: "32767"), (80, lambda c: ""),
        (8, lambda c: str(spr)), (32, lambda c: ""),
    ]
    for width, value in columns:
        for c in channels:
            head += field(value(c), width)
    body = bytearray()
    for r in range(records):
        for c in channels:
            body += np.asarray(c[4][r * spr:(r + 1) * spr], dtype="<i2").tobytes()
    with open("rest.edf", "wb") as out:
        out.write(head + bytes(body))


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(sys.argv[0])))
    main()
