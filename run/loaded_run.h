#pragma once
// A run loaded: both files' series as the checked request asks for them,
// with everything the front ends that show or write a run need of it.  Every
// front end loads a run here and hands the LoadedRun on; the figures of a run
// are described here once.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "montage/montage.h"
#include "output/figure.h"
#include "output/maps_figure.h"
#include "run/run_request.h"
#include "run/run_settings.h"
#include "series/load_series.h"
#include "series/map_series.h"

// Where a file's frames lie in time: its sampling rate (Hz; 0 for a frame
// file, which has none) and the frame of the file that is frame 0 of the run.
struct FileTime {
  double samplingRate = 0;
  std::int64_t firstFrame = 0;
};

struct LoadedRun {
  std::string name1, name2;  // as the request names the files
  // Each file's series (scaled for the correlation), its labels, rate, first
  // frame, what was left out and the notes of the loading.
  std::array<LoadedSeries, 2> files;
  Montage montage;
  RunSettings settings;
  FrameCount frames1, frames2;  // as asked
  bool lockstep = true;
  // A run on GFP peaks: each file's frames as loaded that its series keeps,
  // in order, so that what is shown of a kept frame names the frame it was;
  // empty while the series holds every frame loaded.
  std::array<std::vector<int>, 2> kept;

  LoadedRun() = default;
  LoadedRun(const LoadedRun&) = delete;
  LoadedRun& operator=(const LoadedRun&) = delete;
};

inline const MapSeries& runSeries(const LoadedRun& run, int file) { return run.files[file == 2 ? 1 : 0].series; }
FileTime fileTimeOf(const LoadedSeries& loaded);
inline FileTime runTime(const LoadedRun& run, int file) { return fileTimeOf(run.files[file == 2 ? 1 : 0]); }
inline const std::string& runName(const LoadedRun& run, int file) { return file == 2 ? run.name2 : run.name1; }

// Loads both files as the request says (together or each alone, the
// preparation, the average reference, the threads); the stop request may end
// the load early.  ok with run filled in; else failure says which file and
// what, and run holds no series.
[[nodiscard]] SeriesLoad loadRun(const RunRequest& request, LoadedRun& run, SeriesFailure& failure,
                                 const SeriesStop& stop = {});

// A frame of the run's series as the frame it was when loaded (the same
// frame unless the run keeps only some).
int runLoadedFrame(const LoadedRun& run, int file, int frame);

enum class RunPeaks : std::int16_t {
  ok,
  noPeak,     // a file has no GFP peak (its GFP never rises and falls): cause says which
  notFinite,  // a value that is not a number: cause says which file and frame
  noMemory,
  notKept,    // the run was loaded without its maps as prepared (not on GFP peaks): cause says so
};
// Keeps only the frames at the peaks of each file's GFP, at least distance
// frames apart, as microstatesPeaks finds them on the maps as prepared
// (unscaled, averaged-referenced when the run is), which the load kept for
// them (run/prepared_maps.h) and which go afterwards unless the settings keep
// them for the microstates or the classes.  On a failure the series are as
// they were.  square: a screen that holds square matrices only takes from
// each file as many of its first peaks as the other has.
enum class RunPeaksShape : std::int16_t { asFound, square };
[[nodiscard]] RunPeaks restrictRunToPeaks(LoadedRun& run, int distance, std::string& cause,
                                          RunPeaksShape shape = RunPeaksShape::asFound);

// What the loading found worth a word about each file, each line led by the
// file's name ("NAME: note"); whoever runs the load says them in its own voice.
std::vector<std::string> runLoadNotes(const LoadedRun& run);

// One side of a figure of two files: the name, the series (none where the
// figure is drawn from values alone) and where its frames lie in time.
struct RunSide {
  std::string_view name;
  const MapSeries* series = nullptr;
  FileTime time;
  // For an average of epochs, what became of them ("ERP of 2 of 4 epochs"),
  // which the figure's axis says; else empty.
  std::string_view epochs{};
  // A run on GFP peaks: the frames as loaded of the series' frames.
  const std::vector<int>* kept = nullptr;
};
// What a file's average of epochs says on a figure's axis; empty for a file
// read as it is.
std::string_view runEpochs(const LoadedRun& run, int file);
RunSide runSide(const LoadedRun& run, int file);

// The matrix figure of columns x rows pairs, the axes timed as the sides are.
FigureRequest matrixFigureRequestOf(const RunSide& side1, const RunSide& side2, std::int64_t columns,
                                    std::int64_t rows, const RunSettings& settings);
// The whole run's matrix.
FigureRequest runFigureRequest(const LoadedRun& run);

// The maps figure of frame frame1 of side 1 and frame2 of side 2 (frames of
// the series, which both sides must have); the correlation as the matrix has
// it.  The colour map: the one named, else the default of the maps figure.
MapsFigureRequest mapsFigureRequestOf(const RunSide& side1, const RunSide& side2, int frame1, int frame2,
                                      const Montage& montage, const RunSettings& settings);
MapsFigureRequest runMapsFigureRequest(const LoadedRun& run, int frame1, int frame2);
