#pragma once
// The matrix screen: three chart windows, axes, titles and file names, the
// palette, and the matrix itself, one pixel a frame pair.
#include <string_view>

#include "montage/montage.h"
#include "output/matrix_figure.h"
#include "viewer/cursor_loop.h"
#include "series/map_series.h"
#include "viewer/viewer.h"

// v = (480 - F) / 960: the plot-area margins that make window 1's plot area
// F pixels square and centred.
float marginFraction(int frames);

// Starts graphics mode and draws everything up to the matrix; window 1 is
// selected afterwards.  Returns the view the matrix and the cursor loop work on.
MatrixView setUpMatrixScreen(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                             const MapSeries& series2, int frames);

// Loads the chosen palette (with its frame for the fourth, white one) and draws
// every pair in the colours the settings give.
void drawCorrelationMatrix(const MatrixView& view, const Montage& montage, const RunSettings& settings);
