#include "platform/chart_ticks.h"

#include <cmath>
#include <cstdio>

namespace {
// Values within this fraction of the spacing count as landing on a boundary.
constexpr double roundingSlack = 1e-9;
}  // namespace

std::vector<ChartTick> chartTicks(double intercept, double spacing, double low, double high) {
  std::vector<ChartTick> ticks;
  if (!(spacing > 0.0) || !(high >= low) || !std::isfinite(intercept) || !std::isfinite(low) ||
      !std::isfinite(high))
    return ticks;
  const double slack = spacing * roundingSlack;
  // Tick k from the intercept directly: repeated addition would drift.
  for (int k = 1; k <= chartMaxTicksPerSide; ++k) {
    const double value = intercept + k * spacing;
    if (value > high + slack) break;
    if (value >= low - slack) ticks.push_back({k, value});
  }
  for (int k = 1; k <= chartMaxTicksPerSide; ++k) {
    const double value = intercept - k * spacing;
    if (value < low - slack) break;
    if (value <= high + slack) ticks.push_back({-k, value});
  }
  return ticks;
}

std::string chartLabelText(double value, int everyNth, double spacing) {
  const double step = everyNth * spacing;
  int precision = 0;
  if (step > 0.0 && std::isfinite(step)) {
    const double decade = std::floor(std::log10(step));
    // Beyond 12 decimals a label says nothing more; the bound also keeps the
    // conversion to int defined for any step.
    if (decade < 1.0) precision = decade <= -11.0 ? 12 : 1 - int(decade);
  }
  if (std::fabs(value) < std::fabs(spacing) * roundingSlack) value = 0.0;
  if (value == 0.0) value = 0.0;  // -0 reads as 0
  char text[400];
  std::snprintf(text, sizeof text, "%*.*f", 1, precision, value);
  return text;
}
