#include "shell/options.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace {
// More threads than any machine this runs on has cores only cost memory.
constexpr int maxThreads = 1024;
}  // namespace

const char* const usageText =
    "usage: veskan [OPTIONS] [FILE1 [FILE2 [FRAMES [MONTAGE [PALETTE [ENHANCEMENT]]]]]]\n"
    "\n"
    "Computes and displays the matrix of spatial correlations between the maps of two\n"
    "EEG frame data files, and draws any frame pair as topographic maps.\n"
    "\n"
    "Options:\n"
    "  --ui=auto|terminal|headless|window\n"
    "                     where the screen is shown (auto: a window when a display is\n"
    "                     available, else the terminal)\n"
    "  --keys=SCRIPT      headless key script, for example --keys='Enter F10 dump Esc y'\n"
    "  --keys=@FILE       read the key script from FILE\n"
    "  --dump-dir=DIR     where headless dumps are written (default: current directory)\n"
    "  --average-reference\n"
    "                     subtract from every map the mean over its used channels\n"
    "                     before it is scaled, so that the correlation is the spatial\n"
    "                     Pearson correlation (on the screen and with --batch; the\n"
    "                     window or terminal title says so)\n"
    "  --batch            no screen: check the six arguments as F10 does, compute the\n"
    "                     matrix and write it to files (status 0 written, 1 a check,\n"
    "                     the loading or an output failed, 2 bad options):\n"
    "      veskan --batch [BATCH OPTIONS] FILE1 FILE2 FRAMES MONTAGE [PALETTE [ENHANCEMENT]]\n"
    "                     FRAMES may be 'all' (every complete frame); no 480 limit\n"
    "  --values=OUT.npy|OUT.csv\n"
    "                     the plain correlations, row i = frame i of FILE2 against\n"
    "                     every frame of FILE1 (NPY float32 of shape (F2, F1), or CSV)\n"
    "  --figure=OUT.png|OUT.svg|OUT.pdf\n"
    "                     a figure of the matrix with colour bar and labelled axes\n"
    "  --picture=OUT.png  the matrix screen as the viewer shows it after F10\n"
    "                     (square matrices of up to 480 frames)\n"
    "  --colormap=NAME    the colours of --figure and of S's figure: palette1 to\n"
    "                     palette6 (the screen's palettes in their 14 bands; default:\n"
    "                     PALETTE), or the continuous viridis, viridis_r, RdBu, RdBu_r,\n"
    "                     for example --colormap=viridis\n"
    "  --range=LO:HI|auto the correlations the colours of --figure and S span (default:\n"
    "                     the whole scale); beyond LO and HI the end colours, and the\n"
    "                     colour bar's end labels then read <= LO and >= HI; auto: the\n"
    "                     data's minimum to maximum, for example --range=0.9:1\n"
    "  --maps-figure=OUT.png|OUT.svg|OUT.pdf --pair=I,J [--labels]\n"
    "                     the maps of frame I of FILE1 and frame J of FILE2 (counted\n"
    "                     from 0 from the starts) in head outlines, on one colour\n"
    "                     scale, with the pair's correlation; --labels: the electrodes'\n"
    "                     labels.  M on the matrix screen writes the pair under the\n"
    "                     cross-hair beside S's files: --maps-figure=p.pdf --pair=10,12\n"
    "  --polarity=y|n     Polarity on (default y)\n"
    "  --frames2=N|all    frames of FILE2 (default: as many as FILE1 gives, read\n"
    "                     together as on the form)\n"
    "  --start1=START, --start2=START\n"
    "                     where the frames of FILE1, FILE2 begin (frame 0 of the\n"
    "                     matrix, its readout and its axes): a frame number counted\n"
    "                     from 0 (1200), or for a recording a time (2.5s, 800ms),\n"
    "                     taken to the nearest frame.  Interactive and --batch\n"
    "  --make-montage=POSITIONS [--channels=SOURCE] [--grid=N] [--reference=LABEL]\n"
    "                     write a montage file to standard output and end.  POSITIONS:\n"
    "                     a built-in layout (standard_1020, standard_1005, biosemi16 to\n"
    "                     biosemi256, GSN-HydroCel-32, -64_1.0, -128, -256) or a\n"
    "                     position file (.elc .sfp .ced .locs .xyz .bvef .vhdr);\n"
    "                     SOURCE: the channels' labels, comma-separated, or a\n"
    "                     recording whose data channels' labels are taken (default:\n"
    "                     every electrode); N: the grid's side (default: the smallest that\n"
    "                     works); LABEL: the reference electrode\n"
    "  --legend=OUT.png|OUT.svg|OUT.pdf [--polarity=y|n] [PALETTE [ENHANCEMENT]]\n"
    "                     write the colour legend of the palette (default 1) with the\n"
    "                     enhancement (default 1.000): the colours of the matrix\n"
    "                     labelled with the correlations where they change; no input\n"
    "                     files\n"
    "  --dump-text-as=txt|png\n"
    "                     headless dumps of the text screen as text (the default) or\n"
    "                     as a 640 x 400 indexed PNG in the screen's font and colours\n"
    "  --threads=N        compute the matrix on N threads (default: one for each\n"
    "                     core the program may use); the results are the same\n"
    "  --help             this text\n"
    "  --version          the program's version and build date\n"
    "\n"
    "FILE1 and FILE2 are frame data files (text) or recordings (EDF, BDF, GDF,\n"
    "BrainVision .vhdr), told apart by their content.  A montage with LABELS picks\n"
    "a recording's channels by label; without, the recording's EEG channels are\n"
    "taken in file order and must be as many as CHANNELS.\n"
    "F1 on the form or the matrix shows the keys, what the fields or the readout mean\n"
    "and the settings.  The screen shows at most 480 frames; --batch takes any number.\n"
    "The environment variable LOCFILE presets the montage file.\n";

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
    } else if (arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg.starts_with("--ui=")) {
      const std::string_view ui = arg.substr(5);
      if (ui == "auto")
        line.ui = CommandLine::uiAuto;
      else if (ui == "terminal")
        line.ui = CommandLine::uiTerminal;
      else if (ui == "headless")
        line.ui = CommandLine::uiHeadless;
      else if (ui == "window")
        line.ui = CommandLine::uiWindow;
      else if (line.error.empty())
        line.error = "unknown user interface '" + std::string(ui) + "' (use auto, terminal, headless or window)";
    } else if (arg.starts_with("--keys=")) {
      line.keysGiven = true;
      line.keys = std::string(arg.substr(7));
    } else if (arg.starts_with("--dump-dir=")) {
      line.dumpDirectory = std::string(arg.substr(11));
      if (line.dumpDirectory.empty() && line.error.empty()) line.error = "--dump-dir needs a directory";
    } else if (arg == "--average-reference") {
      line.averageReference = true;
    } else if (arg == "--batch") {
      line.batch = true;
    } else if (arg.starts_with("--values=") || arg.starts_with("--figure=") || arg.starts_with("--picture=") ||
               arg.starts_with("--polarity=") || arg.starts_with("--frames2=")) {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(2, equals - 2), value = arg.substr(equals + 1);
      std::string& target = name == "values"    ? line.batchValues
                            : name == "figure"  ? line.batchFigure
                            : name == "picture" ? line.batchPicture
                            : name == "polarity" ? line.batchPolarity
                                                 : line.batchFrames2;
      target = std::string(value);
      line.batchOptionsGiven = true;
      if (value.empty() && line.error.empty()) line.error = "--" + std::string(name) + " needs a value";
    } else if (arg.starts_with("--start1=") || arg.starts_with("--start2=")) {
      FrameStart& start = arg[7] == '1' ? line.start1 : line.start2;
      std::string problem;
      if (!parseFrameStart(arg.substr(9), start, problem) && line.error.empty())
        line.error = std::string(arg.substr(0, 8)) + ": " + problem;
    } else if (arg.starts_with("--make-montage=")) {
      line.makeMontageGiven = true;
      line.makeMontage = std::string(arg.substr(15));
      if (line.makeMontage.empty() && line.error.empty()) line.error = "--make-montage needs a layout or a position file";
    } else if (arg.starts_with("--channels=")) {
      line.channels = std::string(arg.substr(11));
    } else if (arg.starts_with("--grid=")) {
      const std::string_view n = arg.substr(7);
      int side = 0;
      const auto [end, problem] = std::from_chars(n.data(), n.data() + n.size(), side);
      if (problem == std::errc{} && end == n.data() + n.size() && side >= 2 && side <= 127)
        line.grid = side;
      else if (line.error.empty())
        line.error = "--grid needs a number of nodes across from 2 to 127";
    } else if (arg.starts_with("--threads=")) {
      const std::string_view n = arg.substr(10);
      int threads = 0;
      const auto [end, problem] = std::from_chars(n.data(), n.data() + n.size(), threads);
      if (problem == std::errc{} && end == n.data() + n.size() && threads >= 1 && threads <= maxThreads)
        line.threads = threads;
      else if (line.error.empty())
        line.error = "--threads needs a number of threads from 1 to " + std::to_string(maxThreads);
    } else if (arg.starts_with("--colormap=")) {
      const std::string_view name = arg.substr(11);
      line.figureColours.mapGiven = true;
      if (!colourMapNamed(name, line.figureColours.map) && line.error.empty())
        line.error = "unknown colour map '" + std::string(name) + "' (use " + colourMapNames + ")";
    } else if (arg.starts_with("--range=")) {
      std::string problem;
      if (!parseColourRange(arg.substr(8), line.figureColours.range, problem) && line.error.empty())
        line.error = "--range: " + problem;
    } else if (arg.starts_with("--maps-figure=")) {
      line.mapsFigure = std::string(arg.substr(14));
      if (line.mapsFigure.empty() && line.error.empty()) line.error = "--maps-figure needs a value";
    } else if (arg.starts_with("--pair=")) {
      const std::string_view pair = arg.substr(7);
      const std::size_t comma = pair.find(',');
      const std::string_view first = pair.substr(0, comma), second = comma == pair.npos ? "" : pair.substr(comma + 1);
      const auto read = [](std::string_view n, std::int64_t& value) {
        const auto [end, problem] = std::from_chars(n.data(), n.data() + n.size(), value);
        return !n.empty() && problem == std::errc{} && end == n.data() + n.size() && value >= 0;
      };
      line.pairGiven = true;
      if ((!read(first, line.pair1) || !read(second, line.pair2)) && line.error.empty())
        line.error = "--pair needs two frame numbers from 0, I,J (frame I of FILE1, J of FILE2), not '" +
                     std::string(pair) + "'";
    } else if (arg == "--labels") {
      line.labels = true;
    } else if (arg.starts_with("--reference=")) {
      line.reference = std::string(arg.substr(12));
    } else if (arg.starts_with("--legend=") || arg.starts_with("--dump-text-as=")) {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(2, equals - 2), value = arg.substr(equals + 1);
      if (name == "legend")
        line.legend = std::string(value);
      else if (value == "png" || value == "txt")
        line.dumpTextAsPicture = value == "png";
      else if (line.error.empty())
        line.error = "--dump-text-as takes txt or png";
      if (value.empty() && line.error.empty()) line.error = "--" + std::string(name) + " needs a value";
    } else if (line.error.empty()) {
      line.error = "unknown option '" + std::string(arg) + "' (see --help)";
    }
  }
  const bool onlyPolarity = line.batchValues.empty() && line.batchFigure.empty() && line.batchPicture.empty() &&
                            line.batchFrames2.empty();
  if (!line.legend.empty() && line.batch && line.error.empty())
    line.error = "--legend is a command of its own: it takes no --batch";
  if (line.batchOptionsGiven && !line.batch && !(onlyPolarity && !line.legend.empty()) && line.error.empty())
    line.error = "--values, --figure, --picture, --polarity and --frames2 need --batch";
  if (line.pairGiven != !line.mapsFigure.empty() && line.error.empty())
    line.error = "--maps-figure and --pair go together";
  if (!line.mapsFigure.empty() && !line.batch && line.error.empty()) line.error = "--maps-figure needs --batch";
  if (line.labels && line.batch && line.mapsFigure.empty() && line.error.empty())
    line.error = "--labels goes with --maps-figure";
  if (!line.makeMontageGiven && (line.channels || line.grid || line.reference) && line.error.empty())
    line.error = "--channels, --grid and --reference go with --make-montage";
  return line;
}
