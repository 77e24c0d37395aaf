#pragma once
// The values of a run as the form holds them and batch mode takes them from
// the command line: how they are read, and the checks F10 makes of them, in
// its order, each refusal naming the value it refuses and why, as data that
// each front end words in its own way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "montage/montage.h"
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

// Frames a run reads of a file: a count, or none for every complete frame
// (batch mode's "all").
using FrameCount = std::optional<std::int64_t>;

// How a frame count is read: as the form's Frames, a 16-bit count of at least
// one; or as batch mode's, up to INT_MAX or "all".  Either reads a count as
// the form reads its numbers, up to the first other character.
enum class FrameCounting : std::int16_t { form, batch };

// The values of one run as the form holds them or the command line gives
// them, before any check.
struct RunValues {
  std::string_view file1, file2, montage;
  std::string_view palette = "1", enhancement = "1.000", polarity = "y";
  std::string_view frames;
  // File 2's own count (batch mode's --frames2): the files are then read each
  // alone; none: as many frames as file 1, both files read together.
  std::optional<std::string_view> frames2;
  FrameCounting counting = FrameCounting::form;
};

// A run as the checks leave it, ready to load.
struct RunRequest {
  std::string name1, name2;  // the files, without their trailing blanks
  Montage montage;
  RunSettings settings;
  FrameCount frames1, frames2;
  bool lockstep = true;  // frames2 is frames1 and both files are read together
  // Whether a count was read from a text that holds more than its digits
  // ("1e3" reads 1, " 5" reads 5), which batch mode says.
  bool frames1Loose = false, frames2Loose = false;
};

// The value a check refused, and why.
enum class RunField : std::int16_t { montage, exclude, enhancement, palette, polarity, frames, frames2 };
enum class RunFailure : std::int16_t {
  montageCannotOpen,
  montageBad,
  montageNoMemory,
  excludeMissing,          // the settings' excluded channels: one not there, or none left
  enhancementNotPositive,  // or beyond the float range
  paletteOutOfRange,       // not 1 to 6
  polarityNotYesNo,
  illegalFrames,
};
struct RunRefusal {
  RunField field = RunField::montage;
  RunFailure failure = RunFailure::montageCannotOpen;
  std::string cause;  // the montage's: what the reader found wrong, and where; the exclusion's: which channel
  int error = 0;      // montageCannotOpen: the system's error number (0: none known)
};

enum class RunChecked : std::int16_t { ok, refused };

// The checks F10 makes, in its order: the montage and the channels the
// settings exclude from it, then the colours
// (enhancement, palette, polarity), then the frames (file 1's, then file
// 2's).  request comes in with the settings the values do not decide (the
// command line's) and leaves with the montage and the settings as far as
// they could be read: a value that can be read is kept even when its check
// refuses it, as the form keeps it.  ok with the whole request filled in;
// else refusal says which value and why.
[[nodiscard]] RunChecked checkRun(const RunValues& values, RunRequest& request, RunRefusal& refusal);

// The colours alone, in the same order, for what draws with them and reads
// no files (the legend).
[[nodiscard]] RunChecked checkColourValues(std::string_view palette, std::string_view enhancement,
                                           std::string_view polarity, RunSettings& settings, RunRefusal& refusal);

// The checks of a palette number (1 to 6) and an enhancement factor given as
// numbers rather than as text.
[[nodiscard]] RunChecked checkPaletteNumber(long long number, RunRefusal& refusal);
[[nodiscard]] RunChecked checkEnhancementFactor(double factor, RunRefusal& refusal);

// The montage file of that name alone, as the first of the checks reads it.
[[nodiscard]] RunChecked checkMontageFile(std::string_view name, Montage& montage, RunRefusal& refusal);

// What the program says of a refusal wherever it is not on the form: the
// form's words for a check of the values ("ERROR: Palette must be between 1
// and 6..."), and for the montage its ERROR line with the cause
// ("ERROR: Montage file bad: CAUSE"); for the excluded channels the cause
// alone, which batch mode gives after "--exclude".
std::string runRefusalText(const RunRefusal& refusal);

// A request for both files read together, made from values a caller holds
// already checked (the tests, the benchmarks and the fuzz targets).
RunRequest lockstepRequest(std::string_view name1, std::string_view name2, FrameCount frames, const Montage& montage,
                           const RunSettings& settings = {});
