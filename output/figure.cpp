#include "output/figure.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "output/cairo_page.h"
#include "output/file_kind.h"

namespace {
constexpr double titleSize = 14, axisTitleSize = 11, labelSize = 9;
constexpr double pad = 12, gap = 4, tickLength = 4;
constexpr double plotLongSide = 450, plotShortSideMinimum = 220;
constexpr double barWidth = 14, barGap = 18;

std::uint8_t level8(std::uint32_t level) { return std::uint8_t(((level & 63) * 255 + 31) / 63); }

// A palette entry (0x00BBGGRR, 6-bit levels) as 0x00RRGGBB, 8 bits a gun.
std::uint32_t paletteRgb(std::uint32_t entry) {
  return std::uint32_t(level8(entry)) << 16 | std::uint32_t(level8(entry >> 8)) << 8 | level8(entry >> 16);
}

// The correlations the colours span in one figure, once the data are known.
struct Scale {
  float low = -1, high = 1;
  bool laid = false;                 // low..high laid onto the request's low..high
  bool lowCut = false, highCut = false;  // correlations beyond the ends took the end colours
};

Scale scaleOf(const FigureRequest& r, float dataLow, float dataHigh) {
  Scale s{r.low, r.high};
  if (r.range.kind == ColourRange::fixed) {
    s = {r.range.low, r.range.high, true};
    s.lowCut = dataLow < s.low;
    s.highCut = dataHigh > s.high;
  } else if (r.range.kind == ColourRange::data && dataLow < dataHigh) {
    s = {dataLow, dataHigh, true};
  }
  return s;
}

// The correlation on the request's own scale that c stands for.
float onRequestScale(const FigureRequest& r, const Scale& s, float c) {
  if (!s.laid || std::isnan(c)) return c;
  const double t = std::clamp((double(c) - s.low) / (double(s.high) - s.low), 0.0, 1.0);
  return float(double(r.low) + t * (double(r.high) - r.low));
}

// 0x00RRGGBB of a correlation.
std::uint32_t colourOfCorrelation(const FigureRequest& r, const Scale& s, float c) {
  const float u = onRequestScale(r, s, c);
  if (r.colourMap.table) {
    const float e = r.enhanced ? r.enhanced(u) : u;
    return colourMapAt(r.colourMap, (double(e) - r.low) / (double(r.high) - r.low));
  }
  return paletteRgb(r.palette[std::clamp(r.colourOf(u), 0, 15)]);
}

std::int64_t cellsAlong(std::int64_t frames) { return std::clamp<std::int64_t>(frames, 1, maxFigureCells); }

// The first frame of block b of `cells` blocks over `frames` frames.
std::int64_t blockStart(std::int64_t b, std::int64_t cells, std::int64_t frames) { return b * frames / cells; }

// An axis's range in its own unit: frames, or milliseconds from the start.
struct AxisRange {
  double low, high;
  bool milliseconds;
};
AxisRange rangeOf(const FigureAxis& axis) {
  const double first = double(axis.firstFrame), last = double(axis.firstFrame + axis.frames);
  if (axis.samplingRate > 0) return {first * 1000.0 / axis.samplingRate, last * 1000.0 / axis.samplingRate, true};
  return {first, last, false};
}

// "NAME (ms)", "NAME (frames)", and with a start "NAME (ms; start 500 ms)".
std::string axisTitleOf(const FigureAxis& axis, const AxisRange& range) {
  std::string title =
      axis.title + (range.milliseconds ? " (ms" : axis.counts.empty() ? std::string(" (frames") : " (" + axis.counts);
  if (axis.firstFrame > 0) {
    char start[64];
    std::snprintf(start, sizeof start, range.milliseconds ? "; start %.10g ms" : "; start %.10g", range.low);
    title += start;
  }
  return title + ")";
}

// A colour bar: slices from the bottom (0) to the top (1) of the bar, and
// labels at their heights.
struct BarSlice {
  double from, to;
  std::uint32_t rgb;
};
struct BarLabel {
  double at;
  std::string text;
};
struct ColourBar {
  bool continuous = false;  // slices of equal height, drawn as one picture
  std::vector<BarSlice> slices;
  std::vector<BarLabel> labels;
};

std::vector<ColourBand> colourBandsOver(const FigureRequest& request, const Scale& s) {
  std::vector<ColourBand> bands;
  if (!request.colourOf || !(s.low < s.high)) return bands;
  auto colourIndex = [&](float c) { return std::clamp(request.colourOf(onRequestScale(request, s, c)), 0, 15); };
  float from = s.low;
  int index = colourIndex(from);
  while (true) {
    const int top = colourIndex(s.high);
    float to = s.high;
    if (index != top) {
      // The colour never rises with the correlation: the smallest float of
      // the next colour lies between from and high.
      float lo = from, hi = s.high;
      while (std::nextafter(lo, hi) != hi) {
        float mid = float((double(lo) + double(hi)) / 2);
        if (!(mid > lo && mid < hi)) mid = std::nextafter(lo, hi);
        if (colourIndex(mid) == index) lo = mid; else hi = mid;
      }
      to = hi;
    }
    const std::uint32_t colour = request.palette[index];
    if (!bands.empty() && bands.back().colour == colour) bands.back().to = to;
    else bands.push_back({colour, from, to});
    if (index == top || bands.size() > 64) break;
    from = to;
    index = colourIndex(from);
  }
  return bands;
}

// Everything the drawing needs, measured once with the figure's fonts.
struct Layout {
  double width = 0, height = 0;
  double plotLeft = 0, plotTop = 0, plotWidth = 0, plotHeight = 0;
  Ticks xTicks, yTicks;
  AxisRange xRange{}, yRange{};
  ColourBar bar;
  std::string title, subtitle, xTitle, yTitle;
  double labelHeight = 0, xLabelsWidth = 0, yLabelsWidth = 0, barLabelsWidth = 0;
};

// Labels of the values, with enough decimals that neighbours never read the same.
std::vector<std::string> distinctLabels(const std::vector<double>& values) {
  for (int decimals = 3;; ++decimals) {
    std::vector<std::string> labels;
    for (double v : values) labels.push_back(formatNumber(v, decimals));
    bool distinct = true;
    for (std::size_t i = 1; i < labels.size(); ++i) distinct = distinct && labels[i] != labels[i - 1];
    if (distinct || decimals >= 8) return labels;
  }
}

constexpr const char* atMost = "\u2264 ";
constexpr const char* atLeast = "\u2265 ";

// Slices of equal height a palette band, labelled at the boundaries; or for a
// continuous map 256 slices, labelled at both ends and at round values between.
// The place on a banded bar (0 at the bottom, 1 at the top) of a value:
// exact at the band boundaries, in proportion within a band.
double placeInBands(const std::vector<ColourBand>& bands, double value) {
  const double n = double(bands.size());
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const double from = bands[b].from, to = bands[b].to;
    if (value >= from && value <= to) return (double(b) + (to > from ? (value - from) / (to - from) : 0)) / n;
  }
  return value < bands.front().from ? 0 : 1;
}

// roundLabels: a banded bar labelled at its ends and at most about ten round
// values between, as a figure's axis is, rather than at every band boundary
// (which the legend of the palette labels).
ColourBar colourBarOf(const FigureRequest& r, const Scale& s, double barHeight, double labelHeight,
                      bool roundLabels = false) {
  ColourBar bar;
  if (!(s.low < s.high)) return bar;
  if (r.colourMap.table) {
    constexpr int slices = 256;
    bar.continuous = true;
    for (int i = 0; i < slices; ++i) {
      const double mid = double(s.low) + (i + 0.5) / slices * (double(s.high) - s.low);
      bar.slices.push_back({double(i) / slices, double(i + 1) / slices, colourOfCorrelation(r, s, float(mid))});
    }
    std::vector<double> values{s.low}, at{0};
    const Ticks t = chooseTicks(s.low, s.high, barHeight, labelHeight + 8, 0);
    const double clear = (labelHeight + 4) / barHeight;
    for (std::int64_t k = t.first; k <= t.last; ++k) {
      const double f = (t.value(k) - s.low) / (double(s.high) - s.low);
      if (f > clear && f < 1 - clear) {
        values.push_back(t.value(k));
        at.push_back(f);
      }
    }
    values.push_back(s.high);
    at.push_back(1);
    const std::vector<std::string> texts = distinctLabels(values);
    for (std::size_t i = 0; i < texts.size(); ++i) bar.labels.push_back({at[i], texts[i]});
  } else {
    const std::vector<ColourBand> bands = colourBandsOver(r, s);
    std::vector<double> values;
    for (const ColourBand& b : bands) values.push_back(b.from);
    values.push_back(bands.empty() ? 0.0 : bands.back().to);
    const std::vector<std::string> texts = distinctLabels(values);
    const double n = double(bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b)
      bar.slices.push_back({double(b) / n, double(b + 1) / n, paletteRgb(bands[b].colour)});
    if (roundLabels && !bands.empty()) {
      const Ticks t = chooseTicks(s.low, s.high, barHeight, std::max(labelHeight + 8, barHeight / 10), 0);
      // An end that is a round value reads as the ticks do; one that is not keeps its three decimals.
      auto endText = [&](double v) {
        const std::string round = formatNumber(v, t.decimals);
        return std::fabs(std::strtod(round.c_str(), nullptr) - v) <= 1e-6 * std::max(1.0, std::fabs(v))
                   ? round
                   : formatNumber(v, std::max(3, t.decimals));
      };
      bar.labels.push_back({0, endText(s.low)});
      const double clear = (labelHeight + 4) / barHeight;
      for (std::int64_t k = t.first; k <= t.last; ++k) {
        const double f = placeInBands(bands, t.value(k));
        if (f > clear && f < 1 - clear) bar.labels.push_back({f, formatNumber(t.value(k), t.decimals)});
      }
      bar.labels.push_back({1, endText(s.high)});
    } else {
      for (std::size_t b = 0; b < texts.size() && !bands.empty(); ++b) bar.labels.push_back({double(b) / n, texts[b]});
    }
  }
  if (s.lowCut && !bar.labels.empty()) bar.labels.front().text = atMost + bar.labels.front().text;
  if (s.highCut && !bar.labels.empty()) bar.labels.back().text = atLeast + bar.labels.back().text;
  return bar;
}

double maxLabelWidth(cairo_t* cr, const Ticks& t, bool milliseconds, const AxisRange&) {
  (void)milliseconds;
  double width = 0;
  for (std::int64_t k = t.first; k <= t.last; ++k) width = std::max(width, textWidth(cr, formatNumber(t.value(k), t.decimals)));
  return width;
}

// Ticks whose labels keep clear of each other: the widest label of a
// candidate step decides whether the next coarser step is needed.
Ticks ticksFor(cairo_t* cr, const AxisRange& range, double length, bool horizontal, double labelHeight) {
  const double minimumStep = range.milliseconds ? 0 : 1;
  double spacing = horizontal ? 24 : labelHeight + 8;
  for (int attempt = 0; attempt < 8; ++attempt) {
    Ticks t = chooseTicks(range.low, range.high, length, spacing, minimumStep);
    if (!horizontal) return t;
    const double needed = maxLabelWidth(cr, t, range.milliseconds, range) + 10;
    if (needed <= spacing) return t;
    spacing = needed;
  }
  return chooseTicks(range.low, range.high, length, spacing, minimumStep);
}

Layout layOut(const FigureRequest& request, const Scale& scale) {
  Layout l;
  const MeasuringContext measuring;
  cairo_t* cr = measuring.cr;

  const double fx = double(std::max<std::int64_t>(request.horizontal.frames, 1));
  const double fy = double(std::max<std::int64_t>(request.vertical.frames, 1));
  l.plotWidth = fx >= fy ? plotLongSide : std::max(plotLongSide * fx / fy, plotShortSideMinimum);
  l.plotHeight = fy >= fx ? plotLongSide : std::max(plotLongSide * fy / fx, plotShortSideMinimum);
  l.xRange = rangeOf(request.horizontal);
  l.yRange = rangeOf(request.vertical);

  setFont(cr, labelSize);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  l.labelHeight = fe.ascent;
  l.xTicks = ticksFor(cr, l.xRange, l.plotWidth, true, l.labelHeight);
  l.yTicks = ticksFor(cr, l.yRange, l.plotHeight, false, l.labelHeight);
  l.xLabelsWidth = maxLabelWidth(cr, l.xTicks, l.xRange.milliseconds, l.xRange);
  l.yLabelsWidth = maxLabelWidth(cr, l.yTicks, l.yRange.milliseconds, l.yRange);
  l.bar = colourBarOf(request, scale, l.plotHeight, l.labelHeight, true);
  for (const BarLabel& b : l.bar.labels) l.barLabelsWidth = std::max(l.barLabelsWidth, textWidth(cr, b.text));

  setFont(cr, axisTitleSize);
  cairo_font_extents_t ae;
  cairo_font_extents(cr, &ae);
  l.xTitle = fitted(cr, axisTitleOf(request.horizontal, l.xRange), l.plotWidth);
  l.yTitle = fitted(cr, axisTitleOf(request.vertical, l.yRange), l.plotHeight);

  setFont(cr, titleSize, true);
  cairo_font_extents_t te;
  cairo_font_extents(cr, &te);

  // Left: y title, y labels, ticks.  Right: room for half the last x label,
  // the bar, its ticks and labels.  Top: title and half a y label.  Bottom:
  // ticks, x labels, x title.
  l.plotLeft = pad + ae.height + gap + l.yLabelsWidth + gap + tickLength;
  l.plotTop = pad + te.height + gap + l.labelHeight;
  if (!request.subtitle.empty()) l.plotTop += ae.height + gap;
  const double right = std::max(barGap, l.xLabelsWidth / 2 + gap) + barWidth + tickLength + gap + l.barLabelsWidth + pad;
  l.width = l.plotLeft + l.plotWidth + right;
  l.height = l.plotTop + l.plotHeight + tickLength + gap + l.labelHeight + 2 * gap + ae.height + pad;
  // Whole points, so that the PNG is the page at a whole number of pixels a point.
  l.width = std::ceil(l.width);
  l.height = std::ceil(l.height);
  // The title may widen the figure, never overlap its edges.
  l.title = request.title;
  const double titleWidth = textWidth(cr, l.title);
  if (titleWidth + 2 * pad > l.width) l.title = fitted(cr, l.title, std::max(l.width - 2 * pad, 10.0));
  setFont(cr, axisTitleSize);
  l.subtitle = fitted(cr, request.subtitle, std::max(l.width - 2 * pad, 10.0));

  return l;
}

double pngScale(const FigureRequest& request) {
  if (request.pngScale > 0) return request.pngScale;
  // At least one device pixel a cell along the longer side.
  const double cells = double(std::max(cellsAlong(request.horizontal.frames), cellsAlong(request.vertical.frames)));
  return std::clamp(std::ceil(cells / plotLongSide), 2.0, 5.0);
}

// The position along an axis (0 at its low end, `length` at its high end) of a value.
double along(const AxisRange& r, double value, double length) {
  return r.high > r.low ? (value - r.low) / (r.high - r.low) * length : 0;
}

// The colour bar: high correlations on top, each label ticked on the right.
void drawColourBar(cairo_t* cr, const ColourBar& bar, double left, double top, double width, double height) {
  if (bar.slices.empty()) return;
  setFont(cr, labelSize);
  const double bottom = top + height;
  if (bar.continuous) {
    std::vector<std::uint32_t> colours;
    for (auto s = bar.slices.rbegin(); s != bar.slices.rend(); ++s) colours.push_back(s->rgb);
    paintColumn(cr, colours, left, top, width, height);
  } else {
    for (const BarSlice& slice : bar.slices) {
      setRgb(cr, slice.rgb);
      cairo_rectangle(cr, left, bottom - slice.to * height, width, (slice.to - slice.from) * height);
      cairo_fill(cr);
    }
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, left, top, width, height);
  cairo_stroke(cr);
  for (const BarLabel& label : bar.labels) {
    const double y = bottom - label.at * height;
    cairo_move_to(cr, left + width, y);
    cairo_line_to(cr, left + width + tickLength, y);
    cairo_stroke(cr);
    drawText(cr, label.text, left + width + tickLength + gap, y, 0, 0.5);
  }
}

void drawFigure(cairo_t* cr, const Layout& l, const FigureRequest& request, cairo_surface_t* cells) {
  useUnhintedMetrics(cr);

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  const int cellColumns = cairo_image_surface_get_width(cells), cellRows = cairo_image_surface_get_height(cells);
  cairo_save(cr);
  cairo_rectangle(cr, l.plotLeft, l.plotTop, l.plotWidth, l.plotHeight);
  cairo_clip(cr);
  cairo_translate(cr, l.plotLeft, l.plotTop);
  cairo_scale(cr, l.plotWidth / cellColumns, l.plotHeight / cellRows);
  cairo_set_source_surface(cr, cells, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);

  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.8);
  cairo_rectangle(cr, l.plotLeft, l.plotTop, l.plotWidth, l.plotHeight);
  cairo_stroke(cr);

  const double plotBottom = l.plotTop + l.plotHeight, plotRight = l.plotLeft + l.plotWidth;
  setFont(cr, labelSize);
  for (std::int64_t k = l.xTicks.first; k <= l.xTicks.last; ++k) {
    const double x = l.plotLeft + along(l.xRange, l.xTicks.value(k), l.plotWidth);
    cairo_move_to(cr, x, plotBottom);
    cairo_line_to(cr, x, plotBottom + tickLength);
    cairo_stroke(cr);
    drawText(cr, formatNumber(l.xTicks.value(k), l.xTicks.decimals), x, plotBottom + tickLength + gap, 0.5, 0);
  }
  for (std::int64_t k = l.yTicks.first; k <= l.yTicks.last; ++k) {
    const double y = plotBottom - along(l.yRange, l.yTicks.value(k), l.plotHeight);
    cairo_move_to(cr, l.plotLeft, y);
    cairo_line_to(cr, l.plotLeft - tickLength, y);
    cairo_stroke(cr);
    drawText(cr, formatNumber(l.yTicks.value(k), l.yTicks.decimals), l.plotLeft - tickLength - gap, y, 1, 0.5);
  }

  drawColourBar(cr, l.bar, plotRight + std::max(barGap, l.xLabelsWidth / 2 + gap), l.plotTop, barWidth,
                l.plotHeight);

  setFont(cr, axisTitleSize);
  cairo_font_extents_t ae;
  cairo_font_extents(cr, &ae);
  drawText(cr, l.xTitle, l.plotLeft + l.plotWidth / 2,
           plotBottom + tickLength + gap + l.labelHeight + 2 * gap, 0.5, 0);
  cairo_save(cr);
  cairo_translate(cr, pad + ae.ascent, l.plotTop + l.plotHeight / 2);
  cairo_rotate(cr, -M_PI / 2);
  drawText(cr, l.yTitle, 0, 0, 0.5, 1);
  cairo_restore(cr);

  setFont(cr, titleSize, true);
  drawText(cr, l.title, l.width / 2, pad, 0.5, 0);
  if (!l.subtitle.empty()) {
    cairo_font_extents_t te;
    cairo_font_extents(cr, &te);
    setFont(cr, axisTitleSize);
    drawText(cr, l.subtitle, l.width / 2, pad + te.height + gap / 2, 0.5, 0);
  }
  (void)request;
}
}  // namespace


struct FigureWriter {
  FigureRequest request;
  std::int64_t columns = 0, rows = 0;  // cells
  std::int64_t nextRow = 0;            // of the matrix
  std::int64_t cellRow = 0;            // being summed
  std::vector<double> sums;            // one a cell of the current cell row
  std::vector<float> means;            // of the cell rows done, row 0 first
  std::vector<std::int64_t> cellOfColumn;
  std::vector<std::int64_t> columnsInCell;
  float dataLow = INFINITY, dataHigh = -INFINITY;  // of the correlations that are numbers
  cairo_surface_t* cells = nullptr;
};

FigureFormat figureFormatOf(std::string_view path) {
  if (nameEndsWith(path, ".png")) return FigureFormat::png;
  if (nameEndsWith(path, ".svg")) return FigureFormat::svg;
  if (nameEndsWith(path, ".pdf")) return FigureFormat::pdf;
  return FigureFormat::none;
}

std::vector<ColourBand> colourBands(const FigureRequest& request) {
  return colourBandsOver(request, Scale{request.low, request.high});
}

Ticks chooseTicks(double low, double high, double length, double minimumSpacing, double minimumStep) {
  Ticks t;
  const double span = high - low;
  if (!(span > 0) || !(length > 0)) {
    t.step = minimumStep > 0 ? minimumStep : 1;
    t.first = t.last = std::int64_t(std::ceil(low / t.step));
    return t;
  }
  // Not below the step that keeps the spacing, nor the smallest step allowed.
  const double wanted = std::max(span * minimumSpacing / length, minimumStep);
  int power = int(std::floor(std::log10(wanted)));
  static const double multiples[] = {1, 2, 5};
  for (;; ++power) {
    for (double m : multiples) {
      const double step = m * std::pow(10.0, power);
      if (step < wanted * (1 - 1e-12)) continue;
      t.step = step;
      t.decimals = power < 0 ? -power : 0;
      // A whole k within the range, allowing for the rounding of k x step.
      t.first = std::int64_t(std::ceil(low / step - 1e-9));
      t.last = std::int64_t(std::floor(high / step + 1e-9));
      return t;
    }
  }
}

FigureSize figureSize(const FigureRequest& request, FigureFormat format) {
  const Layout l = layOut(request, scaleOf(request, request.low, request.high));
  const double scale = format == FigureFormat::png ? pngScale(request) : 1;
  return {std::ceil(l.width * scale), std::ceil(l.height * scale)};
}

FigureWriter* figureBegin(const FigureRequest& request) {
  auto* w = new (std::nothrow) FigureWriter;
  if (!w) return nullptr;
  try {
    w->request = request;
    w->columns = cellsAlong(request.horizontal.frames);
    w->rows = cellsAlong(request.vertical.frames);
    w->sums.assign(std::size_t(w->columns), 0.0);
    w->means.reserve(std::size_t(w->columns) * std::size_t(w->rows));
    w->columnsInCell.assign(std::size_t(w->columns), 0);
    w->cellOfColumn.resize(std::size_t(std::max<std::int64_t>(request.horizontal.frames, 0)));
  } catch (const std::bad_alloc&) {
    delete w;
    return nullptr;
  }
  for (std::int64_t c = 0; c < w->columns; ++c)
    for (std::int64_t j = blockStart(c, w->columns, request.horizontal.frames);
         j < blockStart(c + 1, w->columns, request.horizontal.frames); ++j) {
      w->cellOfColumn[std::size_t(j)] = c;
      ++w->columnsInCell[std::size_t(c)];
    }
  w->cells = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(w->columns), int(w->rows));
  if (cairo_surface_status(w->cells) != CAIRO_STATUS_SUCCESS) {
    figureAbandon(w);
    return nullptr;
  }
  // Rows the matrix never supplies stay the colour of correlation 0's absence: white.
  cairo_t* cr = cairo_create(w->cells);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return w;
}

namespace {
void emitCellRow(FigureWriter* w, std::int64_t rowsInCell) {
  for (std::int64_t c = 0; c < w->columns; ++c) {
    const double count = double(w->columnsInCell[std::size_t(c)]) * double(rowsInCell);
    w->means.push_back(count > 0 ? float(w->sums[std::size_t(c)] / count) : 0.0f);
    w->sums[std::size_t(c)] = 0;
  }
}

// The cells in their colours; rows the matrix never supplied stay white.
void paintCells(FigureWriter* w, const Scale& scale) {
  cairo_surface_flush(w->cells);
  unsigned char* data = cairo_image_surface_get_data(w->cells);
  const int stride = cairo_image_surface_get_stride(w->cells);
  for (std::int64_t r = 0; r < w->cellRow; ++r) {
    // Cell row 0 is the bottom of the picture.
    auto* line = reinterpret_cast<std::uint32_t*>(data + std::size_t(w->rows - 1 - r) * std::size_t(stride));
    const float* means = w->means.data() + std::size_t(r) * std::size_t(w->columns);
    for (std::int64_t c = 0; c < w->columns; ++c) line[c] = colourOfCorrelation(w->request, scale, means[c]);
  }
  cairo_surface_mark_dirty(w->cells);
}
}  // namespace

void figureAddRow(FigureWriter* w, const float* correlations) {
  const std::int64_t frames = w->request.vertical.frames;
  if (w->nextRow >= frames) return;
  const std::int64_t columnFrames = w->request.horizontal.frames;
  for (std::int64_t j = 0; j < columnFrames; ++j) {
    // Comparisons with a value that is no number are false: it never counts.
    if (correlations[j] < w->dataLow) w->dataLow = correlations[j];
    if (correlations[j] > w->dataHigh) w->dataHigh = correlations[j];
  }
  if (w->columns == columnFrames) {
    for (std::int64_t j = 0; j < columnFrames; ++j) w->sums[std::size_t(j)] += correlations[j];
  } else {
    for (std::int64_t j = 0; j < columnFrames; ++j) w->sums[std::size_t(w->cellOfColumn[std::size_t(j)])] += correlations[j];
  }
  ++w->nextRow;
  const std::int64_t end = blockStart(w->cellRow + 1, w->rows, frames);
  if (w->nextRow == end) {
    emitCellRow(w, end - blockStart(w->cellRow, w->rows, frames));
    ++w->cellRow;
  }
}

void figureAbandon(FigureWriter* w) {
  if (!w) return;
  if (w->cells) cairo_surface_destroy(w->cells);
  delete w;
}

namespace {
constexpr double legendBarWidth = 20, legendBarHeight = 280, legendScale = 2;

// The legend's measures: its title lines, then the bar with its labels.
struct LegendLayout {
  double width = 0, height = 0, barTop = 0;
  std::vector<std::string> titleLines;
  std::vector<double> titleBaselines;
  ColourBar bar;
};

LegendLayout layOutLegend(const FigureRequest& request) {
  LegendLayout l;
  const MeasuringContext measuring;
  cairo_t* cr = measuring.cr;

  for (std::size_t at = 0; at <= request.title.size();) {
    const std::size_t end = std::min(request.title.find('\n', at), request.title.size());
    l.titleLines.push_back(request.title.substr(at, end - at));
    at = end + 1;
  }
  double y = pad, widest = 0;
  for (std::size_t i = 0; i < l.titleLines.size(); ++i) {
    // The first line is the heading.
    setFont(cr, i == 0 ? axisTitleSize : labelSize, i == 0);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    y += fe.height;
    l.titleBaselines.push_back(y - fe.descent);
    widest = std::max(widest, textWidth(cr, l.titleLines[i]));
  }
  setFont(cr, labelSize);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  l.bar = colourBarOf(request, scaleOf(request, request.low, request.high), legendBarHeight, fe.ascent);
  double labelsWidth = 0;
  for (const BarLabel& b : l.bar.labels) labelsWidth = std::max(labelsWidth, textWidth(cr, b.text));
  // Half a label above the top tick, so that its label stays inside.
  l.barTop = y + 2 * gap + fe.ascent / 2;
  l.width = std::ceil(std::max(widest, legendBarWidth + tickLength + gap + labelsWidth) + 2 * pad);
  l.height = std::ceil(l.barTop + legendBarHeight + fe.ascent / 2 + pad);

  return l;
}
}  // namespace

FigureSize legendSize(const FigureRequest& request, FigureFormat format) {
  const LegendLayout l = layOutLegend(request);
  const double scale = format == FigureFormat::png ? legendScale : 1;
  return {std::ceil(l.width * scale), std::ceil(l.height * scale)};
}

PageWrite legendWrite(const FigureRequest& request, FigureFormat format, std::FILE* file, int& systemError) {
  const LegendLayout l = layOutLegend(request);
  return writePage(format, l.width, l.height, legendScale, PageFonts::release, file, systemError, [&](cairo_t* cr) {
    useUnhintedMetrics(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < l.titleLines.size(); ++i) {
      setFont(cr, i == 0 ? axisTitleSize : labelSize, i == 0);
      cairo_move_to(cr, pad, l.titleBaselines[i]);
      cairo_show_text(cr, l.titleLines[i].c_str());
    }
    drawColourBar(cr, l.bar, pad, l.barTop, legendBarWidth, legendBarHeight);
  });
}

PageWrite figureEnd(FigureWriter* w, FigureFormat format, std::FILE* file, int& systemError) {
  const Scale scale = scaleOf(w->request, w->dataLow, w->dataHigh);
  paintCells(w, scale);
  const Layout l = layOut(w->request, scale);
  const PageWrite written = writePage(format, l.width, l.height, pngScale(w->request), w->request.fonts, file,
                                      systemError, [&](cairo_t* cr) { drawFigure(cr, l, w->request, w->cells); });
  figureAbandon(w);
  return written;
}
