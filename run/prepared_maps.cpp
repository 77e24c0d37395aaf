#include "run/prepared_maps.h"

#include <cmath>
#include <new>
#include <utility>

bool runKeepsPrepared(const RunSettings& s) {
  return s.keepPreparedMaps || runClassesAsked(s.classes) || s.gfpPeakDistance > 0;
}

void runReleasePrepared(LoadedRun& run) {
  for (LoadedSeries& file : run.files) std::vector<float>().swap(file.prepared);
}

RunMaps runMicrostateMaps(const LoadedRun& run, int file, std::vector<double>& maps, int& frames,
                          int& notFiniteFrame) {
  const std::vector<float>& prepared = run.files[file == 2 ? 1 : 0].prepared;
  const std::size_t channels = run.montage.usedChannels.size();
  if (prepared.empty() && channels > 0 && runSeries(run, file).frames > 0) return RunMaps::notKept;
  frames = channels > 0 ? int(prepared.size() / channels) : 0;
  try {
    maps.resize(std::size_t(frames) * channels);
  } catch (const std::bad_alloc&) {
    maps.clear();
    return RunMaps::noMemory;
  }
  for (int n = 0; n < frames; ++n) {
    const float* map = prepared.data() + std::size_t(n) * channels;
    double* out = maps.data() + std::size_t(n) * channels;
    double sum = 0.0;
    for (std::size_t c = 0; c < channels; ++c) {
      out[c] = double(map[c]);
      if (!std::isfinite(out[c])) {
        notFiniteFrame = n;
        return RunMaps::notFinite;
      }
      sum = sum + out[c];
    }
    if (run.settings.averageReference)
      for (std::size_t c = 0; c < channels; ++c) out[c] = out[c] - sum / double(channels);
  }
  return RunMaps::ok;
}
