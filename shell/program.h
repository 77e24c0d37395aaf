#pragma once
// The program behind the front end: banner, presets, the parameter form loop.
// arguments[0] is the program name; arguments 1..6 preset the first six fields.
// averageReference: the runs take every map less its mean (the screen's title
// says so).  threads: for the matrix of every run (0: one for each core).
// Returns only through consoleExit.
int runProgram(int argumentCount, const char* const* arguments, bool averageReference = false, int threads = 0);
