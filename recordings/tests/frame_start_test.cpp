/*
 * Checks the way from a start given as text to a frame: parseFrameStart tells frame numbers from
 * times, and resolveFrameStart turns a time into a frame with the sampling rate.
 */
#include "recordings/frame_start.h"

#include <gtest/gtest.h>

// Milliseconds are stored as seconds, so 800ms gives 0.8.
TEST(FrameStart, ParsesFrameNumbersAndTimes) {
  const struct {
    const char* text;
    FrameStart::Kind kind;
    double value;
  } cases[] = {
      {"0", FrameStart::frame, 0},          {"1200", FrameStart::frame, 1200},
      {"2.5s", FrameStart::seconds, 2.5},   {"800ms", FrameStart::seconds, 0.8},
      {"3s", FrameStart::seconds, 3},       {"0.25s", FrameStart::seconds, 0.25},
  };
  for (const auto& c : cases) {
    FrameStart start;
    std::string error;
    ASSERT_TRUE(parseFrameStart(c.text, start, error)) << c.text << ": " << error;
    EXPECT_EQ(start.kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(start.value, c.value) << c.text;
  }
}

// A bare 1.5 is refused because a fraction needs a unit. The twenty nines are more than a 64-bit
// integer holds.
TEST(FrameStart, RefusesNegativeAndMalformedValues) {
  for (const char* text : {"", "-5", "-1s", "1.5", "12x", "s", "ms", ".s", "1..2s", "1e3", "+3", " 3", "3 s",
                           "99999999999999999999"}) {
    FrameStart start;
    std::string error;
    EXPECT_FALSE(parseFrameStart(text, start, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(FrameStart, ResolvesTimesToTheNearestFrameAndOnlyWithARate) {
  const auto resolve = [](const char* text, std::optional<double> rate, std::int64_t& frame, std::string& error) {
    FrameStart start;
    return parseFrameStart(text, start, error) && resolveFrameStart(start, rate, frame, error);
  };
  // A frame number needs no rate. 10ms at 333 Hz is 3.33 frames and becomes 3.
  const struct {
    const char* text;
    std::optional<double> rate;
    std::int64_t frame;
  } cases[] = {
      {"1200", std::nullopt, 1200}, {"1200", 256.0, 1200}, {"2.5s", 256.0, 640},
      {"800ms", 250.0, 200},        {"0.1s", 1000.0, 100}, {"10ms", 333.0, 3},
  };
  for (const auto& c : cases) {
    std::int64_t frame = -1;
    std::string error;
    ASSERT_TRUE(resolve(c.text, c.rate, frame, error)) << c.text << ": " << error;
    EXPECT_EQ(frame, c.frame) << c.text;
  }
  std::int64_t frame = -1;
  std::string error;
  EXPECT_FALSE(resolve("2.5s", std::nullopt, frame, error));
  EXPECT_NE(error.find("frame number"), std::string::npos) << error;
  // About 9.0e18 frames would still fit an int64, but lie far past 2^53, where doubles no longer
  // hold every whole number.
  EXPECT_FALSE(resolve("9007199254740s", 1e6, frame, error));
}
