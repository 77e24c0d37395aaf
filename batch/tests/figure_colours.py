#!/usr/bin/python3
"""The colours of the figures by their pixels and their texts: --colormap
gives matplotlib's own colours, --range lays LO..HI onto the scale and clamps
beyond it (the colour bar's ends say so), --range=auto spans the data, and
--maps-figure draws the two maps of a pair with their titles and correlation.

The fixture: file 1 holds the maps A and C, file 2 the map A; over the 19
channels of the example montage C correlates with A by 0.3, so the matrix
is the pair of cells 1 (A, A) and 0.3 (C, A)."""
import os, shutil, subprocess, sys, tempfile
import numpy as np
import matplotlib
from PIL import Image

veskan, examples = sys.argv[1], sys.argv[2]
montage = os.path.join(examples, "1020.loc")
from batch_script import check, finish
import batch_script

def run(directory, *arguments):
    return batch_script.run(veskan, directory, *arguments)

def text_of(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout

def counts(path):
    """How many pixels of the PNG have each colour."""
    pixels = np.asarray(Image.open(path).convert("RGB")).reshape(-1, 3)
    colours, number = np.unique(pixels, axis=0, return_counts=True)
    return {tuple(int(v) for v in c): int(n) for c, n in zip(colours, number)}

def colour(name, position):
    """matplotlib's colour at the position, each gun rounded to a byte."""
    return tuple(int(v) for v in np.round(np.array(matplotlib.colormaps[name](position)[:3]) * 255))

rng = np.random.default_rng(7)
a, d = rng.standard_normal(19), rng.standard_normal(19)
d -= a * (a @ d) / (a @ a)
a /= np.sqrt(np.mean(a * a))
d /= np.sqrt(np.mean(d * d))
c = 0.3 * a + np.sqrt(1 - 0.09) * d

with tempfile.TemporaryDirectory() as t:
    one, two = os.path.join(t, "one.asc"), os.path.join(t, "two.asc")
    np.savetxt(one, np.vstack([a, c]), fmt="%.9f")
    np.savetxt(two, a[None, :], fmt="%.9f")
    common = ["--frames2=1", one, two, "2", montage]

    r = run(t, "--values=v.npy", *common)
    values = np.load(os.path.join(t, "v.npy")) if r.returncode == 0 else np.zeros((1, 2))
    check(abs(values[0, 0] - 1) < 1e-5 and abs(values[0, 1] - 0.3) < 1e-5, "fixture correlations %s" % values)

    # Without a range the scale is -1..1: 0.3 sits at 0.65 of viridis, and
    # the two cells take (nearly) equal areas of the plot.
    r = run(t, "--figure=plain.png", "--colormap=viridis", *common)
    check(r.returncode == 0, "viridis figure: " + r.stderr)
    n = counts(os.path.join(t, "plain.png"))
    top, low, mid = colour("viridis", 1.0), colour("viridis", 0.0), colour("viridis", 0.65)
    check(n.get(top, 0) > 20000 and n.get(mid, 0) > 20000, "viridis cells: top %d, 0.65 %d" % (n.get(top, 0), n.get(mid, 0)))
    check(abs(n.get(top, 0) - n.get(mid, 0)) < 0.05 * n.get(top, 1), "cells of equal area")
    # The bar alone holds the colours between, 0.5's among them: continuous, not 14 bands.
    check(0 < n.get(colour("viridis", 0.5), 0) < 2000, "the bar runs through viridis")

    # --range=0.5:0.99: 0.3 and 1 both lie beyond and take the end colours.
    r = run(t, "--figure=clamped.png", "--colormap=viridis", "--range=0.5:0.99", *common)
    check(r.returncode == 0, "clamped figure: " + r.stderr)
    n = counts(os.path.join(t, "clamped.png"))
    check(n.get(low, 0) > 20000 and n.get(top, 0) > 20000 and n.get(mid, 0) < 2000,
          "clamped to the ends: low %d top %d mid %d" % (n.get(low, 0), n.get(top, 0), n.get(mid, 0)))
    r = run(t, "--figure=clamped.pdf", "--range=0.5:0.99", *common)
    words = text_of(os.path.join(t, "clamped.pdf"))
    check("\u2264 0.50\n" in words and "\u2265 0.99\n" in words, "bar ends say the clamping: " + words)

    # auto: the data's 0.3 .. 1, nothing clamped; RdBu_r's ends are the two cells.
    r = run(t, "--figure=auto.pdf", "--figure=auto.png", "--colormap=RdBu_r", "--range=auto", *common)
    check(r.returncode == 0, "auto figure: " + r.stderr)
    n = counts(os.path.join(t, "auto.png"))
    check(n.get(colour("RdBu_r", 0.0), 0) > 20000 and n.get(colour("RdBu_r", 1.0), 0) > 20000, "auto spans the data")
    r = run(t, "--figure=auto.pdf", "--colormap=RdBu_r", "--range=auto", *common)
    words = text_of(os.path.join(t, "auto.pdf")).split()
    check("0.300" in words and "1.000" in words and "\u2264" not in words, "auto bar labels: %s" % words)

    # The screen's palettes by name, in their bands: palette 5 is grey levels.
    r = run(t, "--figure=grey.png", "--colormap=palette5", *common)
    check(r.returncode == 0 and all(p[0] == p[1] == p[2] for p in counts(os.path.join(t, "grey.png"))),
          "palette5 is grey: " + r.stderr)

    # The maps of a pair: titles, frames, correlation, the unit; labels.
    labelled = os.path.join(t, "labelled.loc")
    with open(montage) as m, open(labelled, "w") as out:
        out.write(m.read().rstrip("\n") + "\nLABELS " + " ".join("E%d" % i for i in range(19)) + "\n")
    r = run(t, "--maps-figure=maps.pdf", "--pair=1,0", "--labels", "--frames2=1", one, two, "2", labelled)
    check(r.returncode == 0, "maps figure: " + r.stderr)
    words = text_of(os.path.join(t, "maps.pdf"))
    for part in ("one.asc", "two.asc", "frame 1", "frame 0", "correlation 0.3000", "E0", "E18", "the file's unit"):
        check(part in words, "maps figure says %r: %s" % (part, words))
    r = run(t, "--maps-figure=norm.pdf", "--pair=1,0", "--map-scale=normalised", "--frames2=1", one, two, "2", montage)
    words = text_of(os.path.join(t, "norm.pdf"))
    check(r.returncode == 0 and "RMS" in words, "normalised maps figure says RMS: %s" % words)
    r = run(t, "--maps-figure=maps.png", "--pair=1,0", *common)
    n = counts(os.path.join(t, "maps.png"))
    # Shaded smoothly: most of RdBu_r's 256 colours appear (the bar and the maps).
    table = {colour("RdBu_r", i / 255) for i in range(256)}
    check(len(table & set(n)) > 200, "maps in RdBu_r's colours: %d of them" % len(table & set(n)))

    # A name with blanks in it is named whole in the titles and on the axes.
    spaced = os.path.join(t, "rest one eyes closed.asc")
    shutil.copyfile(one, spaced)
    r = run(t, "--maps-figure=spaced.pdf", "--figure=axes.pdf", "--pair=1,0", "--frames2=1", spaced, two, "2", montage)
    check(r.returncode == 0, "names with blanks: " + r.stderr)
    for name in ("spaced.pdf", "axes.pdf"):
        words = text_of(os.path.join(t, name))
        check("rest one eyes closed.asc" in words, "%s names the file whole: %s" % (name, words))

    # A pair beyond the frames used: status 1, nothing written.
    r = run(t, "--maps-figure=beyond.pdf", "--pair=2,0", *common)
    check(r.returncode == 1 and "--pair=2,0" in r.stderr and not os.path.exists(os.path.join(t, "beyond.pdf")),
          "pair beyond: %d %s" % (r.returncode, r.stderr))
    r = run(t, "--figure=x.png", "--range=0.9:0.5", *common)
    check(r.returncode == 2 and "LO 0.9 is not below HI 0.5" in r.stderr, "range LO >= HI: " + r.stderr)

    # Frame files: the axes in frames from the start, and the title says it.
    r = run(t, "--figure=start.pdf", "--start1=1", "--frames2=1", one, two, "1", montage)
    words = text_of(os.path.join(t, "start.pdf"))
    check("one.asc (frames; start 1)" in words and "two.asc (frames)" in words, "frame starts: " + words)

# A recording: the maps' titles give the time of their frames.
with tempfile.TemporaryDirectory() as t:
    recording = os.path.join(examples, "rest.edf")
    r = run(t, "--maps-figure=rec.pdf", "--pair=0,3", "--start1=0.5s", recording, recording, "10", montage)
    check(r.returncode == 0, "recording maps: " + r.stderr)
    words = text_of(os.path.join(t, "rec.pdf"))
    check("frame 125, 500 ms" in words and "frame 3, 12 ms" in words, "times of the frames: " + words)
    check("\u00b5V" in words, "a recording's maps are in microvolts: " + words)
    # The titles say how the maps were prepared.
    r = run(t, "--maps-figure=prep.pdf", "--figure=prepfig.pdf", "--pair=0,3", "--high-pass=1", "--demean",
            recording, recording, "10", montage)
    check(r.returncode == 0, "prepared run: " + r.stderr)
    for name in ("prep.pdf", "prepfig.pdf"):
        words = text_of(os.path.join(t, name))
        check("Prepared: high-pass 1 Hz, channel means removed" in words, "%s names the preparation: %s" % (name, words))

finish()
