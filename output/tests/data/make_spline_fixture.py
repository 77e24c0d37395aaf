#!/usr/bin/python3
# Writes spline_fixture.txt: MNE-Python's spherical-spline interpolation
# matrix (mne.channels.interpolation._make_interpolation_matrix) applied to
# two maps, at points of the map's plane, for output/tests/spline_test.cpp.
#
# The electrodes and the points are given on the plane of the maps (x to the
# right, y to the nose, radians of arc from the vertex) and taken onto the
# unit sphere here by the inverse of the azimuthal equidistant projection, on
# its own, so the test checks the program's inverse as well.  Some electrodes
# lie below the 90-degree ring, as in the layouts with cheek electrodes, and
# the points reach 1.1 times beyond the outermost electrode.
#
#   /usr/bin/python3 output/tests/data/make_spline_fixture.py > output/tests/data/spline_fixture.txt
import numpy as np
from mne.channels.interpolation import _make_interpolation_matrix


def sphere(plane):
    r = np.hypot(plane[:, 0], plane[:, 1])
    s = np.where(r > 0, np.sin(r) / np.where(r > 0, r, 1), 1.0)
    return np.column_stack([plane[:, 0] * s, plane[:, 1] * s, np.cos(r)])


rng = np.random.default_rng(32)
# A ring of 8 at 90 degrees, 6 at 50, the vertex, and 3 beyond the ring.
angles = np.linspace(0, 2 * np.pi, 8, endpoint=False)
ring = np.column_stack([np.cos(angles), np.sin(angles)]) * (np.pi / 2)
inner = np.column_stack([np.cos(angles[:6] + 0.3), np.sin(angles[:6] + 0.3)]) * (50 / 180 * np.pi)
low = np.array([[-1.85, -0.4], [1.9, -0.35], [0.2, -1.95]])
electrodes = np.vstack([ring, inner, [[0.0, 0.0]], low])
electrodes += rng.uniform(-0.05, 0.05, electrodes.shape)
maps = np.vstack([rng.normal(0, 10, len(electrodes)),
                  np.cos(electrodes[:, 1]) * 20 + electrodes[:, 0] * 5])
outer = np.max(np.hypot(electrodes[:, 0], electrodes[:, 1])) * 1.1
points = rng.uniform(-outer, outer, (40, 2))
points = points[np.hypot(points[:, 0], points[:, 1]) <= outer]
points = np.vstack([points, electrodes[:3], [[0.0, 0.0]]])

matrix = _make_interpolation_matrix(sphere(electrodes), sphere(points))
values = maps @ matrix.T

print("# electrodes: x y value1 value2")
print(len(electrodes))
for e, v1, v2 in zip(electrodes, maps[0], maps[1]):
    print("%.17g %.17g %.17g %.17g" % (e[0], e[1], v1, v2))
print("# points: x y value1 value2 (the matrix applied to the maps)")
print(len(points))
for p, v1, v2 in zip(points, values[0], values[1]):
    print("%.17g %.17g %.17g %.17g" % (p[0], p[1], v1, v2))
