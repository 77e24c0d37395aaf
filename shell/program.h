#pragma once
// The program behind the front end: banner, presets, the parameter form loop.
// arguments[0] is the program name; arguments 1..6 preset the first six fields.
// settings: what holds for every run (the average reference, where each
// file's frames begin, the matrix's threads).  Returns only through consoleExit.
#include "output/colour_map.h"
#include "recordings/frame_start.h"

struct ProgramSettings {
  bool averageReference = false;  // the runs take every map less its mean (the screen's title says so)
  FrameStart start1{}, start2{};
  int threads = 0;  // for the matrix of every run (0: one for each core)
  FigureColours figureColours{};  // of the figures S writes
  bool mapLabels = false;       // on the maps M writes
};

int runProgram(int argumentCount, const char* const* arguments, const ProgramSettings& settings = {});
