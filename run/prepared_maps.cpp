#include "run/prepared_maps.h"

#include <cmath>
#include <new>
#include <utility>

SeriesLoad runKeepPrepared(LoadedRun& run, SeriesFailure& failure) {
  if (!run.files[0].prepared.empty() && !run.files[1].prepared.empty()) return SeriesLoad::ok;
  const RunSettings& s = run.settings;
  const std::array<SeriesSource, 2> sources{SeriesSource{run.name1, s.start1, run.frames1},
                                            SeriesSource{run.name2, s.start2, run.frames2}};
  SeriesOptions options{run.lockstep ? SeriesOptions::Reading::lockstep : SeriesOptions::Reading::eachAlone,
                        s.averageReference, s.threads, false, s.preparation, commandLineNames};
  options.keepPrepared = true;
  std::array<LoadedSeries, 2> unscaled;
  if (const SeriesLoad load = loadSeries(sources, run.montage, options, unscaled, failure); load != SeriesLoad::ok)
    return load;
  for (std::size_t i = 0; i < 2; ++i) run.files[i].prepared = std::move(unscaled[i].prepared);
  return SeriesLoad::ok;
}

void runReleasePrepared(LoadedRun& run) {
  for (LoadedSeries& file : run.files) std::vector<float>().swap(file.prepared);
}

RunMaps runMicrostateMaps(const LoadedRun& run, int file, std::vector<double>& maps, int& frames,
                          int& notFiniteFrame) {
  const std::vector<float>& prepared = run.files[file == 2 ? 1 : 0].prepared;
  const std::size_t channels = run.montage.usedChannels.size();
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
