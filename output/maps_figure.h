#pragma once
// The two maps of a frame pair as a figure for a paper: each map filled
// between its electrodes by the same grid passes as on the screen, but shaded
// smoothly at print resolution, inside a head outline (circle, nose up, ears),
// the electrodes as dots; one colour scale for both maps, with its colour
// bar, the files, frames and times as titles, and the pair's correlation.
#include <cstdint>
#include <cstdio>
#include <string>

#include "montage/montage.h"
#include "output/colour_map.h"
#include "output/file_kind.h"

struct MapsFigureMap {
  std::string fileName;           // as its title shows it
  std::int64_t frame = 0;         // of the file, counted from 0
  double samplingRate = 0;        // Hz; 0: the file gives its frames no time
  const float* values = nullptr;  // the map: montage.channelCount values
};

struct MapsFigureRequest {
  MapsFigureMap maps[2];
  const Montage* montage = nullptr;
  double correlation = 0;
  bool polarityOn = true, averageReference = false;
  bool labels = false;  // the electrodes' labels (their channel numbers without LABELS)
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

// False with error (an errno) when the file cannot be written, EINVAL when
// the montage's grid cannot be drawn (under 2 x 2 or beyond maxGridNodes),
// ENOMEM when the memory for the drawing cannot be had.
[[nodiscard]] bool mapsFigureWrite(const MapsFigureRequest& request, FigureFormat format, std::FILE* file, int& error);
