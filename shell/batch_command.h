#pragma once
// --batch: the command line handed to the batch run.
#include "shell/options.h"

// The exit status.
int runBatchCommand(const CommandLine& line);
