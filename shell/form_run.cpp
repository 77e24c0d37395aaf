#include "shell/form_run.h"

#include <cstdio>
#include <string_view>

#include "forms/screen_frame.h"
#include "montage/montage_file.h"
#include "platform/console.h"
#include "shell/field_numbers.h"
#include "shell/form_layout.h"
#include "shell/message_wait.h"

namespace {

constexpr std::string_view outOfMemory = "ERROR: Out of memory, press any key...";
constexpr std::string_view readingError = "ERROR: Reading error, press any key...";
constexpr std::string_view montageBad = "ERROR: Montage file bad, press any key...";

// The cause goes to standard error (once the terminal is the shell's again)
// and stays for the help screen; the message goes on the form.
FormStep fail(RunParameters& parameters, const std::string& cause, std::string_view message, std::int16_t field,
              std::int16_t& currentField, FormStep continueWith = FormStep::fullRedraw) {
  parameters.lastFailure = cause;
  consoleDiagnostic(cause);
  return waitAfterFailure(message, field, continueWith, currentField);
}

std::string quoted(const std::string& value) { return "'" + std::string(withoutTrailingBlanks(value)) + "'"; }

}  // namespace

FormStep startRun(RunParameters& parameters, std::int16_t& currentField, ViewerCall viewer) {
  showMessage("Reading...");
  parameters.lastFailure.clear();

  const std::string montageName(withoutTrailingBlanks(parameters.values[Field::montageFile]));
  std::string montageCause;
  const MontageRead montageRead = readMontage(montageName, parameters.montage, &montageCause);
  const std::string montageFailure = montageName + ": " + montageCause;
  switch (montageRead) {
    case MontageRead::noMemory:
      return fail(parameters, montageFailure, outOfMemory, Field::montageFile, currentField);
    case MontageRead::bad:
      return fail(parameters, montageFailure, montageBad, Field::montageFile, currentField);
    case MontageRead::cannotOpen:
      return fail(parameters, montageFailure, "ERROR: Cannot read montage, press any key...", Field::montageFile,
                  currentField);
    case MontageRead::ok:
      break;
  }

  // A number beyond the range of its member fails like an illegal value; the
  // member then keeps what it held.
  const auto enhancement = readFieldReal(parameters.values[Field::enhancement]);
  if (enhancement) parameters.enhancement = *enhancement;
  if (!enhancement || !(*enhancement > 0.0f)) {
    return fail(parameters, "Enhancement " + quoted(parameters.values[Field::enhancement]) + " is not a number above 0",
                "ERROR: Enhancement must be positive...", Field::enhancement, currentField);
  }

  const auto palette = readFieldInteger(parameters.values[Field::palette]);
  const int paletteIndex = palette ? *palette - 1 : -1;
  if (palette && paletteIndex >= INT16_MIN) parameters.paletteIndex = static_cast<std::int16_t>(paletteIndex);
  if (!palette || paletteIndex < 0 || paletteIndex > 5) {
    return fail(parameters, "Palette " + quoted(parameters.values[Field::palette]) + " is not a number from 1 to 6",
                "ERROR: Palette must be between 1 and 6...", Field::palette, currentField);
  }

  const std::string& polarity = parameters.values[Field::polarity];
  const char answer = polarity.empty() ? '\0' : polarity.front();
  if (answer == 'Y' || answer == 'y') {
    parameters.polarityOn = 1;
  } else if (answer == 'N' || answer == 'n') {
    parameters.polarityOn = 0;
  } else {
    return fail(parameters, "Polarity on " + quoted(polarity) + " is neither Y nor N",
                "ERROR: Polarity must be Y or N...", Field::polarity, currentField);
  }

  const auto frames = readFieldInteger(parameters.values[Field::frames]);
  if (frames) parameters.frameCount = *frames;
  if (!frames || *frames <= 0) {
    return fail(parameters, "Frames " + quoted(parameters.values[Field::frames]) + " is not a number from 1 to 32767",
                "ERROR: Illegal number of frames...", Field::frames, currentField);
  }

  const RunSettings settings{parameters.paletteIndex, parameters.enhancement, parameters.polarityOn != 0,
                             parameters.start1, parameters.start2};
  std::string cause;
  switch (viewer(withoutTrailingBlanks(parameters.values[Field::inputFile1]),
                 withoutTrailingBlanks(parameters.values[Field::inputFile2]), parameters.frameCount,
                 parameters.montage, settings, &cause)) {
    case ViewerResult::normalEnd: {
      char formatted[16];
      std::snprintf(formatted, sizeof formatted, "%4i", static_cast<int>(parameters.frameCount));
      parameters.values[Field::frames] = formatted;
      return FormStep::fullRedraw;
    }
    case ViewerResult::file1Failed:
      return fail(parameters, cause, readingError, Field::inputFile1, currentField, FormStep::formAlone);
    case ViewerResult::file2Failed:
      return fail(parameters, cause, readingError, Field::inputFile2, currentField, FormStep::formAlone);
    case ViewerResult::outOfMemory:
      return fail(parameters, cause, outOfMemory, Field::frames, currentField, FormStep::formAlone);
    case ViewerResult::montageMismatch:
      return fail(parameters, cause, montageBad, Field::montageFile, currentField, FormStep::formAlone);
  }
  return FormStep::formAlone;
}
