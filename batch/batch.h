#pragma once
// The batch run: the run the form starts with F10, without a screen, its
// results written to files.
#include <cstdint>
#include <optional>
#include <string>

#include "output/colour_map.h"
#include "recordings/frame_start.h"
#include "viewer/viewer.h"

enum class BatchStatus : int {
  done = 0,        // every output written
  failed = 1,      // a check, the loading or an output failed; nothing was left behind
  badRequest = 2,  // the options or arguments cannot be used
};

// The form's Palette and Enhancement as the form reads them (empty: the
// value cannot be read), with the text for the messages, and Polarity on.
struct ColourSettingsText {
  std::optional<std::int16_t> palette = 1;
  std::string paletteText = "1";
  std::optional<float> enhancement = 1.0f;
  std::string enhancementText = "1.000";
  std::string polarity = "y";
  FigureColours colours;  // --colormap, --range
};

// The checks of F10 for these three, in its order: enhancement, palette,
// polarity.  done with the settings, or failed after saying why.
BatchStatus checkColourSettings(const ColourSettingsText& text, RunSettings& settings);

struct BatchRequest : ColourSettingsText {
  std::string file1, file2, frames, montage;
  std::string frames2;  // empty: file 2 gives as many frames as file 1
  FrameStart start1{}, start2{};  // where each file's frames begin
  std::string valuesPath, figurePath, picturePath;
  bool averageReference = false;  // every map less its mean before it is scaled
  int threads = 0;  // for the matrix; 0: one for each core the process may use
  // The maps of frame pair1 of file 1 and pair2 of file 2 as a figure.
  std::string mapsFigurePath;
  std::int64_t pair1 = 0, pair2 = 0;
  bool labels = false;  // the electrodes' labels on those maps
};

// Writes "veskan: ..." messages to standard error; returns the exit status.
BatchStatus runBatch(const BatchRequest& request);

// A frame count as the form reads one, without the form's 16-bit limit, or
// "all": allFrames.  Empty when no count can be read (the caller then reports
// an illegal number of frames).
std::optional<std::int64_t> readFrameCount(const std::string& text);
