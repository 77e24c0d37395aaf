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
#include "run/run_classes.h"
#include "run/run_request.h"
#include "viewer/run_words.h"
#include "viewer/viewer.h"

int runProgram(int argumentCount, const char* const* arguments, const RunSettings& settings) {
  const bool averageReference = settings.averageReference;
  RunParameters parameters;
  parameters.settings = settings;
  setFormDefaults(parameters);
  // Every screen of the run shows a correlation other than the plain one.
  if (averageReference) frontEndSetTitle(runTitle(settings).c_str());
  std::int16_t currentField = Field::inputFile1;

  showBanner();
  // An empty LOCFILE would leave a field without a single column to edit.
  if (const char* montageName = std::getenv("LOCFILE"); montageName != nullptr && *montageName != '\0') {
    parameters.values[Field::montageFile] = montageName;
  }
  applyArguments(argumentCount, arguments, parameters.values, formFieldCount);
  // "all" frames, as batch mode has it: as many as a run reads, which the run
  // lowers to the frames the files have.
  if (withoutTrailingBlanks(parameters.values[Field::frames]) == "all")
    parameters.values[Field::frames] = std::to_string(maxFrames);

  FormStep step = FormStep::fullRedraw;
  while (step != FormStep::quit) step = formCycleStep(step, parameters, currentField);
  screenClear();
  consoleExit(exitSuccess);
}

bool classesFilesReadable(const RunSettings& settings, std::string& cause) {
  return runClassesCheckFiles(settings.classes, cause) == RunClassesResult::ok;
}
