#include "shell/form_run.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "forms/screen_frame.h"
#include "platform/console.h"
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

std::int16_t fieldOf(RunField field) {
  switch (field) {
    case RunField::montage:
    case RunField::exclude: return Field::montageFile;
    case RunField::enhancement: return Field::enhancement;
    case RunField::palette: return Field::palette;
    case RunField::polarity: return Field::polarity;
    default: return Field::frames;
  }
}

// The form's words for a refusal: the montage's with a call for a key and its
// cause for the help screen, the values' as the program states them.
FormStep refused(RunParameters& parameters, const RunRefusal& refusal, std::int16_t& currentField) {
  const std::int16_t field = fieldOf(refusal.field);
  const std::string montageFailure =
      std::string(withoutTrailingBlanks(parameters.values[Field::montageFile])) + ": " + refusal.cause;
  switch (refusal.failure) {
    case RunFailure::montageNoMemory:
      return fail(parameters, outOfMemory, field, currentField, FormStep::fullRedraw, montageFailure);
    case RunFailure::montageBad:
      return fail(parameters, montageBad, field, currentField, FormStep::fullRedraw, montageFailure);
    case RunFailure::montageCannotOpen:
      return fail(parameters, "ERROR: Cannot read montage, press any key...", field, currentField,
                  FormStep::fullRedraw, montageFailure);
    case RunFailure::excludeMissing:
      return fail(parameters, "ERROR: --exclude names a channel that is not there, press any key...", field,
                  currentField, FormStep::fullRedraw, "--exclude: " + refusal.cause);
    default: return fail(parameters, runRefusalText(refusal), field, currentField);
  }
}

}  // namespace

FormStep startRun(RunParameters& parameters, std::int16_t& currentField, ViewerCall viewer) {
  showMessage("Reading...");
  parameters.lastFailure.clear();

  const std::string* values = parameters.values;
  const RunValues runValues{values[Field::inputFile1], values[Field::inputFile2], values[Field::montageFile],
                            values[Field::palette],    values[Field::enhancement], values[Field::polarity],
                            values[Field::frames],     std::nullopt,               FrameCounting::form};
  RunRequest request;
  request.montage = parameters.montage;
  request.settings = parameters.settings;
  RunRefusal refusal;
  const RunChecked checked = checkRun(runValues, request, refusal);
  // What could be read is kept even when it is refused.
  parameters.montage = request.montage;
  parameters.settings = request.settings;
  if (request.frames1) parameters.frameCount = std::int16_t(*request.frames1);
  if (checked != RunChecked::ok) return refused(parameters, refusal, currentField);

  std::string cause;
  switch (viewer(request, parameters.frameCount, cause)) {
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
