// The maps figure on arbitrary montages and maps (any grid, assignments in
// and out of it, positions anywhere, values that are no number or infinite),
// either way of filling the maps, in each format:
// it is written or refused, never read or written outside its buffers.
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_bytes.h"
#include "output/cairo_page.h"
#include "output/maps_figure.h"

// Every input draws with the fonts kept set up between figures, as a caller
// of many figures does: setting fontconfig up afresh (parsing its
// configuration) would cost more than the figure.  What it keeps for good,
// though, LeakSanitizer takes in part for leaks: fontconfig holds a pattern's
// elements in a block it refers to only by its distance from the pattern, not
// by a pointer, so the blocks of the patterns of its configuration and of the
// faces Cairo asked for (regular and bold) look unreferenced.  They are made
// once, here, by a figure in each format written with the leak checker
// looking away; what an input leaks is still found, and all of it is let go
// at the end.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Montage montage;
  montage.gridColumns = 3;
  montage.gridRows = 3;
  montage.referenceCell = 4;
  montage.channelCount = 2;
  montage.assignment = {0, 8};
  montage.labels = {"A", "B"};
  montageFindUsedChannels(montage);
  const float map[] = {1, -1};
  MapsFigureRequest request;
  for (MapsFigureMap& m : request.maps) m = {"file", 1, 100, map};
  request.montage = &montage;
  request.labels = true;
  request.colourMap = mapsFigureDefaultColours();
  request.pngScale = 0.25;
  request.fonts = PageFonts::keep;
  __lsan_disable();
  for (const FigureFormat format : {FigureFormat::svg, FigureFormat::pdf, FigureFormat::png}) {
    std::FILE* sink = std::fopen("/dev/null", "wb");
    int error = 0;
    if (!sink || mapsFigureWrite(request, format, sink, error) != MapsFigureWrite::written) std::abort();
    std::fclose(sink);
  }
  __lsan_enable();
  std::atexit(pageFontsRelease);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  const std::uint8_t how = in.byte();
  Montage montage = fuzzMontageGrid(in);
  montage.channelCount = std::int16_t(in.byte());
  fuzzAssignment(in, montage);
  if (how & 8) montage.labels.assign(std::size_t(montage.channelCount), "Label");
  std::vector<float> maps[2];
  for (std::vector<float>& map : maps) {
    map.resize(std::size_t(montage.channelCount));
    for (float& value : map) value = in.real();
  }
  MapsFigureRequest request;
  for (int i = 0; i < 2; ++i) request.maps[i] = {"file", in.int16(), double(in.real()), maps[i].data()};
  request.montage = &montage;
  request.correlation = double(in.real());
  request.labels = how & 4;
  // Small drawings keep every path of the figure and cost little. The larger
  // shading bound, for one input in four, still lets a long thin grid outgrow
  // what Cairo can hold: a 2 x 8190 grid's shading is 5 x 40946 pixels.
  request.shadingPixels = (how & 0x60) == 0x60 ? 2.5e5 : 1.0e4;
  request.pngScale = (how & 0x80) ? 1 : 0.25;
  request.fonts = PageFonts::keep;
  if (how & 16) {
    if (!colourMapNamed("palette1", request.colourMap)) return 0;
    for (int i = 0; i < 16; ++i) request.palette[i] = std::uint32_t(in.byte()) * 0x010101u;
  } else {
    request.colourMap = mapsFigureDefaultColours();
  }
  // Last, so that the inputs from before still draw as they did: positions of
  // any value, in and out of the head, for some channels or all, and the
  // way the maps are filled.
  const std::uint8_t fill = in.byte();
  request.interpolation = fill & 1 ? MapsInterpolation::spline : MapsInterpolation::grid;
  if (fill & 2) {
    montage.positions.resize(fill & 4 ? std::size_t(in.byte()) : std::size_t(montage.channelCount));
    for (MontagePosition& p : montage.positions) p = {double(in.real()), double(in.real())};
    if (fill & 8) montage.referencePosition = MontagePosition{double(in.real()), double(in.real())};
  }
  static const FigureFormat formats[] = {FigureFormat::svg, FigureFormat::pdf, FigureFormat::png, FigureFormat::none};
  std::FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) return 0;
  int error = 0;
  // Every failure says why: a file refused with the system's reason, a
  // missing format only where none was named.
  const FigureFormat format = formats[how & 3];
  const MapsFigureWrite written = mapsFigureWrite(request, format, sink, error);
  if ((written == MapsFigureWrite::cannotWrite && error == 0) ||
      (written == MapsFigureWrite::noFormat && format != FigureFormat::none))
    std::abort();
  std::fclose(sink);
  return 0;
}
