#pragma once
// Loading the two frame files of a batch run into series that grow as the
// frames come, so that no frame count has to be known or limited beforehand.
// A series never grows beyond what the file's size can hold (every value
// takes at least one character and one separator), so a short file cannot
// make the program ask for a large block.
#include <cstdint>
#include <string>

#include "montage/montage.h"
#include "recordings/frame_start.h"
#include "viewer/map_series.h"

// A number of frames to read; allFrames reads every complete frame.
inline constexpr std::int64_t allFrames = -1;

struct LoadedSeries {
  MapSeries series;  // frames = the frames loaded
  // Recordings that carry a sampling rate give their frames a time; frame
  // files have none (0).  firstFrame: the file's frame that is frame 0 here.
  double samplingRate = 0;
  std::int64_t firstFrame = 0;
};

// cannotRead and montageMismatch come with their cause.
enum class LoadFailureKind : std::int16_t {
  none, cannotOpen, insideFrame, notANumber, noFrame, noMemory, cannotRead, montageMismatch
};

struct LoadFailure {
  LoadFailureKind kind = LoadFailureKind::none;
  int file = 0;  // 1 or 2
  std::int64_t frame = 0;
  int valuesRead = 0;  // of that frame, before it stopped
  std::int64_t line = 0;
  std::string word;    // the word that is not a number
  int error = 0;       // errno, for cannotOpen
  std::string cause;   // what is wrong, for the kinds that need more words
};

// lockstep: both files are read value by value together, as the interactive
// run reads them, and the series get the frames complete in both (limit1
// for both).  Otherwise each file gets up to its own limit.  Every map is
// scaled as the interactive run scales it, with its average reference when
// asked to (normaliseMap).  False with failure filled in; the series are
// released then.
bool loadBatchSeries(const std::string& name1, const std::string& name2, const Montage& montage, bool lockstep,
                     std::int64_t limit1, std::int64_t limit2, LoadedSeries& series1, LoadedSeries& series2,
                     LoadFailure& failure, bool averageReference = false, const FrameStart& start1 = {},
                     const FrameStart& start2 = {});
void loadedSeriesRelease(LoadedSeries& series);

// "ERROR: Reading error: ..." or "ERROR: Out of memory" with what went wrong where.
std::string loadFailureText(const LoadFailure& failure);
