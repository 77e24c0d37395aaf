#include "run/preparation_text.h"

#include <cstdio>

namespace {
// A number as the titles write it: %g.
std::string hertz(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
}  // namespace

std::string preparationText(const RunSettings& settings) {
  const FilterBand& band = settings.preparation.band;
  std::string text;
  if (band.highPassHz > 0 && band.lowPassHz > 0)
    text = "band-pass " + hertz(band.highPassHz) + "-" + hertz(band.lowPassHz) + " Hz";
  else if (band.highPassHz > 0)
    text = "high-pass " + hertz(band.highPassHz) + " Hz";
  else if (band.lowPassHz > 0)
    text = "low-pass " + hertz(band.lowPassHz) + " Hz";
  if (settings.preparation.demean) text += std::string(text.empty() ? "" : ", ") + "channel means removed";
  // Each file's maps the average of its epochs: of which events, over which window.
  const auto& epochs = settings.preparation.epochs;
  const auto epochText = [](const EpochRequest& e) {
    std::string codes;
    for (const std::string& c : e.conditions) codes += (codes.empty() ? "" : ",") + c;
    return "epochs of " + codes + " from " + hertz(e.tmin) + " to " + hertz(e.tmax) + " s";
  };
  const bool same = epochs[0] && epochs[1] && epochText(*epochs[0]) == epochText(*epochs[1]);
  for (int i = 0; i < 2; ++i) {
    if (!epochs[std::size_t(i)] || (same && i == 1)) continue;
    text += std::string(text.empty() ? "" : ", ") + (same ? "" : "file " + std::to_string(i + 1) + " ") +
            epochText(*epochs[std::size_t(i)]);
  }
  return text;
}

std::string preparationLine(const RunSettings& settings) {
  const std::string preparation = preparationText(settings);
  return preparation.empty() ? preparation : "Prepared: " + preparation;
}
