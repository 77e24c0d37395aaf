/*
 * Reads a number from the front of a form field and ignores what follows it, so blank-filled
 * values need no trimming. Both readers skip blanks, take one optional sign and walk the digits by
 * index, testing the bound before each character, so an empty view is fine. An empty result means
 * out of range only; a caller that must refuse text without digits has to refuse 0.
 */
#include "shell/field_numbers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipBlanks(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

}  // namespace

std::optional<std::int16_t> readFieldInteger(std::string_view text) {
  std::size_t at = skipBlanks(text);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Accumulated as a negative number, which reaches the most negative 16-bit
  // value without a detour beyond the range.
  int value = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    // "-32768" runs through -3, -32, -327, -3276 and -32768 and passes. Checking after each digit
    // keeps the next product within 327680 in size, so int cannot overflow however many digits
    // follow.
    value = value * 10 - (text[at] - '0');
    if (value < INT16_MIN) return std::nullopt;
  }
  if (!negative) {
    // "32768" has reached -32768 here, which has no positive counterpart in 16 bits.
    if (value < -INT16_MAX) return std::nullopt;
    value = -value;
  }
  return static_cast<std::int16_t>(value);
}

std::optional<float> readFieldReal(std::string_view text) {
  const std::size_t start = skipBlanks(text);
  std::size_t at = start;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t numberStart = at;
  const std::size_t integerEnd = skipDigits(text, at);
  bool anyDigit = integerEnd > at;
  at = integerEnd;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fractionEnd = skipDigits(text, at + 1);
    // "5." and ".5" both count as numbers; a lone "." has no digit on either side and reads as 0.
    anyDigit = anyDigit || fractionEnd > at + 1;
    if (anyDigit) at = fractionEnd;
  }
  if (!anyDigit) return 0.0f;
  // An exponent counts only with at least one digit: "2e" and "2e+" read 2.
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t exponentEnd = skipDigits(text, exponent);
    if (exponentEnd > exponent) at = exponentEnd;
  }
  // Starts after the sign because from_chars accepts no leading '+'; the sign is applied to the
  // result instead.
  const std::string_view number = text.substr(numberStart, at - numberStart);
  float value = 0.0f;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  // "1e99" matches the scan above but exceeds a float, so from_chars reports an error. The end
  // test makes sure both scans agree on the length of the number.
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}
