/*
 * Measures and draws text and colour columns on Cairo contexts, and turns one drawing callback
 * into a PNG, SVG or PDF in an open stdio file. The text helpers use whatever font the context
 * holds, so setFont comes before measuring, fitting or drawing. writePage creates the surface,
 * runs the callback in points and passes the encoded bytes to writeToFile, which leaves the first
 * system error in a Sink for the final result. The file stays open for the caller.
 */
#include "output/cairo_page.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace {
constexpr const char* fontFamily = "DejaVu Sans";

// Has to outlive the surface, since SVG and PDF bytes can arrive as late as cairo_surface_finish.
// An error of 0 means no write has failed.
struct Sink {
  std::FILE* file;
  int error;
};

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  // A short fwrite need not set errno; clearing it keeps an older value from passing as the cause,
  // and EIO stands in.
  errno = 0;
  if (std::fwrite(data, 1, length, sink->file) != length) {
    if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

void setRgb(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, double(rgb >> 16 & 255) / 255.0, double(rgb >> 8 & 255) / 255.0,
                       double(rgb & 255) / 255.0);
}

// With one decimal the threshold is 0.05: -0.04 gives "0.0", while -0.06 gives "-0.1".
std::string formatNumber(double value, int decimals) {
  char text[64];
  // "-0" would be a wrong label for the tick at zero.
  if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void setFont(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, fontFamily, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  // The advance, not the inked width, so that spaces count and the result agrees with the
  // alignment in drawText.
  return e.x_advance;
}

// The text, shortened in the middle with "..." until it fits the width.
std::string fitted(cairo_t* cr, const std::string& text, double width) {
  if (textWidth(cr, text) <= width) return text;
  std::string head = text.substr(0, text.size() / 2), tail = text.substr(text.size() / 2);
  while (!head.empty() || !tail.empty()) {
    // The longer half loses a byte, the head on a tie: "abcdefgh" is tried as "abc...efgh", then
    // "abc...fgh".
    if (head.size() >= tail.size()) head.pop_back(); else tail.erase(0, 1);
    // Never split a UTF-8 sequence.
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80) head.pop_back();
    while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) tail.erase(0, 1);
    const std::string candidate = head + "..." + tail;
    if (textWidth(cr, candidate) <= width) return candidate;
  }
  // Returned even where the dots alone are wider than the width.
  return "...";
}

// Text measures the same in PNG, SVG and PDF only without hinted metrics, so
// every context that measures or draws text uses them.
void useUnhintedMetrics(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}


void drawText(cairo_t* cr, const std::string& text, double x, double y, double alignX, double alignY) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // alignY 0: top at y, 0.5: the capitals centred on y, 1: baseline at y.
  const double ascent = fe.ascent * 0.72;
  // Cairo places text by its baseline: with a font ascent of 10, alignY 0 puts it at y + 7.2, 0.5
  // at y + 3.6.
  cairo_move_to(cr, x - alignX * e.x_advance, y + (1 - alignY) * ascent);
  cairo_show_text(cr, text.c_str());
}



void pageFontsRelease() {
  // Cairo's caches hold fontconfig objects, so they go before fontconfig itself shuts down.
  cairo_debug_reset_static_data();
  FcFini();
}

PageWrite writePage(FigureFormat format, double width, double height, double scale, PageFonts fonts,
                    std::FILE* file, int& systemError, const std::function<void(cairo_t*)>& draw) {
  systemError = 0;
  Sink sink{file, 0};
  cairo_surface_t* surface = nullptr;
  switch (format) {
    case FigureFormat::png:
      surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::ceil(width * scale)),
                                           int(std::ceil(height * scale)));
      break;
    case FigureFormat::svg:
      // Vector pages are already measured in points, so the caller's scale applies to PNG alone.
      scale = 1;
      surface = cairo_svg_surface_create_for_stream(writeToFile, &sink, width, height);
      break;
    case FigureFormat::pdf:
      scale = 1;
      surface = cairo_pdf_surface_create_for_stream(writeToFile, &sink, width, height);
      break;
    case FigureFormat::none:
      break;
  }
  if (!surface) {
    // The caller may have measured text already.
    if (fonts == PageFonts::release) pageFontsRelease();
    return PageWrite::noFormat;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  draw(cr);
  // Read before the context goes, as a drawing error is kept there.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && format == FigureFormat::png)
    status = cairo_surface_write_to_png_stream(surface, writeToFile, &sink);
  // Finishing writes out the rest of an SVG or PDF, so the surface status is final only after
  // this.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (fonts == PageFonts::release) pageFontsRelease();
  if (status == CAIRO_STATUS_SUCCESS && sink.error == 0) return PageWrite::written;
  // A failed write outranks lack of memory; noMemory leaves systemError at 0.
  if (sink.error == 0 && status == CAIRO_STATUS_NO_MEMORY) return PageWrite::noMemory;
  systemError = sink.error != 0 ? sink.error : EIO;
  return PageWrite::cannotWrite;
}


void paintColumn(cairo_t* cr, const std::vector<std::uint32_t>& colours, double left, double top, double width,
                 double height) {
  if (colours.empty()) return;
  cairo_surface_t* column = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, int(colours.size()));
  if (cairo_surface_status(column) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(column);
    unsigned char* data = cairo_image_surface_get_data(column);
    const int stride = cairo_image_surface_get_stride(column);
    for (std::size_t i = 0; i < colours.size(); ++i)
      *reinterpret_cast<std::uint32_t*>(data + i * std::size_t(stride)) = colours[i];
    cairo_surface_mark_dirty(column);
    cairo_save(cr);
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    cairo_translate(cr, left, top);
    // One image row becomes one equal share of the height: 256 colours over 280 points give
    // 1.09375 points each.
    cairo_scale(cr, width, height / double(colours.size()));
    cairo_set_source_surface(cr, column, 0, 0);
    // Smoothing would blend neighbouring colours and fade the outer edges.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(column);
}
