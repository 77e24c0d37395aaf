#pragma once
// The two maps of a frame pair as a figure for a paper: each map interpolated
// with spherical splines from the electrodes' positions over the whole head,
// with contour lines (or filled between its electrodes by the grid passes of
// the screen), shaded smoothly at print resolution, inside a head outline
// (circle, nose up, ears) that holds every electrode, the electrodes as dots;
// one colour scale for both maps, with its colour bar, the files, frames and
// times as titles, and the pair's correlation.
#include <cstdint>
#include <cstdio>
#include <string>

#include "montage/montage.h"
#include "output/colour_map.h"
#include "output/file_kind.h"
#include "output/maps_options.h"

struct MapsFigureMap {
  std::string fileName;           // as its title shows it
  std::int64_t frame = 0;         // of the file, counted from 0
  double samplingRate = 0;        // Hz; 0: the file gives its frames no time
  const float* values = nullptr;  // the map: montage.channelCount values
  // The map in its unit is values times this; 0: not known.
  double toUnit = 0;
  std::string unit{};  // what toUnit gives, as the colour bar names it
  // For an average of epochs, what became of them ("ERP of 2 of 4 epochs"),
  // a line under the frame; empty for a map of a file read as it is.
  std::string epochs{};
};

struct MapsFigureRequest {
  MapsFigureMap maps[2];
  const Montage* montage = nullptr;
  double correlation = 0;
  bool polarityOn = true, averageReference = false;
  std::string subtitle;  // a line under the title (how the maps were prepared); may be empty
  bool labels = false;  // the electrodes' labels (their channel numbers without LABELS)
  // spline: at the montage's POSITIONS (the grid nodes without them), over
  // the head with contour lines; grid: as the screen fills its grid.
  MapsInterpolation interpolation = MapsInterpolation::spline;
  // unit when both maps have the same unit; else, or when asked, normalised.
  MapsScale scale = MapsScale::unit;
  MapsRange range;
  // A continuous colour map (default RdBu_r), or a palette of the screen in
  // its 14 bands: then palette holds its entries (0x00BBGGRR, 6-bit levels).
  ColourMap colourMap;
  std::uint32_t palette[16] = {};
  // How finely it is drawn: the PNG's pixels a point (about 216 dots an inch),
  // and the most pixels either map's shading takes. A caller that renders many
  // figures only to exercise the drawing can make both small, and keep the
  // fonts set up between them.
  double pngScale = 3;
  double shadingPixels = 4.0e6;
  PageFonts fonts = PageFonts::release;
};

// The default colour map of the maps, when none is named.
ColourMap mapsFigureDefaultColours();

// A map's heading under its file name: "frame 12, 48.8 ms", the time with
// one decimal more than the frames' spacing needs; the frame alone without a rate.
std::string mapsFigureTimeText(const MapsFigureMap& map);

// cannotWrite: the file refused it, with the system's error number in
// systemError; gridNotDrawable: the montage's grid cannot be drawn (under
// 2 x 2 or beyond maxGridNodes), or the request lacks its montage or a map;
// noMemory: the memory for the drawing cannot be had.
enum class MapsFigureWrite : std::int16_t { written, cannotWrite, gridNotDrawable, noMemory, noFormat };

[[nodiscard]] MapsFigureWrite mapsFigureWrite(const MapsFigureRequest& request, FigureFormat format, std::FILE* file,
                                              int& systemError);
