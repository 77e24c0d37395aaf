#pragma once
// What the figures share in drawing with Cairo: fonts and texts measured the
// same on every surface, colours, numbers as labels, and a page written as
// PNG, SVG or PDF from one drawing.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "output/file_kind.h"

// 0x00RRGGBB, 8 bits a gun.
void setRgb(cairo_t* cr, std::uint32_t rgb);
// The value with that many decimals, never "-0".
std::string formatNumber(double value, int decimals);
void setFont(cairo_t* cr, double size, bool bold = false);
double textWidth(cairo_t* cr, const std::string& text);
// The text, shortened in the middle with "..." until it fits the width.
std::string fitted(cairo_t* cr, const std::string& text, double width);
// Text measures the same in PNG, SVG and PDF only without hinted metrics, so
// every context that measures or draws text uses them.
void useUnhintedMetrics(cairo_t* cr);
// A column of colours (0x00RRGGBB, the first on top) filling the rectangle,
// each an equal part of its height, without seams between them.
void paintColumn(cairo_t* cr, const std::vector<std::uint32_t>& colours, double left, double top, double width,
                 double height);
// alignX 0: starting at x, 1: ending there; alignY 0: top at y, 0.5: the
// capitals centred on y, 1: baseline at y.
void drawText(cairo_t* cr, const std::string& text, double x, double y, double alignX, double alignY);

// A context to measure text on before anything is drawn: the sizes of the
// figure follow from its texts.
struct MeasuringContext {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);

  MeasuringContext() { useUnhintedMetrics(cr); }
  MeasuringContext(const MeasuringContext&) = delete;
  MeasuringContext& operator=(const MeasuringContext&) = delete;
  ~MeasuringContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }
};

// What a page does after itself unless told to keep the fonts (PageFonts):
// lets go of all Cairo and fontconfig hold.  Only when no Cairo object is left.
void pageFontsRelease();

// Draws a page of width x height points into the file in the format; a PNG
// at `scale` pixels a point.
[[nodiscard]] PageWrite writePage(FigureFormat format, double width, double height, double scale, PageFonts fonts,
                                  std::FILE* file, int& systemError, const std::function<void(cairo_t*)>& draw);
