/*
 * Parses a colour map's name and a colour range's text into structs reset beforehand, returning
 * false for bad input, and looks up single colours in the 256-entry tables of the continuous maps.
 */
#include "output/colour_map.h"

#include <charconv>
#include <cmath>

extern const std::uint8_t viridisTable[256][3];
extern const std::uint8_t rdBuTable[256][3];

const char* const colourMapNames = "palette1 to palette6, viridis, viridis_r, RdBu, RdBu_r";

bool colourMapNamed(std::string_view name, ColourMap& map) {
  map = ColourMap{};
  map.name = std::string(name);
  if (name.size() == 8 && name.starts_with("palette") && name[7] >= '1' && name[7] <= '6') {
    map.palette = name[7] - '1';
    return true;
  }
  const bool reversed = name.ends_with("_r");
  // Only table maps take the suffix: "viridis_r" leaves "viridis", while "palette1_r" matches
  // nothing and is refused.
  const std::string_view base = reversed ? name.substr(0, name.size() - 2) : name;
  if (base == "viridis")
    map.table = viridisTable;
  else if (base == "RdBu")
    map.table = rdBuTable;
  else
    return false;
  map.reversed = reversed;
  return true;
}

std::uint32_t colourMapAt(const ColourMap& map, double position) {
  // A palette map has no table, so it gives black here.
  if (!map.table) return 0;
  // Stays 128 for NaN, which fails both comparisons below; reversed, that becomes 127.
  int entry = 128;
  if (position >= 1)
    entry = 255;
  else if (position > 0)
    entry = int(position * 256);  // below 256 for every position below 1
  else if (!std::isnan(position))
    entry = 0;
  if (map.reversed) entry = 255 - entry;
  const std::uint8_t* c = map.table[entry];
  return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
}

namespace {
bool readFloat(std::string_view text, float& value) {
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  // from_chars accepts "inf" and "nan" and stops quietly at trailing text, hence the two further
  // checks.
  return problem == std::errc{} && stop == end && std::isfinite(value);
}
}  // namespace

bool parseColourRange(std::string_view text, ColourRange& range, std::string& problem) {
  range = ColourRange{};
  if (text == "auto") {
    range.kind = ColourRange::data;
    return true;
  }
  const std::size_t colon = text.find(':');
  // A second colon stays in high, so "0:1:2" fails on "1:2".
  const std::string_view low = text.substr(0, colon), high = colon == text.npos ? "" : text.substr(colon + 1);
  if (colon == text.npos || !readFloat(low, range.low) || !readFloat(high, range.high)) {
    problem = std::string(1, '\'').append(text).append("' is neither LO:HI (two numbers) nor auto");
    return false;
  }
  // Compared as floats, so differing texts that round to one value are refused too; figures divide
  // by high - low.
  if (!(range.low < range.high)) {
    problem = std::string("LO ").append(low).append(" is not below HI ").append(high);
    return false;
  }
  range.kind = ColourRange::fixed;
  return true;
}
