#pragma once
// A run's microstate classes: class maps fitted to both files' maps (or read
// from a templates file) and fitted back onto each file.  Batch mode's
// --clusters and --templates outputs and the screens' classes are computed
// here alike, from the maps as prepared that the load kept
// (run/prepared_maps.h).
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "microstates/microstates.h"

struct FileIdentity;
struct LoadedRun;

// What the command line asks of the classes: --clusters=K (0: none) and
// --templates=FILE, the k-means' restarts, iterations, tolerance, seed and
// starting frames, and the back-fitting's smoothing, segments and GFP floor.
// peakDistance > 0: the k-means takes each file's GFP peaks only, at least
// that many frames apart (--maps=gfp-peaks).
struct RunClassesRequest {
  int clusters = 0;
  std::string templatesPath, initPath;
  int restarts = 10, maxIterations = 300;
  double tolerance = 1e-6;
  std::uint64_t seed = 0;
  int peakDistance = 0;
  double factor = 0;
  int halfWindow = 3, minSegment = 0;
  bool rejectEdges = false;
  double minGfp = 0;
  // Batch mode's alone: every K from clusters to clustersHigh, each with the
  // criteria for choosing one (0 or clusters: that K only); subjects'
  // templates files whose classes the k-means takes in place of the files'
  // maps; and whether the caller needs each file's sampling rate (for the
  // classes' statistics), checked before the back-fitting.
  int clustersHigh = 0;
  MicrostatesDistance criteriaDistance = MicrostatesDistance::absolute;
  std::vector<std::string> groupPaths{};
  bool ratesNeeded = false;
};

[[nodiscard]] inline bool runClassesAsked(const RunClassesRequest& request) {
  return request.clusters > 0 || !request.templatesPath.empty();
}

// The classes of a run: K class maps over the montage's used channels, and
// each file's label of every frame as loaded (0 .. K - 1, -1 for none).
struct RunClasses {
  int clusters = 0;
  int channels = 0;
  std::vector<double> templates;  // clusters x channels
  std::array<std::vector<int>, 2> labels;
};

enum class RunClassesResult : std::int16_t {
  ok,
  cannotRead,  // the templates, the starting frames or a group's file: cause says which and why
  refused,     // the maps, the templates, the fit or the back-fitting refused the data: cause says why
  noMemory,
};

// A templates or starting-frames file read and parsed, before any run: the
// checks that need no recording.  cause as "PATH: why".
[[nodiscard]] RunClassesResult runClassesCheckFiles(const RunClassesRequest& request, std::string& cause);

// One file's maps as the classes take them (runMicrostateMaps): frames x
// used channels in double, with the file's sampling rate (0: none) and the
// used channels' labels ("" where none).
struct RunClassMaps {
  std::vector<double> values;
  int frames = 0;
  double rate = 0;
  std::vector<std::string> labels;
};

// The classes of one K, or the templates given: the class maps, in their
// order, and each file's label of every frame as loaded; for a range of K
// also the criteria and the dispersion W of the pooled maps.
struct RunClassFit {
  int clusters = 0;
  std::vector<double> templates;  // clusters x channels
  std::array<std::vector<int>, 2> labels;
  MicrostatesCriteria criteria{};
  double dispersion = std::numeric_limits<double>::quiet_NaN();
};

struct RunMicrostates {
  int channels = 0;
  std::array<RunClassMaps, 2> files;
  std::vector<RunClassFit> fits;  // a K a fit, rising, or the templates given; none when neither is asked
};

// Both files' maps, the templates, starting frames and group files the
// request names, the fits of each K (ordered against the templates where
// they have as many classes, else by GEV) and every file's back-fitting onto
// each, in that order, the first failure ending it.  The run must hold its
// maps as prepared.  sameFile: both files are one file from one frame
// (runFilesAreOne), whose maps the k-means takes once.  cause as batch mode
// words it, "SUBJECT: why".
[[nodiscard]] RunClassesResult runMicrostates(const LoadedRun& run, const RunClassesRequest& request, bool sameFile,
                                              RunMicrostates& microstates, std::string& cause);

// The classes of the run as its settings ask for them (none asked: ok with
// classes empty), as runMicrostates gives them.
[[nodiscard]] RunClassesResult computeRunClasses(const LoadedRun& run, bool sameFile, RunClasses& classes,
                                                 std::string& cause);

// Whether the two files of the run, identified as the output checks do, are
// one file read from one frame for as many frames (and, averaged over
// epochs, over the same ones).
[[nodiscard]] bool runFilesAreOne(const LoadedRun& run, const FileIdentity& file1, const FileIdentity& file2);

// The class of frame `frame` of the run's series of a file (a GFP peak of a
// run on peaks stands for the frame it was); -1 without one.
[[nodiscard]] int runFrameClass(const LoadedRun& run, const RunClasses& classes, int file, int frame);

// Each frame's global field power in the run's series of a file: the standard
// deviation over the used channels of the map in the file's unit, as
// prepared (the scaled map times its scale).
[[nodiscard]] std::vector<double> runSeriesGfp(const LoadedRun& run, int file);
