#pragma once
// The settings of a run, as F10 and batch mode derive them from the form's
// values and the command line.
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/linear_block_means.h"
#include "matrix/matrix_threads.h"
#include "output/colour_map.h"
#include "output/file_kind.h"
#include "output/maps_options.h"
#include "recordings/frame_start.h"
#include "run/run_classes.h"
#include "series/preparation.h"

// The most frames a run reads: the largest 16-bit frame count.
inline constexpr int maxFrames = 32767;
// The command line's names for the preparation's values, in which the form,
// the viewer and batch mode speak of them.
inline constexpr PreparationNames commandLineNames{"--high-pass", "--low-pass", "--rate", "--demean",
                                                 "--exclude=",  ",",          ""};

// What the form decides about the picture: the palette (0..5), the exponent
// that spreads the correlations over the colours, and whether the sign of a
// correlation counts (off: only its magnitude does).  averageReference:
// every map less the mean of its used channels before it is scaled, so that
// the correlation is Pearson's.  threads: how many threads
// compute the matrix (0: one for each core the process may use) and whether
// each is held to a core of its own; the picture and the values are the same
// for any number and either way.
struct RunSettings {
  std::int16_t paletteIndex = 0;
  float enhancement = 1.0f;
  bool polarityOn = true;
  bool averageReference = false;
  MatrixThreads threads{};
  // Where each file's frames begin (frame 0 of the matrix): a frame number,
  // or for a recording a time.
  FrameStart start1{}, start2{};
  FigureColours figureColours{};  // of the figures S (and batch mode) write
  bool mapLabels = false;         // the electrodes' labels on the maps M (and --maps-figure) draw
  MapsInterpolation mapsInterpolation = MapsInterpolation::spline;  // how they fill the maps
  MapsScale mapsScale = MapsScale::unit;  // their maps in the file's unit, or normalised
  MapsRange mapsRange{};                  // and the colour scale's limit
  // How finely those maps figures are drawn: the PNG's pixels a point and the
  // most pixels a map's shading takes; 0 leaves the figure's own, which is all
  // the program ever uses.  A caller that draws many figures only to exercise
  // the drawing makes them small.
  double mapsFigurePngScale = 0, mapsFigureShadingPixels = 0;
  // The filter, the sampling rate of frame files and the channel means.
  SeriesPreparation preparation{};
  // Where S writes its files; empty: beside file 1 (or, where that cannot be
  // written, in the current directory).
  std::string exportDirectory{};
  // --exclude: the channels, by label, that take no part in the run.
  std::vector<std::string> exclude{};
  // The pixels a point of the matrix figure S writes; 0: the figure's own (2
  // to 5 by its cells).  Like the two above, never set by the program.
  double matrixFigurePngScale = 0;
  // Whether S's and M's figures let the fonts go after themselves, as a
  // figure does unless a caller of many keeps them.
  PageFonts figureFonts = PageFonts::release;
  // --maps=gfp-peaks: both series keep only the frames at their GFP peaks, at
  // least this many frames apart; 0: every frame.
  int gfpPeakDistance = 0;
  // Whether the load keeps each file's maps as prepared beside the scaled
  // series (run/prepared_maps.h), for whoever computes microstates from the
  // run; a run on GFP peaks keeps them for finding its peaks either way.
  bool keepPreparedMaps = false;
  // --clusters=K or --templates=FILE on an interactive run: the classes its
  // screens can show (K), computed before the screen opens.
  RunClassesRequest classes{};
  // --overview=linear: the overview's block means (polarity on) from the sums
  // of the blocks' maps, matrix/linear_block_means.h; exact by default.
  OverviewMeans overviewMeans = OverviewMeans::exact;
};
