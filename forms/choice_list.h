#pragma once
// A framed pop-up list of fixed choices with a moving highlight.
#include <cstdint>
#include <span>
#include <string_view>

// Draws the list with its frame's top-left corner at (row, column), lets the
// user pick a line and removes the list again (blanks in the caller's colours).
// Result: the chosen index from 0, or -1 when the user pressed Esc.
std::int16_t chooseFromList(std::span<const std::string_view> items, std::string_view title,
                            std::int16_t column, std::int16_t row);
