// The program run headless on recordings, as a user runs it: channels by
// label, the failures on the form with their causes on standard error,
// starts in frames and seconds, and batch runs with axes in milliseconds.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using RecordingRun = ProgramTest;

const std::string data = "recordings/tests/data/";

// A montage over a 3 x 3 grid with the given labels and assignment words.
std::string writeMontage(const fs::path& directory, const std::string& name, const std::vector<std::string>& assign,
                         const std::vector<std::string>& labels) {
  fs::create_directories(directory);
  std::ofstream out(directory / name);
  out << "//LAYOUT CHANNELS " << assign.size() << " FORMAT 3 by 3 ASSIGN";
  for (const std::string& a : assign) out << ' ' << a;
  if (!labels.empty()) {
    out << " LABELS";
    for (const std::string& l : labels) out << ' ' << l;
  }
  out << '\n';
  return (directory / name).string();
}

TEST_F(RecordingRun, LabelsPickChannelsOrNameWhatIsMissing) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-recording-run-" + std::to_string(getpid()));
  const struct {
    const char* what;
    std::vector<std::string> assign, labels;
    std::string file;
    std::string message, cause;  // empty message: the matrix is shown
  } cases[] = {
      {"labels in another order and case", {"#0", "#4", "#8"}, {"o2", "FP1", "cz"}, "plain.edf", "", ""},
      {"an excluded channel the recording lacks", {"#0", "I", "#8"}, {"Fp1", "T7", "Cz"}, "plain.edf", "", ""},
      {"a used channel the recording lacks", {"#0", "#4", "#8"}, {"Fp1", "T7", "Cz"}, "plain.edf",
       "ERROR: Montage file bad, press any key...", "the recording has no channel labelled T7"},
      {"no labels, as many channels", {"#0", "#4", "#8"}, {}, "plain.edf", "", ""},
      {"no labels, another number of channels", {"#0", "#4"}, {}, "plain.edf",
       "ERROR: Montage file bad, press any key...", "the montage has 2 channels and the recording 3"},
      {"channels at different rates", {"#0", "#4"}, {}, "mixed.edf", "ERROR: Reading error, press any key...",
       "different rates"},
      {"the library cannot read it", {"#0", "#4", "#8"}, {}, "broken.edf", "ERROR: Reading error, press any key...",
       "broken.edf: "},
  };
  // A header without its data records: recognised, then refused.
  {
    fs::create_directories(dir);
    std::ifstream in(data + "plain.edf", std::ios::binary);
    std::string head(1000, '\0');
    in.read(head.data(), 1000);
    std::ofstream(dir / "broken.edf", std::ios::binary) << head;
  }
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char montageName[32];
    std::snprintf(montageName, sizeof montageName, "m%d.loc", ++n);
    const std::string montage = writeMontage(dir, montageName, c.assign, c.labels);
    const std::string file = c.file == "broken.edf" ? (dir / c.file).string() : data + c.file;
    // Esc leaves the matrix, any key the failure message.
    const std::string leave = c.message.empty() ? "Esc" : "x";
    const ProgramRun r = run("labels" + std::to_string(n), "Enter F10 dump:after " + leave + " dump:form Esc y",
                             file + " " + file + " 50 " + montage);
    if (c.message.empty()) {
      EXPECT_TRUE(r.dumped("after", ".png")) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.dump("form").text(9, 32, 35), "  50");
    } else {
      EXPECT_EQ(r.dump("after").message(), c.message);
      EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
      EXPECT_TRUE(r.err.starts_with("veskan: ")) << r.err;
      // The cursor stands in the field concerned: Montage file (row 11) or Input file 1 (row 5).
      EXPECT_EQ(r.dump("form").cursorRow, c.message.find("Montage") != std::string::npos ? 11 : 5);
    }
  }
  fs::remove_all(dir);
}

TEST_F(RecordingRun, StartsInFramesAndSecondsAndBeyondTheEnd) {
  // plain.edf: 200 frames at 100 Hz.  The frames used are those from each start.
  const struct {
    std::string starts;
    std::string frames;  // shown after the run; empty: a reading error
    int cursorRow;
    std::string place;   // of the first pair, in the readout's caption line
  } cases[] = {
      {"--start1=150 --start2=0", " 50", 0, "file 1 1500.00 ms, file 2 0.00 ms"},
      {"--start1=1.5s --start2=500ms", " 50", 0, "file 1 1500.00 ms, file 2 500.00 ms"},
      {"--start1=20 --start2=1900ms", " 10", 0, "file 1 200.00 ms, file 2 1900.00 ms"},
      {"--start1=2s", "", 5, ""},
      {"--start2=200", "", 7, ""},
  };
  const std::string file = data + "plain.edf";
  const fs::path dir = fs::temp_directory_path() / ("veskan-recording-start-" + std::to_string(getpid()));
  const std::string loc = writeMontage(dir, "m.loc", {"#0", "#4", "#8"}, {});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.starts);
    ProgramStart start;
    std::istringstream words(c.starts + " " + file + " " + file + " 100 " + loc);
    for (std::string w; words >> w;) start.arguments.push_back(w);
    start.keys = std::string("Enter F10 dump:after ") + (c.frames.empty() ? "x" : "Esc") + " dump:form Esc y";
    const ProgramRun r = run("start" + std::to_string(++n), start);
    if (!c.frames.empty()) {
      EXPECT_EQ(r.dump("form").text(9, 32, 35), " " + c.frames) << r.err;
      EXPECT_NE(readAll(r.directory / "after.captions.txt").find(c.place), std::string::npos)
          << readAll(r.directory / "after.captions.txt");
    } else {
      EXPECT_EQ(r.dump("after").message(), "ERROR: Reading error, press any key...");
      EXPECT_NE(r.err.find("beyond the end of the recording (200 frames)"), std::string::npos) << r.err;
      EXPECT_EQ(r.dump("form").cursorRow, c.cursorRow);
    }
  }
  fs::remove_all(dir);
}

// On GFP peaks the screen holds the first peaks of each file, as many as the
// other has, and the readout's caption names the frames they were: rest.edf
// (250 Hz) peaks at frames 16, 50, 80, ..., rest2.asc at 1, 12, 15, ...
TEST_F(RecordingRun, OnGfpPeaksTheReadoutNamesThePeaksFrames) {
  ProgramStart start;
  start.arguments = {"--average-reference", "--maps=gfp-peaks", "examples/rest.edf", "examples/rest2.asc", "400",
                     "examples/1020.loc"};
  start.keys = "Enter F10 dump:first Right Right Up dump:moved Esc Esc y";
  const ProgramRun r = run("peaks", start);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the matrix of the first 39 GFP peaks of each file"), std::string::npos) << r.err;
  const std::string first = readAll(r.directory / "first.captions.txt");
  const std::string moved = readAll(r.directory / "moved.captions.txt");
  EXPECT_NE(first.find("X:   0  Y:   0  C: 0.032   file 1 64.00 ms, file 2 frame 1"), std::string::npos) << first;
  EXPECT_NE(moved.find("X:   2  Y:   1  C: "), std::string::npos) << moved;
  EXPECT_NE(moved.find("file 1 320.00 ms, file 2 frame 12"), std::string::npos) << moved;
}

// The values of a batch run from starts are the plain correlations of the
// frames from those starts: file 1 from frame 100 against itself from 1 s is
// the identity on the diagonal; the figure's axes are in milliseconds.
TEST_F(RecordingRun, BatchFromStartsGivesTheFramesFromThere) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-recording-batch-" + std::to_string(getpid()));
  const std::string loc = writeMontage(dir, "m.loc", {"#0", "#4", "#8"}, {"Fp1", "Cz", "O2"});
  const std::string file = data + "plain.edf";
  ProgramStart start;
  for (const std::string& w : {std::string("--batch"), "--values=" + (dir / "v.csv").string(),
                               std::string("--start1=100"), std::string("--start2=1s"), file, file, std::string("all"), loc})
    start.arguments.push_back(w);
  const ProgramRun r = run("batch", start);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir / "v.csv");
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) rows.back().push_back(std::stod(cell));
  }
  ASSERT_EQ(rows.size(), 100u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 100u);
    EXPECT_NEAR(rows[i][i], 1.0, 1e-6) << i;
  }
  fs::remove_all(dir);
}

}  // namespace
