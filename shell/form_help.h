#pragma once
// The help screen of the parameter form (F1): the form's keys, what its fields
// mean, the settings as the form stands, why the last run failed, and a word
// on a Frames value beyond what the matrix screen shows.
#include <string>
#include <vector>

#include "shell/run_parameters.h"

struct HelpLine {
  int colour;
  std::string text;
};

// One line a row from the top of the screen.
std::vector<HelpLine> formHelpLines(const RunParameters& parameters);

// Shows the help over the form, waits for a key (which it takes) and puts the
// text screen back as it was: cells, cursor and colours.
void showFormHelp(const RunParameters& parameters);
