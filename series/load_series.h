#pragma once
// Loading the frames of two data sets into series, each map scaled as the
// correlation needs it.  A series grows as its frames come and never beyond
// what the file's size can hold (every value takes at least one character and
// one separator), so no frame count has to be known beforehand and a short
// file cannot make the program ask for a large block.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "matrix/matrix_threads.h"
#include "montage/montage.h"
#include "recordings/frame_start.h"
#include "series/frame_sources.h"
#include "series/map_series.h"
#include "series/preparation.h"

// One data set of a load: the file as the form names it and what to take of it.
struct SeriesSource {
  std::string name;
  FrameStart start{};                      // where its frame 0 is
  std::optional<std::int64_t> frameLimit;  // at most this many frames; none: every complete frame
};

struct SeriesOptions {
  // lockstep: both files are read value by value together, file 1 first, and
  // the series get the frames complete in both, up to file 1's limit; a file
  // that ends at a frame boundary ends both.  eachAlone: each file up to its
  // own limit.
  enum class Reading : std::int16_t { lockstep, eachAlone } reading = Reading::lockstep;
  // Every map less the mean of its used channels before it is scaled to a
  // root mean square of 1 over them (matrixNormaliseSeries).
  bool averageReference = false;
  MatrixThreads threads{};  // that scale the maps; 0: one for each core the process may use
  // false: the maps as the file gives them, unscaled (and without the average
  // reference), for callers that hand the values on as data.
  bool scaled = true;
  // The filter and the channel means, before the maps are scaled.  A filter
  // reads each file whole, from its first frame, and takes the start and the
  // frames afterwards.
  SeriesPreparation preparation;
  // How the notes call the preparation's values ("--high-pass=HZ or --demean
  // removes them").
  PreparationNames names;
  // Also keep the used channels of every map as prepared, before the average
  // reference and the scaling (LoadedSeries::prepared), for a caller that
  // needs those values beside the scaled maps without reading the files again.
  bool keepPrepared = false;
};

// One loaded data set.
struct LoadedSeries {
  MapSeries series;  // frames: the frames loaded; channels: the montage's
  std::vector<std::string> labels;     // a recording's label for each channel, "" where it has none
  std::optional<double> samplingRate;  // a recording's; a text file has none
  std::int64_t firstFrame = 0;         // the frame of the file that is frame 0 of the series
  // What the file had that the series lacks, and why, in words (empty: nothing).
  std::vector<std::string> leftOut;
  // What whoever runs the load should say about the file on standard error,
  // without its name: offsets that dominate the maps, a rate unlike the other file's.
  std::vector<std::string> notes;
  // An average of epochs: what became of them; firstFrame is then the
  // window's first frame from the event (negative before it).
  std::optional<EpochCounts> epochs;
  // With SeriesOptions::keepPrepared: frames x the used channels, in the
  // montage's order of them, the values a load with scaled false leaves on
  // those channels, bit for bit; else empty.
  std::vector<float> prepared;
};

// A request to stop a load, asked on the thread that runs the load every
// 65536 values or so and every fraction of a second while a recording's
// reader is waited for.  true ends the load with SeriesLoad::stopped.
// Empty: the load runs to its end.
struct SeriesStop {
  std::function<bool()> asked;
};

enum class SeriesLoad : std::int16_t {
  ok,
  cannotOpen,       // no plain file of that name can be opened
  cannotRead,       // a recording cannot be read, or the start lies beyond the end
  montageMismatch,  // a recording's channels do not fit the montage
  insideFrame,      // a file stopped inside a frame: stop says where
  noFrame,          // not one complete frame (in lockstep: in both); stop says where it stopped
  noMemory,
  nothingToRead,    // no channels, or a limit below one frame
  stopped,          // the stop request said so; nothing is kept
};

struct SeriesFailure {
  SeriesLoad kind = SeriesLoad::ok;
  int file = 0;         // 1 or 2
  std::string cause;    // cannotRead, montageMismatch and a recording's noMemory: what is wrong
  int openError = 0;    // cannotOpen: the system's error number
  FrameStop stop;       // insideFrame and noFrame
  std::int64_t frames = 0;  // noMemory without a cause and nothingToRead: the frames asked for
  int channels = 0;         // and the montage's channels
  // cannotRead because the filter cannot be made at the file's rate: why (the
  // rate missing, or an edge refused), to be worded with the caller's names.
  FilterDesign filterDesign = FilterDesign::designed;
  FilterFault filter;
};

// Every map scaled for the correlation.  ok with both series
// filled in; else failure says which file and what, and the series are
// left empty.
[[nodiscard]] SeriesLoad loadSeries(const std::array<SeriesSource, 2>& sources, const Montage& montage,
                                    const SeriesOptions& options, std::array<LoadedSeries, 2>& loaded,
                                    SeriesFailure& failure, const SeriesStop& stop = {});

// One data set alone, read as eachAlone reads each of two; failure.file is 1.
// openedAlready: the file, opened as a recording by the caller already, which
// is read from that opening rather than opened again.
[[nodiscard]] SeriesLoad loadOneSeries(const SeriesSource& source, const Montage& montage,
                                       const SeriesOptions& options, LoadedSeries& loaded, SeriesFailure& failure,
                                       const SeriesStop& stop = {}, Recording* openedAlready = nullptr);

// What went wrong, without the file's name, as the form's help screen and
// the Python module say it; the preparation's values called by the caller's
// names.  Batch mode words its own message from the failure.
std::string describeSeriesFailure(const SeriesFailure& failure, const PreparationNames& names);
