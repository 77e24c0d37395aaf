#include "series/map_series.h"

#include <cstdlib>
#include <utility>

MapSeries::MapSeries(MapSeries&& other) noexcept
    : values(std::exchange(other.values, nullptr)),
      frames(std::exchange(other.frames, 0)),
      channels(std::exchange(other.channels, 0)),
      unitScale(std::exchange(other.unitScale, {})),
      unit(std::exchange(other.unit, MapUnit::file)) {}

MapSeries& MapSeries::operator=(MapSeries&& other) noexcept {
  if (this != &other) {
    std::free(values);
    values = std::exchange(other.values, nullptr);
    frames = std::exchange(other.frames, 0);
    channels = std::exchange(other.channels, 0);
    unitScale = std::exchange(other.unitScale, {});
    unit = std::exchange(other.unit, MapUnit::file);
  }
  return *this;
}

MapSeries::~MapSeries() { std::free(values); }

bool mapSeriesMake(MapSeries& series, int frames, int channels) {
  series = MapSeries{};
  if (frames <= 0 || channels <= 0) return false;
  series.values = static_cast<float*>(std::calloc(std::size_t(frames) * std::size_t(channels), sizeof(float)));
  if (!series.values) return false;
  series.frames = frames;
  series.channels = channels;
  return true;
}
