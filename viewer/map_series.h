#pragma once
// The frames of one frame data file: frame-major 32-bit floats, the value of
// channel c in frame f at f x channels + c.  A map is handed on by the address
// of its first value.
#include <cstddef>

struct MapSeries {
  float* values = nullptr;
  int frames = 0;    // allocated frames
  int channels = 0;  // channelCount of the montage
};

inline float* mapOf(const MapSeries& series, int frame) {
  return series.values + static_cast<std::size_t>(frame) * static_cast<std::size_t>(series.channels);
}
