#include "run/preparation_text.h"

#include <cstdio>

namespace {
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
  return text;
}

std::string preparationLine(const RunSettings& settings) {
  const std::string preparation = preparationText(settings);
  return preparation.empty() ? preparation : "Prepared: " + preparation;
}
