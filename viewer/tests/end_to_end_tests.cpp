// The matrix screen as the headless front end hands it out: a PNG dump, read
// back with libpng and checked pixel by pixel.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "testsupport/test_files.h"
#include "testsupport/png_dump_reader.h"
#include "matrix/correlation.h"
#include "viewer/viewer.h"

namespace {

// Frames whose maps drift smoothly, the same in both files: full correlation
// on the diagonal, falling away from it.
std::string smoothFrames(int frames, int channels) {
  std::string text;
  char number[32];
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      std::snprintf(number, sizeof number, "%.4f ", std::sin(f * 0.08 + c * 1.3) * 40.0);
      text += number;
    }
    text += "\n";
  }
  return text;
}

// What every run checks on the dump: a 4-bit indexed 640 x 480 picture in the
// chosen palette with the matrix of 50 frames at its place.  Pixels near the
// bottom-left corner are left out: the cursor loop may draw there.
void expectMatrixDump(const IndexedPng& png, int palette) {
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 480);
  EXPECT_EQ(png.bitDepth, 4);
  ASSERT_EQ(png.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(png.palette[std::size_t(i)], paletteEntryRgb(PaletteTable[palette][i])) << i;
  // F = 50: v = 430 / 960, x0 = p(479 v) = 215, y0 = 479 - 215.
  const int x0 = 215, y0 = 264;
  for (int j = 3; j < 50; ++j) EXPECT_EQ(png.at(x0 + j, y0 - j), 1) << "diagonal " << j;
  int outside = 0;
  for (int i = 3; i < 50; ++i)
    for (int j = 3; j < 50; ++j) outside += png.at(x0 + j, y0 - i) < 1 || png.at(x0 + j, y0 - i) > 14;
  EXPECT_EQ(outside, 0);
  // Beyond the right and top edges the window's background.
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(png.at(x0 + 50, y0 - k), 0);
    EXPECT_EQ(png.at(x0 + k, y0 - 50), 0);
  }
}

TEST(EndToEnd, MatrixScreenInTheHeadlessDump) {
  TemporaryDirectory dir;
  const std::string file = dir.write("SMOOTH.ASC", smoothFrames(50, 6));
  keyBufferClear();
  headlessStart(parseKeyScript("dump:matrix Esc"), dir.path.string());
  const RunSettings settings{1, 1.5f, true};
  std::int16_t frames = 256;
  std::string cause;
  const ViewerResult result = showCorrelationMatrix(lockstepRequest(file + "   ", file, frames, testMontage(6, {2}), settings), frames, cause);
  frontEndInstall(nullptr);
  EXPECT_EQ(result, ViewerResult::normalEnd);
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(screenMode(), startupMode);
  expectMatrixDump(readIndexedPng((dir.path / "matrix.png").string()), 1);
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EndToEnd, ProgramRunsTheMatrixFromTheForm) {
  if (std::filesystem::exists(std::string(VESKAN_SOURCE_DIR) + "/shell/program_placeholder.cpp"))
    GTEST_SKIP() << "the program has no parameter form yet";
  TemporaryDirectory dir;
  const std::string data = dir.write("SMOOTH.ASC", smoothFrames(50, 6));
  const std::string montage = dir.write("SIX.LOC", "six channels\n//LAYOUT\nCHANNELS 6\nFORMAT 3 by 3\n"
                                                   "ASSIGN #0 #2 I #4 #6 #8\n");
  // Banner, F10 on the presets, the matrix, Esc back to the form, quit.
  const std::string keys = "Enter F10 dump:matrix Esc dump:form Esc y";
  const std::string command = std::string(VESKAN_BINARY_DIR) + "/veskan --ui=headless --dump-dir=" +
                              dir.path.string() + " --keys='" + keys + "' " + data + " " + data + " 256 " +
                              montage + " 2 1.5 </dev/null >/dev/null 2>" + (dir.path / "stderr.txt").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << readText(dir.path / "stderr.txt");
  expectMatrixDump(readIndexedPng((dir.path / "matrix.png").string()), 1);
  // Back on the form, the Frames field shows the frames used.
  const std::string form = readText(dir.path / "form.txt");
  const std::size_t label = form.find("Frames:");
  ASSERT_NE(label, std::string::npos) << form;
  EXPECT_NE(form.find("  50", label), std::string::npos) << form.substr(label, 80);
}

}  // namespace
