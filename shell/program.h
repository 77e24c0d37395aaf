#pragma once
// The program behind the front end: banner, presets, the parameter form loop.
// arguments[0] is the program name; arguments 1..6 preset the first six fields.
// starts: where each file's frames begin in every run.  Returns only through consoleExit.
#include "recordings/frame_start.h"

struct FrameStarts {
  FrameStart file1{}, file2{};
};

int runProgram(int argumentCount, const char* const* arguments, const FrameStarts& starts = {});
