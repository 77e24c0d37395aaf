// A small maps figure as PNG and SVG, held against the files an earlier build
// wrote (output/tests/data/): any change to how the figure comes out shows
// here, meant or not.  A change that is meant is accepted by writing the files
// afresh and committing them with it:
//   VESKAN_WRITE_GOLDEN=1 build/output/output_tests --gtest_filter='MapsFigureGolden.*'
//
// The pixels and the SVG text come from Cairo, pixman, FreeType and the DejaVu
// fonts as much as from us, so the files hold only on the renderer that made
// them; renderer.txt beside them names it, and elsewhere the test is skipped
// saying what differs.  The PNG is compared as decoded pixels: its compressed
// bytes are zlib's business, not the figure's; the SVG as text, but for the
// numbers Cairo counts its surfaces by (surfacesRenumbered).
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "output/cairo_page.h"
#include "output/maps_figure.h"

namespace {
namespace fs = std::filesystem;

const fs::path goldenDir = fs::path(VESKAN_SOURCE_DIR) / "output/tests/data";

std::string fontOf(const char* name) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  if (!pattern) return "none";
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string font = "none";
  FcChar8* file = nullptr;
  int version = 0;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetInteger(match, FC_FONTVERSION, 0, &version) == FcResultMatch)
    font = fs::path(reinterpret_cast<const char*>(file)).filename().string() + " " + std::to_string(version);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return font;
}

// What the figure's bytes depend on beyond this program.
std::string renderer() {
  std::ostringstream s;
  s << "cairo " << cairo_version_string() << "\npixman " << pixman_version_string() << "\nfreetype "
    << FREETYPE_MAJOR << '.' << FREETYPE_MINOR << '.' << FREETYPE_PATCH << '\n';
  s << "DejaVu Sans: " << fontOf("DejaVu Sans") << "\nDejaVu Sans bold: " << fontOf("DejaVu Sans:bold") << '\n';
  FcFini();
  return s.str();
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  const fs::path part = path.string() + ".part";
  std::ofstream(part, std::ios::binary) << content;
  fs::rename(part, path);
}

std::string figure(const MapsFigureRequest& request, FigureFormat format) {
  std::FILE* file = std::tmpfile();
  if (!file) return "";
  int error = 0;
  std::string content;
  if (mapsFigureWrite(request, format, file, error) == MapsFigureWrite::written) {
    std::rewind(file);
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) content.append(block, n);
  }
  std::fclose(file);
  return content;
}

// Cairo names the images and surfaces of an SVG by a count of all the
// surfaces the process has made, so the same figure written again, or after
// other drawing, names them anew.  Numbered in the order they appear, they
// are the same in every run.
std::string surfacesRenumbered(const std::string& svg) {
  // A hand scan rather than <regex>: libstdc++'s regex draws a
  // maybe-uninitialized warning from the optimiser under the sanitizers.
  static const char* const prefixes[] = {"id=\"image", "id=\"surface", "#image", "#surface"};
  std::map<std::string, int> numbers;
  std::string out;
  std::size_t at = 0;
  while (at < svg.size()) {
    std::size_t best = std::string::npos, bestLength = 0;
    for (const char* prefix : prefixes) {
      const std::size_t length = std::strlen(prefix);
      const std::size_t found = svg.find(prefix, at, length);
      if (found == std::string::npos) continue;
      std::size_t digits = found + length;
      while (digits < svg.size() && std::isdigit(static_cast<unsigned char>(svg[digits]))) ++digits;
      if (digits == found + length) continue;  // a name without a number is left as it is
      if (found < best) best = found, bestLength = length;
    }
    if (best == std::string::npos) break;
    std::size_t end = best + bestLength;
    while (end < svg.size() && std::isdigit(static_cast<unsigned char>(svg[end]))) ++end;
    const std::string prefix = svg.substr(best, bestLength);
    const std::string kind = prefix.substr(prefix[0] == '#' ? 1 : 4);
    const std::string key = kind + svg.substr(best + bestLength, end - best - bestLength);
    const int number = numbers.emplace(key, int(numbers.size()) + 1).first->second;
    out.append(svg, at, best - at);
    out += prefix + std::to_string(number);
    at = end;
  }
  out.append(svg, at, std::string::npos);
  return out;
}

struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rows;  // without the stride's padding
  bool operator==(const Pixels&) const = default;
};

Pixels decoded(const fs::path& path) {
  Pixels p;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(image);
    p.height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    for (int y = 0; y < p.height; ++y)
      p.rows.insert(p.rows.end(), data + std::size_t(y) * std::size_t(stride),
                    data + std::size_t(y) * std::size_t(stride) + std::size_t(p.width) * 4);
  }
  cairo_surface_destroy(image);
  return p;
}

// Eight electrodes round a 5 x 5 grid with the reference in the middle,
// labelled, over a scale that is not symmetric about zero: the shading, the
// outline, the dots and their labels, the colour bar and every title.  At one
// pixel a point, which draws the same as the default three in a ninth of the
// file.
struct SmallFigure {
  Montage montage;
  std::vector<float> first = {1.5f, -0.5f, 2.0f, 0.25f, -1.0f, 0.75f, -2.25f, 0.5f};
  std::vector<float> second = {-0.75f, 1.25f, 0.5f, -1.5f, 1.0f, 0.125f, 1.75f, -0.25f};
  MapsFigureRequest request;  // points into the members above

  SmallFigure(const SmallFigure&) = delete;
  SmallFigure& operator=(const SmallFigure&) = delete;
  SmallFigure() {
    montage.gridColumns = 5;
    montage.gridRows = 5;
    montage.channelCount = 8;
    montage.electrodeCount = 9;
    montage.referenceCell = 12;
    montage.assignment = {0, 2, 4, 10, 14, 20, 22, 24};
    montage.labels = {"Fp1", "Fz", "Fp2", "T3", "T4", "O1", "Oz", "O2"};
    montageFindUsedChannels(montage);
    request.maps[0] = {"rest1.asc", 12, 250, first.data()};
    request.maps[1] = {"rest2.asc", 340, 250, second.data()};
    request.montage = &montage;
    request.correlation = 0.8125;
    request.labels = true;
    request.colourMap = mapsFigureDefaultColours();
    request.pngScale = 1;
    request.interpolation = MapsInterpolation::grid;
    request.scale = MapsScale::normalised;
  }
};

// The same electrodes at positions of their own, as a made montage has them
// (one below the 90-degree ring, so the outline grows), filled by the
// splines: the shading over the whole head, the contour lines, the dots.
struct PositionedFigure : SmallFigure {
  PositionedFigure() {
    montage.positions = {{-0.45, 1.45}, {0, 1.1}, {0.45, 1.45}, {-1.57, 0}, {1.7, -0.1}, {-0.5, -1.45}, {0, -1.55},
                         {0.5, -1.45}};
    montage.referencePosition = MontagePosition{0.05, 0.1};
    request.interpolation = MapsInterpolation::spline;
    // In microvolts, as a recording's maps come: the scale in both is the
    // first map's largest magnitude, 2.25 x 4 = 9 uV.
    request.maps[0].toUnit = 4;
    request.maps[1].toUnit = 2;
    request.maps[0].unit = request.maps[1].unit = "\u00b5V";
    request.scale = MapsScale::unit;
  }
};

// withSvg: the SVG too; a spline figure's holds its shading as an image, so
// one of them is kept.
void checkGolden(const MapsFigureRequest& request, const std::string& stem, bool withSvg = true) {
  const std::string png = figure(request, FigureFormat::png), svg = withSvg ? figure(request, FigureFormat::svg) : "-";
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(svg.empty());
  const std::string made = renderer();
  if (std::getenv("VESKAN_WRITE_GOLDEN")) {
    fs::create_directories(goldenDir);
    writeFile(goldenDir / (stem + ".png"), png);
    if (withSvg) writeFile(goldenDir / (stem + ".svg"), svg);
    writeFile(goldenDir / "renderer.txt", made);
    GTEST_SKIP() << "written to " << goldenDir;
  }
  const std::string expected = contentOf(goldenDir / "renderer.txt");
  ASSERT_FALSE(expected.empty()) << "no " << goldenDir / "renderer.txt";
  if (made != expected) GTEST_SKIP() << "the files were made by\n" << expected << "and this renderer is\n" << made;

  // What came out is left beside the build for a look when it differs.
  const fs::path madeDir = fs::path(VESKAN_BINARY_DIR) / "output/tests";
  fs::create_directories(madeDir);
  const fs::path madePng = madeDir / (stem + ".png"), madeSvg = madeDir / (stem + ".svg");
  const fs::path goldenPng = goldenDir / (stem + ".png"), goldenSvg = goldenDir / (stem + ".svg");
  writeFile(madePng, png);
  if (withSvg) writeFile(madeSvg, svg);
  const Pixels pixels = decoded(madePng), goldenPixels = decoded(goldenPng);
  ASSERT_GT(goldenPixels.width, 0) << "no " << goldenPng;
  EXPECT_TRUE(pixels == goldenPixels) << "the PNG's pixels differ: compare " << madePng << " with " << goldenPng;
  if (withSvg) {
    EXPECT_TRUE(surfacesRenumbered(svg) == surfacesRenumbered(contentOf(goldenSvg)))
        << "the SVG differs: diff " << madeSvg << " " << goldenSvg;
  }
}

// The grid's figure, as the screen fills the montage's grid.
TEST(MapsFigureGolden, PngPixelsAndSvgTextAsCommitted) { checkGolden(SmallFigure().request, "maps_figure"); }

TEST(MapsFigureGolden, SplinesAtPositionsAsCommitted) {
  checkGolden(PositionedFigure().request, "maps_figure_spline");
}

// The robust scale: the 99th percentile of the 16 magnitudes, 8.85 uV
// between the largest two (9 and 8) as numpy puts it; the colour bar's ends
// say that the colours go on beyond.
TEST(MapsFigureGolden, ARobustScaleSaysItsEnds) {
  PositionedFigure positioned;
  positioned.request.range.kind = MapsRange::Kind::robust;
  checkGolden(positioned.request, "maps_figure_robust", false);
}

// An average of epochs says of how many in a line under its map's frame:
// the figure grows by that line and is the same above it (the title, the
// names and the frames); with no map an average the figure is the one above.
TEST(MapsFigureGolden, AnAverageOfEpochsSaysOfHowManyUnderItsFrame) {
  SmallFigure small;
  const fs::path dir = fs::path(VESKAN_BINARY_DIR) / "output/tests";
  fs::create_directories(dir);
  writeFile(dir / "maps_plain.png", figure(small.request, FigureFormat::png));
  small.request.maps[0].epochs = "ERP of 2 of 4 epochs (1 rejected, 1 off the end)";
  writeFile(dir / "maps_epochs.png", figure(small.request, FigureFormat::png));
  const Pixels plain = decoded(dir / "maps_plain.png"), epochs = decoded(dir / "maps_epochs.png");
  ASSERT_GT(plain.width, 0);
  EXPECT_EQ(epochs.width, plain.width);
  // One line of 9-point text at a pixel a point.
  EXPECT_GE(epochs.height - plain.height, 9);
  EXPECT_LE(epochs.height - plain.height, 13);
  // Rows 0..54 hold the title, the names and the frames' times.
  const std::size_t top = std::size_t(plain.width) * 4 * 55;
  ASSERT_GE(plain.rows.size(), top);
  EXPECT_TRUE(std::equal(plain.rows.begin(), plain.rows.begin() + std::ptrdiff_t(top), epochs.rows.begin()));
  // The line itself: dark text where the plain figure is white above its heads.
  const auto dark = [](const Pixels& p, int from, int to) {
    int count = 0;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < p.width / 3; ++x) count += p.rows[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 4] < 128;
    return count;
  };
  EXPECT_GT(dark(epochs, 58, 66), dark(plain, 58, 66));
}

// Fonts kept set up from one figure to the next (and from PNG to SVG) change
// nothing in either: every byte is the same as when each page sets them up
// afresh, but for the SVG's surface counts.
TEST(MapsFigureGolden, FontsKeptBetweenPagesWriteTheSameBytes) {
  SmallFigure small;
  const std::string png = figure(small.request, FigureFormat::png), svg = figure(small.request, FigureFormat::svg);
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(svg.empty());
  small.request.fonts = PageFonts::keep;
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(figure(small.request, FigureFormat::png) == png) << "round " << round;
    EXPECT_TRUE(surfacesRenumbered(figure(small.request, FigureFormat::svg)) == surfacesRenumbered(svg))
        << "round " << round;
  }
  pageFontsRelease();
}
}  // namespace
