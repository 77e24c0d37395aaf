#pragma once
// The parameter form loop, one step at a time.
#include <cstdint>

#include "shell/run_parameters.h"

enum class FormStep {
  fullRedraw,    // title, key line, empty message line, then the form
  formAlone,     // the editor over the screen as it stands
  quitQuestion,  // "Do you want to quit (Y/n)?"
  quit,          // confirmed: the caller clears the screen and ends the program
};

// Carries out one step and tells which comes next.
FormStep formCycleStep(FormStep step, RunParameters& parameters, std::int16_t& currentField);

// The frame of the form screen: title, key line and a blank message line.
void drawFormScreen();
