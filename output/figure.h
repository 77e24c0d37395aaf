#pragma once
// A figure of a correlation matrix for a paper: the matrix one cell a frame
// pair, a colour bar labelled in correlations, both axes in frames or in
// milliseconds, the two file names as axis titles and a title.  PNG, SVG and
// PDF come from the same drawing.
//
// Matrices larger than maxFigureCells along an axis are shown in blocks: a
// cell then stands for a block of neighbouring pairs (as equal as whole
// frames allow) and takes the colour of the block's mean correlation.  The
// mean keeps the colour scale's meaning: a uniform block looks exactly like
// its pairs, and a mixed one like their average, never like one chosen
// outlier.  Rows arrive one at a time; only the blocks' means are held, so
// that a range taken from the data can colour them once all have come.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/colour_map.h"
#include "output/file_kind.h"


// By the name's extension (any case); none for any other name.
FigureFormat figureFormatOf(std::string_view path);

inline constexpr std::int64_t maxFigureCells = 2000;

struct FigureAxis {
  std::string title;        // the file name
  std::int64_t frames = 0;  // pairs along the axis
  // With a sampling rate (Hz) the axis is labelled in milliseconds from the
  // start of the recording, else in frames; firstFrame is the frame of the
  // file that frame 0 of the matrix is, and a start after the file's first
  // frame is named in the axis title.
  double samplingRate = 0;
  std::int64_t firstFrame = 0;
  // What the axis counts where it is not in time, when not frames (only the
  // run's GFP peaks, which are not evenly spaced).
  std::string counts;
};

struct FigureRequest {
  std::string title;
  std::string subtitle;  // a line under the title (how the maps were prepared); may be empty
  FigureAxis horizontal;  // columns: frames of file 1
  FigureAxis vertical;    // rows: frames of file 2, row 0 at the bottom
  std::uint32_t palette[16] = {};  // 0x00BBGGRR, 6-bit levels
  // The colour index (1..14) of a plain correlation; must not increase with it.
  std::function<int(float)> colourOf;
  float low = -1.0f, high = 1.0f;  // the correlations the colour bar spans
  // A continuous colour map instead of the palette (table set): a
  // correlation c takes the map's colour at (enhanced(c) - low) / (high - low).
  ColourMap colourMap;
  std::function<float(float)> enhanced;
  // Which correlations the colours span.  A fixed or data range is laid onto
  // low..high linearly before the colour is chosen; correlations beyond a
  // fixed range take its end colours, and the colour bar's ends say so.
  ColourRange range;
  // The PNG's pixels a point; 0: at least one pixel a cell along the longer
  // side, from 2 to 5.
  double pngScale = 0;
  PageFonts fonts = PageFonts::release;
};

// One band of the colour bar: the pairs whose correlation c has from <= c <
// to (to included for the top band) take this palette colour.
struct ColourBand {
  std::uint32_t colour;  // palette entry
  float from, to;
};

// From low to high.  Neighbouring colour indices of the same palette colour
// make one band; each boundary is the smallest float that takes the next colour.
std::vector<ColourBand> colourBands(const FigureRequest& request);

// Round tick values of an axis running over [low, high]: value k = k x step
// for every whole k in range.
struct Ticks {
  double step = 1;
  std::int64_t first = 0, last = -1;  // k of the first and last tick
  int decimals = 0;
  double value(std::int64_t k) const { return double(k) * step; }
};
// The smallest step of 1, 2 or 5 times a power of ten, not below minimumStep,
// whose ticks lie at least minimumSpacing apart on an axis of `length` units.
Ticks chooseTicks(double low, double high, double length, double minimumSpacing, double minimumStep);

struct FigureWriter;

// Nullptr when the memory for one row of blocks cannot be had.
FigureWriter* figureBegin(const FigureRequest& request);
// Row after row, from row 0; each with horizontal.frames correlations.
void figureAddRow(FigureWriter* writer, const float* correlations);
// Draws and writes the figure.  Lets go of the writer in any case.
[[nodiscard]] PageWrite figureEnd(FigureWriter* writer, FigureFormat format, std::FILE* file, int& systemError);
// Lets go of a writer whose figure is not to be written.
void figureAbandon(FigureWriter* writer);

// The colour legend alone: the request's title above the colour bar (a line
// of the title a line, the first as a heading), the bar labelled at the
// correlations where the colour changes; the axes of the request are not used.
[[nodiscard]] PageWrite legendWrite(const FigureRequest& request, FigureFormat format, std::FILE* file,
                                   int& systemError);

// Size of the figure in output units: pixels for PNG, points for SVG and PDF.
struct FigureSize {
  double width = 0, height = 0;
};
FigureSize figureSize(const FigureRequest& request, FigureFormat format);
FigureSize legendSize(const FigureRequest& request, FigureFormat format);
