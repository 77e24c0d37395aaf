#!/usr/bin/env python3
"""Writes the position file fixtures and the fuzz seeds: the same four
electrodes (Fp1, Cz, T8, O2 on a sphere) in each format, plus a fiducial where
the format lists them with the electrodes.  Run from the repository root."""
import math
import os

# label, theta, phi in the amplifier convention: theta from the vertex, negative
# on the left, phi counter-clockwise from the right ear.
ELECTRODES = [("Fp1", -90, -72), ("Cz", 0, 0), ("T8", 90, 0), ("O2", 90, -72)]


def cartesian(theta, phi):
    t, p = math.radians(theta), math.radians(phi)
    return math.sin(t) * math.cos(p), math.sin(t) * math.sin(p), math.cos(t)


def plane_polar(theta, phi):
    """Angle from the nose (positive to the right) and radius (0.5 at 90 degrees)."""
    x, y, z = cartesian(theta, phi)
    return math.degrees(math.atan2(x, y)) if (x or y) else 0.0, abs(theta) / 180.0


def files():
    xyz = [(label,) + cartesian(t, p) for label, t, p in ELECTRODES]
    out = {}
    out["four.elc"] = ("# ASA electrode file\nReferenceLabel\tavg\nUnitPosition\tmm\nNumberPositions=\t5\nPositions\n"
                       + "".join("%.4f %.4f %.4f\n" % (90 * x, 90 * y, 90 * z) for _, x, y, z in xyz)
                       + "-86.0 -20.0 -48.0\nLabels\n" + "".join(l + "\n" for l, *_ in xyz) + "LPA\n")
    out["four.sfp"] = "FidNz\t0\t9.07\t-2.36\n" + "".join("%s\t%.6f\t%.6f\t%.6f\n" % (l, 9 * x, 9 * y, 9 * z) for l, x, y, z in xyz)
    out["four.ced"] = "Number\tlabels\ttheta\tradius\tX\tY\tZ\tsph_theta\tsph_phi\tsph_radius\ttype\n" + "".join(
        "%d\t%s\t%.3f\t%.3f\t%.4f\t%.4f\t%.4f\t0\t0\t1\t\n" % ((i + 1, l) + plane_polar(t, p) + (y, -x, z))
        for i, ((l, t, p), (_, x, y, z)) in enumerate(zip(ELECTRODES, xyz)))
    out["four.locs"] = "".join("%d\t%.3f\t%.4f\t%s\n" % ((i + 1,) + plane_polar(t, p) + (l,))
                               for i, (l, t, p) in enumerate(ELECTRODES))
    out["four.xyz"] = "".join("%d\t%.4f\t%.4f\t%.4f\t%s\n" % (i + 1, y, -x, z, l) for i, (l, x, y, z) in enumerate(xyz))
    out["four.bvef"] = ('<?xml version="1.0" encoding="UTF-8"?>\n<BrainVisionElectrodes>\n  <Electrodes>\n'
                        + "".join("    <Electrode>\n      <Name>%s</Name>\n      <Theta>%d</Theta>\n      <Phi>%d</Phi>\n"
                                  "      <Radius>1</Radius>\n    </Electrode>\n" % e for e in ELECTRODES)
                        + "  </Electrodes>\n</BrainVisionElectrodes>\n")
    out["four.vhdr"] = ("Brain Vision Data Exchange Header File Version 1.0\n\n[Common Infos]\nNumberOfChannels=5\n\n"
                        "[Channel Infos]\n" + "".join("Ch%d=%s,,0.1,uV\n" % (i + 1, l) for i, (l, _, _) in enumerate(ELECTRODES))
                        + "Ch5=EOG,,0.1,uV\n\n[Coordinates]\n"
                        + "".join("Ch%d=1,%d,%d\n" % (i + 1, t, p) for i, (_, t, p) in enumerate(ELECTRODES))
                        + "Ch5=0,0,0\n")
    return out


def main():
    formats = ["elc", "sfp", "ced", "locs", "xyz", "bvef", "vhdr"]
    for name, text in files().items():
        with open(os.path.join("layouts/tests/data", name), "w") as f:
            f.write(text)
        # The fuzz target takes the format from the first byte.
        seed = bytes([formats.index(name.split(".")[1])]) + text.encode()
        with open(os.path.join("fuzz/corpus/positions_file", name.replace(".", "_")), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
