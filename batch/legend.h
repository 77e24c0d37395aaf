#pragma once
// The colour legend of a palette: which colour of the matrix stands for which
// correlation, for the chosen palette, enhancement and polarity.
#include <string>

#include "batch/batch.h"

struct LegendRequest {
  std::string path;  // .png, .svg or .pdf
  ColourValues colours;
  FigureColours figureColours;  // --colormap, --range
};

// Writes "veskan: ..." messages to standard error; returns the exit status.
// The file takes its name only when complete.
BatchStatus writeLegend(const LegendRequest& request);
