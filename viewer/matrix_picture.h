#pragma once
// The matrix screen of the interactive run as a picture: drawn by the
// viewer's own drawing into the virtual screen, as it stands when the cursor
// loop first waits for a key, then written as the headless front end's
// graphics dump.  Beyond 480 frames it is the overview of block means.
#include <string>

#include "platform/screen_dump.h"
#include "run/loaded_run.h"

// cannotWrite with the system's error number in systemError when the PNG
// cannot be written.
[[nodiscard]] DumpWrite writeMatrixScreenPng(const std::string& path, const LoadedRun& run, int& systemError);
