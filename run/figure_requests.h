#pragma once
// The figures of a run as the viewer's S and M and batch mode draw them.
#include <string_view>

#include "montage/montage.h"
#include "output/maps_figure.h"
#include "run/run_settings.h"
#include "series/map_series.h"

// The maps figure of frame frame1 of series 1 and frame2 of series 2 (frames
// of the series), their files' frames counted from firstFrame1, firstFrame2;
// the correlation as the matrix has it.  The colour map: the one named, else
// the default of the maps figure.
MapsFigureRequest mapsFigureRequest(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                                    const MapSeries& series2, int frame1, int frame2, const MapsTiming& timing,
                                    const Montage& montage, const RunSettings& settings);
