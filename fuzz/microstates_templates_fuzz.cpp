// The templates reader on arbitrary bytes.  What it accepts must be a table
// of finite numbers of the header's width, within the bounds; written back
// and read again it gives the same doubles; and back-fitting a few maps onto
// it either works or says why, with labels of its classes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "microstates/microstates.h"
#include "microstates/microstates_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MicrostatesTemplates t;
  std::string cause;
  if (microstatesTemplatesParse(t, text, cause) != MicrostatesFileResult::ok) {
    if (cause.empty()) std::abort();
    return 0;
  }
  const std::size_t width = t.labels.size();
  if (width < 2 || width > std::size_t(microstatesMaxChannels) || t.clusters < 2 ||
      t.clusters > microstatesMaxClusters || t.maps.size() != width * std::size_t(t.clusters))
    std::abort();
  for (double v : t.maps)
    if (!std::isfinite(v)) std::abort();
  MicrostatesTemplates back;
  if (microstatesTemplatesParse(back, microstatesTemplatesText(t.labels, t.maps.data(), t.clusters), cause) !=
          MicrostatesFileResult::ok ||
      back.maps != t.maps || back.labels != t.labels)
    std::abort();
  // The channels in reverse order, matched by label.
  std::vector<std::string> reversed(t.labels.rbegin(), t.labels.rend());
  std::vector<double> picked;
  if (microstatesTemplatesMatch(picked, t, reversed, cause) != MicrostatesFileResult::ok ||
      picked.size() != t.maps.size())
    std::abort();
  // Back-fit the templates themselves and their sum.
  std::vector<double> maps(t.maps);
  for (std::size_t c = 0; c < width; ++c) maps.push_back(t.maps[c] + t.maps[width + c]);
  std::vector<int> labels;
  MicrostatesBackfitSettings settings;
  settings.factor = 2;
  settings.halfWindow = 1;
  settings.minSegment = 2;
  settings.rejectEdges = true;
  const int frames = t.clusters + 1;
  const MicrostatesResult r =
      microstatesBackfit(labels, maps.data(), frames, int(width), picked.data(), t.clusters, settings, cause);
  if (r == MicrostatesResult::ok) {
    if (labels.size() != std::size_t(frames)) std::abort();
    for (int l : labels)
      if (l < -1 || l >= t.clusters) std::abort();
  } else if (cause.empty()) {
    std::abort();
  }
  return 0;
}
