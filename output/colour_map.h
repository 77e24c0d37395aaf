#pragma once
// The colour maps and colour ranges of the figures.  A figure takes one of
// the screen's six palettes, in its 14 bands, or a continuous map known by the
// name matplotlib gives it, drawn from that map's published 256-colour table.
// The range says which correlations the scale spans: the plain scale, two
// values (LO:HI), or the data's own minimum and maximum.
#include <cstdint>
#include <string>
#include <string_view>

struct ColourMap {
  int palette = -1;  // 0..5: a palette of the screen; -1: the continuous table
  const std::uint8_t (*table)[3] = nullptr;  // 256 colours from the low end to the high end
  bool reversed = false;                     // the table read from its high end
  std::string name;
};

// palette1 .. palette6, viridis, viridis_r, RdBu, RdBu_r (matplotlib's names,
// case and all).  False for any other name.
[[nodiscard]] bool colourMapNamed(std::string_view name, ColourMap& map);
// The names colourMapNamed knows, for messages and the help.
extern const char* const colourMapNames;

// 0x00RRGGBB, 8 bits a gun, of a continuous map at a position from 0 (low
// end) to 1 (high end), as matplotlib picks it: entry floor(position x 256),
// the last entry from 255/256 up; outside 0..1 the end colours, and a
// position that is no number the middle one.
std::uint32_t colourMapAt(const ColourMap& map, double position);

struct ColourRange {
  enum Kind : std::int16_t { scale, fixed, data } kind = scale;
  float low = 0, high = 0;  // for fixed
};

// "LO:HI" (LO below HI, both finite) or "auto".  False with problem saying
// what is wrong with which value.
[[nodiscard]] bool parseColourRange(std::string_view text, ColourRange& range, std::string& problem);

// How the figures of a run colour the matrix: the colour map (none: the
// run's palette) and the range.
struct FigureColours {
  bool mapGiven = false;
  ColourMap map;
  ColourRange range;
};
