#!/usr/bin/python3
"""The files of a batch run as other programs read them: numpy loads the NPY
and the CSV to the same float32 array, the PNG figure decodes, the SVG
parses, the PDF opens, and the three figures share one size; so do the
legends."""
import os, shutil, struct, subprocess, sys, tempfile, zlib
import xml.etree.ElementTree as ET
import numpy as np

veskan, examples = sys.argv[1], sys.argv[2]
from batch_script import check, finish
import batch_script

def run(directory, *arguments):
    return batch_script.run(veskan, directory, *arguments)

def png_size(path):
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature")
    # Every chunk's CRC must hold: the file decodes only then.
    at, size = 8, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        check(zlib.crc32(kind + body) == crc, "PNG chunk CRC " + kind.decode())
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        at += 12 + length
    return size

with tempfile.TemporaryDirectory() as d:
    one, two, montage = (os.path.join(examples, n) for n in ("rest1.asc", "rest2.asc", "1020.loc"))
    r = run(d, "--values=v.npy", "--frames2=150", one, two, "all", montage)
    check(r.returncode == 0, "npy run: " + r.stderr)
    r = run(d, "--values=v.csv", "--frames2=150", one, two, "all", montage)
    check(r.returncode == 0, "csv run: " + r.stderr)
    with open(os.path.join(d, "v.npy"), "rb") as f:
        f.read(8)
        header_length, = struct.unpack("<H", f.read(2))
        header = f.read(header_length)
    check((10 + header_length) % 64 == 0 and header.endswith(b"\n"), "NPY header padding")
    values = np.load(os.path.join(d, "v.npy"))
    check(values.dtype == np.dtype("<f4") and values.shape == (150, 400), "NPY shape %s" % (values.shape,))
    check(values.flags["C_CONTIGUOUS"], "NPY C order")
    csv = np.loadtxt(os.path.join(d, "v.csv"), delimiter=",", dtype=np.float32)
    check(csv.shape == values.shape and np.array_equal(csv.view(np.uint32), values.view(np.uint32)), "CSV = NPY bits")
    check(np.all(np.abs(values) <= 1.0001), "correlations within -1..1")

    sizes = {}
    for extension in ("png", "svg", "pdf"):
        r = run(d, "--figure=f." + extension, "--frames2=150", one, two, "all", montage, "2", "1.5")
        check(r.returncode == 0, extension + " run: " + r.stderr)
    sizes["png"] = png_size(os.path.join(d, "f.png"))
    svg = ET.parse(os.path.join(d, "f.svg")).getroot()
    sizes["svg"] = tuple(float(svg.get(a).rstrip("pt")) for a in ("width", "height"))
    pdf = open(os.path.join(d, "f.pdf"), "rb").read()
    check(pdf.startswith(b"%PDF-") and pdf.rstrip().endswith(b"%%EOF"), "PDF header and trailer")
    if shutil.which("pdfinfo"):
        info = subprocess.run(["pdfinfo", os.path.join(d, "f.pdf")], capture_output=True, text=True)
        check(info.returncode == 0, "pdfinfo opens the PDF")
        page = [l for l in info.stdout.splitlines() if l.startswith("Page size:")][0].split()
        sizes["pdf"] = (float(page[2]), float(page[4]))
    else:
        sizes["pdf"] = sizes["svg"]
    check(all(abs(a - b) < 0.01 for a, b in zip(sizes["svg"], sizes["pdf"])), "SVG and PDF pages %s %s" % (sizes["svg"], sizes["pdf"]))
    # The PNG is the same page at a whole number of pixels a point.
    scale = sizes["png"][0] / sizes["svg"][0]
    check(scale == round(scale) and sizes["png"][1] == scale * sizes["svg"][1], "PNG scale %s" % (sizes,))
    # A wide matrix gives a wide figure.
    check(sizes["svg"][0] > sizes["svg"][1], "400 x 150 frames are drawn wider than high")

    # The legend needs no input files; its PNG is its SVG page at 2 pixels a point.
    for arguments in ((), ("--polarity=n", "6", "2.5")):
        for extension in ("png", "svg"):
            r = subprocess.run([veskan, "--legend=l." + extension, *arguments], cwd=d, capture_output=True, text=True)
            check(r.returncode == 0 and r.stderr == "", "legend %s %s: %s" % (extension, arguments, r.stderr))
        png = png_size(os.path.join(d, "l.png"))
        svg = ET.parse(os.path.join(d, "l.svg")).getroot()
        page = tuple(float(svg.get(a).rstrip("pt")) for a in ("width", "height"))
        check(png == (2 * page[0], 2 * page[1]) and page[1] > 2 * page[0], "legend sizes %s %s" % (png, page))
        check(not any(n.endswith(".tmp") or n.startswith(".") for n in os.listdir(d)), "no temporary left")

# The example recording holds rest1.asc's frames at 250 Hz: from starts given
# in seconds it gives the matrix the text file gives from the same frames,
# and the figure's axes are in milliseconds.
with tempfile.TemporaryDirectory() as d:
    text, recording, montage = (os.path.join(examples, n) for n in ("rest1.asc", "rest.edf", "1020.loc"))
    r = run(d, "--values=t.npy", "--start1=50", "--start2=125", text, text, "100", montage)
    check(r.returncode == 0, "text run from starts: " + r.stderr)
    r = run(d, "--values=r.npy", "--figure=r.pdf", "--start1=200ms", "--start2=0.5s", recording, recording, "100",
            montage)
    check(r.returncode == 0, "recording run from starts: " + r.stderr)
    if r.returncode == 0:
        t, rec = np.load(os.path.join(d, "t.npy")), np.load(os.path.join(d, "r.npy"))
        check(t.shape == rec.shape == (100, 100), "shapes %s %s" % (t.shape, rec.shape))
        check(np.allclose(t, rec, atol=1e-5), "the recording's matrix is the text file's")
        if shutil.which("pdftotext"):
            words = subprocess.run(["pdftotext", os.path.join(d, "r.pdf"), "-"], capture_output=True, text=True).stdout
            # 200 ms is frame 50 at 250 Hz, 0.5 s frame 125: the axes start there and say so.
            check("rest.edf (ms; start 200 ms)" in words and "rest.edf (ms; start 500 ms)" in words,
                  "axes in milliseconds from the starts: " + words[:300])
            check("200" in words.split() and "500" in words.split(), "first ticks at the starts: " + words[:300])

finish()
