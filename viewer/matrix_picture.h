#pragma once
// The matrix screen of the interactive run as a picture: drawn by the
// viewer's own drawing into the virtual screen, as it stands when the cursor
// loop first waits for a key, then written as the headless front end's
// graphics dump.  Beyond 480 frames it is the overview of block means.
#include <string>
#include <string_view>

#include "montage/montage.h"
#include "output/maps_figure.h"
#include "platform/screen_dump.h"
#include "run/run_settings.h"
#include "series/map_series.h"

// cannotWrite with the system's error number in systemError when the PNG
// cannot be written.
[[nodiscard]] DumpWrite writeMatrixScreenPng(const std::string& path, std::string_view fileName1,
                                             std::string_view fileName2, const MapSeries& series1,
                                             const MapSeries& series2, int frames, const Montage& montage,
                                             const RunSettings& settings, const MapsTiming& timing,
                                             int& systemError);
