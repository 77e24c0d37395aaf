#pragma once
// Numbers as the form reads them from the start of a field value: leading
// blanks and tabs skipped, an optional sign, then digits up to the first other
// character.  No digit at all reads as 0.
#include <cstdint>
#include <optional>
#include <string_view>

// Decimal integer; empty when it does not fit 16 bits.
std::optional<std::int16_t> readFieldInteger(std::string_view text);

// Decimal number with optional fraction and exponent, as a 32-bit float; empty
// when it lies beyond the float range (too large, or so small that it would
// vanish).  "inf" and "nan" are no numbers and read as 0.
std::optional<float> readFieldReal(std::string_view text);
