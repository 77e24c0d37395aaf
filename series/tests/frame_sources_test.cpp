// Frame sources from text files: where a start lands and what a failure says.
#include "series/frame_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/test_files.h"

namespace {

// Takes at most count values: the size is checked before the source is asked, so no value beyond
// count is consumed. A source that ends early gives a shorter vector, which then fails the
// comparison.
std::vector<float> valuesFrom(FrameSource& source, std::size_t count) {
  std::vector<float> values;
  float v;
  while (values.size() < count && frameSourceValue(source, v)) values.push_back(v);
  return values;
}

TEST(FrameSource, TextStartSkipsWholeFramesOrSaysWhy) {
  TemporaryDirectory dir;
  // 5 frames of 3 channels: frame f holds 10f, 10f+1, 10f+2, over lines of two values.
  std::string text;
  // Value i belongs to frame i / 3, channel i % 3, and each odd i ends a line: i = 7 gives 21 and
  // a newline. Frames therefore straddle lines, and a start that counted lines would land wrongly.
  for (int i = 0; i < 15; ++i) text += std::to_string(10 * (i / 3) + i % 3) + (i % 2 ? "\n" : " ");
  const std::string name = dir.write("a.asc", text);
  // The bad word is the third value of frame 1, so a start at frame 2 meets it while skipping.
  const std::string broken = dir.write("b.asc", "0 1 2 3 4 oops 6 7 8\n");
  const Montage montage = testMontage(3);
  const struct {
    std::string file, start;
    FrameSourceOpen result;
    std::vector<float> first;  // the first values after the start
    std::string cause;
  } cases[] = {
      {name, "0", FrameSourceOpen::ok, {0, 1, 2}, ""},
      {name, "3", FrameSourceOpen::ok, {30, 31, 32, 40}, ""},
      {name, "4", FrameSourceOpen::ok, {40, 41, 42}, ""},
      {name, "5", FrameSourceOpen::cannotRead, {}, "the start, frame 5, is beyond the end of the file (5 frames)"},
      {name, "7", FrameSourceOpen::cannotRead, {}, "the start, frame 7, is beyond the end of the file (5 frames)"},
      {name, "1s", FrameSourceOpen::cannotRead, {}, ""},
      {broken, "2", FrameSourceOpen::cannotRead, {}, "'oops' is not a number, in frame 1 (from 0) after 2 values, line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    FrameStart start;
    std::string error;
    ASSERT_TRUE(parseFrameStart(c.start, start, error)) << error;
    FrameSource source;
    static FrameReader reader;
    std::string cause;
    EXPECT_EQ(frameSourceOpen(source, c.file, reader, montage, start, everyFrame, cause), c.result);
    if (c.result == FrameSourceOpen::ok) {
      EXPECT_EQ(valuesFrom(source, c.first.size()), c.first);
    } else {
      EXPECT_FALSE(cause.empty());
    }
    // An empty expected cause leaves the wording open; the check above still demands some text, as
    // for "1s" on a text file.
    if (!c.cause.empty()) {
      EXPECT_EQ(cause, c.cause);
    }
  }
}

}  // namespace
