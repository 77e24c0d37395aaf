// The starting frames reader on arbitrary bytes, and the k-means from what it
// accepts on a small fixed set of maps: a fit or a refusal with its words,
// never a frame out of range taken.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "microstates/microstates.h"
#include "microstates/microstates_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::vector<int>> rows;
  std::string cause;
  if (microstatesInitParse(rows, text, cause) != MicrostatesFileResult::ok) {
    if (cause.empty()) std::abort();
    return 0;
  }
  if (rows.empty() || rows.size() > std::size_t(microstatesMaxRestarts)) std::abort();
  for (const std::vector<int>& row : rows) {
    if (row.size() != rows.front().size() || row.size() > std::size_t(microstatesMaxClusters)) std::abort();
    for (int f : row)
      if (f < 0) std::abort();
  }
  // Twelve maps of four channels, one of them zero.
  constexpr int frames = 12, channels = 4;
  std::vector<double> maps(frames * channels);
  for (int n = 0; n < frames; ++n)
    for (int c = 0; c < channels; ++c) maps[std::size_t(n * channels + c)] = n == 7 ? 0.0 : std::sin(n * 1.7 + c * 2.3);
  if (rows.size() > 64) rows.resize(64);
  MicrostatesFitSettings settings;
  settings.clusters = int(rows.front().size());
  settings.init = rows;
  settings.maxIterations = 50;
  settings.threads = 1;
  MicrostatesFit fit;
  if (microstatesFit(fit, maps.data(), frames, channels, settings, cause) == MicrostatesResult::ok) {
    if (fit.labels.size() != std::size_t(frames) || fit.labels[7] != -1 ||
        fit.maps.size() != std::size_t(settings.clusters * channels) || !(fit.gev >= 0 && fit.gev <= 1 + 1e-12))
      std::abort();
  } else if (cause.empty()) {
    std::abort();
  }
  return 0;
}
