#include "shell/form_run.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "forms/screen_frame.h"
#include "montage/montage_file.h"
#include "platform/console.h"
#include "run/exclude_channels.h"
#include "run/run_request.h"
#include "shell/form_layout.h"
#include "shell/message_wait.h"
#include "viewer/matrix_help.h"

namespace {

constexpr std::string_view outOfMemory = "ERROR: Out of memory, press any key...";
constexpr std::string_view readingError = "ERROR: Reading error, press any key...";
constexpr std::string_view montageBad = "ERROR: Montage file bad, press any key...";

// The message without its "ERROR: " and its call for a key, and the field it
// is about: the cause of a check of the form's values.
std::string plainCause(std::string_view message, std::int16_t field) {
  if (message.starts_with("ERROR: ")) message.remove_prefix(7);
  for (const std::string_view tail : {", press any key...", "..."})
    if (message.ends_with(tail)) {
      message.remove_suffix(tail.size());
      break;
    }
  std::string_view label = formLabels[field];
  if (label.ends_with(':')) label.remove_suffix(1);
  return std::string(message) + " (" + std::string(label) + ")";
}

// The cause stays for the help screen and goes to standard error (once the
// terminal is the shell's again); the message goes on the form.  Without a
// cause of its own (a check of the form's values) the message says it.
FormStep fail(RunParameters& parameters, std::string_view message, std::int16_t field, std::int16_t& currentField,
              FormStep continueWith = FormStep::fullRedraw, const std::string& cause = {}) {
  parameters.lastFailure = cause.empty() ? plainCause(message, field) : cause;
  consoleDiagnostic(parameters.lastFailure);
  return waitAfterFailure(message, field, continueWith, currentField);
}

std::int16_t fieldOf(RunCheck check) {
  switch (check) {
    case RunCheck::enhancement: return Field::enhancement;
    case RunCheck::palette: return Field::palette;
    case RunCheck::polarity: return Field::polarity;
    default: return Field::frames;
  }
}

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
      return fail(parameters, outOfMemory, Field::montageFile, currentField, FormStep::fullRedraw, montageFailure);
    case MontageRead::bad:
      return fail(parameters, montageBad, Field::montageFile, currentField, FormStep::fullRedraw, montageFailure);
    case MontageRead::cannotOpen:
      return fail(parameters, "ERROR: Cannot read montage, press any key...", Field::montageFile, currentField,
                  FormStep::fullRedraw, montageFailure);
    case MontageRead::ok:
      break;
  }
  std::string excludeCause;
  if (!excludeChannels(parameters.montage, parameters.settings.exclude,
                       std::array<std::string, 2>{std::string(withoutTrailingBlanks(parameters.values[Field::inputFile1])),
                        std::string(withoutTrailingBlanks(parameters.values[Field::inputFile2]))},
                       excludeCause))
    return fail(parameters, "ERROR: --exclude names a channel that is not there, press any key...", Field::montageFile,
                currentField, FormStep::fullRedraw, "--exclude: " + excludeCause);

  // The values in F10's order; what can be read is kept even when it is refused.
  std::string message;
  RunCheck check = checkColourValues(parameters.values[Field::palette], parameters.values[Field::enhancement],
                                     parameters.values[Field::polarity], parameters.settings, message);
  if (check == RunCheck::ok) check = checkFrames(parameters.values[Field::frames], parameters.frameCount, message);
  if (check != RunCheck::ok) return fail(parameters, message, fieldOf(check), currentField);

  std::string cause;
  switch (viewer(withoutTrailingBlanks(parameters.values[Field::inputFile1]),
                 withoutTrailingBlanks(parameters.values[Field::inputFile2]), parameters.frameCount,
                 parameters.montage, parameters.settings, cause)) {
    case ViewerResult::normalEnd: {
      char formatted[16];
      std::snprintf(formatted, sizeof formatted, "%4i", static_cast<int>(parameters.frameCount));
      parameters.values[Field::frames] = formatted;
      return FormStep::fullRedraw;
    }
    case ViewerResult::file1Failed:
      return fail(parameters, readingError, Field::inputFile1, currentField, FormStep::formAlone, cause);
    case ViewerResult::file2Failed:
      return fail(parameters, readingError, Field::inputFile2, currentField, FormStep::formAlone, cause);
    case ViewerResult::outOfMemory:
      return fail(parameters, outOfMemory, Field::frames, currentField, FormStep::formAlone, cause);
    case ViewerResult::montageMismatch:
      return fail(parameters, montageBad, Field::montageFile, currentField, FormStep::formAlone, cause);
    case ViewerResult::loadStopped:
      // Back where Esc from the matrix leads, with every field as it was.
      return FormStep::fullRedraw;
  }
  return FormStep::formAlone;
}
