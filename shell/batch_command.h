#pragma once
// --batch: the command line handed to the batch run.
#include "shell/options.h"

// The exit status.
int runBatchCommand(const CommandLine& line);
// --legend: the colour legend of PALETTE and ENHANCEMENT; the exit status.
int runLegendCommand(const CommandLine& line);
