#include "viewer/class_strips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/font.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/screen_captions.h"

namespace {

// Outward from the matrix: a gap, the class strip, a gap, the GFP curve.
constexpr int stripGap = 2, classThickness = 6, gfpThickness = 20;
// The matrix's window ends at the map column.
constexpr int matrixWindowRight = 479;
// The legend: the free corner above the upper map's window.
constexpr int legendLeft = 482, legendTop = 2, legendRight = 637, legendBottom = 50;
constexpr int textColour = 15, backgroundColour = 0;

void keep(ClassStrips& strips, int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, graphicsWidth - 1);
  bottom = std::min(bottom, graphicsHeight - 1);
  StripPixels saved{left, top, right, bottom, {}};
  const Framebuffer& fb = framebuffer();
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) saved.pixels.push_back(fb.pixels[y][x]);
  strips.under.push_back(std::move(saved));
}

void plot(int x, int y, int colour) {
  if (x >= 0 && x < graphicsWidth && y >= 0 && y < graphicsHeight) framebuffer().pixels[y][x] = std::uint8_t(colour);
}

// Unlabelled frames show a grey that no palette needs: light and dark pixels
// in a checkerboard.
int classPixel(int k, int clusters, int x, int y) {
  return k < 0 ? ((x + y) % 2 == 0 ? textColour : backgroundColour) : stripsClassColour(k, clusters);
}

void text(int x, int y, const std::string& s) {
  for (const char ch : s) {
    const std::uint8_t* glyph = fontGlyph8x8(static_cast<std::uint8_t>(ch));
    for (int r = 0; r < 8; ++r)
      for (int b = 0; b < 8; ++b) plot(x + b, y + r, (glyph[r] & (0x80 >> b)) ? textColour : backgroundColour);
    x += 8;
  }
}

// A band along an axis: `along` pixels from the matrix's edge, `depth` deep,
// its pixel (i, d) at screen (x, y).
struct Band {
  bool acrossFile;  // file 1's, above the matrix; else file 2's, right of it
  int start;        // offset of the band's inner edge from the matrix's edge (negative: over the matrix)
  int depth;
};

void bandPixel(const StripPlace& p, const Band& band, int i, int d, int& x, int& y) {
  const int offset = band.start + d;  // from the matrix's edge outward
  if (band.acrossFile) {
    x = p.x0 + i;
    y = p.y0 - p.rows - offset + 1;
  } else {
    x = p.x0 + p.columns + offset - 1;
    y = p.y0 - i;
  }
}

void keepBand(ClassStrips& strips, const StripPlace& p, const Band& band) {
  const int length = band.acrossFile ? p.columns : p.rows;
  int xa, ya, xb, yb;
  bandPixel(p, band, 0, 0, xa, ya);
  bandPixel(p, band, length - 1, band.depth - 1, xb, yb);
  keep(strips, std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
}

void pixelFrames(const StripAxis& axis, int i, int& first, int& last) {
  first = axis.first + i * axis.block;
  last = std::min(first + axis.block, axis.first + axis.count) - 1;
}

void drawClassBand(ClassStrips& strips, const StripPlace& p, const Band& band) {
  keepBand(strips, p, band);
  const int file = band.acrossFile ? 1 : 2;
  const StripAxis& axis = band.acrossFile ? p.across : p.up;
  const int length = band.acrossFile ? p.columns : p.rows;
  for (int i = 0; i < length; ++i) {
    int first, last;
    pixelFrames(axis, i, first, last);
    const int k = stripsBlockClass(*strips.run, *strips.classes, file, first, last);
    for (int d = 0; d < band.depth; ++d) {
      int x, y;
      bandPixel(p, band, i, d, x, y);
      plot(x, y, classPixel(k, strips.classes->clusters, x, y));
    }
  }
}

// The block's largest GFP, as a bar from the band's inner edge.
void drawGfpBand(ClassStrips& strips, const StripPlace& p, const Band& band) {
  keepBand(strips, p, band);
  const int file = band.acrossFile ? 1 : 2;
  const std::vector<double>& gfp = strips.gfp[std::size_t(file - 1)];
  const double largest = strips.gfpLargest[std::size_t(file - 1)];
  const StripAxis& axis = band.acrossFile ? p.across : p.up;
  const int length = band.acrossFile ? p.columns : p.rows;
  for (int i = 0; i < length; ++i) {
    int first, last;
    pixelFrames(axis, i, first, last);
    double value = 0.0;
    for (int n = std::max(first, 0); n <= last && std::size_t(n) < gfp.size(); ++n) value = std::max(value, gfp[std::size_t(n)]);
    const int height = largest > 0 ? int(std::lround(value / largest * band.depth)) : 0;
    for (int d = 0; d < band.depth; ++d) {
      int x, y;
      bandPixel(p, band, i, d, x, y);
      plot(x, y, d < height ? textColour : backgroundColour);
    }
  }
}

void drawLegend(ClassStrips& strips) {
  keep(strips, legendLeft, legendTop, legendRight, legendBottom);
  for (int y = legendTop; y <= legendBottom; ++y)
    for (int x = legendLeft; x <= legendRight; ++x) plot(x, y, backgroundColour);
  const int clusters = strips.classes->clusters;
  text(legendLeft, legendTop, "Classes");
  // Entries of a colour box and the class's number, as many as the corner holds.
  const int entryWidth = clusters >= 10 ? 32 : 24;
  int x = legendLeft, y = legendTop + 10;
  const auto entry = [&](int k, const std::string& name) {
    const int width = 8 + 8 * int(name.size()) + 8;
    if (x + width - 8 > legendRight + 1) {
      x = legendLeft;
      y += 10;
    }
    if (y + 8 > legendBottom + 1) return false;
    for (int r = 0; r < 8; ++r)
      for (int b = 0; b < 7; ++b) plot(x + b, y + r, classPixel(k, clusters, x + b, y + r));
    text(x + 8, y, name);
    x += std::max(width, k < 0 ? width : entryWidth);
    return true;
  };
  for (int k = 0; k < clusters; ++k)
    if (!entry(k, std::to_string(k + 1))) return;
  (void)entry(-1, "none");
}

}  // namespace

int stripsBlockClass(const LoadedRun& run, const RunClasses& classes, int file, int first, int last) {
  if (first >= last) return runFrameClass(run, classes, file, first);
  std::vector<int> counts(std::size_t(classes.clusters) + 1, 0);
  std::vector<int> earliest(counts.size(), last + 1);
  for (int n = first; n <= last; ++n) {
    const int k = runFrameClass(run, classes, file, n);
    const std::size_t slot = std::size_t(k + 1);
    if (slot >= counts.size()) continue;
    ++counts[slot];
    earliest[slot] = std::min(earliest[slot], n);
  }
  std::size_t best = 0;
  for (std::size_t slot = 1; slot < counts.size(); ++slot)
    if (counts[slot] > counts[best] || (counts[slot] == counts[best] && earliest[slot] < earliest[best])) best = slot;
  return int(best) - 1;
}

int stripsClassColour(int k, int clusters) {
  if (clusters <= 1) return 1;
  if (clusters > 14) return 1 + k % 14;
  return 1 + (k * 13 + (clusters - 1) / 2) / (clusters - 1);
}

void stripsDraw(ClassStrips& strips, const StripPlace& p) {
  const bool classes = strips.classesOn && stripsHaveClasses(strips);
  if (!classes && !strips.gfpOn) return;
  if (strips.gfpOn && strips.run && strips.gfp[0].empty() && strips.gfp[1].empty()) {
    for (int file = 1; file <= 2; ++file) {
      std::vector<double>& gfp = strips.gfp[std::size_t(file - 1)];
      gfp = runSeriesGfp(*strips.run, file);
      strips.gfpLargest[std::size_t(file - 1)] = gfp.empty() ? 0.0 : *std::max_element(gfp.begin(), gfp.end());
    }
  }
  // The room above the matrix (below the readout) for file 1's, right of it
  // (inside its window) for file 2's.
  const int top = p.y0 - p.rows + 1, right = p.x0 + p.columns - 1;
  strips.overMatrix = false;
  for (int file = 1; file <= 2; ++file) {
    const bool acrossFile = file == 1;
    const int room = (acrossFile ? top - p.readoutBottom - 1 : matrixWindowRight - right) - stripGap;
    if (room < 3) {
      // No free room: over the matrix's outermost rows or columns.
      strips.overMatrix = true;
      if (classes) drawClassBand(strips, p, Band{acrossFile, -classThickness + 1, classThickness});
      if (strips.gfpOn)
        drawGfpBand(strips, p, Band{acrossFile, -classThickness - stripGap - gfpThickness + 1, gfpThickness});
      continue;
    }
    const int classDepth = std::min(classThickness, room);
    const int gfpStart = stripGap + classThickness + stripGap;
    const int gfpDepth = std::min(gfpThickness, room + stripGap - gfpStart);
    if (classes) drawClassBand(strips, p, Band{acrossFile, stripGap, classDepth});
    if (strips.gfpOn) {
      if (gfpDepth >= 3)
        drawGfpBand(strips, p, Band{acrossFile, gfpStart, gfpDepth});
      else if (!classes)
        drawGfpBand(strips, p, Band{acrossFile, stripGap, classDepth});  // where the class strip would be
      else
        drawGfpBand(strips, p, Band{acrossFile, -classThickness - stripGap - gfpThickness + 1, gfpThickness}),
            strips.overMatrix = true;
    }
  }
  if (classes) drawLegend(strips);
  frontEndScreenChanged();
}

void stripsErase(ClassStrips& strips) {
  if (strips.under.empty()) return;
  Framebuffer& fb = framebuffer();
  for (auto saved = strips.under.rbegin(); saved != strips.under.rend(); ++saved) {
    std::size_t i = 0;
    for (int y = saved->top; y <= saved->bottom; ++y)
      for (int x = saved->left; x <= saved->right; ++x) fb.pixels[y][x] = saved->pixels[i++];
  }
  strips.under.clear();
  frontEndScreenChanged();
}

std::string stripsClassWords(int class1, int class2) {
  const auto word = [](int k) { return k < 0 ? std::string("none") : std::to_string(k + 1); };
  return "classes " + word(class1) + " and " + word(class2);
}

std::string stripsStatus(const ClassStrips& strips, bool classesKey) {
  if (classesKey && !stripsHaveClasses(strips))
    return "this run has no microstate classes: give --clusters=K or --templates=FILE";
  const bool on = classesKey ? strips.classesOn : strips.gfpOn;
  std::string said = classesKey ? (on ? "K: the classes of " + std::to_string(strips.classes->clusters) +
                                            " along the axes, Enter their maps"
                                      : "K: the classes off")
                                : (on ? "G: each file's GFP along its axis" : "G: the GFP off");
  if (on && strips.overMatrix) said += " (no room beside the matrix: over its edge)";
  return said;
}

std::vector<float> stripsClassMap(const RunClasses& classes, const Montage& montage, int k) {
  std::vector<float> map(std::size_t(std::max(int(montage.channelCount), 0)), 0.0f);
  if (k < 0 || k >= classes.clusters) return map;
  const std::vector<int>& used = montage.usedChannels;
  // The class maps have a norm of 1; the series' maps a root mean square of 1.
  const double scale = std::sqrt(double(classes.channels));
  for (std::size_t c = 0; c < used.size() && int(c) < classes.channels; ++c)
    if (used[c] >= 0 && std::size_t(used[c]) < map.size())
      map[std::size_t(used[c])] = float(classes.templates[std::size_t(k) * std::size_t(classes.channels) + c] * scale);
  return map;
}

void stripsDrawClassMaps(PairMaps& maps, const Montage& montage, const RunClasses& classes, int class1,
                         const float* frameMap1, int frame1, int class2, const float* frameMap2, int frame2) {
  const std::vector<float> map1 = stripsClassMap(classes, montage, class1);
  const std::vector<float> map2 = stripsClassMap(classes, montage, class2);
  pairMapsDrawLabelled(maps, montage, class1 < 0 ? frameMap1 : map1.data(),
                       class1 < 0 ? "X " + std::to_string(frame1) : "class " + std::to_string(class1 + 1),
                       class2 < 0 ? frameMap2 : map2.data(),
                       class2 < 0 ? "Y " + std::to_string(frame2) : "class " + std::to_string(class2 + 1));
  // An unlabelled frame shows its own map, and the caption says which is which.
  const char* const shown = class1 >= 0 && class2 >= 0 ? "Class maps of X %i (upper) and Y %i (lower)"
                            : class1 >= 0             ? "Class map of X %i (upper) and map of Y %i (lower)"
                            : class2 >= 0             ? "Map of X %i (upper) and class map of Y %i (lower)"
                                                      : "Maps of X %i (upper) and Y %i (lower)";
  char which[80];
  std::snprintf(which, sizeof which, shown, frame1, frame2);
  char text[160];
  std::snprintf(text, sizeof text, "%s, %s, full scale %g", which, stripsClassWords(class1, class2).c_str(),
                double(maps.mapScale));
  screenSetCaption(mapsCaption, text);
}
