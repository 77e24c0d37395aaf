#pragma once
// Spherical-spline interpolation of scalp potentials (Perrin et al. 1989,
// stiffness 4, 50 Legendre terms, regularisation 1e-5), the interpolation the
// common EEG tools use for bad channels and smooth maps.  The electrodes and
// the points asked for are directions on the unit sphere; the plane of the
// maps reaches it through the inverse of the montage's projection.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "montage/montage.h"

struct SpherePoint {
  double x = 0, y = 0, z = 0;  // a unit vector: x to the right, y to the nose, z up
};

// The direction a point of the map's plane stands for: the inverse of the
// azimuthal equidistant projection about the vertex.
SpherePoint sphereOfPlane(const MontagePosition& position);

// The spline's kernel g(cos angle) summed exactly, term by term.
double splineKernel(double cosine);

// The most electrodes a spline is fitted to: its system takes the square of
// the count in memory and its cube in time.
inline constexpr std::size_t splineMaxElectrodes = 1024;

// The fitted splines of several maps over the same electrodes: the value at p
// of map k is constant[k] + sum_j weights[k][j] g(p . electrodes[j]).
struct SplineMaps {
  std::vector<SpherePoint> electrodes;
  std::vector<std::vector<double>> weights;
  std::vector<double> constant;
};

// tooMany: more than splineMaxElectrodes; none: no electrode; singular: the
// system could not be solved (it cannot happen for distinct electrodes).
enum class SplineFit : std::int16_t { ok, none, tooMany, singular };

// maps: each map's values, one an electrode, all finite.  Throws
// std::bad_alloc when the memory cannot be had.
[[nodiscard]] SplineFit splineFit(std::span<const SpherePoint> electrodes,
                                  std::span<const std::span<const double>> maps, SplineMaps& fitted);

// Every map's value at p, into values (one a map), with the kernel taken
// from a table of cubic pieces far finer than the maps need.
void splineValues(const SplineMaps& fitted, const SpherePoint& p, std::span<double> values);
