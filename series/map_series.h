#pragma once
// The frames of one data set: frame-major 32-bit floats, the value of
// channel c in frame f at f x channels + c.  A map is handed on by the address
// of its first value.
#include <cstddef>
#include <cstdint>
#include <vector>

// What the file's values are in: a recording's are microvolts, a frame
// file's are in whatever unit it was written in.
enum class MapUnit : std::int16_t { file, microvolts };

struct MapSeries {
  float* values = nullptr;  // from malloc: mapSeriesRelease frees it
  int frames = 0;
  int channels = 0;  // channelCount of the montage
  // Each frame's root mean square over the used channels, by which the map
  // was divided when it was scaled (after the average reference): the map
  // times it is the map in unit, as prepared.  Empty when the maps were not
  // scaled, or no memory was left for it.
  std::vector<double> unitScale;
  MapUnit unit = MapUnit::file;
};

inline float* mapOf(const MapSeries& series, int frame) {
  return series.values + static_cast<std::size_t>(frame) * static_cast<std::size_t>(series.channels);
}

// frames x channels zero floats; false when the memory cannot be had.
[[nodiscard]] bool mapSeriesAllocate(MapSeries& series, int frames, int channels);
// Safe on a series that was never allocated.
void mapSeriesRelease(MapSeries& series);
