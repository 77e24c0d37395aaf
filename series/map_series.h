#pragma once
// The frames of one data set: frame-major 32-bit floats, the value of
// channel c in frame f at f x channels + c.  A map is handed on by the address
// of its first value.
#include <cstddef>

// Owns its values: they go with the series, or with the series assigned over
// it.  A series moves and is never copied.  The block comes from malloc, so
// that a loader may grow it in place and a caller may take it over (taking
// values and setting it to nullptr), to be let go with free.
struct MapSeries {
  float* values = nullptr;
  int frames = 0;
  int channels = 0;  // channelCount of the montage

  MapSeries() = default;
  MapSeries(const MapSeries&) = delete;
  MapSeries& operator=(const MapSeries&) = delete;
  MapSeries(MapSeries&& other) noexcept;
  MapSeries& operator=(MapSeries&& other) noexcept;
  ~MapSeries();
};

inline float* mapOf(const MapSeries& series, int frame) {
  return series.values + static_cast<std::size_t>(frame) * static_cast<std::size_t>(series.channels);
}

// frames x channels zero floats in place of what the series held; false
// (the series empty) when the memory cannot be had.
[[nodiscard]] bool mapSeriesMake(MapSeries& series, int frames, int channels);
