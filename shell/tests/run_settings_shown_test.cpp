// The preparation of the channels and the average reference, named wherever
// a run's settings are shown after it: both F1 screens, and the title that
// the --picture and S's pictures carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"
#include "viewer/matrix_help.h"

namespace {

using namespace programrun;
using SettingsShown = ProgramTest;

const struct {
  std::vector<std::string> options;
  std::string line;
} preparations[] = {
    {{}, "  No filter, channels as read (--high-pass, --low-pass, --demean)"},
    {{"--rate=250", "--high-pass=1", "--low-pass=40", "--demean"},
     "  Band-pass 1-40 Hz (zero-phase Butterworth, order 4), then --demean"},
    {{"--rate=250", "--high-pass=2.5"}, "  High-pass 2.5 Hz (zero-phase Butterworth, order 4)"},
    {{"--rate=250", "--low-pass=30"}, "  Low-pass 30 Hz (zero-phase Butterworth, order 4)"},
    {{"--demean"}, "  No filter; each channel less its mean over the frames used"},
};

TEST_F(SettingsShown, BothHelpScreensNameThePreparation) {
  int n = 0;
  for (const auto& p : preparations) {
    SCOPED_TRACE(p.line);
    ProgramStart start;
    start.keys = "Enter F1 dump:help x Esc y";
    start.arguments = p.options;
    for (const char* w : {"examples/rest1.asc", "examples/rest2.asc", "100", "examples/1020.loc"})
      start.arguments.push_back(w);
    const ProgramRun r = run("form" + std::to_string(++n), start);
    const Dump help = r.dump("help");
    EXPECT_TRUE(std::any_of(help.rows.begin(), help.rows.end(),
                            [&](const std::string& row) { return row.substr(1, p.line.size()) == p.line; }))
        << r.err;
    // The matrix's F1 lists the same line among its settings.
    RunSettings settings;
    settings.preparation.demean = std::find(p.options.begin(), p.options.end(), "--demean") != p.options.end();
    for (const std::string& option : p.options) {
      if (option.starts_with("--high-pass=")) settings.preparation.band.highPassHz = std::stod(option.substr(12));
      if (option.starts_with("--low-pass=")) settings.preparation.band.lowPassHz = std::stod(option.substr(11));
    }
    const std::vector<std::string> lines = matrixHelpLines(settings, 100, 100);
    const auto heading = std::find(lines.begin(), lines.end(), "Settings");
    EXPECT_NE(std::find(heading, lines.end(), p.line), lines.end());
  }
}

// The picture of the matrix screen carries the title the window shows, which
// names the average reference; its pixels are the screen's.
TEST_F(SettingsShown, ThePictureIsTitledWithTheAverageReference) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-picture-title-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const bool averageReference : {false, true}) {
    SCOPED_TRACE(averageReference);
    ProgramStart start;
    start.arguments = {"--batch", "--picture=" + (dir / "p.png").string()};
    if (averageReference) start.arguments.push_back("--average-reference");
    for (const char* w : {"examples/rest1.asc", "examples/rest2.asc", "100", "examples/1020.loc"})
      start.arguments.push_back(w);
    const ProgramRun r = run(std::string("picture") + (averageReference ? "1" : "0"), start);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = readAll(dir / "p.png");
    const std::string chunk = std::string("tEXtTitle") + '\0' + "VESKAN (average reference)";
    EXPECT_EQ(png.find(chunk) != std::string::npos, averageReference);
    EXPECT_EQ(png.find("tEXt") != std::string::npos, averageReference);
  }
  fs::remove_all(dir);
}

}  // namespace
