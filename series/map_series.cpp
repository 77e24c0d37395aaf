#include "series/map_series.h"

#include <cstdlib>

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
