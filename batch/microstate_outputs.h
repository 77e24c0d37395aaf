#pragma once
// Batch mode's microstates: the GFP and DISS curves, the modified k-means of
// both files' maps, the back-fitting of class maps onto each file, and their
// statistics, transitions and criteria, each written atomically.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "montage/montage.h"
#include "run/loaded_run.h"
#include "run/run_classes.h"

// batch/batch.h has it whole.
enum class BatchStatus : int;

struct MicrostatesRequest {
  std::string gfpPath, dissPath;  // --gfp, --diss (.npy or .csv)
  std::string prefix;             // --microstates=PREFIX
  std::string templatesPath;      // --templates=FILE
  std::string initPath;           // --init=FILE
  std::vector<std::string> groupPaths;  // --group=FILE,FILE,...: subjects' templates, fitted instead of the maps
  int clustersLow = 0, clustersHigh = 0;  // --clusters=K or K1:K2 (0: none)
  int restarts = 10, maxIterations = 300;
  double tolerance = 1e-6;
  std::uint64_t seed = 0;
  bool peaksOnly = false;  // --maps=gfp-peaks: the fit takes the GFP peaks only
  int peakDistance = 1;
  double factor = 0;
  int halfWindow = 3, minSegment = 0;
  bool rejectEdges = false;
  double minGfp = 0;
  // --criteria-distance=abs|inverse: the criteria's distance of two maps.
  MicrostatesDistance criteriaDistance = MicrostatesDistance::absolute;
  bool criteriaDistanceGiven = false;
  bool given = false;  // any of the options
};

// Reads one of the options (name without "--"): read, refused with cause
// saying why the value cannot be used, or notOurs when the name is not one
// of them.
enum class MicrostatesOptionRead : std::int16_t { read, refused, notOurs };
[[nodiscard]] MicrostatesOptionRead microstatesOption(MicrostatesRequest& request, std::string_view name,
                                                      std::string_view value, std::string& cause);

// The names microstatesOption reads, with whether each takes a value.
struct MicrostatesOptionName {
  std::string_view name;
  bool takesValue;
  std::string_view syntax, description;
};
extern const std::vector<MicrostatesOptionName> microstatesOptionNames;

// True when the request asks for an output.
[[nodiscard]] bool microstatesWanted(const MicrostatesRequest& request);

// The combinations, before anything is read: status 2 with the words said.
[[nodiscard]] BatchStatus microstatesCheck(const MicrostatesRequest& request);

// A file the request writes, with the option that names it ("--gfp",
// "--diss", "--microstates"), as the request decides it before anything is
// read, so that it is checked with the other outputs.
struct MicrostatesOutputName {
  const char* option;
  std::string path;
};
std::vector<MicrostatesOutputName> microstatesOutputNames(const MicrostatesRequest& request);
// The files the request reads: --templates, --init, --group.
std::vector<std::string> microstatesInputNames(const MicrostatesRequest& request);

// The outputs, open but not yet under their names.
struct MicrostatesFiles;
struct MicrostatesFilesFree {
  void operator()(MicrostatesFiles* files) const noexcept;
};
using MicrostatesFilesHandle = std::unique_ptr<MicrostatesFiles, MicrostatesFilesFree>;

// What the request asks of the classes, as run/run_classes.h computes them
// for batch mode and the screens alike.
[[nodiscard]] RunClassesRequest microstatesClassesOf(const MicrostatesRequest& request);

// The loaded run, holding both files' maps as prepared (run/prepared_maps.h).
struct MicrostatesRun {
  const LoadedRun& run;
  bool sameFile = false;  // FILE2 is FILE1: its maps take part once
};

// Computes and writes everything asked for into temporaries; status 1 with
// the words said when a value, a file or the memory fails.
[[nodiscard]] BatchStatus microstatesWrite(const MicrostatesRequest& request, const MicrostatesRun& run,
                                           MicrostatesFilesHandle& files);
// Gives the temporaries their names.
[[nodiscard]] BatchStatus microstatesCommit(MicrostatesFilesHandle& files);
