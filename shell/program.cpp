#include "shell/program.h"

#include <cstdlib>

#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/text_screen.h"
#include "shell/arguments.h"
#include "shell/banner.h"
#include "shell/form_cycle.h"
#include "shell/form_layout.h"
#include "shell/run_parameters.h"

int runProgram(int argumentCount, const char* const* arguments, const RunSettings& settings) {
  const bool averageReference = settings.averageReference;
  RunParameters parameters;
  parameters.settings = settings;
  setFormDefaults(parameters);
  // Every screen of the run shows a correlation other than the plain one.
  if (averageReference) frontEndSetTitle("VESKAN (average reference)");
  std::int16_t currentField = Field::inputFile1;

  showBanner();
  // An empty LOCFILE would leave a field without a single column to edit.
  if (const char* montageName = std::getenv("LOCFILE"); montageName != nullptr && *montageName != '\0') {
    parameters.values[Field::montageFile] = montageName;
  }
  applyArguments(argumentCount, arguments, parameters.values, formFieldCount);

  FormStep step = FormStep::fullRedraw;
  while (step != FormStep::quit) step = formCycleStep(step, parameters, currentField);
  screenClear();
  consoleExit(exitSuccess);
}
