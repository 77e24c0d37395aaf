// The program run headless with what prepares the channels: a filter, which
// needs a rate for frame files, and the formats a frame file may come in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using PreparedRun = ProgramTest;

// examples/rest1.asc as a float32 .npy array, written here byte by byte.
std::string writeNpy(const fs::path& path) {
  std::ifstream text(std::string(VESKAN_SOURCE_DIR) + "/examples/rest1.asc");
  std::vector<float> values;
  for (float v; text >> v;) values.push_back(v);
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(values.size() / 19) +
                       ", 19), }";
  header.append(64 - (10 + header.size() + 1) % 64, ' ');
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  out << "\x93NUMPY\x01" << '\0' << char(header.size() & 0xFF) << char(header.size() >> 8) << header;
  out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
  return path.string();
}

TEST_F(PreparedRun, FiltersFramesFilesAndFormatsOnTheForm) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-prepared-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string npy = writeNpy(dir / "rest1.npy");
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string file1;
    std::string cause;  // empty: the matrix is shown
  } cases[] = {
      {"a filter on a frame file without a rate", {"--high-pass=1"}, "examples/rest1.asc", "give it with --rate=HZ"},
      {"a filter on a frame file with its rate", {"--high-pass=2", "--rate=250", "--demean"}, "examples/rest1.asc", ""},
      {"an edge beyond half the rate", {"--low-pass=125"}, "examples/rest.edf",
       "--low-pass=125 Hz lies outside 0 to 125 Hz, half the sampling rate of 250 Hz"},
      {"a .npy frame file", {}, npy, ""},
      {"a FIF file", {}, "series/tests/data/tiny_raw.fif", "a FIF file (MEG and EEG, as MNE-Python writes it), "
                                                          "which veskan does not read: export it to EDF or BrainVision"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramStart start;
    start.arguments = c.options;
    for (const std::string& w : {c.file1, std::string("examples/rest2.asc"), std::string("100"),
                                 std::string("examples/1020.loc")})
      start.arguments.push_back(w);
    start.keys = std::string("Enter F10 dump:after ") + (c.cause.empty() ? "Esc" : "x") + " dump:form Esc y";
    const ProgramRun r = run("prepared" + std::to_string(++n), start);
    if (c.cause.empty()) {
      EXPECT_TRUE(r.dumped("after", ".png")) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.dump("form").text(9, 32, 35), " 100");
    } else {
      EXPECT_EQ(r.dump("after").message(), "ERROR: Reading error, press any key...");
      EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
      EXPECT_EQ(r.dump("form").cursorRow, 5);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
