#pragma once
// The matrix screen for more frames than window 1 has pixels: the overview of
// block means, zoomed and panned with the keys down to one pixel a pair.
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "run/loaded_run.h"
#include "run/run_classes.h"
#include "series/map_series.h"
#include "viewer/matrix_screen.h"
#include "viewer/matrix_viewport.h"
#include "viewer/viewer.h"

// The mean of the correlations of the pairs of frames column .. lastColumn of
// series 1 and row .. lastRow of series 2 as the overview defines it, pair by
// pair: each correlation rounded to float, summed in double row by row and
// each row from its first column, divided in double, rounded to float.
float plainBlockMean(const MapSeries& series1, const MapSeries& series2, const Montage& montage, bool polarityOn,
                     const ViewportPair& block);

// The readout above the matrix for the block under the cross-hair and its
// mean: a pair as the one-pixel-a-pair screen writes it, a block with the
// frames it covers.
// time1, time2: with a sampling rate, that file's frames read in
// milliseconds of the file, as the axes count them.
std::string viewportReadout(const ViewportPair& block, double mean, const FileTime& time1 = {},
                            const FileTime& time2 = {});

// The screen as the loop below first waits for a key (graphics on, window 1
// selected), without waiting: the picture of --batch --picture.
void drawOverviewStart(const LoadedRun& run);

// Sets up the screen (graphics on), draws the overview and runs the keys until
// Esc; window 1 is selected on return and graphics stay on.  The axes count
// milliseconds of a file whose time is given, else frames.
// classes: the run's microstate classes, which K shows (none: K says so).
void runOverview(const LoadedRun& run, int framesAsked, const RunClasses* classes = nullptr);
