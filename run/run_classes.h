#pragma once
// A run's microstate classes: class maps fitted to both files' maps (or read
// from a templates file) and fitted back onto each file, as batch mode's
// --clusters=K and --templates=FILE give them, for a screen that shows them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
  cannotRead,  // a file of the run, the templates or the starting frames: cause says which and why
  refused,     // the templates, the fit or the back-fitting refused the data: cause says why
  noMemory,
};

// A templates or starting-frames file read and parsed, before any run: the
// checks that need no recording.  cause as "PATH: why".
[[nodiscard]] RunClassesResult runClassesCheckFiles(const RunClassesRequest& request, std::string& cause);

// The classes of the run as its request asks for them (none asked: ok with
// classes empty).  The maps are the files read again unscaled, as prepared,
// average-referenced where the run is, as batch mode's microstates read them;
// sameFile: both files are one file from one frame, whose maps the k-means
// takes once.  cause as batch mode words it, "SUBJECT: why".
[[nodiscard]] RunClassesResult computeRunClasses(const LoadedRun& run, bool sameFile, RunClasses& classes,
                                                 std::string& cause);

// The class of frame `frame` of the run's series of a file (a GFP peak of a
// run on peaks stands for the frame it was); -1 without one.
[[nodiscard]] int runFrameClass(const LoadedRun& run, const RunClasses& classes, int file, int frame);

// Each frame's global field power in the run's series of a file: the standard
// deviation over the used channels of the map in the file's unit, as
// prepared (the scaled map times its scale).
[[nodiscard]] std::vector<double> runSeriesGfp(const LoadedRun& run, int file);
