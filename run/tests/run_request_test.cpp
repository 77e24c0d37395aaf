/*
 * Runs the readers and checks over tables of texts with their expected results. The loops use
 * EXPECT, so a failing row is reported with its text and the rows after it still run. The reader
 * tables probe both ends of the number ranges, the check tables the order of refusal and the
 * message.
 */
#include "run/run_request.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>

namespace {

TEST(FieldNumbers, Integers) {
  struct Case {
    const char* text;
    std::optional<std::int16_t> value;
  };
  // Range, not length, is the limit: thirteen digits with leading zeros read as 123. "\n5" gives 0
  // because a line break is not skipped as a blank.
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
  const Case cases[] = {
      {"1.000", 1.0f},      {"  \t2.5e1x", 25.0f}, {".5", 0.5f},     {"5.", 5.0f},
      {".", 0.0f},          {"-0.25", -0.25f},     {"+3", 3.0f},     {"1e", 1.0f},
      {"1e+", 1.0f},        {"2E-1", 0.2f},        {"0.000", 0.0f},  {"", 0.0f},
      {"inf", 0.0f},        {"nan", 0.0f},         {"-inf", 0.0f},   {"0x10", 0.0f},
      {"1.5.3", 1.5f},      {"3.4028235e38", FLT_MAX},
      {"1e39", std::nullopt}, {"1e-50", std::nullopt}, {"1e99999999999999999999", std::nullopt},
  };
  // Compared without tolerance: text and literal must round to the same float.
  for (const Case& c : cases) EXPECT_EQ(readFieldReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(RunChecks, ColoursAreCheckedInF10sOrderAndNameTheValueRefused) {
  // The first rows hold several bad values at once, so the result shows which check ran first:
  // with "9", "0" and "x" it is the enhancement, and once that is "2", the palette.
  const struct {
    const char *palette, *enhancement, *polarity;
    RunCheck check;
  } cases[] = {
      {"9", "0", "x", RunCheck::enhancement}, {"9", "2", "x", RunCheck::palette}, {"0", "2", "y", RunCheck::palette},
      {"6", "2", "x", RunCheck::polarity},    {"6", "1e39", "y", RunCheck::enhancement},
      {"6", "2", "No", RunCheck::ok},
  };
  for (const auto& c : cases) {
    // Fresh for each row, since an accepted call leaves message as it was.
    RunSettings settings;
    std::string message;
    EXPECT_EQ(checkColourValues(c.palette, c.enhancement, c.polarity, settings, message), c.check) << c.palette;
    EXPECT_EQ(message.empty(), c.check == RunCheck::ok) << c.palette;
  }
  RunSettings settings;
  std::string message;
  // ASSERT ends the test here on a refusal, as the settings below would then not all be set.
  ASSERT_EQ(checkColourValues("6", "2", "No", settings, message), RunCheck::ok);
  EXPECT_EQ(settings.paletteIndex, 5);
  EXPECT_EQ(settings.enhancement, 2.0f);
  EXPECT_FALSE(settings.polarityOn);
}

TEST(RunChecks, BatchFrameCountsGoBeyond16BitsAndAllReadsEveryFrame) {
  const struct {
    const char* text;
    RunCheck check;
    std::optional<std::int64_t> frames;
  } cases[] = {
      {"all", RunCheck::ok, std::nullopt},  {"-1", RunCheck::frames, {}},
      {" 100000x", RunCheck::ok, 100000},   {"2147483647", RunCheck::ok, 2147483647},
      {"2147483648", RunCheck::frames, {}}, {"0", RunCheck::frames, {}},
      {"-2", RunCheck::frames, {}},         {"abc", RunCheck::frames, {}},
      {"1e3", RunCheck::ok, 1},             {"1.5", RunCheck::ok, 1},
  };
  for (const auto& c : cases) {
    // Starts at 7 so that a value left standing would show: "all" must empty it.
    std::optional<std::int64_t> frames = 7;
    std::string message;
    EXPECT_EQ(checkFrameCount(c.text, frames, message), c.check) << c.text;
    if (c.check != RunCheck::ok) {
      EXPECT_EQ(message, "ERROR: Illegal number of frames...") << c.text;
      continue;
    }
    EXPECT_EQ(frames, c.frames) << c.text;
    // What was read is said when the text holds more than the number.
    const bool plain = std::string_view(c.text) == "all" || std::string_view(c.text) == "2147483647";
    // Of the accepted rows these two carry no message.
    EXPECT_EQ(message.empty(), plain) << c.text << ": " << message;
    if (!plain) {
      // c.frames can be dereferenced: the one accepted row without a number is "all", which counts
      // as plain.
      EXPECT_TRUE(message.starts_with("read as " + std::to_string(*c.frames))) << message;
    }
  }
}

}  // namespace
