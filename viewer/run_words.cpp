#include "viewer/run_words.h"

#include <cstdio>

std::string runTitle(const RunSettings& settings) {
  return settings.averageReference ? "VESKAN (average reference)" : "";
}

std::string preparationSetting(const SeriesPreparation& preparation) {
  const FilterBand& band = preparation.band;
  char filter[96] = "";
  if (band.highPassHz > 0 && band.lowPassHz > 0)
    std::snprintf(filter, sizeof filter, "Band-pass %g-%g Hz", band.highPassHz, band.lowPassHz);
  else if (band.highPassHz > 0)
    std::snprintf(filter, sizeof filter, "High-pass %g Hz", band.highPassHz);
  else if (band.lowPassHz > 0)
    std::snprintf(filter, sizeof filter, "Low-pass %g Hz", band.lowPassHz);
  const std::string demeaned = "each channel less its mean over the frames used";
  if (!band.any())
    return preparation.demean ? "  No filter; " + demeaned
                              : "  No filter, channels as read (--high-pass, --low-pass, --demean)";
  return "  " + std::string(filter) + " (zero-phase Butterworth, order 4)" +
         (preparation.demean ? ", then --demean" : "");
}
