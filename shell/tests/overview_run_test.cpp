// A run of more frames than the screen has pixels, as a user starts it: the
// command line's "all", the overview and a zoomed view in the dumps, S and M on
// the view into --export-dir, and the form's Frames widened to the count's digits.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shell/tests/program_run.h"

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

}  // namespace
