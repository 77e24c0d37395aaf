#pragma once
// The frames of one data set: frame-major 32-bit floats, the value of
// channel c in frame f at f x channels + c.  A map is handed on by the address
// of its first value.
#include <cstddef>

struct MapSeries {
  float* values = nullptr;  // from malloc: mapSeriesRelease frees it
  int frames = 0;
  int channels = 0;  // channelCount of the montage
};

inline float* mapOf(const MapSeries& series, int frame) {
  return series.values + static_cast<std::size_t>(frame) * static_cast<std::size_t>(series.channels);
}

// frames x channels zero floats; false when the memory cannot be had.
[[nodiscard]] bool mapSeriesAllocate(MapSeries& series, int frames, int channels);
// Safe on a series that was never allocated.
void mapSeriesRelease(MapSeries& series);
