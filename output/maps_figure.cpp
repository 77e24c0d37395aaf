#include "output/maps_figure.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "montage/map_grid.h"
#include "montage/map_render.h"
#include "output/cairo_page.h"
#include "output/figure.h"
#include "output/spline_interpolation.h"

namespace {
constexpr double titleSize = 13, headingSize = 11, labelSize = 9, electrodeLabelSize = 6;
constexpr double pad = 12, gap = 4, tickLength = 4;
constexpr double headRadius = 95, panelGap = 30, barWidth = 12, barGap = 24;
constexpr int colourSteps = 7;  // the screen's: colours 1..14 on either side of zero

struct Grid {
  std::vector<float> values;
  std::vector<std::int16_t> marks;
};

bool drawable(const Montage& m) {
  return m.gridColumns >= 2 && m.gridRows >= 2 && m.gridColumns * m.gridRows <= maxGridNodes;
}

Grid gridOf(const float* map, const Montage& montage) {
  Grid g;
  const std::size_t nodes = std::size_t(gridNodeCount(montage));
  g.values.assign(nodes, 0.0f);
  g.marks.assign(nodes, 0);
  MapGrid grid{g.values.data(), g.marks.data()};
  placeChannels(grid, map, montage);
  bridgeGaps(grid, montage);
  fillFromDiagonals(grid, montage);
  fillFromNeighbours(grid, montage);
  extrapolateCorners(grid, montage);
  return g;
}

// The electrodes' nodes: the used channels' and the reference's.
struct Electrode {
  int node;
  std::string label;
};

std::vector<Electrode> electrodesOf(const Montage& m) {
  std::vector<Electrode> e;
  const int nodes = gridNodeCount(m);
  for (const int c : m.usedChannels) {
    const int node = m.assignment[std::size_t(c)];
    if (node >= 0 && node < nodes)
      e.push_back({node, std::size_t(c) < m.labels.size() ? m.labels[std::size_t(c)] : std::to_string(c + 1)});
  }
  if (m.referenceCell >= 0 && m.referenceCell < nodes) e.push_back({m.referenceCell, "Ref"});
  return e;
}

// The head in grid units: the centre of the electrodes' extent and a radius
// that keeps every electrode inside.
struct Head {
  double column, row, radius;
};

Head headOf(const Montage& m, const std::vector<Electrode>& electrodes) {
  if (electrodes.empty())
    return {(m.gridColumns - 1) / 2.0, (m.gridRows - 1) / 2.0, std::hypot(m.gridColumns - 1, m.gridRows - 1) / 2};
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const Electrode& e : electrodes) {
    const double c = e.node % m.gridColumns, r = e.node / m.gridColumns;
    left = std::min(left, c);
    right = std::max(right, c);
    top = std::min(top, r);
    bottom = std::max(bottom, r);
  }
  Head h{(left + right) / 2, (top + bottom) / 2, 0};
  for (const Electrode& e : electrodes)
    h.radius = std::max(h.radius, std::hypot(e.node % m.gridColumns - h.column, e.node / m.gridColumns - h.row));
  h.radius += 0.5;  // the outermost dots stay clear of the outline
  return h;
}

struct Colours {
  const MapsFigureRequest& request;
  float limit;  // the scale runs from -limit to limit

  std::uint32_t of(float value) const {
    if (request.colourMap.table) return colourMapAt(request.colourMap, (double(value) + limit) / (2.0 * limit));
    const std::uint32_t entry = request.palette[mapPixelColour(value, float(colourSteps / double(limit)), colourSteps)];
    const auto level = [](std::uint32_t l) { return ((l & 63) * 255 + 31) / 63; };
    return level(entry) << 16 | level(entry >> 8) << 8 | level(entry >> 16);
  }
};

// The map's shaded squares, `perNode` pixels a grid spacing, as the screen
// shades them (every square with three or four marked corners, the bilinear
// blend of its corners, halves for three); the rest transparent.
cairo_surface_t* shade(const Grid& g, const Montage& m, const Colours& colours, int perNode) {
  const int width = (m.gridColumns - 1) * perNode + 1, height = (m.gridRows - 1) * perNode + 1;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int columns = m.gridColumns;
  for (int j = 0; j < m.gridRows - 1; ++j)
    for (int i = 0; i < columns - 1; ++i) {
      const int tlNode = j * columns + i, trNode = tlNode + 1, blNode = tlNode + columns, brNode = blNode + 1;
      const int squareCase = (g.marks[std::size_t(tlNode)] ? 1 : 0) + (g.marks[std::size_t(trNode)] ? 2 : 0) +
                             (g.marks[std::size_t(blNode)] ? 4 : 0) + (g.marks[std::size_t(brNode)] ? 8 : 0);
      if (squareCase != 15 && squareCase != 7 && squareCase != 11 && squareCase != 13 && squareCase != 14) continue;
      const double tl = g.values[std::size_t(tlNode)], tr = g.values[std::size_t(trNode)];
      const double bl = g.values[std::size_t(blNode)], br = g.values[std::size_t(brNode)];
      for (int k = 0; k <= perNode; ++k)
        for (int l = 0; l <= perNode; ++l) {
          const double across = double(l) / perNode, down = double(k) / perNode;
          const bool inside = squareCase == 15 || (squareCase == 7 && across + down <= 1) ||
                              (squareCase == 11 && across >= down) || (squareCase == 13 && across <= down) ||
                              (squareCase == 14 && across + down >= 1);
          if (!inside) continue;
          const double v = tl + (tr - tl) * across + ((tl - bl - tr + br) * across + (bl - tl)) * down;
          auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(j * perNode + k) * std::size_t(stride));
          row[i * perNode + l] = 0xFF000000u | colours.of(storedFloat(v));
        }
    }
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

std::string mapsFigureTimeText(const MapsFigureMap& map) {
  char text[96];
  if (map.samplingRate > 0 && std::isfinite(map.samplingRate)) {
    // One decimal more than the frames' spacing needs, trailing zeros dropped:
    // 48.8 ms at 256 Hz, 48.83 at 2048 Hz, 48 at 250 Hz.
    const double spacing = 1000.0 / map.samplingRate;
    const int decimals = std::clamp(int(std::ceil(-std::log10(spacing))) + 1, 1, 6);
    char time[64];
    const double ms = double(map.frame) * spacing;
    if (std::fabs(ms) < 1e12)
      std::snprintf(time, sizeof time, "%.*f", decimals, ms);
    else
      std::snprintf(time, sizeof time, "%.10g", ms);
    std::string t = time;
    if (t.find('.') != std::string::npos && t.find('e') == std::string::npos) {
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
    }
    if (t == "-0") t = "0";
    std::snprintf(text, sizeof text, "frame %lld, %s ms", static_cast<long long>(map.frame), t.c_str());
  } else
    std::snprintf(text, sizeof text, "frame %lld", static_cast<long long>(map.frame));
  return text;
}

namespace {
constexpr const char* atMost = "\u2264 ";
constexpr const char* atLeast = "\u2265 ";

struct Layout {
  double width = 0, height = 0;
  double headTop = 0;  // of the circle
  double centreX[2] = {0, 0};
  double barLeft = 0;
  std::string title, subtitle, note, unit;
  double nameTop = 0;  // of the file names
  bool clipped = false;
  std::string ends[2];  // the colour bar's end labels when clipped
  std::string names[2], times[2], epochs[2];
  Ticks ticks;
  int decimals = 0;
};

Layout layOut(const MapsFigureRequest& r, float limit, const std::string& note, const std::string& unit,
              bool clipped) {
  Layout l;
  const MeasuringContext measuring;
  cairo_t* cr = measuring.cr;
  char title[160];
  std::snprintf(title, sizeof title, "Maps of the pair: correlation %.4f (polarity %s%s", r.correlation,
                r.polarityOn ? "on" : "off", r.averageReference ? ", average reference" : "");
  l.title = std::string(title) + ")";
  l.unit = unit;
  l.clipped = clipped;
  l.note = note;
  const double panel = 2 * headRadius * 1.2;
  setFont(cr, headingSize, true);
  for (int i = 0; i < 2; ++i) l.names[i] = fitted(cr, r.maps[i].fileName, panel);
  setFont(cr, labelSize);
  for (int i = 0; i < 2; ++i) l.times[i] = mapsFigureTimeText(r.maps[i]);
  for (int i = 0; i < 2; ++i) l.epochs[i] = fitted(cr, r.maps[i].epochs, panel);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  l.ticks = chooseTicks(-limit, limit, 2 * headRadius, fe.ascent + 8, 0);
  double labels = 0;
  for (std::int64_t k = l.ticks.first; k <= l.ticks.last; ++k)
    labels = std::max(labels, textWidth(cr, formatNumber(l.ticks.value(k), l.ticks.decimals)));
  if (clipped) {
    // The ends say that the colours go on beyond them.
    const int decimals = std::max(l.ticks.decimals, std::clamp(int(std::ceil(-std::log10(double(limit)))) + 2, 0, 6));
    l.ends[0] = atMost + formatNumber(-double(limit), decimals);
    l.ends[1] = atLeast + formatNumber(double(limit), decimals);
    for (const std::string& end : l.ends) labels = std::max(labels, textWidth(cr, end));
  }
  const double noteWidth = textWidth(cr, l.note);
  l.centreX[0] = pad + panel / 2;
  l.centreX[1] = l.centreX[0] + panel + panelGap;
  l.barLeft = l.centreX[1] + panel / 2 + barGap;
  l.width = std::ceil(std::max(l.barLeft + barWidth + tickLength + gap + labels + gap + fe.height + pad,
                               noteWidth + 2 * pad));
  setFont(cr, titleSize, true);
  cairo_font_extents_t te;
  cairo_font_extents(cr, &te);
  l.title = fitted(cr, l.title, l.width - 2 * pad);
  // Title, how the maps were prepared, file name, frame, then the head with its nose above it.
  l.nameTop = pad + te.height + 2 * gap;
  if (!r.subtitle.empty()) {
    setFont(cr, labelSize);
    l.subtitle = fitted(cr, r.subtitle, l.width - 2 * pad);
    l.nameTop += fe.height + gap;
  }
  l.headTop = l.nameTop + 2 * fe.height + 2 * gap + headRadius * 0.2;
  // An average of epochs says of how many under its frame.
  if (!l.epochs[0].empty() || !l.epochs[1].empty()) l.headTop += fe.height;
  l.height = std::ceil(l.headTop + 2 * headRadius + 2 * gap + fe.height + pad);
  return l;
}

// An electrode's dot in points from the head's centre, x to the right, y down.
struct Dot {
  double x, y;
  std::string label;
};

// The spline's view of the montage: every electrode on the plane of the map,
// the head's radius there, and the fitted maps.  Electrodes come from the
// montage's positions, or without them from the grid nodes, scaled so that
// the head the grid figure draws is the ring 90 degrees from the vertex.
struct SplineHead {
  std::vector<Dot> dots;
  double radius = 0;  // radians from the vertex at the outline
  SplineMaps fitted;
};

constexpr double quarterTurn = 1.5707963267948966;

bool usablePosition(const MontagePosition& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::hypot(p.x, p.y) <= montagePositionLimit;
}

// False when the splines cannot be fitted: the figure falls back to the grid.
bool fitSplines(const MapsFigureRequest& r, const Head& head, SplineHead& out) {
  const Montage& m = *r.montage;
  const bool positioned = m.positions.size() == std::size_t(m.channelCount) &&
                          (m.referenceCell < 0 || m.referencePosition) &&
                          std::all_of(m.usedChannels.begin(), m.usedChannels.end(),
                                      [&](int c) { return usablePosition(m.positions[std::size_t(c)]); }) &&
                          (!m.referencePosition || usablePosition(*m.referencePosition));
  const int nodes = gridNodeCount(m);
  auto nodePosition = [&](int node) {
    return MontagePosition{(node % m.gridColumns - head.column) / head.radius * quarterTurn,
                           (head.row - node / m.gridColumns) / head.radius * quarterTurn};
  };
  std::vector<MontagePosition> at;
  std::vector<SpherePoint> sphere;
  std::vector<double> values[2];
  auto add = [&](const MontagePosition& p, std::string label, double v1, double v2, bool fitted) {
    at.push_back(p);
    out.dots.push_back({0, 0, std::move(label)});
    // A value that is no number would make every value of the map none.
    if (fitted && std::isfinite(v1) && std::isfinite(v2)) {
      sphere.push_back(sphereOfPlane(p));
      values[0].push_back(v1);
      values[1].push_back(v2);
    }
  };
  for (const int c : m.usedChannels) {
    const int node = m.assignment[std::size_t(c)];
    if (node < 0 || node >= nodes) continue;
    add(positioned ? m.positions[std::size_t(c)] : nodePosition(node),
        std::size_t(c) < m.labels.size() ? m.labels[std::size_t(c)] : std::to_string(c + 1),
        double(r.maps[0].values[c]), double(r.maps[1].values[c]), true);
  }
  // The reference is 0 against itself; against the average it is unknown.
  if (m.referenceCell >= 0 && m.referenceCell < nodes)
    add(positioned && m.referencePosition ? *m.referencePosition : nodePosition(m.referenceCell), "Ref", 0, 0,
        !r.averageReference);
  const std::span<const double> maps[] = {values[0], values[1]};
  if (splineFit(sphere, maps, out.fitted) != SplineFit::ok) return false;
  double farthest = 0;
  for (const MontagePosition& p : at) farthest = std::max(farthest, std::hypot(p.x, p.y));
  // Some layouts place electrodes below the 90-degree ring: the outline
  // grows to hold them, their dots clear of it.
  out.radius = std::min(montagePositionLimit, std::max(quarterTurn, farthest * 1.04));
  for (std::size_t i = 0; i < at.size(); ++i) {
    out.dots[i].x = at[i].x / out.radius * headRadius;
    out.dots[i].y = -at[i].y / out.radius * headRadius;
  }
  return true;
}

// Both maps' values on a square of side x side samples over the head's disc,
// sample (i, j) at the centre of pixel i across, j down; map k's values from
// k * side * side on.
std::vector<double> splineSamples(const SplineHead& head, int side) {
  std::vector<double> samples(std::size_t(side) * std::size_t(side) * 2);
  const std::size_t plane = std::size_t(side) * std::size_t(side);
  double values[2];
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const double x = ((i + 0.5) / side * 2 - 1) * head.radius, y = (1 - (j + 0.5) / side * 2) * head.radius;
      splineValues(head.fitted, sphereOfPlane({x, y}), values);
      const std::size_t k = std::size_t(j) * std::size_t(side) + std::size_t(i);
      samples[k] = values[0];
      samples[plane + k] = values[1];
    }
  return samples;
}

cairo_surface_t* splineShade(const std::vector<double>& samples, int map, int side, const Colours& colours) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::size_t plane = std::size_t(side) * std::size_t(side);
  for (int j = 0; j < side; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(j) * std::size_t(stride));
    for (int i = 0; i < side; ++i)
      row[i] = 0xFF000000u | colours.of(storedFloat(samples[std::size_t(map) * plane + std::size_t(j) * std::size_t(side) +
                                                           std::size_t(i)]));
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// The contour lines of one map at each level, by marching squares over the
// samples, as path segments in the head's units.
void contourPath(cairo_t* cr, const std::vector<double>& samples, int map, int side, const std::vector<double>& levels,
                 double cx, double cy, double radius) {
  const std::size_t plane = std::size_t(side) * std::size_t(side);
  auto value = [&](int i, int j) {
    return samples[std::size_t(map) * plane + std::size_t(j) * std::size_t(side) + std::size_t(i)];
  };
  auto point = [&](double i, double j) {
    return std::pair{cx + ((i + 0.5) / side * 2 - 1) * radius, cy + ((j + 0.5) / side * 2 - 1) * radius};
  };
  for (const double level : levels)
    for (int j = 0; j + 1 < side; ++j)
      for (int i = 0; i + 1 < side; ++i) {
        // Corners in turn round the square; a crossing on each edge whose ends lie on either side.
        const double v[4] = {value(i, j), value(i + 1, j), value(i + 1, j + 1), value(i, j + 1)};
        static constexpr int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::pair<double, double> crossings[4];
        int count = 0;
        for (int e = 0; e < 4; ++e) {
          const double a = v[e], b = v[(e + 1) % 4];
          if (!std::isfinite(a) || !std::isfinite(b) || (a < level) == (b < level)) continue;
          const double t = (level - a) / (b - a);
          const int* p = corner[e];
          const int* q = corner[(e + 1) % 4];
          crossings[count++] = point(i + p[0] + t * (q[0] - p[0]), j + p[1] + t * (q[1] - p[1]));
        }
        for (int k = 0; k + 1 < count; k += 2) {
          cairo_move_to(cr, crossings[k].first, crossings[k].second);
          cairo_line_to(cr, crossings[k + 1].first, crossings[k + 1].second);
        }
      }
}

void drawHead(cairo_t* cr, double cx, double cy, double r) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.2);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_stroke(cr);
  // The nose up, the ears on either side, as topographic maps show a head seen from above.
  cairo_move_to(cr, cx - r * 0.18, cy - r * 0.984);
  cairo_line_to(cr, cx, cy - r * 1.15);
  cairo_line_to(cr, cx + r * 0.18, cy - r * 0.984);
  cairo_stroke(cr);
  for (const double side : {-1.0, 1.0}) {
    cairo_move_to(cr, cx + side * r * 0.995, cy - r * 0.22);
    cairo_curve_to(cr, cx + side * r * 1.13, cy - r * 0.3, cx + side * r * 1.13, cy + r * 0.3, cx + side * r * 0.995,
                   cy + r * 0.22);
    cairo_stroke(cr);
  }
}
}  // namespace

ColourMap mapsFigureDefaultColours() {
  ColourMap map;
  if (!colourMapNamed("RdBu_r", map)) map = ColourMap{};
  return map;
}

namespace {
// The 99th percentile of the magnitudes, between the two nearest ranks as
// numpy's percentile puts it.
float percentile99(std::vector<float> magnitudes) {
  if (magnitudes.empty()) return 0;
  const double at = 0.99 * double(magnitudes.size() - 1);
  const std::size_t below = std::size_t(at);
  std::sort(magnitudes.begin(), magnitudes.end());
  const std::size_t above = std::min(below + 1, magnitudes.size() - 1);
  return float(double(magnitudes[below]) + (at - double(below)) * (double(magnitudes[above]) - magnitudes[below]));
}
}  // namespace

MapsFigureWrite mapsFigureWrite(const MapsFigureRequest& request, FigureFormat format, std::FILE* file,
                                int& systemError) {
  systemError = 0;
  if (!request.montage || !drawable(*request.montage) || !request.maps[0].values || !request.maps[1].values)
    return MapsFigureWrite::gridNotDrawable;
  const Montage& m = *request.montage;
  // The maps in their unit when both have the same one: copies of them, scaled.
  const bool inUnit = request.scale == MapsScale::unit && request.maps[0].toUnit > 0 && request.maps[1].toUnit > 0 &&
                      std::isfinite(request.maps[0].toUnit) && std::isfinite(request.maps[1].toUnit) &&
                      request.maps[0].unit == request.maps[1].unit && !request.maps[0].unit.empty();
  MapsFigureRequest r = request;
  std::vector<float> unitMaps[2];
  try {
    if (inUnit)
      for (int i = 0; i < 2; ++i) {
        unitMaps[i].assign(request.maps[i].values, request.maps[i].values + std::max<int>(0, m.channelCount));
        for (float& v : unitMaps[i]) v = float(double(v) * request.maps[i].toUnit);
        r.maps[i].values = unitMaps[i].data();
      }
  } catch (const std::bad_alloc&) {
    return MapsFigureWrite::noMemory;
  }
  const std::vector<Electrode> electrodes = electrodesOf(m);
  const Head head = headOf(m, electrodes);
  SplineHead splines;
  Grid grids[2];
  bool spline = false;
  try {
    spline = r.interpolation == MapsInterpolation::spline && fitSplines(r, head, splines);
    if (!spline)
      for (int i = 0; i < 2; ++i) grids[i] = gridOf(r.maps[i].values, m);
  } catch (const std::bad_alloc&) {
    return MapsFigureWrite::noMemory;
  }
  // One scale for both, symmetric about zero: the magnitudes at the
  // electrodes for the splines, at the filled nodes for the grid.
  std::vector<float> magnitudes;
  try {
    if (spline) {
      for (const int c : m.usedChannels)
        for (const MapsFigureMap& map : r.maps)
          if (const float v = map.values[c]; std::isfinite(v)) magnitudes.push_back(std::fabs(v));
    } else {
      for (const Grid& g : grids)
        for (std::size_t n = 0; n < g.values.size(); ++n)
          if (g.marks[n] && std::isfinite(g.values[n])) magnitudes.push_back(std::fabs(g.values[n]));
    }
  } catch (const std::bad_alloc&) {
    return MapsFigureWrite::noMemory;
  }
  float limit = 0;
  for (const float v : magnitudes) limit = std::max(limit, v);
  bool clipped = false;
  if (r.range.kind == MapsRange::Kind::fixed && r.range.limit > 0 && r.range.limit <= 3e38) {
    clipped = true;
    limit = float(r.range.limit);
  } else if (r.range.kind == MapsRange::Kind::robust) {
    clipped = true;
    limit = percentile99(std::move(magnitudes));
  }
  if (!(limit > 0) || !std::isfinite(limit)) limit = 1;
  const Colours colours{r, limit};
  const char* const fill = spline ? "Spherical splines through the electrodes; " : "";
  const std::string note =
      inUnit ? std::string(fill) + "the maps as prepared for the run, in " + r.maps[0].unit +
                   "; one colour scale for both maps."
             : std::string(spline ? "Spherical splines through the electrodes; each map" : "Each map") +
                   " divided by the root mean square of its used channels; one colour scale for both maps.";
  const Layout l = layOut(r, limit, note, inUnit ? r.maps[0].unit : "map / its RMS (no unit)", clipped);
  const double scale = headRadius / head.radius;  // points a grid spacing
  std::vector<Dot> dots;
  int perNode = 1, side = 1;
  std::vector<double> samples, levels;
  try {
    if (spline) {
      dots = splines.dots;
      // About one pixel of the PNG a sample, within the bound of the shading.
      side = std::clamp(int(std::ceil(2 * headRadius * r.pngScale)), 16,
                        std::max(16, int(std::sqrt(std::max(0.0, r.shadingPixels)))));
      samples = splineSamples(splines, side);
      for (std::int64_t k = l.ticks.first; k <= l.ticks.last; ++k)
        if (std::fabs(l.ticks.value(k)) < 0.999 * double(limit)) levels.push_back(l.ticks.value(k));
    } else {
      for (const Electrode& e : electrodes)
        dots.push_back({(e.node % m.gridColumns - head.column) * scale, (e.node / m.gridColumns - head.row) * scale,
                        e.label});
      // About one pixel of the PNG a shaded pixel, at most 96 a spacing.
      perNode = std::clamp(int(std::ceil(scale * r.pngScale)), 2, 96);
      // A grid much wider than the head would make a large picture of nothing: a
      // few megapixels a map (shadingPixels) will do.
      const double squares = double(m.gridColumns - 1) * double(m.gridRows - 1);
      perNode = std::max(1, std::min(perNode, int(std::sqrt(r.shadingPixels / squares))));
    }
  } catch (const std::bad_alloc&) {
    return MapsFigureWrite::noMemory;
  }
  bool shadedOk = true;
  const PageWrite written =
      writePage(format, l.width, l.height, r.pngScale, r.fonts, file, systemError, [&](cairo_t* cr) {
      // Made and let go inside the drawing: the page may let Cairo's caches go after it.
      cairo_surface_t* shaded[2];
      for (int i = 0; i < 2; ++i)
        shaded[i] = spline ? splineShade(samples, i, side, colours) : shade(grids[i], m, colours, perNode);
      shadedOk = cairo_surface_status(shaded[0]) == CAIRO_STATUS_SUCCESS &&
                 cairo_surface_status(shaded[1]) == CAIRO_STATUS_SUCCESS;
      // The figure fails then, and a surface Cairo could not make is never
      // handed to it as a source: it keeps the pattern it makes for one.
      if (!shadedOk) {
        for (cairo_surface_t* s : shaded) cairo_surface_destroy(s);
        return;
      }
      useUnhintedMetrics(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      setFont(cr, titleSize, true);
      drawText(cr, l.title, l.width / 2, pad, 0.5, 0);
      cairo_font_extents_t te;
      cairo_font_extents(cr, &te);
      if (!l.subtitle.empty()) {
        setFont(cr, labelSize);
        drawText(cr, l.subtitle, l.width / 2, pad + te.height + gap, 0.5, 0);
      }
      const double cy = l.headTop + headRadius;
      for (int i = 0; i < 2; ++i) {
        const double cx = l.centreX[i];
        setFont(cr, headingSize, true);
        cairo_font_extents_t he;
        cairo_font_extents(cr, &he);
        const double nameTop = l.nameTop;
        drawText(cr, l.names[i], cx, nameTop, 0.5, 0);
        setFont(cr, labelSize);
        drawText(cr, l.times[i], cx, nameTop + he.height, 0.5, 0);
        if (!l.epochs[i].empty()) {
          cairo_font_extents_t le;
          cairo_font_extents(cr, &le);
          drawText(cr, l.epochs[i], cx, nameTop + he.height + le.height, 0.5, 0);
        }

        cairo_save(cr);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, headRadius, 0, 2 * M_PI);
        cairo_clip(cr);
        cairo_save(cr);
        if (spline) {
          cairo_translate(cr, cx - headRadius, cy - headRadius);
          cairo_scale(cr, 2 * headRadius / side, 2 * headRadius / side);
        } else {
          cairo_translate(cr, cx - head.column * scale, cy - head.row * scale);
          cairo_scale(cr, scale / perNode, scale / perNode);
        }
        cairo_set_source_surface(cr, shaded[i], 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        if (spline) {
          cairo_new_path(cr);
          contourPath(cr, samples, i, side, levels, cx, cy, headRadius);
          cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
          cairo_set_line_width(cr, 0.5);
          cairo_stroke(cr);
        }
        cairo_restore(cr);
        drawHead(cr, cx, cy, headRadius);

        for (const Dot& d : dots) {
          const double x = cx + d.x, y = cy + d.y;
          cairo_new_path(cr);
          cairo_arc(cr, x, y, 1.6, 0, 2 * M_PI);
          cairo_fill(cr);
          if (r.labels) {
            setFont(cr, electrodeLabelSize);
            drawText(cr, d.label, x, y - 2.5, 0.5, 1);
          }
        }
      }

      // The colour bar: the scale from -limit at the bottom to limit at the top.
      const double top = cy - headRadius, height = 2 * headRadius;
      constexpr int slices = 256;
      std::vector<std::uint32_t> column;
      for (int s = slices - 1; s >= 0; --s)
        column.push_back(colours.of(float(-double(limit) + (s + 0.5) / slices * 2 * double(limit))));
      paintColumn(cr, column, l.barLeft, top, barWidth, height);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 0.8);
      cairo_rectangle(cr, l.barLeft, top, barWidth, height);
      cairo_stroke(cr);
      setFont(cr, labelSize);
      double labelsRight = l.barLeft + barWidth;
      cairo_font_extents_t fe;
      cairo_font_extents(cr, &fe);
      if (l.clipped)
        for (int end = 0; end < 2; ++end) {
          const double y = end == 0 ? top + height : top;
          cairo_move_to(cr, l.barLeft + barWidth, y);
          cairo_line_to(cr, l.barLeft + barWidth + tickLength, y);
          cairo_stroke(cr);
          drawText(cr, l.ends[end], l.barLeft + barWidth + tickLength + gap, y, 0, 0.5);
          labelsRight = std::max(labelsRight, l.barLeft + barWidth + tickLength + gap + textWidth(cr, l.ends[end]));
        }
      for (std::int64_t k = l.ticks.first; k <= l.ticks.last; ++k) {
        const double y = top + height - (l.ticks.value(k) + limit) / (2 * double(limit)) * height;
        // A round tick too close to an end label gives way to it.
        if (l.clipped && std::min(y - top, top + height - y) < fe.height + 2) continue;
        cairo_move_to(cr, l.barLeft + barWidth, y);
        cairo_line_to(cr, l.barLeft + barWidth + tickLength, y);
        cairo_stroke(cr);
        const std::string text = formatNumber(l.ticks.value(k), l.ticks.decimals);
        drawText(cr, text, l.barLeft + barWidth + tickLength + gap, y, 0, 0.5);
        labelsRight = std::max(labelsRight, l.barLeft + barWidth + tickLength + gap + textWidth(cr, text));
      }
      cairo_save(cr);
      cairo_translate(cr, labelsRight + gap, cy);
      cairo_rotate(cr, M_PI / 2);
      drawText(cr, l.unit, 0, 0, 0.5, 1);
      cairo_restore(cr);
      drawText(cr, l.note, pad, cy + headRadius + 2 * gap, 0, 0);
      for (cairo_surface_t* s : shaded) cairo_surface_destroy(s);
    });
  switch (written) {
    case PageWrite::written: return shadedOk ? MapsFigureWrite::written : MapsFigureWrite::noMemory;
    case PageWrite::cannotWrite: return MapsFigureWrite::cannotWrite;
    case PageWrite::noMemory: return MapsFigureWrite::noMemory;
    case PageWrite::noFormat: break;
  }
  return MapsFigureWrite::noFormat;
}
