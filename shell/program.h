#pragma once
// The program behind the front end: banner, presets, the parameter form loop.
// arguments[0] is the program name; arguments 1..6 preset the first six fields.
// settings: what holds for every run, from the command line (the average
// reference, where each file's frames begin, the matrix's threads); the form's
// values decide the rest.  Returns only through consoleExit.
#include <string>

#include "run/run_settings.h"

int runProgram(int argumentCount, const char* const* arguments, const RunSettings& settings = {});

// The templates and starting-frames files the settings' classes name, read
// and parsed before any screen opens; false with cause "PATH: why".
[[nodiscard]] bool classesFilesReadable(const RunSettings& settings, std::string& cause);
