#pragma once
// The maps of a run as the microstates take them: each file's used channels
// as prepared (filters, channel means), before the average reference and the
// scaling that the correlation needs.  The series of a run hold each map less
// its mean (under the average reference) divided by its root mean square, in
// float, in place; the divisor kept beside them (MapSeries::unitScale) gives
// the map back in its unit only to rounding, never to the bit.  So the loader
// keeps a float copy of the used channels, taken just before the scaling,
// when the run's settings ask for it: the files are read once, the copy is
// exactly what an unscaled load gives, and the microstates' numbers are
// those of that load to the bit.  It costs the used channels' floats while
// it lives, no more than a second, unscaled reading would hold.
#include <cstdint>
#include <vector>

#include "run/loaded_run.h"
#include "series/load_series.h"

// Whether a run loaded with these settings keeps each file's maps as
// prepared (LoadedSeries::prepared): for batch mode's microstates
// (RunSettings::keepPreparedMaps), an interactive run's classes and a run on
// GFP peaks, whose peaks are found on them.
[[nodiscard]] bool runKeepsPrepared(const RunSettings& settings);

// Lets the copies go once nothing needs them.
void runReleasePrepared(LoadedRun& run);

// One file's maps in double, frames x used channels, every frame loaded (also
// in a run that keeps only its peaks): the prepared values, less their mean
// (taken in double) under the average reference.  notFinite names the first
// frame holding a value that is not a number; notKept: the run holds no
// prepared maps (loaded without runKeepsPrepared, or they went already).
enum class RunMaps : std::int16_t { ok, notFinite, noMemory, notKept };
[[nodiscard]] RunMaps runMicrostateMaps(const LoadedRun& run, int file, std::vector<double>& maps, int& frames,
                                        int& notFiniteFrame);
