// F1 on the matrix screen: the help over the matrix, and the matrix back
// pixel for pixel after the key that closes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/frontends/headless/headless.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "testsupport/png_dump_reader.h"
#include "testsupport/test_files.h"
#include "viewer/matrix_help.h"
#include "viewer/viewer.h"

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One value a line, so line ends do not mark the frames: 30 frames of 5 channels are 150 lines,
// and only the channel count tells where a frame starts. The phase and the offset by c make the
// channels differ.
std::string waveFrames(int frames, int channels) {
  std::string text;
  char number[32];
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      std::snprintf(number, sizeof number, "%.3f\n", std::sin(f * 0.3 + c) * 20.0 + c);
      text += number;
    }
  return text;
}

TEST(MatrixHelp, ShownOverTheMatrixAndTheScreenComesBackAsItWas) {
  TemporaryDirectory dir;
  const std::string file = dir.write("WAVE.ASC", waveFrames(30, 5));
  keyBufferClear();
  // The maps are on the screen too, and Right after the help would move the
  // cross-hair if the help did not take it.
  headlessStart(parseKeyScript("Enter dump:before F1 dump:help Right dump:after Esc"), dir.path.string());
  // Palette 4 turns background and text round: the help still uses only those two.
  const RunSettings settings{3, 1.0f, true, true};
  // Far more than the 30 frames in the file, so the run has to write the real count back.
  std::int16_t frames = 1000;
  std::string cause;
  const ViewerResult result = showCorrelationMatrix(lockstepRequest(file, file, frames, testMontage(5), settings), frames, cause);
  frontEndInstall(nullptr);
  ASSERT_EQ(result, ViewerResult::normalEnd);
  EXPECT_EQ(frames, 30);

  const std::string before = bytesOf(dir.path / "before.png");
  // Without this check two missing dumps would both read as empty and compare equal.
  ASSERT_FALSE(before.empty());
  // Comparing whole files covers the palette and the picture's size as well as the pixels.
  EXPECT_EQ(bytesOf(dir.path / "after.png"), before);

  const IndexedPng help = readIndexedPng((dir.path / "help.png").string());
  ASSERT_TRUE(help.ok);
  const IndexedPng matrix = readIndexedPng((dir.path / "before.png").string());
  // An equal palette means the help hides the matrix by the colour indices it draws, not by
  // changing what the indices look like.
  EXPECT_EQ(help.palette, matrix.palette);
  // Index 15 counts as text and index 0 as background, which goes into neither sum; other must
  // stay 0 over the whole picture.
  int text = 0, other = 0;
  for (const std::uint8_t index : help.pixels) {
    text += index == 15;
    other += index != 15 && index != 0;
  }
  EXPECT_EQ(other, 0) << "the matrix's colours are hidden";
  // A low bar against the 307200 pixels of a 640 x 480 picture: it rules out a blank screen and
  // leaves the wording free to change.
  EXPECT_GT(text, 1000) << "there is text";
}

// Each case gives settings, the frames asked for and a block size, with four lines that must
// appear word for word. Their order and the lines between them are not checked, so lines can be
// added as long as the text still fits the screen.
TEST(MatrixHelp, LinesNameTheSettingsAndFitTheScreen) {
  const struct {
    RunSettings settings;
    int asked;
    int block;
    const char* expected[4];
  } cases[] = {
      {{0, 1.0f, true, false},
       256,
       0,
       {"  Palette 1 (Light blue <-> light red), enhancement 1.000, polarity on",
        "  Average reference off (--average-reference turns it on)", "  Frames shown: 256 of each file",
        "  arrows        move the cross-hair one frame; Ctrl+arrows ten frames"}},
      {{4, 1.5f, false, true},
       40000,
       3,
       {"  Palette 5 (Gray scale), enhancement 1.500, polarity off",
        "  Average reference on: each map less its mean (C is Pearson's r)",
        "40000 frames asked for, the screen shows at most 32767; veskan --batch handles",
        "  PgUp PgDn     zoom in (about the cross-hair) and out    Home  overview"}},
      {{0, 1.0f, true, false},
       1000,
       3,
       {"More frames than pixels: a pixel is the mean C of 3 x 3 pairs", "  Frames shown: 1000 of each file",
        "  arrows        move one pixel (Ctrl ten); at a zoomed view's edge it pans",
        "  S             save the view's values (.npy) and the screen (.png)"}},
  };
  for (const auto& c : cases) {
    // The frames shown stop at 32767 while the number asked for is passed on unchanged: 40000
    // gives 32767 shown, and the help can still name the 40000.
    const std::vector<std::string> lines =
        matrixHelpLines(c.settings, c.asked < 32767 ? c.asked : 32767, c.asked, c.block);
    for (const char* expected : c.expected)
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    // The height check after this loop allows 42 lines: 12 + 42 * 11 is 474, and a 43rd would
    // reach 485, past the screen's 480 rows.
    for (const std::string& line : lines) EXPECT_LE(line.size(), helpWidth) << line;
    // 8 x 8 glyphs, 11 pixels a line from pixel 12 down.
    EXPECT_LE(12 + int(lines.size()) * 11, 480);
  }
  // Both sides of the limit: 32767, the largest std::int16_t, gives no note, and one frame more
  // does. The note is a single string here, while in the help's lines above it breaks after
  // "handles".
  EXPECT_EQ(framesBeyondScreenNote(32767), "");
  EXPECT_EQ(framesBeyondScreenNote(32768),
            "32768 frames asked for, the screen shows at most 32767; veskan --batch handles any number");
}

}  // namespace
