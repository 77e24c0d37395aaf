// The microstate classes on the matrix screens, as a user runs them: the
// classes an interactive run computes are batch mode's, K and G draw beside
// the matrix and give the screen back when pressed again, and the errors come
// before any screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "run/loaded_run.h"
#include "run/run_classes.h"
#include "run/run_request.h"
#include "shell/options.h"
#include "shell/tests/program_run.h"
#include "testsupport/png_dump_reader.h"

namespace {

using namespace programrun;
using ClassesRun = ProgramTest;

// Whole paths: the tests run in the build tree, the program in the sources.
const std::string file1 = VESKAN_SOURCE_DIR "/examples/rest1.asc";
const std::string file2 = VESKAN_SOURCE_DIR "/examples/rest2.asc";
const std::string montage = VESKAN_SOURCE_DIR "/examples/1020.loc";

// An .npy of int64 labels as batch mode writes them.
std::vector<int> readLabels(const fs::path& path) {
  const std::string bytes = readAll(path);
  std::vector<int> labels;
  if (bytes.size() < 10) return labels;
  const std::size_t start = 10 + std::size_t(std::uint8_t(bytes[8])) + 256 * std::size_t(std::uint8_t(bytes[9]));
  for (std::size_t at = start; at + 8 <= bytes.size(); at += 8) {
    std::int64_t v = 0;
    std::memcpy(&v, bytes.data() + at, 8);
    labels.push_back(int(v));
  }
  return labels;
}

// The classes an interactive run with these options computes, in process.
RunClasses interactiveClasses(const std::vector<std::string>& options, const std::string& frames) {
  std::vector<const char*> argv{"veskan"};
  for (const std::string& o : options) argv.push_back(o.c_str());
  const CommandLine line = parseCommandLine(int(argv.size()), argv.data());
  EXPECT_EQ(line.error, "");
  RunRequest request;
  request.settings = commandLineSettings(line);
  RunRefusal refusal;
  EXPECT_EQ(checkRun(RunValues{file1, file2, montage, "1", "1.000", "y", frames, std::nullopt}, request, refusal), RunChecked::ok);
  LoadedRun run;
  SeriesFailure failure;
  EXPECT_EQ(loadRun(request, run, failure), SeriesLoad::ok);
  RunClasses classes;
  std::string cause;
  EXPECT_EQ(computeRunClasses(run, false, classes, cause), RunClassesResult::ok) << cause;
  return classes;
}

TEST_F(ClassesRun, AnInteractiveRunHasBatchModesClassesAndItsReadoutSaysThem) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_classes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string prefix = (dir / "P").string();
  const ProgramRun fitted = run("fit", "", "--batch --rate=250 --clusters=3 --seed=2 --n-init=3 --microstates=" + prefix + " " +
                                              file1 + " " + file2 + " 300 " + montage);
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  const struct {
    std::vector<std::string> options;
    std::string batchOptions;
  } cases[] = {
      {{"--rate=250", "--clusters=3", "--seed=2", "--n-init=3"}, ""},
      // The templates fitted back with smoothing and short segments dropped.
      {{"--rate=250", "--templates=" + prefix + "-templates.csv", "--factor=2", "--min-segment=3"}, "Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[1]);
    fs::path batchPrefix = dir / "P";
    if (!c.batchOptions.empty()) {
      batchPrefix = dir / c.batchOptions;
      std::string words = "--batch --microstates=" + batchPrefix.string();
      for (const std::string& o : c.options) words += " " + o;
      const ProgramRun again = run("again", "", words + " " + file1 + " " + file2 + " 300 " + montage);
      ASSERT_EQ(again.status, 0) << again.err;
    }
    const RunClasses classes = interactiveClasses(c.options, "300");
    EXPECT_EQ(classes.clusters, 3);
    EXPECT_EQ(classes.labels[0], readLabels(batchPrefix.string() + "-labels1.npy"));
    EXPECT_EQ(classes.labels[1], readLabels(batchPrefix.string() + "-labels2.npy"));
  }

  // Through the screen: K's readout names the pair's classes as the files number them.
  const std::vector<int> labels1 = readLabels(prefix + "-labels1.npy"), labels2 = readLabels(prefix + "-labels2.npy");
  ASSERT_GT(labels1.size(), 7u);
  const ProgramRun shown = run("shown", "Enter F10 dump:plain K Right*7 Up*2 dump:moved Esc Esc y",
                               std::string(file1) + " " + file2 + " 300 " + montage +
                                   " --rate=250 --clusters=3 --seed=2 --n-init=3");
  EXPECT_EQ(shown.status, 0) << shown.err;
  const auto word = [](int k) { return k < 0 ? std::string("none") : std::to_string(k + 1); };
  const std::string captions = readAll(shown.directory / "moved.captions.txt");
  EXPECT_NE(captions.find("file 2 8.00 ms, classes " + word(labels1[7]) + " and " + word(labels2[2]) + "\n"),
            std::string::npos)
      << captions;
  // Without K the captions are as they always were.
  EXPECT_EQ(readAll(shown.directory / "plain.captions.txt").find("classes"), std::string::npos);
  fs::remove_all(dir);
}

// The pixels that differ between two dumps, within a rectangle.
int differing(const IndexedPng& a, const IndexedPng& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += a.at(x, y) != b.at(x, y);
  return n;
}

TEST_F(ClassesRun, KAndGDrawBesideTheMatrixAndGiveTheScreenBack) {
  const struct {
    std::string name, frames;
    bool overview;
  } cases[] = {{"screen", "300", false}, {"overview", "all", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The overview takes both files' 400 frames twice over: a file of 800.
    const fs::path dir = fs::temp_directory_path() / ("veskan_strips_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string name1 = file1, name2 = file2;
    if (c.overview) {
      name1 = (dir / "long1.asc").string();
      name2 = (dir / "long2.asc").string();
      std::ofstream(name1) << readAll(file1) << readAll(file2);
      std::ofstream(name2) << readAll(file2) << readAll(file1);
    }
    const ProgramRun r = run(c.name, "Enter F10 dump:plain K dump:k G dump:kg K dump:g Right G Left dump:off Esc Esc y",
                             name1 + " " + name2 + " " + c.frames + " " + montage + " --clusters=4");
    ASSERT_EQ(r.status, 0) << r.err;
    const IndexedPng plain = readIndexedPng((r.directory / "plain.png").string());
    const IndexedPng k = readIndexedPng((r.directory / "k.png").string());
    const IndexedPng kg = readIndexedPng((r.directory / "kg.png").string());
    const IndexedPng g = readIndexedPng((r.directory / "g.png").string());
    const IndexedPng off = readIndexedPng((r.directory / "off.png").string());
    ASSERT_TRUE(plain.ok && k.ok && kg.ok && g.ok && off.ok);
    EXPECT_EQ(off.pixels, plain.pixels) << "K and G pressed twice leave the screen as it was";
    // The legend in the corner above the upper map, with K only.
    EXPECT_GT(differing(plain, k, 482, 2, 637, 50), 100);
    EXPECT_EQ(differing(plain, g, 482, 2, 637, 50), 0);
    // G adds to K's drawing and takes nothing of it away from the legend.
    EXPECT_GT(differing(k, kg, 0, 0, 479, 479), 100);
    EXPECT_EQ(differing(k, kg, 482, 2, 637, 50), 0);
    // The map windows stay as they were.
    EXPECT_EQ(differing(plain, kg, 480, 53, 639, 479), 0);
    const std::string said = readAll(r.directory / "k.captions.txt");
    EXPECT_NE(said.find("K: the classes of 4 along the axes, Enter their maps"), std::string::npos) << said;
    EXPECT_NE(said.find(", classes "), std::string::npos) << said;
    fs::remove_all(dir);
  }
}

TEST_F(ClassesRun, KOnARunWithoutClassesSaysSoAndEnterShowsTheClassMaps) {
  const std::string files = std::string(file1) + " " + file2 + " 300 " + montage;
  const ProgramRun none = run("none", "Enter F10 dump:plain K dump:k Esc Esc y", files);
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(readIndexedPng((none.directory / "k.png").string()).pixels,
            readIndexedPng((none.directory / "plain.png").string()).pixels);
  EXPECT_NE(readAll(none.directory / "k.captions.txt")
                .find("this run has no microstate classes: give --clusters=K or --templates=FILE"),
            std::string::npos);

  const ProgramRun maps = run("maps", "Enter F10 Enter dump:frames K dump:classes k dump:back Esc Esc y",
                              files + " --clusters=3");
  ASSERT_EQ(maps.status, 0) << maps.err;
  const IndexedPng frames = readIndexedPng((maps.directory / "frames.png").string());
  const IndexedPng classes = readIndexedPng((maps.directory / "classes.png").string());
  const IndexedPng back = readIndexedPng((maps.directory / "back.png").string());
  EXPECT_GT(differing(frames, classes, 480, 53, 639, 479), 100) << "the class maps in place of the frames'";
  EXPECT_EQ(differing(frames, back, 0, 0, 639, 479), 0);
  EXPECT_NE(readAll(maps.directory / "classes.captions.txt").find("Class maps of X 0 (upper) and Y 0 (lower), classes "),
            std::string::npos);

  // Unlabelled frames (the first segments, left out) keep their own maps, and
  // the caption says which maps are classes'.
  const ProgramRun edges = run("edges", "Enter F10 K Enter dump:none Right*45 Enter dump:one Esc Esc y",
                               files + " --clusters=3 --reject-edges");
  ASSERT_EQ(edges.status, 0) << edges.err;
  EXPECT_NE(readAll(edges.directory / "none.captions.txt")
                .find("\nMaps of X 0 (upper) and Y 0 (lower), classes none and none, full scale"),
            std::string::npos);
  EXPECT_NE(readAll(edges.directory / "one.captions.txt")
                .find("\nClass map of X 45 (upper) and map of Y 0 (lower), classes 3 and none, full scale"),
            std::string::npos);
}

TEST_F(ClassesRun, ErrorsComeAsBatchModeSaysThemBeforeAnyScreen) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_classes_bad_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string files = std::string(file1) + " " + file2 + " 300 " + montage;
  // Templates over channels the montage does not have.
  const std::string foreign = (dir / "foreign.csv").string();
  std::ofstream(foreign) << "A1,A2,A3\n1,2,3\n3,2,1\n";
  const std::string missing = (dir / "missing.csv").string();
  const struct {
    std::string options;
    int status;
    std::string said;  // the start of standard error
  } cases[] = {
      {"--clusters=2:4", 2, "veskan: --clusters=K1:K2 needs --batch: the screen shows the classes of one K\n"},
      {"--microstates=P --clusters=3", 2, "veskan: --gfp, --diss, --microstates and --group need --batch\n"},
      {"--clusters=99", 2, "veskan: --clusters needs K or K1:K2 with 2 <= K1 <= K2 <= 64, not '99'\n"},
      {"--templates=" + missing, 1, "veskan: " + missing + ": cannot read: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const ProgramRun r = run("bad", "Enter F10 Esc y", files + " " + c.options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.said);
    EXPECT_FALSE(r.dumped("001", ".png"));
  }
  // What only the files' channels can refuse comes after F10, in batch mode's
  // words, back on the form instead of the screen.
  const ProgramRun batch = run("batch", "", "--batch --microstates=" + (dir / "P").string() + " --templates=" + foreign +
                                                " " + files);
  EXPECT_EQ(batch.status, 1);
  const ProgramRun shown = run("shown", "Enter F10 dump:message x Esc y", files + " --templates=" + foreign);
  EXPECT_EQ(shown.status, 0);
  EXPECT_FALSE(shown.dumped("message", ".png")) << "no matrix screen";
  EXPECT_EQ(shown.err, batch.err);
  fs::remove_all(dir);
}

// The overview of a run on GFP peaks reads out the peaks' times in the files,
// as the one-pixel-a-pair screen's caption does, not their numbers.
TEST_F(ClassesRun, ThePeaksOverviewReadsOutThePeaksTimes) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_peaks_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string noisy = (dir / "noise.asc").string();
  {
    // Noise of 3000 frames has a GFP peak every few frames: more than 480 of them.
    std::ofstream f(noisy);
    std::uint32_t state = 1;
    for (int frame = 0; frame < 3000; ++frame)
      for (int c = 0; c < 19; ++c) {
        state = state * 1664525u + 1013904223u;
        f << int(state >> 24) - 128 << (c < 18 ? ' ' : '\n');
      }
  }
  const ProgramRun r = run("peaks", "Enter F10 dump:overview Esc Esc y",
                           noisy + " " + noisy + " all " + montage + " --maps=gfp-peaks --rate=250");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string captions = readAll(r.directory / "overview.captions.txt");
  // The first block's first and last peaks, in milliseconds of the file.
  EXPECT_NE(captions.find("\nX: "), std::string::npos) << captions;
  EXPECT_NE(captions.find(" ms  Y: "), std::string::npos) << captions;
  EXPECT_EQ(captions.find("X: 0-"), std::string::npos) << captions;
  fs::remove_all(dir);
}

// Maps of one shape give the k-means nothing for a second class: the refusal
// names the fit, not the file, and nothing is written.
TEST_F(ClassesRun, AFitWithAFlatClassSaysItIsTheFits) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_one_shape_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string same = (dir / "same.asc").string();
  {
    std::ofstream f(same);
    for (int frame = 0; frame < 30; ++frame)
      for (int c = 0; c < 19; ++c) f << c * c % 7 - 3 << (c < 18 ? ' ' : '\n');
  }
  const std::string prefix = (dir / "P").string();
  const ProgramRun r = run("fit", "", "--batch --rate=100 --clusters=2 --microstates=" + prefix + " " + same + " " +
                                          same + " 30 " + montage);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veskan: --clusters=2: the fit's template 2 is flat (all its channels equal): the maps hold fewer "
                   "different shapes that are not flat than classes\n");
  EXPECT_FALSE(fs::exists(prefix + "-templates.csv"));
  fs::remove_all(dir);
}

// One recording averaged over two conditions' epochs gives two ERPs, and the
// k-means takes both: the classes are those of the recording and a copy of it.
TEST_F(ClassesRun, TwoConditionsOfOneRecordingBothTakePartInTheFit) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_conditions_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string recording = VESKAN_SOURCE_DIR "/recordings/tests/data/events.bdf";
  const std::string copy = (dir / "copy.bdf").string(), loc = (dir / "events.loc").string();
  fs::copy_file(recording, copy);
  ASSERT_EQ(run("montage", "", "--make-montage=standard_1020 --channels=" + recording + " --output=" + loc).status, 0);
  const std::string options = " --epochs1=1:-100ms:500ms --epochs2=2:-100ms:500ms --clusters=3 --seed=1 --microstates=";
  std::string templates[2];
  for (int i = 0; i < 2; ++i) {
    const std::string prefix = (dir / ("P" + std::to_string(i))).string();
    const ProgramRun r =
        run("fit", "", "--batch" + options + prefix + " " + recording + " " + (i == 0 ? recording : copy) + " all " + loc);
    ASSERT_EQ(r.status, 0) << r.err;
    templates[i] = readAll(prefix + "-templates.csv");
  }
  EXPECT_FALSE(templates[0].empty());
  EXPECT_EQ(templates[0], templates[1]);
  fs::remove_all(dir);
}

}  // namespace
