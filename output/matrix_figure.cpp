#include "output/matrix_figure.h"

#include <cstdio>
#include <string>

#include "matrix/correlation.h"

std::string_view baseFileName(std::string_view fileName) {
  // The form pads its fields with blanks; a name may hold blanks of its own.
  while (!fileName.empty() && (fileName.back() == ' ' || fileName.back() == '\t')) fileName.remove_suffix(1);
  // Names reach the files through either separator, so both end a directory.
  const std::size_t separator = fileName.find_last_of("\\/:");
  if (separator != std::string_view::npos) fileName.remove_prefix(separator + 1);
  return fileName;
}

FigureRequest matrixFigureRequest(std::string_view fileName1, std::string_view fileName2, std::int64_t frames1,
                                  std::int64_t frames2, std::int16_t paletteIndex, float enhancement, bool polarityOn,
                                  bool averageReference, const FigureColours& colours) {
  FigureRequest f;
  char title[160];
  std::snprintf(title, sizeof title, "Correlation Matrix (enhancement %g, polarity %s%s)", double(enhancement),
                polarityOn ? "on" : "off", averageReference ? ", average reference" : "");
  f.title = title;
  f.horizontal = {std::string(baseFileName(fileName1)), frames1, 0, 0, {}};
  f.vertical = {std::string(baseFileName(fileName2)), frames2, 0, 0, {}};
  // A palette named as the colour map replaces the run's.
  if (colours.mapGiven && colours.map.palette >= 0) paletteIndex = std::int16_t(colours.map.palette);
  if (colours.mapGiven && colours.map.table) f.colourMap = colours.map;
  f.range = colours.range;
  const int palette = paletteIndex >= 0 && paletteIndex < 6 ? paletteIndex : 0;
  for (int i = 0; i < 16; ++i) f.palette[i] = PaletteTable[palette][i];
  f.colourOf = [enhancement, polarityOn](float c) { return int(correlationColour(enhanceCorrelation(c, enhancement), polarityOn)); };
  f.enhanced = [enhancement](float c) { return enhanceCorrelation(c, enhancement); };
  f.low = polarityOn ? -1.0f : 0.0f;
  f.high = 1.0f;
  return f;
}

