#!/usr/bin/python3
"""Writes output/colour_tables.cpp: the 256-colour lookup tables of the
continuous colour maps as matplotlib publishes them (its 256 entries, each
gun rounded to the nearest of 0..255, as the maps' published hex codes are:
viridis runs from #440154 to #fde725).

    /usr/bin/python3 output/colour_tables/make_tables.py > output/colour_tables.cpp

viridis is dedicated to the public domain (CC0 1.0) by its authors; RdBu is a
ColorBrewer scheme, used under the Apache License 2.0 (see LICENSE.md here)."""
import matplotlib
import numpy as np

names = ["viridis", "RdBu"]
print("// Made by output/colour_tables/make_tables.py from matplotlib %s; do not edit." % matplotlib.__version__)
print('#include "output/colour_map.h"')
print()
for name in names:
    cmap = matplotlib.colormaps[name].resampled(256)
    rgba = np.round(cmap(np.arange(256))[:, :3] * 255)
    table = {"viridis": "viridisTable", "RdBu": "rdBuTable"}[name]
    print("extern const std::uint8_t %s[256][3];" % table)
    print("const std::uint8_t %s[256][3] = {" % table)
    for i in range(0, 256, 4):
        print("    " + " ".join("{%d, %d, %d}," % tuple(int(v) for v in rgba[j][:3]) for j in range(i, i + 4)))
    print("};")
