#include "viewer/frame_loading.h"

#include <cmath>
#include <cstdlib>

#include "matrix/average_reference.h"

void normaliseMap(float* map, const Montage& montage, bool averageReference) {
  const std::vector<int>& usedChannels = montage.usedChannels;
  if (averageReference) averageReferenceMap(map, usedChannels.data(), usedChannels.size());
  float sum = 0.0f;
  for (const int c : usedChannels) sum = sum + map[c] * map[c];
  const double used = double(usedChannels.size());
  if (sum == 0.0f || !std::isfinite(sum)) {
    // The float sum says nothing when it overflows (values beyond about 1e19
    // would make the whole map 0) or when the squares of values that are not
    // all zero underflow (below about 1e-19, the map would stay unscaled):
    // such a map is scaled from a sum in double, which holds every float's square.
    double wideSum = 0.0;
    for (const int c : usedChannels) wideSum += double(map[c]) * double(map[c]);
    // A zero sum also covers a montage without used channels, so used is never 0 below.
    if (wideSum == 0.0) return;
    const double wideRms = std::sqrt(wideSum / used);
    for (const int c : usedChannels) map[c] = float(double(map[c]) / wideRms);
    return;
  }
  const float rms = float(std::sqrt(double(sum) / used));
  for (const int c : usedChannels) map[c] = float(double(map[c]) / double(rms));
}

bool mapSeriesAllocate(MapSeries& series, int frames, int channels) {
  series = MapSeries{};
  if (frames <= 0 || channels <= 0) return false;
  series.values = static_cast<float*>(std::calloc(std::size_t(frames) * std::size_t(channels), sizeof(float)));
  if (!series.values) return false;
  series.frames = frames;
  series.channels = channels;
  return true;
}

void mapSeriesRelease(MapSeries& series) {
  std::free(series.values);
  series = MapSeries{};
}

namespace {
bool readValue(FrameReader& reader, float& value) { return frameReadValue(reader, value); }
bool readValue(FrameSource& source, float& value) { return frameSourceValue(source, value); }

template <class Source>
ViewerResult loadFramesFrom(Source& file1, Source& file2, MapSeries& series1, MapSeries& series2,
                            const Montage& montage, int requested, int& frames, LoadStop* stop,
                            bool averageReference) {
  const int channels = montage.channelCount;
  if (channels <= 0 || requested > series1.frames || requested > series2.frames || series1.channels != channels ||
      series2.channels != channels)
    return ViewerResult::file1Failed;
  for (int f = 0; f < requested; ++f) {
    float* map1 = mapOf(series1, f);
    float* map2 = mapOf(series2, f);
    for (int c = 0; c < channels; ++c) {
      const bool read1 = readValue(file1, map1[c]);
      if (read1 && readValue(file2, map2[c])) continue;
      if (c > 0) {
        if (stop) *stop = LoadStop{read1 ? 2 : 1, f, c};
        return ViewerResult::file1Failed;
      }
      // At a frame boundary the frames before this one are the run's.  With
      // none of them there is nothing to show; the file that ran out is named.
      if (f == 0) {
        if (stop) *stop = LoadStop{read1 ? 2 : 1, 0, 0};
        return read1 ? ViewerResult::file2Failed : ViewerResult::file1Failed;
      }
      frames = f;
      return ViewerResult::normalEnd;
    }
    normaliseMap(map1, montage, averageReference);
    normaliseMap(map2, montage, averageReference);
  }
  if (requested <= 0) return ViewerResult::file1Failed;
  frames = requested;
  return ViewerResult::normalEnd;
}
}  // namespace

ViewerResult loadFrames(FrameReader& file1, FrameReader& file2, MapSeries& series1, MapSeries& series2,
                        const Montage& montage, int requested, int& frames, bool averageReference) {
  return loadFramesFrom(file1, file2, series1, series2, montage, requested, frames, static_cast<LoadStop*>(nullptr),
                        averageReference);
}

ViewerResult loadFrames(FrameSource& file1, FrameSource& file2, MapSeries& series1, MapSeries& series2,
                        const Montage& montage, int requested, int& frames, LoadStop& stop, bool averageReference) {
  return loadFramesFrom(file1, file2, series1, series2, montage, requested, frames, &stop, averageReference);
}
