#include "run/figure_requests.h"

#include <string>

#include "matrix/correlation.h"
#include "output/matrix_figure.h"
#include "run/preparation_text.h"

MapsFigureRequest mapsFigureRequest(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                                    const MapSeries& series2, int frame1, int frame2, const MapsTiming& timing,
                                    const Montage& montage, const RunSettings& settings) {
  MapsFigureRequest r;
  r.maps[0] = {std::string(baseFileName(fileName1)), timing.firstFrame1 + frame1, timing.samplingRate1,
               mapOf(series1, frame1)};
  r.maps[1] = {std::string(baseFileName(fileName2)), timing.firstFrame2 + frame2, timing.samplingRate2,
               mapOf(series2, frame2)};
  r.montage = &montage;
  r.correlation = mapCorrelation(r.maps[0].values, r.maps[1].values, montage.usedChannels, settings.polarityOn);
  r.polarityOn = settings.polarityOn;
  r.averageReference = settings.averageReference;
  r.subtitle = preparationLine(settings);
  r.labels = settings.mapLabels;
  r.interpolation = settings.mapsInterpolation;
  r.scale = settings.mapsScale;
  r.range = settings.mapsRange;
  // What scaling divided each map by gives it back in the file's unit.
  const MapSeries* series[] = {&series1, &series2};
  const int frames[] = {frame1, frame2};
  for (int i = 0; i < 2; ++i) {
    const std::vector<double>& scales = series[i]->unitScale;
    if (frames[i] >= 0 && std::size_t(frames[i]) < scales.size()) r.maps[i].toUnit = scales[std::size_t(frames[i])];
    r.maps[i].unit = series[i]->unit == MapUnit::microvolts ? "\u00b5V" : "the file's unit";
  }
  if (settings.mapsFigurePngScale > 0) r.pngScale = settings.mapsFigurePngScale;
  if (settings.mapsFigureShadingPixels > 0) r.shadingPixels = settings.mapsFigureShadingPixels;
  const FigureColours& colours = settings.figureColours;
  r.colourMap = colours.mapGiven ? colours.map : mapsFigureDefaultColours();
  if (r.colourMap.palette >= 0)
    for (int i = 0; i < 16; ++i) r.palette[i] = PaletteTable[r.colourMap.palette][i];
  r.fonts = settings.figureFonts;
  return r;
}
