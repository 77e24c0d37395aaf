#include "run/run_request.h"

#include <charconv>
#include <climits>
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

constexpr std::string_view illegalFrames = "ERROR: Illegal number of frames...";

RunCheck refuse(RunCheck check, std::string_view words, std::string& message) {
  message = words;
  return check;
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
    value = value * 10 - (text[at] - '0');
    if (value < INT16_MIN) return std::nullopt;
  }
  if (!negative) {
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
  const std::string_view number = text.substr(numberStart, at - numberStart);
  float value = 0.0f;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string_view withoutTrailingBlanks(std::string_view value) {
  const std::size_t last = value.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : value.substr(0, last + 1);
}

RunCheck checkColourValues(std::string_view palette, std::string_view enhancement, std::string_view polarity,
                           RunSettings& settings, std::string& message) {
  // A number beyond the range of its member fails like an illegal value; the
  // member then keeps what it held.
  const auto factor = readFieldReal(enhancement);
  if (factor) settings.enhancement = *factor;
  if (!factor || !(*factor > 0.0f))
    return refuse(RunCheck::enhancement, "ERROR: Enhancement must be positive...", message);
  const auto number = readFieldInteger(palette);
  const int paletteIndex = number ? *number - 1 : -1;
  if (number && paletteIndex >= INT16_MIN) settings.paletteIndex = static_cast<std::int16_t>(paletteIndex);
  if (!number || paletteIndex < 0 || paletteIndex > 5)
    return refuse(RunCheck::palette, "ERROR: Palette must be between 1 and 6...", message);
  const char answer = polarity.empty() ? '\0' : polarity.front();
  if (answer != 'Y' && answer != 'y' && answer != 'N' && answer != 'n')
    return refuse(RunCheck::polarity, "ERROR: Polarity must be Y or N...", message);
  settings.polarityOn = answer == 'Y' || answer == 'y';
  return RunCheck::ok;
}

RunCheck checkFrames(std::string_view text, std::int16_t& frames, std::string& message) {
  const auto count = readFieldInteger(text);
  if (count) frames = *count;
  if (!count || *count <= 0) return refuse(RunCheck::frames, illegalFrames, message);
  return RunCheck::ok;
}

RunCheck checkFrameCount(std::string_view text, std::optional<std::int64_t>& frames, std::string& message) {
  frames.reset();
  if (text == "all") return RunCheck::ok;
  std::size_t at = skipBlanks(text);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > INT_MAX) return refuse(RunCheck::frames, illegalFrames, message);
  }
  // -1 too is refused, as the form refuses it: only the word "all" reads
  // every frame.
  if (negative || value == 0) return refuse(RunCheck::frames, illegalFrames, message);
  frames = value;
  // "1e3" and "1.5" are read as the form reads them, up to the first other
  // character; the caller says what was read.
  const std::size_t digitsEnd = at;
  if (withoutTrailingBlanks(text).size() > digitsEnd || skipBlanks(text) > 0) {
    message = "read as " + std::to_string(value) + ", the digits before the first other character";
  } else {
    message.clear();
  }
  return RunCheck::ok;
}
