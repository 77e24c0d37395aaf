#pragma once
// The command line: options begin with "--" and are taken out before the
// preset arguments are counted.
#include <cstdint>
#include <array>
#include <optional>

#include <string>
#include <vector>

#include "batch/microstate_outputs.h"
#include "output/colour_map.h"
#include "recordings/frame_start.h"
#include "run/run_settings.h"
#include "series/epochs.h"

struct CommandLine {
  enum Ui { uiAuto, uiTerminal, uiHeadless, uiWindow } ui = uiAuto;
  bool help = false;
  bool version = false;
  bool keysGiven = false;
  std::string keys;  // the script, or "@FILE"
  std::string dumpDirectory = ".";
  std::string exportDirectory;  // --export-dir: where S writes; empty: beside file 1
  // --average-reference: every map less its mean before it is scaled, on the
  // screen and in batch runs alike.
  bool averageReference = false;
  // --high-pass, --low-pass (0: none), --rate (0: none given), --demean: what
  // is done to the channels before the maps are scaled.
  double highPassHz = 0, lowPassHz = 0, rateHz = 0;
  bool demean = false;
  // --batch: the run without a screen, its results to files.
  bool batch = false;
  std::string batchValues, batchFigure, batchPicture, batchPolarity = "y", batchFrames2;
  bool batchOptionsGiven = false;
  // --make-montage=POSITIONS and its companions: write a montage file and end.
  bool makeMontageGiven = false;
  std::string makeMontage;
  std::optional<std::string> channels;
  int grid = 0;  // 0: the smallest that works
  std::optional<std::string> reference;
  std::optional<std::string> output;  // --output=FILE: the montage there, not on standard output
  // --start1, --start2: where each file's frames begin, interactive and batch.
  FrameStart start1{}, start2{};
  // Pictures for documents: --legend=OUT writes the colour legend of the
  // presets' PALETTE and ENHANCEMENT and ends; --dump-text-as=png makes the
  // headless dumps of the text screen pictures.
  std::string legend;
  bool dumpTextAsPicture = false;
  // --threads=N: the threads that compute the matrix (0: one for each core the
  // process may use); --pin-threads: each held to a core of its own while it
  // computes.
  int threads = 0;
  bool pinThreads = false;
  // --colormap=NAME, --range=LO:HI|auto: how the figures of --batch and S
  // colour the matrix.
  FigureColours figureColours;
  // --maps-figure=OUT --pair=I,J [--labels]: the maps of frame I of FILE1 and
  // frame J of FILE2 as a figure (with --batch).
  std::string mapsFigure;
  bool pairGiven = false;
  std::int64_t pair1 = 0, pair2 = 0;
  bool labels = false;
  // --gfp, --diss, --clusters, --microstates and their companions.
  MicrostatesRequest microstates;
  // --gfp, --diss, --microstates or --group, which only batch mode takes; the
  // screens take the classes of one K and their companions.
  bool microstatesBatchOnly = false;
  bool microstatesRangeGiven = false;  // --clusters=K1:K2
  MapsInterpolation interpolation = MapsInterpolation::spline;  // --interpolation=spline|grid
  MapsScale mapScale = MapsScale::unit;  // --map-scale=unit|normalised
  MapsRange mapRange;                    // --map-range=UV|auto|robust
  // --events FILE: its markers as a table; --events=OUT.csv: as CSV, of the
  // recordings named, or with --batch of FILE1 and FILE2.
  // --epochs=CODES:TMIN:TMAX (both files), --epochs1, --epochs2, with
  // --baseline and --reject: each file's maps the average of its epochs.
  std::string epochsBoth, epochsFile[2], baseline, reject;
  std::array<std::optional<EpochRequest>, 2> epochs{};
  std::vector<std::string> exclude;  // --exclude=LABEL[,LABEL...]
  OverviewMeans overviewMeans = OverviewMeans::exact;  // --overview=exact|linear
  bool eventsGiven = false;
  std::string eventsPath;
  std::vector<std::string> presets;  // program name first, then the preset arguments
  std::string error;                 // a one-line complaint when the line cannot be used
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// What the command line sets for every run: the average reference, where
// each file's frames begin and the threads; the colours keep their defaults.
RunSettings commandLineSettings(const CommandLine& line);

// Made from the same table the options are parsed by.
std::string usageText();
