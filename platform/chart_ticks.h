#pragma once
// Where the ticks of an axis lie and how their labels read: pure functions of
// the range and the spacing, so that the axes can be checked without a screen.
#include <string>
#include <vector>

struct ChartTick {
  int k;         // intercept + k x spacing; negative k on the low side
  double value;
};

// Ticks at intercept + k x spacing for k = 1, 2, ... and k = -1, -2, ... that
// lie within [low, high] (a hair of rounding allowed), high side first.  No
// ticks for a spacing that is not positive or an empty range; never more than
// chartMaxTicksPerSide on a side.
std::vector<ChartTick> chartTicks(double intercept, double spacing, double low, double high);
inline constexpr int chartMaxTicksPerSide = 4096;

// The label of a tick value: "%*.*f" with width 1 and precision
// max(0, 1 - floor(log10(everyNth x spacing))); a value within rounding of
// zero reads 0, never -0.
std::string chartLabelText(double value, int everyNth, double spacing);
