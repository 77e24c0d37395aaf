// A filter that takes longer to settle than the file lasts shapes every frame
// by the file's ends: said once a file, with the cure, and the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using FilterSettling = ProgramTest;

// The example files hold 400 frames.  The settling lengths are those of one
// pass of scipy's sosfilt over a step, within 1% of its end.
TEST_F(FilterSettling, AFilterLongerThanTheFileIsSaid) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-settling-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    std::vector<std::string> options;
    std::string said;  // empty: nothing
  } cases[] = {
      {{"--rate=250", "--high-pass=1"},
       "the filter takes 463 frames (1.85 s) to settle, longer than the file's 400 frames (1.6 s): its ends shape "
       "every frame, and the maps near them are distorted; filter a longer recording or raise --high-pass"},
      {{"--rate=2048", "--high-pass=1", "--demean"}, "the filter takes 3793 frames (1.85 s) to settle, longer than the "
                                                     "file's 400 frames (0.195 s)"},
      {{"--rate=250", "--high-pass=2"}, ""},
      {{"--rate=250", "--high-pass=2", "--low-pass=40"}, ""},
      {{"--rate=250", "--low-pass=40"}, ""},
      // A low-pass alone settles long only far below the rate.
      {{"--rate=250", "--low-pass=0.2"}, "the filter takes 2074 frames (8.3 s) to settle, longer than the file's 400 "
                                         "frames (1.6 s): its ends shape every frame, and the maps near them are "
                                         "distorted; filter a longer recording\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[1]);
    ProgramStart start;
    start.arguments = {"--batch", "--values=" + (dir / "v.npy").string()};
    start.arguments.insert(start.arguments.end(), c.options.begin(), c.options.end());
    for (const char* w : {"examples/rest1.asc", "examples/rest2.asc", "all", "examples/1020.loc"})
      start.arguments.push_back(w);
    const ProgramRun r = run("settling" + std::to_string(++n), start);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    for (const char* file : {"examples/rest1.asc", "examples/rest2.asc"})
      EXPECT_NE(r.err.find(std::string("veskan: ") + file + ": " + c.said), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  fs::remove_all(dir);
}

}  // namespace
