#pragma once
// The matrix screen: three chart windows, axes, titles and file names, the
// palette, and the matrix itself, one pixel a frame pair.
#include <string_view>

#include "montage/montage.h"
#include "run/loaded_run.h"
#include "output/matrix_figure.h"
#include "viewer/cursor_loop.h"
#include "series/map_series.h"
#include "viewer/viewer.h"

// v = (480 - F) / 960: the plot-area margins that make window 1's plot area
// F pixels square and centred.
float marginFraction(int frames);

// What window 1 shows: a matrix of `pixels` x `pixels`, laid out as the
// screen lays out that many frames, over `span` frames from (firstColumn,
// firstRow), ticks every tickSpacing frames counted from the intercepts,
// every fifth labelled.
struct MatrixScreenAxis {
  double first, span;  // in the axis's unit: frames, or milliseconds
  double tickSpacing;
  double intercept;
};
struct MatrixScreenAxes {
  int pixels;
  MatrixScreenAxis across, up;  // file 1's frames, file 2's
};
// One pixel a frame, frames 0..F.
MatrixScreenAxes matrixScreenAxes(int frames);
// An axis counts in milliseconds of a file whose sampling rate is known, else
// frames of the run.
// Blocks of `block` frames a pixel from the given first frames, ticks at
// round steps at least 8 pixels apart, in milliseconds of the file where its
// rate is known.
MatrixScreenAxes matrixScreenAxes(int pixels, int firstColumn, int firstRow, int block, const FileTime& time1 = {},
                                  const FileTime& time2 = {});

// The palette whose white background needs a visible edge around the matrix.
inline constexpr int framedPalette = 3;

// Window 1 drawn again without the matrix: cleared, its title, axes and the
// two file names (base names); window 1 stays selected.  overviewText: the
// names in the outer edge of the margins, clear of the tick labels, as the
// overview's views set them (the screen up to 480 frames sets them where it
// always did).
void drawMatrixWindow(std::string_view name1, std::string_view name2, const MatrixScreenAxes& axes,
                      bool overviewText = false);

// Screen pixels, both ends included: the window of file 1's map (file 1) or
// file 2's (file 2).
struct MatrixScreenRectangle {
  int left, top, right, bottom;
};
MatrixScreenRectangle mapWindowRectangle(int file);

// Where the overview's views put the readout: below the window's title, in
// window units from the bottom.
inline constexpr double overviewReadoutY = 1000 - 30 * 1000.0 / 480;
// The colour-13 edge one pixel outside a matrix of `pixels` at (x0, y0).
void drawMatrixEdge(int x0, int y0, int pixels);

// Starts graphics mode and draws everything up to the matrix; window 1 is
// selected afterwards.  Returns the view the matrix and the cursor loop work on.
MatrixView setUpMatrixScreen(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                             const MapSeries& series2, int frames);
// The screen of a loaded run, its frames the series' and its view timed as
// the files are.
MatrixView setUpMatrixScreen(const LoadedRun& run);
// The same with window 1 as `axes` say (frames: F, the frames loaded).
MatrixView setUpMatrixScreen(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                             const MapSeries& series2, int frames, const MatrixScreenAxes& axes,
                             bool overviewText = false);

// Loads the chosen palette (with its frame for the fourth, white one) and draws
// every pair in the colours the settings give.
void drawCorrelationMatrix(const MatrixView& view, const Montage& montage, const RunSettings& settings);
