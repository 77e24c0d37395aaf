#!/usr/bin/python3
"""Batch runs on recordings as they come off a DC-coupled amplifier: channels
on offsets of about 12 mV that vary by some tens of microvolts.  Checks the
offset warning, the filters and --demean against the same steps done here
with MNE-Python (reading), scipy (filtering) and numpy (correlating), and that
.npy frame files give the text file's values bit for bit."""
import os
import subprocess
import sys
import tempfile

import mne
import numpy as np
from scipy import signal

veskan, examples, data = sys.argv[1], sys.argv[2], sys.argv[3]
LABELS = ["Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2", "Cz", "Pz"]
failures = []


def field(text, width):
    return text.encode("ascii").ljust(width)


def write_edf(path, microvolts, rate):
    """An EDF file of the channels (samples x channels) in steps of 1 uV."""
    spr = int(rate)
    records = len(microvolts) // spr
    digital = np.round(microvolts[:records * spr]).astype(int)
    ns = digital.shape[1]
    head = field("0", 8) + field("test", 80) + field("offsets", 80) + field("01.01.20", 8) + field("10.00.00", 8)
    head += field(str(256 * (ns + 1)), 8) + field("", 44) + field(str(records), 8) + field("1", 8) + field(str(ns), 4)
    for width, value in ((16, LABELS.__getitem__), (80, lambda k: ""), (8, lambda k: "uV"), (8, lambda k: "-32768"),
                         (8, lambda k: "32767"), (8, lambda k: "-32768"), (8, lambda k: "32767"), (80, lambda k: ""),
                         (8, lambda k: str(spr)), (32, lambda k: "")):
        for k in range(ns):
            head += field(value(k), width)
    body = b"".join(digital[r * spr:(r + 1) * spr, k].astype("<i2").tobytes() for r in range(records) for k in range(ns))
    with open(path, "wb") as out:
        out.write(head + body)


def recording(seed, seconds, rate):
    rng = np.random.default_rng(seed)
    n = int(seconds * rate)
    t = np.arange(n) / rate
    offsets = rng.uniform(9000, 14700, len(LABELS))
    waves = 40 * np.sin(2 * np.pi * 10 * t[:, None] + rng.uniform(0, 6, len(LABELS)))
    return offsets + waves + rng.normal(0, 5, (n, len(LABELS))) + 30 * t[:, None]


def run(arguments):
    return subprocess.run([veskan] + arguments, capture_output=True, text=True)


def correlations(maps1, maps2):
    a = maps1 / np.sqrt((maps1 * maps1).mean(axis=1, keepdims=True))
    b = maps2 / np.sqrt((maps2 * maps2).mean(axis=1, keepdims=True))
    return (b @ a.T) / maps1.shape[1]


def expect_values(name, arguments, expected, d):
    out = os.path.join(d, "v.npy")
    r = run(["--batch", "--values=" + out] + arguments)
    if r.returncode != 0:
        failures.append(f"{name}: status {r.returncode}: {r.stderr}")
        return None
    worst = float(np.max(np.abs(np.load(out).astype(np.float64) - expected)))
    if worst > 1e-5:
        failures.append(f"{name}: differs by {worst}")
    return r


with tempfile.TemporaryDirectory() as d:
    one, two, fast = (os.path.join(d, n) for n in ("one.edf", "two.edf", "fast.edf"))
    write_edf(one, recording(1, 8, 256), 256)
    write_edf(two, recording(2, 8, 256), 256)
    write_edf(fast, recording(3, 8, 512), 512)
    montage = os.path.join(d, "m.loc")
    r = run(["--make-montage=standard_1020", "--channels=" + ",".join(LABELS), "--output=" + montage])
    assert r.returncode == 0, r.stderr
    # The channels as MNE reads them, in microvolts and then as floats, as the program reads them.
    raw1, raw2 = (mne.io.read_raw_edf(f, preload=True, verbose=False).get_data().T * 1e6 for f in (one, two))
    raw1, raw2 = (x.astype(np.float32).astype(np.float64) for x in (raw1, raw2))

    # As it comes: the maps are the offsets' pattern, and that is said once a file.
    r = expect_values("plain", [one, two, "all", montage], correlations(raw1, raw2), d)
    if r:
        warnings = [line for line in r.stderr.splitlines() if "dominate the maps" in line]
        if len(warnings) != 2 or not warnings[0].startswith(f"veskan: {one}: channel offsets up to 14.") \
                or "mV against a variation of at most" not in warnings[0] \
                or not warnings[0].endswith("µV dominate the maps; --high-pass=HZ or --demean removes them"):
            failures.append(f"plain: the warnings are {r.stderr!r}")

    r = run(["--batch", "--values=" + os.path.join(d, "same.npy"), one, one, "100", montage])
    if r.stderr.count("dominate the maps") != 1:
        failures.append(f"one file twice: the warnings are {r.stderr!r}")

    # Band-pass: scipy's zero-phase filter over the whole recording, then the start.
    sos = signal.butter(4, [1.0, 40.0], "bandpass", output="sos", fs=256)
    filt1, filt2 = (signal.sosfiltfilt(sos, x, axis=0).astype(np.float32).astype(np.float64) for x in (raw1, raw2))
    r = expect_values("band-pass", ["--high-pass=1", "--low-pass=40", "--start1=1s", "--start2=10", one, two, "1000",
                                    montage], correlations(filt1[256:1256], filt2[10:1010]), d)
    if r and r.stderr:  # filtered: no offset to speak of
        failures.append(f"band-pass: standard error {r.stderr!r}")
    # MNE-Python's raw.filter gives the program's numbers with the same
    # Butterworth filter and scipy's padding (3 x (2 x 4 sections + 1)); its
    # default, an FIR filter, does not.
    iir = dict(order=4, ftype="butter", output="sos", padlen=27)
    mne1, mne2 = (mne.io.read_raw_edf(f, preload=True, verbose=False)
                  .filter(1.0, 40.0, method="iir", iir_params=iir, phase="zero", verbose=False).get_data().T * 1e6
                  for f in (one, two))
    mne1, mne2 = (x.astype(np.float32).astype(np.float64) for x in (mne1, mne2))
    expect_values("band-pass as MNE filters it", ["--high-pass=1", "--low-pass=40", "--start1=1s", "--start2=10", one,
                                                  two, "1000", montage], correlations(mne1[256:1256], mne2[10:1010]), d)
    fir1, fir2 = (mne.io.read_raw_edf(f, preload=True, verbose=False).filter(1.0, 40.0, verbose=False).get_data().T
                  for f in (one, two))
    if np.max(np.abs(correlations(fir1[256:1256], fir2[10:1010]) - correlations(mne1[256:1256], mne2[10:1010]))) < 1e-3:
        failures.append("MNE's FIR filter gives the Butterworth filter's correlations")
    # --demean: each channel less its mean over the frames used.
    used1, used2 = raw1[100:400], raw2[0:300]
    dm1, dm2 = (np.float32(x - x.mean(axis=0)).astype(np.float64) for x in (used1, used2))
    r = expect_values("demean", ["--demean", "--start1=100", one, two, "300", montage], correlations(dm1, dm2), d)
    if r and r.stderr:
        failures.append(f"demean: standard error {r.stderr!r}")

    # Two rates paired frame by frame, said with both.
    r = run(["--batch", "--values=" + os.path.join(d, "r.npy"), "--demean", one, fast, "100", montage])
    if r.returncode != 0 or f"veskan: {fast}: sampled at 512 Hz, file 1 at 256 Hz" not in r.stderr:
        failures.append(f"rates: {r.returncode} {r.stderr!r}")

    # Bad filters: a message naming the values, status 1, nothing written.
    for arguments, message in ((["--high-pass=200"], "--high-pass=200 Hz lies outside 0 to 128 Hz"),
                               (["--high-pass=40", "--low-pass=1"], "--high-pass=40 Hz is not below --low-pass=1 Hz")):
        out = os.path.join(d, "bad.npy")
        r = run(["--batch", "--values=" + out] + arguments + [one, two, "all", montage])
        if r.returncode != 1 or message not in r.stderr or r.stderr.count("\n") != 1 or os.path.exists(out):
            failures.append(f"{arguments}: {r.returncode} {r.stderr!r}")

    # .npy frame files: the text file's values, bit for bit, in any layout;
    # with --rate the same filter as a text file with it.
    text1, text2 = os.path.join(examples, "rest1.asc"), os.path.join(examples, "rest2.asc")
    frames = np.loadtxt(text1, dtype=np.float64).reshape(-1, 19)
    arrays = {"c32.npy": frames.astype("<f4"), "f64.npy": np.asfortranarray(frames.astype(">f8"))}
    for name, array in arrays.items():
        np.save(os.path.join(d, name), array)
    loc = os.path.join(examples, "1020.loc")
    for options in ([], ["--rate=250", "--high-pass=2", "--start1=0.2s"]):
        results = []
        for source in [text1] + [os.path.join(d, n) for n in arrays]:
            out = os.path.join(d, "npy-%d.npy" % len(results))
            r = run(["--batch", "--values=" + out] + options + [source, text2, "200", loc])
            if r.returncode != 0:
                failures.append(f"{source} {options}: {r.stderr}")
            results.append(open(out, "rb").read() if os.path.exists(out) else b"")
        if len(set(results)) != 1:
            failures.append(f".npy against text {options}: the values differ")

    # A FIF file is named for what it is.
    out = os.path.join(d, "fif.npy")
    r = run(["--batch", "--values=" + out, os.path.join(data, "tiny_raw.fif"), text2, "10", loc])
    if r.returncode != 1 or "a FIF file" not in r.stderr or "export it to EDF or BrainVision" not in r.stderr \
            or os.path.exists(out):
        failures.append(f"fif: {r.returncode} {r.stderr!r}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
