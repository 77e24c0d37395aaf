/*
 * Checks how the text of a run's values becomes numbers, settings and a request, and which refusal
 * comes back when a value fails. The plain tests hand literal text straight to the number readers
 * and the colour checks, while the WholeRun fixture writes two small montage files and sends
 * complete sets of values through checkRun. A refusal comes back through an out-parameter naming
 * the field and the failure, which runRefusalText puts into words. Some tests reuse one request or
 * refusal over several calls, so the order of their steps matters.
 */
#include "run/run_request.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(FieldNumbers, Integers) {
  struct Case {
    const char* text;
    // Empty means a number outside 16 bits; text without a number reads as 0 instead, so the two
    // outcomes stay apart.
    std::optional<std::int16_t> value;
  };
  // Reading skips leading spaces and tabs, takes a sign and digits, and stops at the first other
  // character: " \t 12x" gives 12. A newline is not skipped and a sign must touch its digits, so
  // "\n5" and "- 5" give 0.
  const Case cases[] = {
      {"256 ", 256},      {" \t 12x", 12},    {"abc", 0},          {"", 0},
      {"-5", -5},         {"+7", 7},          {"- 5", 0},          {"1 2", 1},
      {"\n5", 0},         {"0000000000123", 123},
      {"32767", 32767},   {"-32768", -32768}, {"32768", std::nullopt}, {"-32769", std::nullopt},
      {"99999", std::nullopt}, {"123456789012345678901234567890", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readFieldInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(FieldNumbers, Reals) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // An exponent without digits is dropped, so "1e+" is 1, and words such as "inf" and "nan" hold
  // no number and give 0. A nonzero value too small for a float, 1e-50, is refused just as 1e39
  // is, while "0.000" is an ordinary zero.
  const Case cases[] = {
      {"1.000", 1.0f},      {"  \t2.5e1x", 25.0f}, {".5", 0.5f},     {"5.", 5.0f},
      {".", 0.0f},          {"-0.25", -0.25f},     {"+3", 3.0f},     {"1e", 1.0f},
      {"1e+", 1.0f},        {"2E-1", 0.2f},        {"0.000", 0.0f},  {"", 0.0f},
      {"inf", 0.0f},        {"nan", 0.0f},         {"-inf", 0.0f},   {"0x10", 0.0f},
      {"1.5.3", 1.5f},      {"3.4028235e38", FLT_MAX},
      {"1e39", std::nullopt}, {"1e-50", std::nullopt}, {"1e99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readFieldReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(RunChecks, ColoursAreCheckedInF10sOrderAndNameTheValueRefused) {
  // Rows wrong in several values show the order of the checks: enhancement, then palette, then
  // polarity. With "9", "0", "x" all three are bad and enhancement is named; once it is "2", the
  // palette is named.
  const struct {
    const char *palette, *enhancement, *polarity;
    RunChecked checked;
    RunField field;
  } cases[] = {
      {"9", "0", "x", RunChecked::refused, RunField::enhancement},
      {"9", "2", "x", RunChecked::refused, RunField::palette},
      {"0", "2", "y", RunChecked::refused, RunField::palette},
      {"6", "2", "x", RunChecked::refused, RunField::polarity},
      {"6", "1e39", "y", RunChecked::refused, RunField::enhancement},
      {"6", "2", "No", RunChecked::ok, RunField::montage},
  };
  for (const auto& c : cases) {
    RunSettings settings;
    RunRefusal refusal;
    EXPECT_EQ(checkColourValues(c.palette, c.enhancement, c.polarity, settings, refusal), c.checked) << c.palette;
    // The field in the accepted row is only a filler, so it is compared only after a refusal.
    if (c.checked == RunChecked::refused) {
      EXPECT_EQ(refusal.field, c.field) << c.palette;
    }
  }
  RunSettings settings;
  RunRefusal refusal;
  ASSERT_EQ(checkColourValues("6", "2", "No", settings, refusal), RunChecked::ok);
  // The palette is typed as 1 to 6 but kept counting from 0, so "6" is stored as 5.
  EXPECT_EQ(settings.paletteIndex, 5);
  EXPECT_EQ(settings.enhancement, 2.0f);
  EXPECT_FALSE(settings.polarityOn);
}

TEST(RunChecks, RefusalsAreWordedAsTheProgramStatesThem) {
  // The last member is an errno value: ENOENT appends the system's own message, and 0 leaves the
  // sentence without a cause.
  const struct {
    RunRefusal refusal;
    const char* text;
  } cases[] = {
      {{RunField::montage, RunFailure::montageBad, "ASSIGN: line 1", 0}, "ERROR: Montage file bad: ASSIGN: line 1"},
      {{RunField::montage, RunFailure::montageCannotOpen, "", ENOENT}, "ERROR: Cannot read montage: No such file or directory"},
      {{RunField::montage, RunFailure::montageCannotOpen, "", 0}, "ERROR: Cannot read montage"},
      {{RunField::montage, RunFailure::montageNoMemory, "", 0}, "ERROR: Out of memory"},
      {{RunField::enhancement, RunFailure::enhancementNotPositive, "", 0}, "ERROR: Enhancement must be positive..."},
      {{RunField::palette, RunFailure::paletteOutOfRange, "", 0}, "ERROR: Palette must be between 1 and 6..."},
      {{RunField::polarity, RunFailure::polarityNotYesNo, "", 0}, "ERROR: Polarity must be Y or N..."},
      {{RunField::frames2, RunFailure::illegalFrames, "", 0}, "ERROR: Illegal number of frames..."},
  };
  for (const auto& c : cases) EXPECT_EQ(runRefusalText(c.refusal), c.text);
  RunRefusal refusal;
  EXPECT_EQ(checkPaletteNumber(7, refusal), RunChecked::refused);
  EXPECT_EQ(checkPaletteNumber(1, refusal), RunChecked::ok);
  // The refusal is shared with the palette checks above, so finding enhancement in it shows that
  // this call wrote its own field.
  EXPECT_EQ(checkEnhancementFactor(0.0f, refusal), RunChecked::refused);
  EXPECT_EQ(refusal.field, RunField::enhancement);
}

// The whole request: a montage written for the test, and the values as the
// form or the command line gives them.
class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    directory_ = std::filesystem::temp_directory_path() / ("veskan_run_request_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    montage_ = (directory_ / "good.loc").string();
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a test reads it.
    std::ofstream(montage_) << "//LAYOUT CHANNELS 3 FORMAT 3 x 3 ASSIGN #0 #4 #8\n";
    bad_ = (directory_ / "bad.loc").string();
    std::ofstream(bad_) << "//LAYOUT CHANNELS 3 FORMAT 3 x 3 ASSIGN #0 #4 i\n";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  // The second count is left empty, which makes checkRun use the first for both files and set
  // lockstep. The blanks after one.asc are there to be trimmed.
  RunValues values(std::string_view frames, FrameCounting counting) const {
    RunValues v{"one.asc   ", "two.asc", montage_, "1", "1.000", "y", frames, std::nullopt, counting};
    return v;
  }
  std::string montage_, bad_;

 private:
  std::filesystem::path directory_;
};

TEST_F(WholeRun, TheMontageComesFirstThenTheColoursThenEachFileFrames) {
  // Montage, enhancement and both frame counts start out wrong and are mended one at a time, so
  // each call gets one check further and names the next fault.
  RunValues v = values("0", FrameCounting::batch);
  v.enhancement = "0";
  v.frames2 = "x";
  v.montage = bad_;
  RunRequest request;
  RunRefusal refusal;
  ASSERT_EQ(checkRun(v, request, refusal), RunChecked::refused);
  EXPECT_EQ(refusal.field, RunField::montage);
  EXPECT_EQ(refusal.failure, RunFailure::montageBad);
  EXPECT_FALSE(refusal.cause.empty());
  // Trailing blanks must not count as part of the path: the montage still opens, and the refusal
  // moves on to the enhancement.
  const std::string padded = montage_ + "  ";
  v.montage = padded;
  ASSERT_EQ(checkRun(v, request, refusal), RunChecked::refused);
  EXPECT_EQ(refusal.field, RunField::enhancement);
  EXPECT_EQ(request.montage.channelCount, 3) << "the montage read is kept";
  v.enhancement = "2";
  ASSERT_EQ(checkRun(v, request, refusal), RunChecked::refused);
  EXPECT_EQ(refusal.field, RunField::frames);
  v.frames = "5";
  ASSERT_EQ(checkRun(v, request, refusal), RunChecked::refused);
  EXPECT_EQ(refusal.field, RunField::frames2);
  v.frames2 = "all";
  ASSERT_EQ(checkRun(v, request, refusal), RunChecked::ok);
  EXPECT_EQ(request.name1, "one.asc") << "trailing blanks are no part of a name";
  EXPECT_EQ(request.frames1, 5);
  // Batch counting accepts "all" and holds it as an empty count. As file 2 has a text of its own
  // here, lockstep is off.
  EXPECT_EQ(request.frames2, std::nullopt);
  EXPECT_FALSE(request.lockstep);
  EXPECT_EQ(request.settings.enhancement, 2.0f);
  // The directory exists but this file was never written, so opening fails, which is a different
  // failure from a montage that opens and is bad.
  const std::string none = (std::filesystem::path(montage_).parent_path() / "none.loc").string();
  v.montage = none;
  ASSERT_EQ(checkRun(v, request, refusal), RunChecked::refused);
  EXPECT_EQ(refusal.failure, RunFailure::montageCannotOpen);
}

TEST_F(WholeRun, FrameCountsAreTheFormsOrBatchModesAndOneType) {
  const struct {
    const char* text;
    // The two ways differ in range and in words: batch takes counts up to 2147483647 as well as
    // "all", the form stops at 32767 and refuses "all". Both refuse negative counts.
    FrameCounting counting;
    RunChecked checked;
    FrameCount frames;
    // Marks a batch count with text left over after its digits: "1e3" and "1.5" both read as 1 and
    // are loose. The form takes "12x " as 12 without marking it.
    bool loose;
  } cases[] = {
      {"all", FrameCounting::batch, RunChecked::ok, std::nullopt, false},
      {"-1", FrameCounting::batch, RunChecked::refused, {}, false},
      {" 100000x", FrameCounting::batch, RunChecked::ok, 100000, true},
      {"2147483647", FrameCounting::batch, RunChecked::ok, 2147483647, false},
      {"2147483648", FrameCounting::batch, RunChecked::refused, {}, false},
      {"0", FrameCounting::batch, RunChecked::refused, {}, false},
      {"-2", FrameCounting::batch, RunChecked::refused, {}, false},
      {"abc", FrameCounting::batch, RunChecked::refused, {}, false},
      {"1e3", FrameCounting::batch, RunChecked::ok, 1, true},
      {"1.5", FrameCounting::batch, RunChecked::ok, 1, true},
      {"12x ", FrameCounting::form, RunChecked::ok, 12, false},
      {"32767", FrameCounting::form, RunChecked::ok, 32767, false},
      {"32768", FrameCounting::form, RunChecked::refused, {}, false},
      {"all", FrameCounting::form, RunChecked::refused, {}, false},
      {"-3", FrameCounting::form, RunChecked::refused, {}, false},
  };
  for (const auto& c : cases) {
    RunRequest request;
    RunRefusal refusal;
    EXPECT_EQ(checkRun(values(c.text, c.counting), request, refusal), c.checked) << c.text;
    if (c.checked != RunChecked::ok) {
      EXPECT_EQ(refusal.field, RunField::frames) << c.text;
      EXPECT_EQ(refusal.failure, RunFailure::illegalFrames) << c.text;
      continue;
    }
    EXPECT_EQ(request.frames1, c.frames) << c.text;
    EXPECT_EQ(request.frames2, c.frames) << "in lockstep file 2 takes file 1's count";
    EXPECT_TRUE(request.lockstep);
    EXPECT_EQ(request.frames1Loose, c.loose) << c.text;
  }
}

}  // namespace
