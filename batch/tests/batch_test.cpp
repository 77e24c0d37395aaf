// The batch run end to end: the values against the definitions, the checks
// and their messages, and what is left on disk after a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

#include "batch/batch.h"
#include "batch/tests/batch_run.h"
#include "montage/montage_file.h"
#include "output/matrix_files.h"
#include "matrix/correlation.h"
#include "matrix/matrix.h"
#include "series/map_series.h"

namespace {
using namespace batchrun;

// Five channels, the fourth excluded: it is read but takes no part.
const char* const montageText = "test montage\n//LAYOUT\nCHANNELS 5\nFORMAT 3 x 3\nASSIGN #0 #2 #4 I #8\n";
// Must equal the CHANNELS value in montageText. The excluded channel counts too, since frameText
// writes one number for every channel of a frame, used or not.
constexpr int channels = 5;

// Frames of smooth random maps, some repeated with flipped sign so that the
// matrix holds high, low and negative correlations; the layout of numbers on
// lines changes from frame to frame.
std::vector<std::vector<float>> makeFrames(int count, unsigned seed) {
  // A fixed seed gives the same frames on each call, so a test can build the expected matrix from
  // the very frames it wrote to disk. The seeds differ between files, so that no two of them hold
  // the same maps.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-50, 50);
  std::vector<std::vector<float>> frames;
  for (int f = 0; f < count; ++f) {
    std::vector<float> map(channels);
    // Frames 4, 8, 12 and so on are the negated copies of frames 1, 5, 9 and so on. The lower
    // bound keeps frame 0, which also divides by 4, from looking up frame -3.
    if (f >= 3 && f % 4 == 0) {
      for (int c = 0; c < channels; ++c) map[std::size_t(c)] = -frames[std::size_t(f - 3)][std::size_t(c)];
    } else {
      // Two decimals are what frameText prints. 12.3456 becomes the float nearest to 12.35, which
      // is also what the text "12.35" stands for, so going through the file loses nothing and the
      // matrices can be compared bit by bit.
      for (float& v : map) v = std::round(value(random) * 100) / 100;
    }
    frames.push_back(map);
  }
  return frames;
}

std::string frameText(const std::vector<std::vector<float>>& frames) {
  std::string text;
  char number[32];
  for (std::size_t f = 0; f < frames.size(); ++f)
    for (int c = 0; c < channels; ++c) {
      std::snprintf(number, sizeof number, "%.2f", double(frames[f][std::size_t(c)]));
      text += number;
      // The last channel always ends its line. Within a frame, every third one (0, 3, 6, ...) has
      // its five numbers on one line with blanks between them, while the others put each number on
      // a line of its own, with a tab before all but the first.
      text += (c + 1 == channels) ? "\n" : (f % 3 == 0 ? " " : "\n\t");
    }
  return text;
}

Montage readTestMontage(const fs::path& dir) {
  Montage m;
  int systemError = 0;
  std::string cause;
  EXPECT_EQ(readMontage((dir / "m.loc").string(), m, systemError, cause), MontageRead::ok);
  return m;
}

// The matrix by the definitions: each map scaled on its own, every pair
// correlated one at a time.
std::vector<float> definedMatrix(std::vector<std::vector<float>> a, std::vector<std::vector<float>> b,
                                 const Montage& montage, bool polarityOn, bool averageReference = false) {
  // Both sets of maps are parameters taken by value, so scaling them in place leaves the caller's
  // frames as they were for the next comparison.
  for (auto* maps : {&a, &b})
    for (auto& map : *maps)
      matrixNormaliseSeries(map.data(), 1, montage.channelCount, montage.usedChannels, 1, averageReference);
  std::vector<float> matrix;
  // File 2 gives the rows and file 1 the columns, as in the .npy file. With 37 columns, the pair
  // of file 2's frame 2 and file 1's frame 5 is at 2 * 37 + 5 = 79. Swapping the loops would
  // transpose the expected matrix.
  for (const auto& mapB : b)
    for (const auto& mapA : a) matrix.push_back(float(mapCorrelation(mapA.data(), mapB.data(), montage.usedChannels, polarityOn)));
  return matrix;
}

// Checks the file against the header expected for this shape and against the exact byte count,
// then returns the values in row order. Callers must pass rows first, which is the frame count of
// file 2.
std::vector<float> npyData(const fs::path& path, std::int64_t rows, std::int64_t columns) {
  const std::string bytes = readAll(path);
  const std::string header = npyHeader(rows, columns);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  std::vector<float> data(std::size_t(rows * columns));
  EXPECT_EQ(bytes.size(), header.size() + data.size() * sizeof(float));
  // The size was only an EXPECT, so the test goes on after a mismatch. Copying just when the sizes
  // agree keeps a short file from being read past its end; the values stay 0 then.
  if (bytes.size() == header.size() + data.size() * sizeof(float))
    std::memcpy(data.data(), bytes.data() + header.size(), data.size() * sizeof(float));
  return data;
}

// Compares the bytes of the floats, which is stricter than ==: 0.0 and -0.0 differ here, and a
// difference in the last bit counts. The sizes are compared first, so that memcmp stays within
// both vectors.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Gives each test a new directory named after it, holding the montage and two frame files. The
// files have 37 and 23 frames, so a mix-up of rows and columns, or of the two files, shows in the
// shape. A test that changes frames1 or frames2 must write the files again, because SetUp wrote
// them from the first values.
struct BatchValues : ::testing::Test {
  fs::path dir;
  std::vector<std::vector<float>> frames1 = makeFrames(37, 1), frames2 = makeFrames(23, 2);
  void SetUp() override {
    dir = freshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    writeFile(dir / "m.loc", montageText);
    writeFile(dir / "a.asc", frameText(frames1));
    writeFile(dir / "b.asc", frameText(frames2));
  }
};

// Without --frames2 the two files are taken together, so "all" ends with the shorter one: 37 and
// 23 frames give a 23 x 23 matrix. The expected values therefore use only the first 23 frames of
// file 1. The two polarity options also try a small and a capital letter.
TEST_F(BatchValues, SquareRunTakesTheFramesBothFilesHaveAsTheFormDoes) {
  for (const bool polarity : {true, false}) {
    const Result r = run(dir, {"--batch", "--values=v.npy", polarity ? "--polarity=y" : "--polarity=N", "a.asc",
                               "b.asc", "all", "m.loc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::vector<float>> a(frames1.begin(), frames1.begin() + 23);
    EXPECT_TRUE(sameBits(npyData(dir / "v.npy", 23, 23), definedMatrix(a, frames2, readTestMontage(dir), polarity)))
        << "polarity " << polarity;
  }
}

TEST_F(BatchValues, RectangularRunsGiveEveryPairOfTheFramesAsked) {
  const Montage montage = readTestMontage(dir);
  struct Case {
    std::string frames, frames2;
    int columns, rows;
  };
  // The frame count before the montage gives the columns and --frames2 the rows, each held to its
  // own file. 100 asked of a file with 37 frames gives 37 columns, and "12abc" is read as 12.
  // Standard error is not required to be empty here, since a count with other characters is
  // remarked on.
  for (const Case& c : {Case{"all", "all", 37, 23}, Case{"30", "7", 30, 7}, Case{"5", "all", 5, 23},
                        Case{"100", "12abc", 37, 12}}) {
    const Result r = run(dir, {"--batch", "--values=v.npy", "--frames2=" + c.frames2, "a.asc", "b.asc", c.frames, "m.loc"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<float>> a(frames1.begin(), frames1.begin() + c.columns);
    const std::vector<std::vector<float>> b(frames2.begin(), frames2.begin() + c.rows);
    EXPECT_TRUE(sameBits(npyData(dir / "v.npy", c.rows, c.columns), definedMatrix(a, b, montage, true)))
        << c.frames << " x " << c.frames2;
  }
}

// More rows than one band holds, with a short last band: on one thread, on a
// few and on all of them, every value as defined, in row order.
TEST_F(BatchValues, RowsInBandsOnAnyThreadsAreTheDefinedValues) {
  const std::vector<std::vector<float>> many = makeFrames(150, 5);
  writeFile(dir / "many.asc", frameText(many));
  const std::vector<float> defined = definedMatrix(frames1, many, readTestMontage(dir), false);
  std::string csvBefore;
  // The last entry, "--", only ends the options. It fills the place of a thread option, so that
  // this run uses the default number of threads with the same argument list as the others.
  for (const char* threads : {"--threads=1", "--threads=3", "--threads=1024", "--pin-threads", "--"}) {
    const Result r = run(dir, {"--batch", "--values=v.npy", "--polarity=n", "--frames2=all", threads, "a.asc",
                               "many.asc", "all", "m.loc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameBits(npyData(dir / "v.npy", 150, 37), defined)) << threads;
    ASSERT_EQ(run(dir, {"--batch", "--values=v.csv", "--polarity=n", "--frames2=all", threads, "a.asc", "many.asc",
                        "all", "m.loc"}).status, 0);
    // The CSV of the first run, made on one thread, becomes the reference, and the later runs must
    // give the same bytes. The .npy above is compared with the defined values instead, so a fault
    // common to all thread counts would show there.
    if (csvBefore.empty()) csvBefore = readAll(dir / "v.csv");
    EXPECT_EQ(readAll(dir / "v.csv"), csvBefore) << threads;
  }
}

// The screen after F10, drawn from colours computed on one thread, on all
// and on all held to their cores.
TEST_F(BatchValues, TheMatrixScreenIsTheSameOnOneThreadAndOnAll) {
  writeFile(dir / "long1.asc", frameText(makeFrames(470, 6)));
  writeFile(dir / "long2.asc", frameText(makeFrames(470, 7)));
  std::string screens[3];
  // All three runs dump to the same screen.png, so each picture is read into memory before the
  // next run replaces it.
  for (int k = 0; k < 3; ++k) {
    const Result r = run(dir, {"--ui=headless", "--dump-dir=.", "--keys=Enter F10 dump:screen Esc Esc y",
                               k == 0 ? "--threads=1" : k == 1 ? "--" : "--pin-threads", "long1.asc", "long2.asc",
                               "480", "m.loc", "2", "0.7"});
    ASSERT_EQ(r.status, 0) << r.err;
    screens[k] = readAll(dir / "screen.png");
  }
  // readAll returns an empty string for a file that is not there, and three empty strings would be
  // equal. The least size makes sure that real pictures are compared.
  EXPECT_GT(screens[0].size(), 1000u);
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_EQ(screens[0], screens[2]);
}

// Writes the same matrix both ways and reads the CSV back cell by cell. Equal bits mean that the
// text carries enough digits to give each float back exactly. The capital .CSV shows that the
// ending is recognised in either case.
TEST_F(BatchValues, CsvHoldsTheSameFloatsAsNpy) {
  ASSERT_EQ(run(dir, {"--batch", "--values=v.npy", "--frames2=all", "a.asc", "b.asc", "all", "m.loc"}).status, 0);
  ASSERT_EQ(run(dir, {"--batch", "--values=v.CSV", "--frames2=all", "a.asc", "b.asc", "all", "m.loc"}).status, 0);
  const std::vector<float> npy = npyData(dir / "v.npy", 23, 37);
  std::istringstream csv(readAll(dir / "v.CSV"));
  std::vector<float> parsed;
  std::string line;
  int lines = 0;
  while (std::getline(csv, line)) {
    ++lines;
    std::istringstream cells(line);
    std::string cell;
    int count = 0;
    while (std::getline(cells, cell, ',')) {
      parsed.push_back(std::strtof(cell.c_str(), nullptr));
      ++count;
    }
    // Counted for each line, because 23 * 37 = 851 values in all could also come from lines of
    // unequal length.
    EXPECT_EQ(count, 37);
  }
  EXPECT_EQ(lines, 23);
  EXPECT_TRUE(sameBits(parsed, npy));
}

// Each failure: its status, what it says, and nothing under the output names
// nor any temporary left beside them.
TEST_F(BatchValues, FailuresSayWhatAndWhereAndLeaveNothing) {
  writeFile(dir / "short.asc", "1 2 3 4 5\n6 7 8 9 10\n11 12\n");
  writeFile(dir / "word.asc", "1 2 3 4 5\n6 7 x 9 10\n");
  writeFile(dir / "bad.loc", "//LAYOUT\nCHANNELS 0\n");
  writeFile(dir / "magic.npy", std::string("\x93NUMPZ\x01\0v\0", 10) + "{'descr': '<f4'}");
  // Sparse: 2 GiB that take no room.
  writeFile(dir / "huge.loc", montageText);
  fs::resize_file(dir / "huge.loc", std::uintmax_t(2) << 30);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"a.asc", "b.asc", "10", "none.loc"}, 1, "veskan: none.loc: ERROR: Cannot read montage"},
      {{"a.asc", "b.asc", "10", "bad.loc"}, 1, "veskan: bad.loc: ERROR: Montage file bad"},
      {{"a.asc", "b.asc", "10", "huge.loc"}, 1,
       "veskan: huge.loc: ERROR: Montage file bad: the file is longer than 8 MiB, more than any montage"},
      // The montage is read before the other values are looked at; then enhancement before palette.
      {{"a.asc", "b.asc", "x", "none.loc", "9", "0"}, 1, "veskan: none.loc: ERROR: Cannot read montage"},
      {{"a.asc", "b.asc", "x", "m.loc", "9", "0.000"}, 1, "veskan: enhancement '0.000': ERROR: Enhancement must be positive..."},
      {{"a.asc", "b.asc", "x", "m.loc", "7"}, 1, "veskan: palette '7': ERROR: Palette must be between 1 and 6..."},
      {{"--polarity=q", "a.asc", "b.asc", "x", "m.loc"}, 1, "veskan: --polarity 'q': ERROR: Polarity must be Y or N..."},
      {{"a.asc", "b.asc", "x", "m.loc"}, 1, "veskan: frames 'x': ERROR: Illegal number of frames..."},
      {{"--frames2=0", "a.asc", "b.asc", "5", "m.loc"}, 1, "veskan: --frames2 '0': ERROR: Illegal number of frames..."},
      // -1 is no count here either: only "all" reads every frame.
      {{"a.asc", "b.asc", "-1", "m.loc"}, 1, "veskan: frames '-1': ERROR: Illegal number of frames..."},
      {{"gone.asc", "b.asc", "5", "m.loc"}, 1, "veskan: gone.asc: ERROR: Reading error: cannot open the file"},
      {{"a.asc", "short.asc", "5", "m.loc"}, 1,
       "veskan: short.asc: ERROR: Reading error: the file ends inside frame 2 (from 0) after 2 values, line 3"},
      {{"word.asc", "a.asc", "all", "m.loc"}, 1,
       "veskan: word.asc: ERROR: Reading error: 'x' is not a number, in frame 1 (from 0) after 2 values, line 2"},
      {{"a.asc", "m.loc", "5", "m.loc"}, 1, "veskan: m.loc: ERROR: Reading error: not one complete frame"},
      {{"magic.npy", "a.asc", "5", "m.loc"}, 1,
       "veskan: magic.npy: ERROR: Reading error: not an NPY file: its first bytes are not the NPY format's magic "
       "number (\\x93NUMPY)"},
      {{"--picture=p.png", "--frames2=4", "a.asc", "b.asc", "5", "m.loc"}, 1,
       "veskan: p.png: --picture shows the matrix screen, which holds square matrices of up to 32767 frames; this one is 4 x 5"},
      {{"a.asc", "b.asc", "5"}, 2, "veskan: --batch needs FILE1 FILE2 FRAMES MONTAGE"},
      {{"--values=v.txt", "a.asc", "b.asc", "5", "m.loc"}, 2, "veskan: v.txt: --values writes .npy or .csv files"},
      {{"--figure=f.gif", "a.asc", "b.asc", "5", "m.loc"}, 2, "veskan: f.gif: --figure writes .png, .svg or .pdf files"},
      {{"--values"}, 2, "veskan: unknown option '--values'"},
      {{"--threads=0", "a.asc", "b.asc", "5", "m.loc"}, 2, "veskan: --threads needs a number of threads from 1 to 1024"},
      {{"--threads=1025", "a.asc", "b.asc", "5", "m.loc"}, 2, "veskan: --threads needs a number"},
      {{"--threads=-4", "a.asc", "b.asc", "5", "m.loc"}, 2, "veskan: --threads needs a number"},
      {{"--threads=2x", "a.asc", "b.asc", "5", "m.loc"}, 2, "veskan: --threads needs a number"},
      {{"--threads=", "a.asc", "b.asc", "5", "m.loc"}, 2, "veskan: --threads needs a number"},
  };
  const std::vector<std::string> before = entries(dir);
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--batch", "--values=out.npy", "--figure=out.png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result r = run(dir, arguments);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(entries(dir), before) << c.message;
  }
  EXPECT_EQ(run(dir, {"--values=v.npy", "a.asc"}).status, 2);
}

// A count with more than digits is read as the form reads it, and said.
// Batch mode's message for each failed load: its ERROR line before what the
// form says, and less about a file without a frame.
SeriesFailure failureOf(SeriesLoad kind, const std::string& cause = {}, int openError = 0) {
  SeriesFailure f;
  f.kind = kind;
  f.file = 1;
  f.cause = cause;
  f.openError = openError;
  return f;
}

TEST(BatchWords, ALoadFailureCarriesItsErrorLine) {
  SeriesFailure insideFrame = failureOf(SeriesLoad::insideFrame);
  insideFrame.stop.frame = 7;
  insideFrame.stop.valuesRead = 2;
  insideFrame.stop.line = 1;
  SeriesFailure noRate = failureOf(SeriesLoad::cannotRead);
  noRate.filterDesign = FilterDesign::noRate;
  SeriesFailure badEdge = failureOf(SeriesLoad::cannotRead);
  badEdge.filterDesign = FilterDesign::badFrequency;
  badEdge.filter = {FilterFault::Edge::lowPass, 128, 0, 256};
  SeriesFailure wordAtStart = failureOf(SeriesLoad::noFrame);
  wordAtStart.stop.atWord = true;
  wordAtStart.stop.word = "abc";
  const struct {
    SeriesFailure failure;
    const char* text;
  } cases[] = {
      {failureOf(SeriesLoad::cannotOpen, "", ENOENT),
       "ERROR: Reading error: cannot open the file: No such file or directory"},
      {failureOf(SeriesLoad::cannotOpen), "ERROR: Reading error: cannot open the file"},
      {failureOf(SeriesLoad::cannotRead, "not an EDF file"), "ERROR: Reading error: not an EDF file"},
      {noRate, "ERROR: Reading error: a filter needs the sampling rate, which a frame file does not carry: give it "
               "with --rate=HZ"},
      {badEdge, "ERROR: Reading error: --low-pass=128 Hz lies outside 0 to 128 Hz, half the sampling rate of 256 Hz"},
      {failureOf(SeriesLoad::montageMismatch, "no channel Cz"), "ERROR: Montage file bad: no channel Cz"},
      {insideFrame, "ERROR: Reading error: the file ends inside frame 7 (from 0) after 2 values, line 1"},
      {wordAtStart, "ERROR: Reading error: not one complete frame"},
      {failureOf(SeriesLoad::nothingToRead), "ERROR: Reading error: not one complete frame"},
      {failureOf(SeriesLoad::noMemory), "ERROR: Out of memory"},
      {failureOf(SeriesLoad::noMemory, "no memory for 5 frames"), "ERROR: Out of memory: no memory for 5 frames"},
  };
  for (const auto& c : cases) EXPECT_EQ(batchLoadFailureText(c.failure), c.text);
}

// A count with more than digits is read as the form reads it, and said.
TEST_F(BatchValues, FrameCountsReadAsTheFormReadsThemAreSaid) {
  for (const char* frames : {"1e3", "1.5"}) {
    const Result r = run(dir, {"--batch", "--values=out.csv", "a.asc", "b.asc", frames, "m.loc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "veskan: frames '" + std::string(frames) + "': read as 1, the digits before the first other character\n");
    const std::string values = readAll(dir / "out.csv");
    // One newline means a single row, so the count really was 1: "1e3" was not taken as 1000, nor
    // "1.5" rounded up to 2.
    EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), 1) << "one frame a file";
  }
}

TEST_F(BatchValues, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  writeFile(dir / "keep.npy", "old");
  fs::create_directories(dir / "sub");
  // A directory in place of the figure's name: the values are complete, but
  // no output may take its name while another one failed.
  const Result r = run(dir, {"--batch", "--values=keep.npy", "--figure=sub", "a.asc", "b.asc", "5", "m.loc"});
  EXPECT_EQ(r.status, 2);
  // The values could be written here, but the figure's directory does not exist. The old keep.npy
  // must survive even so, because the outputs of a run take their names together or not at all.
  const Result w = run(dir, {"--batch", "--values=keep.npy", "--figure=nodir/f.png", "a.asc", "b.asc", "5", "m.loc"});
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.err.rfind("veskan: nodir/f.png: cannot write: No such file or directory", 0), 0u) << w.err;
  EXPECT_EQ(readAll(dir / "keep.npy"), "old");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"a.asc", "b.asc", "keep.npy", "m.loc", "sub"}));
}

// The outputs are checked as a set before any work: one that cannot be
// written, or that is an input, the montage or another output under any of
// its names, stops the run with every old file as it was.
TEST_F(BatchValues, OutputsAreCheckedAsASetBeforeAnything) {
  writeFile(dir / "keep.npy", "old");
  fs::create_directories(dir / "d.png");
  fs::create_directories(dir / "ro");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  fs::copy_file(dir / "a.asc", dir / "in.csv");
  fs::create_hard_link(dir / "in.csv", dir / "linked.csv");
  fs::create_symlink("in.csv", dir / "symlinked.csv");
  writeFile(dir / "mont.csv", montageText);
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"--values=keep.npy", "--figure=d.png", "a.asc", "b.asc", "5", "m.loc"}, 1,
       "veskan: d.png: cannot write: Is a directory\n"},
      {{"--values=keep.npy", "--picture=fifo.png", "a.asc", "b.asc", "5", "m.loc"}, 1,
       "veskan: fifo.png: cannot write: not a regular file\n"},
      {{"--values=in.csv", "in.csv", "b.asc", "all", "m.loc"}, 2,
       "veskan: in.csv: --values names the same file as the input 'in.csv', which is never replaced\n"},
      {{"--values=./linked.csv", "b.asc", "in.csv  ", "all", "m.loc"}, 2,
       "veskan: ./linked.csv: --values names the same file as the input 'in.csv', which is never replaced\n"},
      {{"--values=symlinked.csv", "in.csv", "b.asc", "all", "m.loc"}, 2,
       "veskan: symlinked.csv: --values names the same file as the input 'in.csv', which is never replaced\n"},
      {{"--values=mont.csv", "a.asc", "b.asc", "5", "mont.csv"}, 2,
       "veskan: mont.csv: --values names the same file as the montage 'mont.csv', which is never replaced\n"},
      {{"--values=keep.npy", "--figure=X.png", "--picture=X.png", "a.asc", "b.asc", "5", "m.loc"}, 2,
       "veskan: X.png: --picture names the same file as --figure\n"},
      {{"--figure=sub/../X.png", "--picture=./X.png", "a.asc", "b.asc", "5", "m.loc"}, 2,
       "veskan: ./X.png: --picture names the same file as --figure\n"},
      {{"--values=keep.npy", "--maps-figure=keep.npy.png", "--pair=0,0", "--figure=keep.npy.png", "a.asc", "b.asc",
        "5", "m.loc"},
       2, "veskan: keep.npy.png: --maps-figure names the same file as --figure\n"},
      // The files written beside the table's are checked with them: the
      // microstates', the events' and the files the microstates read.
      {{"--gfp=in.csv", "in.csv", "b.asc", "all", "m.loc"}, 2,
       "veskan: in.csv: --gfp names the same file as the input 'in.csv', which is never replaced\n"},
      {{"--values=P-K2-statistics.csv", "--clusters=2:3", "--microstates=P", "a.asc", "b.asc", "5", "m.loc"}, 2,
       "veskan: P-K2-statistics.csv: --microstates names the same file as --values\n"},
      {{"--values=keep.npy", "--diss=P-criteria.csv", "--clusters=2:3", "--microstates=P", "a.asc", "b.asc", "5",
        "m.loc"},
       2, "veskan: P-criteria.csv: --microstates names the same file as --diss\n"},
      {{"--templates=P-templates.csv", "--microstates=P", "a.asc", "b.asc", "5", "m.loc"}, 2,
       "veskan: P-templates.csv: --microstates names the same file as the input 'P-templates.csv', which is never "
       "replaced\n"},
      {{"--values=keep.npy", "--events=r.edf", "r.edf", "r.edf", "5", "m.loc"}, 2,
       "veskan: r.edf: --events names the same file as the input 'r.edf', which is never replaced\n"},
      {{"--values=keep.npy", "--events=keep.npy", "r.edf", "r.edf", "5", "m.loc"}, 2,
       "veskan: keep.npy: --events names the same file as --values\n"},
      // --events keeps the words of the command alone, and now fails with the others.
      {{"--values=keep.npy", "--events=nodir/e.csv", "r.edf", "r.edf", "5", "m.loc"}, 1,
       "veskan: cannot write nodir/e.csv: No such file or directory\n"},
  };
  fs::copy_file(fs::path(VESKAN_SOURCE_DIR) / "examples" / "rest.edf", dir / "r.edf");
  writeFile(dir / "P-templates.csv", "Fz,Cz\n1,2\n");
  // A directory that may not be written is no obstacle to the superuser.
  if (access((dir / "ro").c_str(), W_OK) != 0)
    cases.push_back({{"--values=keep.npy", "--figure=ro/f.png", "a.asc", "b.asc", "5", "m.loc"}, 1,
                     "veskan: ro/f.png: cannot write: Permission denied\n"});
  fs::create_directories(dir / "sub");
  const std::vector<std::string> before = entries(dir);
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--batch"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result r = run(dir, arguments);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(entries(dir), before) << c.message;
    EXPECT_EQ(readAll(dir / "keep.npy"), "old") << c.message;
    EXPECT_EQ(readAll(dir / "in.csv"), frameText(frames1)) << c.message;
    EXPECT_EQ(readAll(dir / "mont.csv"), montageText) << c.message;
  }
  fs::permissions(dir / "ro", fs::perms::owner_all);
}

// A replaced file keeps its permission bits; a new one gets the user's.
TEST_F(BatchValues, AReplacedFileKeepsItsPermissions) {
  writeFile(dir / "keep.npy", "old");
  // These bits are 0640. They differ from the 0644 that a new file gets under the common mask 022,
  // so a replacement that merely took the default would usually be noticed.
  fs::permissions(dir / "keep.npy", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const Result r = run(dir, {"--batch", "--values=keep.npy", "--figure=new.png", "a.asc", "b.asc", "5", "m.loc"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readAll(dir / "keep.npy"), "old");
  EXPECT_EQ(fs::status(dir / "keep.npy").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. The program
  // inherits it: with 022, a new file gets 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir / "new.png").permissions(), fs::perms(0666 & ~mask));
}

// A file size limit stands in for a full disk: the .npy, whose space is
// reserved before any value, and the .csv, written row by row, both fail
// with the cause and leave nothing behind, not even a temporary.
TEST_F(BatchValues, NoRoomForTheValuesLeavesNoFile) {
  // 300 x 300 floats take 360,000 bytes, and as CSV at least two characters each, 180,000 bytes.
  // Both are well over the limit set below, whether the shell counts it in blocks of 512 or 1024
  // bytes (32 or 64 KiB).
  frames1 = makeFrames(300, 1), frames2 = makeFrames(300, 2);
  writeFile(dir / "a.asc", frameText(frames1));
  writeFile(dir / "b.asc", frameText(frames2));
  for (const char* name : {"v.npy", "v.csv"}) {
    // Built by hand because the limit and the trap must be set in the shell that starts the
    // program. An ignored signal stays ignored in the started program, so crossing the limit makes
    // the write fail with "File too large" instead of killing the process.
    std::string command = "cd " + batchrun::quote(dir.string()) + " && trap '' XFSZ && ulimit -f 64 && " +
                          batchrun::quote(VESKAN_BINARY_DIR "/veskan") + " --batch --values=" + name +
                          " a.asc b.asc all m.loc 2>err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1) << name;
    const std::string err = readAll(dir / "err.txt");
    EXPECT_EQ(err, std::string("veskan: ") + name + ": cannot write: File too large\n");
    fs::remove(dir / "err.txt");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"a.asc", "b.asc", "m.loc"})) << name;
  }
}

TEST_F(BatchValues, PictureIsTheHeadlessDumpAfterF10) {
  for (const char* palette : {"1", "4"}) {
    const Result r = run(dir, {"--batch", "--picture=p.png", "a.asc", "b.asc", "20", "m.loc", palette, "2.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same files and values go through the interactive program, driven by keys, and the screen
    // dumped after F10 must equal the batch picture byte for byte.
    const Result h = run(dir, {"--ui=headless", "--dump-dir=.", "--keys=Enter F10 dump:screen Esc Esc y", "a.asc",
                               "b.asc", "20", "m.loc", palette, "2.5"});
    ASSERT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(readAll(dir / "p.png"), readAll(dir / "screen.png")) << "palette " << palette;
  }
  // Beyond 480 frames the picture is the overview as the screen first shows it.
  std::vector<std::vector<float>> many;
  // Repeats the 37 frames up to 700 and adds an offset that grows by 1 every 50 frames through
  // integer division: 0 for frames 0 to 49, 13 for frame 699. Repeats of a frame thus do not all
  // hold the same numbers.
  for (int f = 0; f < 700; ++f) {
    std::vector<float> frame = frames1[std::size_t(f) % frames1.size()];
    for (float& v : frame) v += float(f / 50);
    many.push_back(frame);
  }
  writeFile(dir / "long.asc", frameText(many));
  const Result r = run(dir, {"--batch", "--picture=p.png", "long.asc", "long.asc", "all", "m.loc", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The interactive run is given the number 700, where the batch run above says "all"; the file
  // has exactly that many frames, so both show the same matrix.
  const Result h = run(dir, {"--ui=headless", "--dump-dir=.", "--keys=Enter F10 dump:screen Esc Esc y", "long.asc",
                             "long.asc", "700", "m.loc", "4"});
  ASSERT_EQ(h.status, 0) << h.err;
  EXPECT_EQ(readAll(dir / "p.png"), readAll(dir / "screen.png"));
}
TEST_F(BatchValues, AverageReferenceReachesValuesPictureScreenAndExportAlike) {
  // Offsets that differ from frame to frame, which the average reference removes.
  for (std::size_t f = 0; f < frames1.size(); ++f)
    for (float& v : frames1[f]) v = std::round((v + float(f % 7) * 40.0f) * 100) / 100;
  // SetUp wrote a.asc before the offsets were added. Without this the program would read other
  // frames than the ones the expected matrix is made from.
  writeFile(dir / "a.asc", frameText(frames1));
  const std::vector<std::string> files = {"a.asc", "b.asc", "20", "m.loc", "1", "1.5"};
  // Puts the common files and values after the given options, so that the batch and the headless
  // runs differ only in their options.
  const auto with = [&](std::vector<std::string> options) {
    options.insert(options.end(), files.begin(), files.end());
    return run(dir, options);
  };
  ASSERT_EQ(with({"--batch", "--average-reference", "--values=v.npy", "--picture=p.png"}).status, 0);
  ASSERT_EQ(with({"--batch", "--picture=plain.png"}).status, 0);
  const Result h = with({"--ui=headless", "--dump-dir=.", "--average-reference", "--keys=Enter F10 dump:screen S Esc Esc y"});
  ASSERT_EQ(h.status, 0) << h.err;

  const Montage montage = readTestMontage(dir);
  const std::vector<std::vector<float>> first20(frames1.begin(), frames1.begin() + 20), second20(frames2.begin(), frames2.begin() + 20);
  EXPECT_TRUE(sameBits(npyData(dir / "v.npy", 20, 20), definedMatrix(first20, second20, montage, true, true)));
  // Shows that the option matters for these frames. Without this check, a run that ignored the
  // average reference could go unnoticed if the two matrices happened to agree.
  EXPECT_FALSE(sameBits(npyData(dir / "v.npy", 20, 20), definedMatrix(first20, second20, montage, true)));
  EXPECT_EQ(readAll(dir / "screen.png"), readAll(dir / "p.png"));
  EXPECT_NE(readAll(dir / "plain.png"), readAll(dir / "p.png"));
  // S in the headless run saved this file beside a.asc. Whole files are compared, so the header
  // must agree as well as the values.
  EXPECT_EQ(readAll(dir / "a-veskan-1.npy"), readAll(dir / "v.npy"));
}

// A run ended in the middle of its writing leaves nothing behind: SIGINT
// removes a named temporary; SIGKILL and a file size limit (SIGXFSZ), which
// nothing can clean up after, find none where the file system has unnamed
// files.
TEST_F(BatchValues, AnInterruptedRunLeavesNoTemporary) {
  writeFile(dir / "long.asc", frameText(makeFrames(4000, 3)));
  // Asks the file system itself whether it offers unnamed files, by opening one in the test's
  // directory. Such a file has no name and is gone once it is closed, so the probe leaves nothing
  // behind.
  const int probe = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  const bool unnamedFiles = probe >= 0;
  if (probe >= 0) close(probe);
  // The links under /proc show resolved paths, so a directory reached through a symbolic link must
  // be resolved too, or the search below would never match.
  const std::string where = fs::canonical(dir).string() + "/";
  // Several seconds of CSV; the signal comes once the temporary is open,
  // long before the end.  Not after a fixed time: a slow start (under
  // valgrind) would still have the ignored SIGINT a background job begins with.
  const std::string veskan = quote(VESKAN_BINARY_DIR "/veskan") + " --batch --values=v.csv long.asc long.asc all m.loc";
  // Looks through the program's open files for either kind of temporary: an unnamed one, which
  // /proc shows as # and a number in the directory, or the named .v.csv.partial. At most 1200
  // rounds of 0.05 s, about a minute of sleeping, keep a program that never opens one from hanging
  // the test.
  const std::string waitForTemporary =
      "n=0; while ! ls -l /proc/$pid/fd 2>/dev/null | grep -qF -e " + quote(where + "#") + " -e " +
      quote(where + ".v.csv.partial") + " && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done; ";
  struct Case {
    const char* how;
    std::string command;
    const char* status;
  };
  // A shell reports a process ended by a signal as 128 plus the signal's number: 2 for SIGINT
  // gives 130, 9 for SIGKILL gives 137 and 25 for SIGXFSZ gives 153. The last case has a subshell
  // of its own, so that the file size limit does not reach the shell that writes the status.
  const Case cases[] = {
      {"SIGINT", veskan + " 2>/dev/null & pid=$!; " + waitForTemporary + "kill -INT $pid; wait $pid", "130\n"},
      {"SIGKILL", veskan + " 2>/dev/null & pid=$!; " + waitForTemporary + "kill -KILL $pid; wait $pid", "137\n"},
      {"SIGXFSZ", "( ulimit -f 256; exec " + veskan + " 2>/dev/null )", "153\n"},
  };
  for (const Case& c : cases) {
    // Where temporaries have names, a process killed outright cannot remove its own, so only
    // SIGINT can be held to leaving nothing.
    if (!unnamedFiles && std::string(c.how) != "SIGINT") continue;
    // The echo makes the whole command succeed whatever became of the program. Its status goes
    // through a file, which is removed before the directory is listed.
    const std::string command = "cd " + quote(dir.string()) + " && { " + c.command + "; echo $? > status; }";
    ASSERT_EQ(std::system(command.c_str()), 0) << c.how;
    EXPECT_EQ(readAll(dir / "status"), c.status) << c.how;
    fs::remove(dir / "status");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"a.asc", "b.asc", "long.asc", "m.loc"})) << c.how;
  }
}

// Where there are no unnamed files, SIGKILL leaves a hidden temporary named
// with its writer's process id; the next run that writes to the directory
// removes those of writers that no longer exist, and no other file.
TEST_F(BatchValues, TemporariesOfEndedWritersAreRemovedByTheNextRun) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string gone = std::to_string(ended), alive = std::to_string(getpid());
  const std::vector<std::string> kept = {".v.csv.partial-" + alive + "-Ab3xZ9", ".v.csv.partial-Ab3xZ9",
                                         "v.csv.partial-" + gone + "-Ab3xZ9", ".dir.partial-" + gone + "-Ab3xZ9"};
  for (const std::string& name : kept) writeFile(dir / name, "kept");
  fs::remove(dir / kept.back());
  fs::create_directory(dir / kept.back());
  writeFile(dir / (".v.csv.partial-" + gone + "-Ab3xZ9"), "left by a killed run");
  writeFile(dir / (".other.npy.partial-" + gone + "-0"), "left by a killed run");
  const Result r = run(dir, {"--batch", "--values=v.csv", "a.asc", "b.asc", "5", "m.loc"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected = {"a.asc", "b.asc", "m.loc", "v.csv"};
  expected.insert(expected.end(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir), expected);
}

// S on a full disk says so, with the system's words for the space that
// could not be reserved (a file system of its own, mounted where permitted).
TEST_F(BatchValues, SOnAFullDiskSaysNoSpaceLeft) {
  const fs::path full = dir / "full";
  fs::create_directories(full);
  if (std::system(("mount -t tmpfs -o size=256k tmpfs " + quote(full.string()) + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no file system of its own can be mounted here";
  // Filled up: what is left holds no matrix.
  (void)std::system(("dd if=/dev/zero of=" + quote((full / "filler").string()) + " bs=4k 2>/dev/null").c_str());
  const Result r = run(dir, {"--ui=headless", "--dump-dir=.", "--export-dir=full", "--keys=Enter F10 S Esc Esc y",
                             "a.asc", "b.asc", "20", "m.loc"});
  const std::vector<std::string> left = entries(full);
  (void)std::system(("umount " + quote(full.string())).c_str());
  EXPECT_NE(r.err.find(": No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << r.err;
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

TEST_F(BatchValues, SOnTheMatrixScreenSavesBesideFile1WithoutReplacing) {
  ASSERT_EQ(run(dir, {"--batch", "--values=batch.npy", "a.asc", "b.asc", "20", "m.loc", "3", "2"}).status, 0);
  writeFile(dir / "a-veskan-1.png", "someone else's");
  for (int k = 0; k < 2; ++k) {
    const Result r = run(dir, {"--ui=headless", "--dump-dir=.", "--keys=Enter F10 Right S Esc Esc y", "a.asc", "b.asc",
                               "20", "m.loc", "3", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The .npy and the .png are numbered separately, each with the first free number. As
    // a-veskan-1.png is taken, the first run saves 1.npy and 2.png, the second 2.npy and 3.png.
    const std::string n = std::to_string(k + 1), png = std::to_string(k + 2);
    EXPECT_NE(r.err.find("a-veskan-" + n + ".npy and "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a-veskan-" + png + ".png"), std::string::npos) << r.err;
    EXPECT_EQ(readAll(dir / ("a-veskan-" + n + ".npy")), readAll(dir / "batch.npy"));
    // The first byte of a PNG file is not a letter; the three after it spell PNG.
    EXPECT_EQ(readAll(dir / ("a-veskan-" + png + ".png")).substr(1, 3), "PNG");
  }
  EXPECT_EQ(readAll(dir / "a-veskan-1.png"), "someone else's");
}
}  // namespace
