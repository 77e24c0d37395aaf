#pragma once
// Output files are told apart by the ending of their names, in any case
// (OUT.NPY is as much an array as out.npy).
#include <cstdint>
#include <string_view>

// True when name ends with ending (given in lower case), ignoring the case of name.
bool nameEndsWith(std::string_view name, std::string_view ending);

// The formats of the figures.
enum class FigureFormat : std::int16_t { none, png, svg, pdf };
