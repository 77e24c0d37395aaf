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

// Owns its values: they go with the series, or with the series assigned over
// it.  A series moves and is never copied.  The block comes from malloc, so
// that a loader may grow it in place and a caller may take it over (taking
// values and setting it to nullptr), to be let go with free.
struct MapSeries {
  float* values = nullptr;
  int frames = 0;
  int channels = 0;  // channelCount of the montage
  // Each frame's root mean square over the used channels, by which the map
  // was divided when it was scaled (after the average reference): the map
  // times it is the map in unit, as prepared.  Empty when the maps were not
  // scaled, or no memory was left for it.
  std::vector<double> unitScale;
  MapUnit unit = MapUnit::file;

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
