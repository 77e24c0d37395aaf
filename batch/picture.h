#pragma once
// The matrix screen of the interactive run as a picture: drawn by the
// viewer's own drawing into the virtual screen, as it stands when the cursor
// loop first waits for a key, then written as the headless front end's
// graphics dump.
// Beyond 480 frames it is the overview of block means.
#include <string>

#include "run/loaded_run.h"

// False with the system's error number in error when the PNG cannot be written.
[[nodiscard]] bool writeMatrixPicture(const std::string& path, const LoadedRun& run, int& error);
