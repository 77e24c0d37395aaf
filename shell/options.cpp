#include "shell/options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {
// More threads than any machine this runs on has cores only cost memory.
constexpr int maxThreads = 1024;

// What an option does with its value ("" for a flag); a complaint goes to
// problem and the line is refused with the first one.
using Apply = void (*)(CommandLine& line, std::string_view name, std::string_view value, std::string& problem);

// One row of the option table.  The parser finds an option by name; the usage
// text lists the rows in table order, each as its syntax and a description
// whose lines are indented to the description column.  A row without a name is
// only a usage line (a second form of the option above it); a row without
// syntax is an option the usage shows together with another one.
struct Option {
  std::string_view name;  // without the leading "--" and the "="
  bool takesValue;        // --name=VALUE, else exactly --name
  Apply apply;
  std::string_view syntax;
  std::string_view description;  // lines that begin with a blank are written as they stand
};

bool parseCount(std::string_view text, int low, int high, int& count) {
  int n = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (problem != std::errc{} || end != text.data() + text.size() || n < low || n > high) return false;
  count = n;
  return true;
}

// A frequency in Hz: a finite number above 0.
template <double CommandLine::*target>
void setHertz(CommandLine& line, std::string_view name, std::string_view value, std::string& problem) {
  double hz = 0;
  const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), hz);
  if (failed != std::errc{} || end != value.data() + value.size() || !(hz > 0) || !std::isfinite(hz))
    problem = "--" + std::string(name) + " needs a frequency in Hz above 0, not '" + std::string(value) + "'";
  else
    line.*target = hz;
}

// A text that must not be empty.
void setText(std::string& target, std::string_view value, std::string_view complaint, std::string& problem) {
  target = std::string(value);
  if (value.empty()) problem = complaint;
}

void setUi(CommandLine& line, std::string_view, std::string_view ui, std::string& problem) {
  if (ui == "auto")
    line.ui = CommandLine::uiAuto;
  else if (ui == "terminal")
    line.ui = CommandLine::uiTerminal;
  else if (ui == "headless")
    line.ui = CommandLine::uiHeadless;
  else if (ui == "window")
    line.ui = CommandLine::uiWindow;
  else
    problem = "unknown user interface '" + std::string(ui) + "' (use auto, terminal, headless or window)";
}

// The batch outputs and settings: any of them means --batch must be given.
template <std::string CommandLine::*target>
void setBatchValue(CommandLine& line, std::string_view name, std::string_view value, std::string& problem) {
  line.*target = std::string(value);
  line.batchOptionsGiven = true;
  if (value.empty()) problem = "--" + std::string(name) + " needs a value";
}

template <FrameStart CommandLine::*target>
void setStart(CommandLine& line, std::string_view name, std::string_view value, std::string& problem) {
  std::string why;
  if (!parseFrameStart(value, line.*target, why)) problem = "--" + std::string(name) + ": " + why;
}

void setColourMap(CommandLine& line, std::string_view, std::string_view name, std::string& problem) {
  line.figureColours.mapGiven = true;
  if (!colourMapNamed(name, line.figureColours.map))
    problem = "unknown colour map '" + std::string(name) + "' (use " + colourMapNames + ")";
}

void setColourRange(CommandLine& line, std::string_view, std::string_view text, std::string& problem) {
  std::string why;
  if (!parseColourRange(text, line.figureColours.range, why)) problem = "--range: " + why;
}

void setPair(CommandLine& line, std::string_view, std::string_view pair, std::string& problem) {
  const std::size_t comma = pair.find(',');
  const std::string_view first = pair.substr(0, comma), second = comma == pair.npos ? "" : pair.substr(comma + 1);
  const auto read = [](std::string_view n, std::int64_t& value) {
    const auto [end, failed] = std::from_chars(n.data(), n.data() + n.size(), value);
    return !n.empty() && failed == std::errc{} && end == n.data() + n.size() && value >= 0;
  };
  line.pairGiven = true;
  if (!read(first, line.pair1) || !read(second, line.pair2))
    problem = "--pair needs two frame numbers from 0, I,J (frame I of FILE1, J of FILE2), not '" + std::string(pair) + "'";
}

void setInterpolation(CommandLine& line, std::string_view, std::string_view name, std::string& problem) {
  if (name == "spline")
    line.interpolation = MapsInterpolation::spline;
  else if (name == "grid")
    line.interpolation = MapsInterpolation::grid;
  else
    problem = "--interpolation is spline or grid, not '" + std::string(name) + "'";
}

void setOverview(CommandLine& line, std::string_view, std::string_view name, std::string& problem) {
  if (name == "exact")
    line.overviewMeans = OverviewMeans::exact;
  else if (name == "linear")
    line.overviewMeans = OverviewMeans::linear;
  else
    problem = "--overview is exact or linear, not '" + std::string(name) + "'";
}

void setMapScale(CommandLine& line, std::string_view, std::string_view name, std::string& problem) {
  if (name == "unit")
    line.mapScale = MapsScale::unit;
  else if (name == "normalised")
    line.mapScale = MapsScale::normalised;
  else
    problem = "--map-scale is unit or normalised, not '" + std::string(name) + "'";
}

void setMapRange(CommandLine& line, std::string_view, std::string_view text, std::string& problem) {
  line.mapRange = MapsRange{};
  if (text == "auto") return;
  if (text == "robust") {
    line.mapRange.kind = MapsRange::Kind::robust;
    return;
  }
  double limit = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), limit);
  if (text.empty() || failed != std::errc{} || end != text.data() + text.size() || !(limit > 0) || !(limit <= 1e30))
    problem = "--map-range is a positive number, auto or robust, not '" + std::string(text) + "'";
  line.mapRange = {MapsRange::Kind::fixed, limit};
}

constexpr std::string_view batchText =
    "no screen: check the six arguments as F10 does, compute the\n"
    "matrix and write it to files (status 0 written, 1 a check,\n"
    "the loading or an output failed, 2 bad options):\n"
    "      veskan --batch [BATCH OPTIONS] FILE1 FILE2 FRAMES MONTAGE [PALETTE [ENHANCEMENT]]\n"
    "FRAMES may be 'all' (every complete frame); no 480 limit";

const Option options[] = {
    {"ui", true, setUi, "--ui=auto|terminal|headless|window",
     "where the screen is shown (auto: a window when a display is\n"
     "available, else the terminal)"},
    {"keys", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string&) {
       l.keysGiven = true;
       l.keys = std::string(v);
     },
     "--keys=SCRIPT", "headless key script, for example --keys='Enter F10 dump Esc y'"},
    {"", false, nullptr, "--keys=@FILE", "read the key script from FILE"},
    {"dump-dir", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.dumpDirectory, v, "--dump-dir needs a directory", p);
     },
     "--dump-dir=DIR", "where headless dumps are written (default: current directory)"},
    {"export-dir", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.exportDirectory, v, "--export-dir needs a directory", p);
     },
     "--export-dir=DIR",
     "where S writes the matrix or the view (default: beside\n"
     "file 1, or the current directory where that cannot be written)"},
    {"average-reference", false, [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.averageReference = true; },
     "--average-reference",
     "subtract from every map the mean over its used channels\n"
     "before it is scaled, so that the correlation is the spatial\n"
     "Pearson correlation (on the screen and with --batch; the\n"
     "window or terminal title says so)"},
    {"high-pass", true, setHertz<&CommandLine::highPassHz>, "--high-pass=HZ, --low-pass=HZ",
     "filter each used channel over the whole file first: a zero-phase\n"
     "Butterworth filter of order 4 run forward and backward,\n"
     "high-pass, low-pass, or with both a band-pass (on the screen\n"
     "and with --batch)"},
    {"low-pass", true, setHertz<&CommandLine::lowPassHz>, "", ""},
    {"rate", true, setHertz<&CommandLine::rateHz>, "--rate=HZ",
     "the sampling rate of frame files (text or .npy), which carry\n"
     "none, for the filters"},
    {"demean", false, [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.demean = true; },
     "--demean",
     "subtract from each channel its mean over the frames used of\n"
     "its file before the maps are scaled"},
    {"batch", false, [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.batch = true; }, "--batch", batchText},
    {"values", true, setBatchValue<&CommandLine::batchValues>, "--values=OUT.npy|OUT.csv",
     "the plain correlations, row i = frame i of FILE2 against\n"
     "every frame of FILE1 (NPY float32 of shape (F2, F1), or CSV)"},
    {"figure", true, setBatchValue<&CommandLine::batchFigure>, "--figure=OUT.png|OUT.svg|OUT.pdf",
     "a figure of the matrix with colour bar and labelled axes"},
    {"picture", true, setBatchValue<&CommandLine::batchPicture>, "--picture=OUT.png",
     "the matrix screen as the viewer shows it after F10\n"
     "(square matrices of up to 32767 frames; beyond 480 the overview)"},
    {"overview", true, setOverview, "--overview=exact|linear",
     "the block means of the overview beyond 480 frames (on the\n"
     "screen and in --picture): exact (default), the mean of the\n"
     "pairs' correlations; linear, with polarity on, the product of\n"
     "the blocks' sums of maps: faster, differing in the last bits"},
    {"colormap", true, setColourMap, "--colormap=NAME",
     "the colours of --figure and of S's figure: palette1 to\n"
     "palette6 (the screen's palettes in their 14 bands; default:\n"
     "PALETTE), or the continuous viridis, viridis_r, RdBu, RdBu_r,\n"
     "for example --colormap=viridis"},
    {"range", true, setColourRange, "--range=LO:HI|auto",
     "the correlations the colours of --figure and S span (default:\n"
     "the whole scale); beyond LO and HI the end colours, and the\n"
     "colour bar's end labels then read <= LO and >= HI; auto: the\n"
     "data's minimum to maximum, for example --range=0.9:1"},
    {"maps-figure", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.mapsFigure, v, "--maps-figure needs a value", p);
     },
     "--maps-figure=OUT.png|OUT.svg|OUT.pdf --pair=I,J [--labels]",
     "the maps of frame I of FILE1 and frame J of FILE2 (counted\n"
     "from 0 from the starts) in head outlines, on one colour\n"
     "scale, with the pair's correlation; --labels: the electrodes'\n"
     "labels.  M on the matrix screen writes the pair under the\n"
     "cross-hair beside S's files: --maps-figure=p.pdf --pair=10,12"},
    {"pair", true, setPair, "", ""},
    {"labels", false, [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.labels = true; }, "", ""},
    {"interpolation", true, setInterpolation, "--interpolation=spline|grid",
     "how --maps-figure and M fill the maps: spline (default)\n"
     "interpolates spherical splines from the montage's POSITIONS\n"
     "(its grid nodes without them) over the whole head, with\n"
     "contour lines; grid fills the montage's grid as the screen"},
    {"map-scale", true, setMapScale, "--map-scale=unit|normalised",
     "the maps of --maps-figure and M in the file's unit as prepared\n"
     "(default; a recording's microvolts), or each divided by its\n"
     "root mean square as the correlation takes it"},
    {"map-range", true, setMapRange, "--map-range=UV|auto|robust",
     "their colour scale, -UV to UV; auto (default): the largest\n"
     "magnitude at an electrode of either map; robust: the 99th\n"
     "percentile of those, the colour bar's ends then reading <= and >="},
    {"polarity", true, setBatchValue<&CommandLine::batchPolarity>, "--polarity=y|n",
     "Polarity on (default y)"},
    {"frames2", true, setBatchValue<&CommandLine::batchFrames2>, "--frames2=N|all",
     "frames of FILE2 (default: as many as FILE1 gives, read\n"
     "together as on the form)"},
    {"start1", true, setStart<&CommandLine::start1>, "--start1=START, --start2=START",
     "where the frames of FILE1, FILE2 begin (frame 0 of the\n"
     "matrix, its readout and its axes): a frame number counted\n"
     "from 0 (1200), or for a recording a time (2.5s, 800ms),\n"
     "taken to the nearest frame.  Interactive and --batch"},
    {"start2", true, setStart<&CommandLine::start2>, "", ""},
    {"epochs", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.epochsBoth, v, "--epochs needs CODES:TMIN:TMAX", p);
     },
     "--epochs=CODES:TMIN:TMAX",
     "each file's maps the average of its epochs (the ERP), frame 0\n"
     "the window's first: the events of the codes or descriptions\n"
     "(comma-separated) from TMIN to TMAX (s or ms) around each,\n"
     "after the filter, as MNE-Python's Epochs(...).average();\n"
     "--epochs1, --epochs2: file 1's, file 2's alone, so that one\n"
     "recording gives condition A against B: --epochs=1,2:-100ms:500ms"},
    {"epochs1", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.epochsFile[0], v, "--epochs1 needs CODES:TMIN:TMAX", p);
     },
     "", ""},
    {"epochs2", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.epochsFile[1], v, "--epochs2 needs CODES:TMIN:TMAX", p);
     },
     "", ""},
    {"baseline", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.baseline, v, "--baseline needs TMIN:TMAX or none", p);
     },
     "--baseline=TMIN:TMAX|none",
     "each epoch less its mean over this part of the window\n"
     "(default: from TMIN to 0 when TMIN is before the event)"},
    {"reject", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.reject, v, "--reject needs a peak-to-peak bound in microvolts", p);
     },
     "--reject=UV",
     "leave out epochs whose peak-to-peak on any used channel is\n"
     "above UV microvolts"},
    {"exclude", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       for (std::string_view rest = v;;) {
         const std::size_t comma = rest.find(',');
         if (rest.substr(0, comma).empty()) {
           p = "--exclude needs channel labels, comma-separated, such as --exclude=FT7,T8";
           return;
         }
         l.exclude.emplace_back(rest.substr(0, comma));
         if (comma == std::string_view::npos) break;
         rest.remove_prefix(comma + 1);
       }
     },
     "--exclude=LABEL[,LABEL...]",
     "leave bad channels out of the run, in both files: their\n"
     "electrodes keep their places, the maps are drawn over the\n"
     "others; with --make-montage, write them as excluded"},
    {"events", false,
     [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.eventsGiven = true; },
     "--events FILE",
     "list the recording's events (its markers, annotations or\n"
     "Status codes): frame, time, duration, code and description,\n"
     "with the codes MNE-Python gives them, and end"},
    {"events", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       l.eventsGiven = true;
       setText(l.eventsPath, v, "--events needs a file name", p);
     },
     "--events=OUT.csv",
     "the events as CSV, of FILE [FILE2] and end, or with --batch\n"
     "of FILE1 and FILE2 beside the other outputs"},
    {"make-montage", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       l.makeMontageGiven = true;
       setText(l.makeMontage, v, "--make-montage needs a layout or a position file", p);
     },
     "--make-montage=POSITIONS [--channels=SOURCE] [--grid=N] [--reference=LABEL]\n"
     "                 [--output=FILE]",
     "write a montage file to FILE (written whole or not at all)\n"
     "or to standard output, and end.  POSITIONS:\n"
     "a built-in layout (standard_1020, standard_1005, biosemi16 to\n"
     "biosemi256, GSN-HydroCel-32, -64_1.0, -128, -256) or a\n"
     "position file (.elc .sfp .ced .locs .xyz .bvef .vhdr);\n"
     "SOURCE: the channels' labels, comma-separated, or a\n"
     "recording whose data channels' labels are taken (default:\n"
     "every electrode); N: the grid's side (default: the smallest that\n"
     "works); LABEL: the reference electrode"},
    {"channels", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string&) { l.channels = std::string(v); }, "", ""},
    {"grid", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       if (!parseCount(v, 2, 127, l.grid)) p = "--grid needs a number of nodes across from 2 to 127";
     },
     "", ""},
    {"reference", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string&) { l.reference = std::string(v); }, "", ""},
    {"output", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.output.emplace(), v, "--output needs a file name", p);
     },
     "", ""},
    {"legend", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       setText(l.legend, v, "--legend needs a value", p);
     },
     "--legend=OUT.png|OUT.svg|OUT.pdf [--polarity=y|n] [PALETTE [ENHANCEMENT]]",
     "write the colour legend of the palette (default 1) with the\n"
     "enhancement (default 1.000): the colours of the matrix\n"
     "labelled with the correlations where they change; no input\n"
     "files"},
    {"dump-text-as", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       if (v == "png" || v == "txt")
         l.dumpTextAsPicture = v == "png";
       else
         p = "--dump-text-as takes txt or png";
     },
     "--dump-text-as=txt|png",
     "headless dumps of the text screen as text (the default) or\n"
     "as a 640 x 400 indexed PNG in the screen's font and colours"},
    {"threads", true,
     [](CommandLine& l, std::string_view, std::string_view v, std::string& p) {
       if (!parseCount(v, 1, maxThreads, l.threads))
         p = "--threads needs a number of threads from 1 to " + std::to_string(maxThreads);
     },
     "--threads=N",
     "compute the matrix on N threads (default: one for each\n"
     "core the program may use); the results are the same"},
    {"pin-threads", false,
     [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.pinThreads = true; },
     "--pin-threads",
     "hold each thread of the matrix to a core of its own while\n"
     "it computes (where the system packs threads onto few cores);\n"
     "the results are the same"},
    {"help", false, [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.help = true; }, "--help", "this text"},
    {"version", false, [](CommandLine& l, std::string_view, std::string_view, std::string&) { l.version = true; }, "--version",
     "the program's version and build date"},
};

constexpr std::string_view usageHead =
    "usage: veskan [OPTIONS] [FILE1 [FILE2 [FRAMES [MONTAGE [PALETTE [ENHANCEMENT]]]]]]\n"
    "\n"
    "Computes and displays the matrix of spatial correlations between the maps of two\n"
    "EEG frame data files, and draws any frame pair as topographic maps.\n"
    "\n"
    "Options:\n";

constexpr std::string_view usageTail =
    "\n"
    "FILE1 and FILE2 are frame data files (text) or recordings (EDF, BDF, GDF,\n"
    "BrainVision .vhdr, Neuroscan .cnt, EEGLAB .set), told apart by their content.\n"
    "A montage with LABELS picks a recording's channels by label; without, the\n"
    "recording's EEG channels are taken in file order and must be as many as\n"
    "CHANNELS.\n"
    "F1 on the form or the matrix shows the keys, what the fields or the readout mean\n"
    "and the settings.  Beyond 480 frames (up to 32767) the screen shows an overview\n"
    "of block means, zoomed with PgUp/PgDn/Home; --batch takes any number.\n"
    "With --clusters=K (one K) or --templates=FILE an interactive run computes\n"
    "the classes: K on the matrix shows them along the axes, G each file's GFP.\n"
    "The environment variable LOCFILE presets the montage file.\n";

void setMicrostates(CommandLine& line, std::string_view name, std::string_view value, std::string& problem) {
  (void)microstatesOption(line.microstates, name, value, problem);
  // The screens show the classes of one K; the files and the curves are batch mode's.
  if (name == "gfp" || name == "diss" || name == "microstates" || name == "group") line.microstatesBatchOnly = true;
  if (name == "clusters" && line.microstates.clustersLow != line.microstates.clustersHigh)
    line.microstatesRangeGiven = true;
}

// The microstates' rows, after the table's own, before --help.
std::vector<Option> withMicrostates(std::span<const Option> table) {
  std::vector<Option> rows;
  for (const Option& option : table) {
    if (option.name == "help")
      for (const MicrostatesOptionName& m : microstatesOptionNames)
        rows.push_back({m.name, m.takesValue, setMicrostates, m.syntax, m.description});
    rows.push_back(option);
  }
  return rows;
}

std::string makeUsage(std::span<const Option> table) {
  // Syntax indented by two, descriptions from column 21; a syntax too long for
  // its column has its description on the lines below.
  constexpr std::size_t syntaxIndent = 2, descriptionColumn = 21;
  const std::string margin(descriptionColumn, ' ');
  std::string text(usageHead);
  for (const Option& option : table) {
    if (option.syntax.empty()) continue;
    std::string row = std::string(syntaxIndent, ' ') + std::string(option.syntax);
    if (row.size() + 1 < descriptionColumn)
      row.resize(descriptionColumn, ' ');
    else
      row += "\n" + margin;
    std::string_view rest = option.description;
    for (bool first = true;; first = false) {
      const std::size_t end = rest.find('\n');
      const std::string_view lineText = rest.substr(0, end);
      if (!first && !lineText.starts_with(' ')) row += margin;
      row += lineText;
      row += '\n';
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    text += row;
  }
  text += usageTail;
  return text;
}

const std::vector<Option>& allOptions() {
  static const std::vector<Option> rows = withMicrostates(options);
  return rows;
}

const Option* findOption(std::string_view name, bool hasValue) {
  for (const Option& option : allOptions())
    if (option.apply && option.name == name && option.takesValue == hasValue) return &option;
  return nullptr;
}

// The epochs of each file, from --epochs or --epochs1 and --epochs2 with
// --baseline and --reject; false with the complaint.
bool makeEpochs(CommandLine& line) {
  const bool any = !line.epochsBoth.empty() || !line.epochsFile[0].empty() || !line.epochsFile[1].empty();
  if (!any) {
    if (line.baseline.empty() && line.reject.empty()) return true;
    line.error = "--baseline and --reject go with --epochs, --epochs1 or --epochs2";
    return false;
  }
  if (!line.epochsBoth.empty() && (!line.epochsFile[0].empty() || !line.epochsFile[1].empty())) {
    line.error = "--epochs sets both files' epochs: give it, or --epochs1 and --epochs2";
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    const std::string& text = line.epochsBoth.empty() ? line.epochsFile[i] : line.epochsBoth;
    if (text.empty()) continue;
    const std::string name = line.epochsBoth.empty() ? "--epochs" + std::to_string(i + 1) : "--epochs";
    EpochRequest request;
    std::string why;
    const auto refuse = [&line, &why](const std::string& option) {
      line.error = option + ": " + why;
      return false;
    };
    if (!parseEpochWindow(text, request, why)) return refuse(name);
    if (!line.baseline.empty() && !parseEpochBaseline(line.baseline, request, why)) return refuse("--baseline");
    if (!line.reject.empty() && !parseEpochReject(line.reject, request, why)) return refuse("--reject");
    if ((i == 0 ? line.start1 : line.start2).value != 0) {
      line.error = "--start" + std::to_string(i + 1) + " does not go with " + name +
                   ": the epochs' average starts at the window";
      return false;
    }
    line.epochs[std::size_t(i)] = std::move(request);
  }
  return true;
}

// The combinations no single option can refuse.
void checkCombination(CommandLine& line) {
  if (!makeEpochs(line)) return;
  const bool onlyPolarity = line.batchValues.empty() && line.batchFigure.empty() && line.batchPicture.empty() &&
                            line.batchFrames2.empty();
  if (!line.legend.empty() && line.batch)
    line.error = "--legend is a command of its own: it takes no --batch";
  else if (line.batchOptionsGiven && !line.batch && !(onlyPolarity && !line.legend.empty()))
    line.error = "--values, --figure, --picture, --polarity and --frames2 need --batch";
  else if (!line.makeMontageGiven && (line.channels || line.grid || line.reference || line.output))
    line.error = "--channels, --grid, --reference and --output go with --make-montage";
  else if (line.pairGiven != !line.mapsFigure.empty())
    line.error = "--maps-figure and --pair go together";
  else if (line.eventsGiven && line.eventsPath.empty() && line.batch)
    line.error = "--events with --batch needs a file: --events=OUT.csv";
  else if (line.eventsGiven && (line.makeMontageGiven || !line.legend.empty()))
    line.error = "--events goes with no --make-montage or --legend";
  else if (!line.mapsFigure.empty() && !line.batch)
    line.error = "--maps-figure needs --batch";
  else if (line.labels && line.batch && line.mapsFigure.empty())
    line.error = "--labels goes with --maps-figure";
  else if (line.microstatesBatchOnly && !line.batch)
    line.error = "--gfp, --diss, --microstates and --group need --batch";
  else if (line.microstatesRangeGiven && !line.batch)
    line.error = "--clusters=K1:K2 needs --batch: the screen shows the classes of one K";
  else if (line.microstates.criteriaDistanceGiven && !line.batch)
    line.error = "--criteria-distance needs --batch: the screen shows no criteria";
  else if (!line.batch && !line.microstates.initPath.empty() && line.microstates.clustersLow == 0)
    line.error = "--init goes with --clusters of one K";
  else if (line.overviewMeans == OverviewMeans::linear && line.batch &&
           (line.batchPolarity.starts_with('n') || line.batchPolarity.starts_with('N')))
    line.error = "--overview=linear needs polarity on: with it off the means are of the correlations' magnitudes, "
                 "which no sum of maps gives";
}
}  // namespace

std::string usageText() { return makeUsage(allOptions()); }

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  line.presets.emplace_back(argc > 0 && argv[0] ? argv[0] : "veskan");
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || !arg.starts_with("--")) {
      line.presets.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::string_view body = arg.substr(2);
    const std::size_t equals = body.find('=');
    const bool hasValue = equals != std::string_view::npos;
    const Option* option = findOption(body.substr(0, equals), hasValue);
    std::string problem;
    if (!option)
      problem = "unknown option '" + std::string(arg) + "' (see --help)";
    else
      option->apply(line, option->name, hasValue ? body.substr(equals + 1) : std::string_view{}, problem);
    if (line.error.empty()) line.error = problem;
  }
  if (line.error.empty()) checkCombination(line);
  return line;
}

RunSettings commandLineSettings(const CommandLine& line) {
  RunSettings settings;
  settings.averageReference = line.averageReference;
  settings.threads = MatrixThreads(line.threads, line.pinThreads);
  settings.start1 = line.start1;
  settings.start2 = line.start2;
  settings.figureColours = line.figureColours;
  settings.mapLabels = line.labels;
  settings.mapsInterpolation = line.interpolation;
  settings.mapsScale = line.mapScale;
  settings.mapsRange = line.mapRange;
  settings.preparation = {{line.highPassHz, line.lowPassHz}, line.rateHz, line.demean, line.epochs};
  settings.exportDirectory = line.exportDirectory;
  if (line.microstates.peaksOnly) settings.gfpPeakDistance = line.microstates.peakDistance;
  settings.exclude = line.exclude;
  settings.overviewMeans = line.overviewMeans;
  settings.classes = microstatesClassesOf(line.microstates);
  return settings;
}
