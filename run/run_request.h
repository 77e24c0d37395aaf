#pragma once
// The values of a run as the form holds them and batch mode takes them from
// the command line: how they are read, and the checks F10 makes of them, in
// its order, each naming the value it refuses and saying why.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/run_settings.h"

// Numbers as the form reads them from the start of a field value: leading
// blanks and tabs skipped, an optional sign, then digits up to the first other
// character.  No digit at all reads as 0.

// Decimal integer; empty when it does not fit 16 bits.
std::optional<std::int16_t> readFieldInteger(std::string_view text);

// Decimal number with optional fraction and exponent, as a 32-bit float; empty
// when it lies beyond the float range (too large, or so small that it would
// vanish).  "inf" and "nan" are no numbers and read as 0.
std::optional<float> readFieldReal(std::string_view text);

// A value as a file name or search mask: without its trailing blanks.
std::string_view withoutTrailingBlanks(std::string_view value);

// The value a check refused.
enum class RunCheck : std::int16_t { ok, enhancement, palette, polarity, frames };

// The colour values, in F10's order: enhancement, palette, polarity.  ok with
// the three set in settings; else the value refused and message, the form's
// words ("ERROR: Enhancement must be positive...").  A value that can be read
// is kept in settings even when its check refuses it, as the form keeps it.
[[nodiscard]] RunCheck checkColourValues(std::string_view palette, std::string_view enhancement,
                                         std::string_view polarity, RunSettings& settings, std::string& message);

// The form's Frames: a 16-bit count of at least one.  A count that can be
// read is kept in frames even when it is refused.
[[nodiscard]] RunCheck checkFrames(std::string_view text, std::int16_t& frames, std::string& message);

// Batch mode's frame counts: as the form reads them but up to INT_MAX, or
// "all", which leaves frames empty: every complete frame.  A count read from
// a text that holds more than its digits ("1e3", "1.5") is ok with message
// saying which number was read; otherwise message is empty on ok.
[[nodiscard]] RunCheck checkFrameCount(std::string_view text, std::optional<std::int64_t>& frames,
                                       std::string& message);
