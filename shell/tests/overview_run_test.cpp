// A run of more frames than the screen has pixels, as a user starts it: the
// command line's "all", the overview and a zoomed view in the dumps, S and M on
// the view into --export-dir, and the form's Frames widened to the count's digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"
#include "testsupport/png_dump_reader.h"

namespace {

using namespace programrun;
using OverviewRun = ProgramTest;

TEST_F(OverviewRun, AllFramesOfALongFileAreShownZoomedAndSaved) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_overview_run_" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  {
    // 10000 frames of the example montage's 19 channels, drifting slowly.
    std::ofstream f(dir / "long.asc");
    for (int frame = 0; frame < 10000; ++frame)
      for (int c = 0; c < 19; ++c) f << ((frame / 37 + c * 7) % 19) - 9 << (c < 18 ? ' ' : '\n');
  }
  const std::string file = (dir / "long.asc").string();
  const ProgramRun r = run("long", "Enter F10 dump:overview PgUp dump:zoomed S M Esc dump:after Esc y",
                           file + " " + file + " all examples/1020.loc --export-dir=" + (dir / "out").string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.dumped("overview", ".png"));
  EXPECT_TRUE(r.dumped("zoomed", ".png"));
  // The run wrote the frames it used, in as many places as they need.
  EXPECT_EQ(r.dump("after").text(9, 22, 36), "Frames:   10000");
  // b 25 on the overview, 12 one level in: 4800 frames from the corner.
  const std::string stem = (dir / "out" / "long-veskan-X0-4799-Y0-4799-b12-1").string();
  // M: the maps of the block's first pair, where S's files went.
  const std::string maps = (dir / "out" / "long-veskan-maps-1.png").string();
  EXPECT_EQ(r.err, "veskan: view saved as " + stem + ".npy and " + stem + ".png\nveskan: maps saved as " + maps + "\n");
  EXPECT_TRUE(fs::exists(maps));
  const std::string values = readAll(stem + ".npy");
  EXPECT_NE(values.find("'shape': (400, 400)"), std::string::npos);
  EXPECT_EQ(values.size(), 128 + 400 * 400 * 4);
  EXPECT_EQ(readAll(stem + ".png").substr(1, 3), "PNG");
  fs::remove_all(dir);
}

// The overview of the linear means as a user asks for it: its values within
// the bound the exact means' rounding allows, and its picture the exact one's
// but for blocks whose mean lies that close to an edge between colours.
TEST_F(OverviewRun, TheLinearOverviewDiffersFromTheExactOnlyWithinItsBound) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_linear_run_" + std::to_string(::getpid()));
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 1.0);
  fs::create_directories(dir / "exact");
  fs::create_directories(dir / "linear");
  for (const char* name : {"a.asc", "b.asc"}) {
    std::ofstream f(dir / name);
    double drift[19] = {};
    for (int frame = 0; frame < 1200; ++frame)
      for (int c = 0; c < 19; ++c) {
        drift[c] += 0.1 * noise(random);
        f << drift[c] + noise(random) << (c < 18 ? ' ' : '\n');
      }
  }
  const std::string files = (dir / "a.asc").string() + " " + (dir / "b.asc").string() + " all examples/1020.loc";
  std::vector<float> values[2];
  IndexedPng pictures[2];
  for (int way = 0; way < 2; ++way) {
    const std::string name = way == 0 ? "exact" : "linear";
    const ProgramRun r = run(name, "Enter F10 dump:overview S Esc Esc y",
                             files + " --overview=" + name + " --export-dir=" + (dir / name).string());
    ASSERT_EQ(r.status, 0) << r.err;
    pictures[way] = readIndexedPng((r.directory / "overview.png").string());
    ASSERT_TRUE(pictures[way].ok);
    // b = 3: 400 x 400 blocks.
    const std::string npy = readAll((dir / name / "a-veskan-X0-1199-Y0-1199-b3-1.npy").string());
    ASSERT_EQ(npy.size(), 128 + 400 * 400 * 4) << r.err;
    values[way].resize(400 * 400);
    std::memcpy(values[way].data(), npy.data() + 128, values[way].size() * sizeof(float));
  }
  // The exact means sum 1200 / 400 squared float correlations, each rounded;
  // the linear one rounds once.
  const double bound = std::ldexp(1.0, -23);
  double largest = 0.0;
  int nearEdge = 0, same = 0;
  for (std::size_t i = 0; i < values[0].size(); ++i) {
    largest = std::max(largest, std::fabs(double(values[1][i]) - double(values[0][i])));
    same += values[1][i] == values[0][i];
    for (int k = 1; k < 14; ++k) nearEdge += std::fabs(double(values[0][i]) - (k / 7.0 - 1.0)) <= bound;
  }
  EXPECT_LE(largest, bound);
  EXPECT_LT(same, int(values[0].size()));  // the linear way was taken
  ASSERT_EQ(pictures[0].pixels.size(), pictures[1].pixels.size());
  int differ = 0;
  for (std::size_t i = 0; i < pictures[0].pixels.size(); ++i) differ += pictures[0].pixels[i] != pictures[1].pixels[i];
  EXPECT_LE(differ, nearEdge);
  fs::remove_all(dir);
}

}  // namespace
