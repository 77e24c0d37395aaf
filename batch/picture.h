#pragma once
// The matrix screen of the interactive run as a picture: drawn by the
// viewer's own drawing into the virtual screen, as it stands when the cursor
// loop first waits for a key, then written as the headless front end's
// graphics dump.
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "series/map_series.h"
#include "viewer/viewer.h"

// False with the system's error number in error when the PNG cannot be written.
[[nodiscard]] bool writeMatrixPicture(const std::string& path, std::string_view fileName1, std::string_view fileName2,
                                      const MapSeries& series1, const MapSeries& series2, int frames,
                                      const Montage& montage, const RunSettings& settings, int& error);
