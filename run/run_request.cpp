#include "run/run_request.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>

#include "montage/montage_file.h"
#include "run/exclude_channels.h"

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

RunChecked refuse(RunField field, RunFailure failure, RunRefusal& refusal) {
  refusal = RunRefusal{field, failure, {}, 0};
  return RunChecked::refused;
}

// The form's Frames: a 16-bit count of at least one.
RunChecked formFrames(std::string_view text, RunField field, FrameCount& frames, RunRefusal& refusal) {
  const auto count = readFieldInteger(text);
  if (count) frames = *count;
  if (!count || *count <= 0) return refuse(field, RunFailure::illegalFrames, refusal);
  return RunChecked::ok;
}

// Batch mode's: as the form reads them but up to INT_MAX, or "all", which
// leaves frames empty.  loose: the count was read from a text that holds more
// than its digits.
RunChecked batchFrames(std::string_view text, RunField field, FrameCount& frames, bool& loose, RunRefusal& refusal) {
  frames.reset();
  loose = false;
  if (text == "all") return RunChecked::ok;
  std::size_t at = skipBlanks(text);
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > INT_MAX) return refuse(field, RunFailure::illegalFrames, refusal);
  }
  // -1 too is refused, as the form refuses it: only the word "all" reads
  // every frame.
  if (negative || value == 0) return refuse(field, RunFailure::illegalFrames, refusal);
  frames = value;
  // "1e3" and "1.5" are read as the form reads them, up to the first other
  // character; the caller says what was read.
  loose = withoutTrailingBlanks(text).size() > at || skipBlanks(text) > 0;
  return RunChecked::ok;
}

}  // namespace

RunChecked checkMontageFile(std::string_view text, Montage& montage, RunRefusal& refusal) {
  const std::string name(text);
  std::string cause;
  int error = 0;
  const MontageRead read = readMontage(name, montage, error, cause);
  RunFailure failure = RunFailure::montageBad;
  switch (read) {
    case MontageRead::ok: return RunChecked::ok;
    case MontageRead::noMemory: failure = RunFailure::montageNoMemory; break;
    case MontageRead::bad: failure = RunFailure::montageBad; break;
    case MontageRead::cannotOpen: failure = RunFailure::montageCannotOpen; break;
  }
  refusal = RunRefusal{RunField::montage, failure, cause, failure == RunFailure::montageCannotOpen ? error : 0};
  return RunChecked::refused;
}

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

RunChecked checkEnhancementFactor(double factor, RunRefusal& refusal) {
  // A float holds it: infinity and 1e39 are as far from a factor as 0 is.
  if (!(factor > 0.0f) || !(factor <= std::numeric_limits<float>::max()))
    return refuse(RunField::enhancement, RunFailure::enhancementNotPositive, refusal);
  return RunChecked::ok;
}

RunChecked checkPaletteNumber(long long number, RunRefusal& refusal) {
  if (number < 1 || number > 6) return refuse(RunField::palette, RunFailure::paletteOutOfRange, refusal);
  return RunChecked::ok;
}

RunChecked checkColourValues(std::string_view palette, std::string_view enhancement, std::string_view polarity,
                             RunSettings& settings, RunRefusal& refusal) {
  // A number beyond the range of its member fails like an illegal value; the
  // member then keeps what it held.
  const auto factor = readFieldReal(enhancement);
  if (factor) settings.enhancement = *factor;
  if (!factor) return refuse(RunField::enhancement, RunFailure::enhancementNotPositive, refusal);
  if (checkEnhancementFactor(*factor, refusal) != RunChecked::ok) return RunChecked::refused;
  const auto number = readFieldInteger(palette);
  const int paletteIndex = number ? *number - 1 : -1;
  if (number && paletteIndex >= INT16_MIN) settings.paletteIndex = static_cast<std::int16_t>(paletteIndex);
  if (!number) return refuse(RunField::palette, RunFailure::paletteOutOfRange, refusal);
  if (checkPaletteNumber(*number, refusal) != RunChecked::ok) return RunChecked::refused;
  const char answer = polarity.empty() ? '\0' : polarity.front();
  if (answer != 'Y' && answer != 'y' && answer != 'N' && answer != 'n')
    return refuse(RunField::polarity, RunFailure::polarityNotYesNo, refusal);
  settings.polarityOn = answer == 'Y' || answer == 'y';
  return RunChecked::ok;
}

RunChecked checkRun(const RunValues& values, RunRequest& request, RunRefusal& refusal) {
  std::string cause;
  if (checkMontageFile(withoutTrailingBlanks(values.montage), request.montage, refusal) != RunChecked::ok)
    return RunChecked::refused;
  if (!excludeChannels(request.montage, request.settings.exclude,
                       {std::string(withoutTrailingBlanks(values.file1)), std::string(withoutTrailingBlanks(values.file2))},
                       cause)) {
    refusal = RunRefusal{RunField::exclude, RunFailure::excludeMissing, cause, 0};
    return RunChecked::refused;
  }
  if (checkColourValues(values.palette, values.enhancement, values.polarity, request.settings, refusal) !=
          RunChecked::ok)
    return RunChecked::refused;
  request.lockstep = !values.frames2;
  const bool batch = values.counting == FrameCounting::batch;
  if (batch ? batchFrames(values.frames, RunField::frames, request.frames1, request.frames1Loose, refusal) !=
                  RunChecked::ok
            : formFrames(values.frames, RunField::frames, request.frames1, refusal) != RunChecked::ok)
    return RunChecked::refused;
  request.frames2 = request.frames1;
  request.frames2Loose = false;
  if (values.frames2) {
    if (batch ? batchFrames(*values.frames2, RunField::frames2, request.frames2, request.frames2Loose, refusal) !=
                    RunChecked::ok
              : formFrames(*values.frames2, RunField::frames2, request.frames2, refusal) != RunChecked::ok)
      return RunChecked::refused;
  }
  request.name1 = withoutTrailingBlanks(values.file1);
  request.name2 = withoutTrailingBlanks(values.file2);
  return RunChecked::ok;
}

std::string runRefusalText(const RunRefusal& r) {
  switch (r.failure) {
    case RunFailure::montageNoMemory: return "ERROR: Out of memory";
    case RunFailure::excludeMissing: return r.cause;
    case RunFailure::montageBad: return "ERROR: Montage file bad: " + r.cause;
    case RunFailure::montageCannotOpen:
      return std::string("ERROR: Cannot read montage") + (r.error != 0 ? std::string(": ") + std::strerror(r.error) : "");
    case RunFailure::enhancementNotPositive: return "ERROR: Enhancement must be positive...";
    case RunFailure::paletteOutOfRange: return "ERROR: Palette must be between 1 and 6...";
    case RunFailure::polarityNotYesNo: return "ERROR: Polarity must be Y or N...";
    case RunFailure::illegalFrames: return "ERROR: Illegal number of frames...";
  }
  return "ERROR: Illegal number of frames...";
}

RunRequest lockstepRequest(std::string_view name1, std::string_view name2, FrameCount frames, const Montage& montage,
                           const RunSettings& settings) {
  RunRequest request;
  request.name1 = name1;
  request.name2 = name2;
  request.montage = montage;
  request.settings = settings;
  request.frames1 = request.frames2 = frames;
  return request;
}
