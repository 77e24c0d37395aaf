// The figure's scale and ticks, the NPY header, and the temporaries of output files.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "output/atomic_file.h"
#include "output/colour_map.h"
#include "output/figure.h"
#include "output/maps_figure.h"
#include "output/matrix_figure.h"
#include "output/matrix_files.h"

namespace {
namespace fs = std::filesystem;

TEST(NpyHeader, DataStartAtAMultipleOf64AndTheHeaderEndsTheLine) {
  for (const auto& [rows, columns] : {std::pair<std::int64_t, std::int64_t>{1, 1}, {150, 400}, {20000, 20000},
                                      {3, 123456789012}}) {
    const std::string h = npyHeader(rows, columns);
    // The size is that of the whole header, magic bytes included, so it is also the offset of the
    // first value.
    EXPECT_EQ(h.size() % 64, 0u);
    // The length 8 is given because the literal holds a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(h.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // Bytes 8 and 9 hold the length of the rest, low byte first: a header of 128 bytes in all
    // stores 118, leaving out the 10 bytes up to and including this field.
    EXPECT_EQ(std::size_t(std::uint8_t(h[8])) | std::size_t(std::uint8_t(h[9])) << 8, h.size() - 10);
    EXPECT_EQ(h.back(), '\n');
    EXPECT_NE(h.find("'shape': (" + std::to_string(rows) + ", " + std::to_string(columns) + ")"), std::string::npos);
  }
}

TEST(FigureTicks, RoundStepsThatKeepTheirSpacing) {
  struct Case {
    double low, high, length, spacing, minimumStep;
    double step;
    std::int64_t first, last;
    int decimals;
  };
  for (const Case& c : {
           // A step of 20 would set ticks 22.5 apart (20 / 400 x 450), under the 24 asked for; 50
           // sets them 56.25 apart.
           Case{0, 400, 450, 24, 1, 50, 0, 8, 0},       // about 9 ticks over 400 frames
           Case{0, 7, 450, 24, 1, 1, 0, 7, 0},          // never between whole frames
           Case{0, 20000, 450, 40, 1, 2000, 0, 10, 0},
           Case{-100, 700, 450, 30, 0, 100, -1, 7, 0},  // milliseconds from before the start
           Case{0.3, 1.1, 450, 40, 0, 0.1, 3, 11, 1},   // tick k at k x 0.1, not by adding 0.1
       }) {
    const Ticks t = chooseTicks(c.low, c.high, c.length, c.spacing, c.minimumStep);
    EXPECT_DOUBLE_EQ(t.step, c.step) << c.high;
    // First and last are multiples of the step, not positions: -1 and 7 at step 100 stand for -100
    // and 700.
    EXPECT_EQ(t.first, c.first) << c.high;
    EXPECT_EQ(t.last, c.last) << c.high;
    EXPECT_EQ(t.decimals, c.decimals) << c.high;
    // The small tolerance is for rounding in the division, not for ticks closer than asked.
    EXPECT_GE(t.step / (c.high - c.low) * c.length, c.spacing * (1 - 1e-9));
  }
}

// The colour rule of the matrix with polarity on: t = (c + 1) / 2, 14 steps.
int colourPolarityOn(float c, double exponent) {
  // The power is taken of the magnitude and the sign put back, as pow of a negative base with a
  // fractional exponent is NaN. Zero and NaN pass through unchanged.
  float e = c > 0 ? float(std::pow(double(c), exponent)) : c < 0 ? float(-std::pow(-double(c), exponent)) : c;
  const double k = 14.0 * ((double(e) + 1.0) / 2.0) + 1.0;
  // Written as a negation so that NaN, which fails every comparison, also lands on 14.
  if (!(k >= 1.0)) return 14;
  if (k >= 15.0) return 1;
  // Indices run against the value: -1 gives k = 1 and index 14, 0 gives k = 8 and index 7; 1 gives
  // k = 15, caught above as index 1.
  return 15 - int(k);
}

TEST(FigureColourBar, BoundariesAreWhereTheColourChanges) {
  for (const double exponent : {1.0, 3.0, 0.4}) {
    FigureRequest r;
    // Sixteen different colours, so that no two neighbouring indices merge and the 14 steps give
    // 14 bands.
    for (int i = 0; i < 16; ++i) r.palette[i] = std::uint32_t(i * 3);
    r.colourOf = [exponent](float c) { return colourPolarityOn(c, exponent); };
    const std::vector<ColourBand> bands = colourBands(r);
    ASSERT_EQ(bands.size(), 14u);
    EXPECT_EQ(bands.front().from, -1.0f);
    EXPECT_EQ(bands.back().to, 1.0f);
    // A boundary belongs to the band above it: the float itself has the upper colour, and the next
    // float below still has the lower one. This pins each boundary to the exact float, whatever
    // the exponent.
    for (std::size_t b = 0; b + 1 < bands.size(); ++b) {
      const float boundary = bands[b].to;
      EXPECT_EQ(bands[b + 1].from, boundary);
      EXPECT_EQ(r.palette[r.colourOf(boundary)], bands[b + 1].colour);
      EXPECT_EQ(r.palette[r.colourOf(std::nextafter(boundary, -2.0f))], bands[b].colour);
    }
  }
  // Neighbouring indices of one colour are one band: two levels, two bands.
  FigureRequest r;
  // Indices 1 to 7 are the upper half of the values, so the one change of colour is between 8 and
  // 7, where k reaches 8.
  for (int i = 1; i <= 14; ++i) r.palette[i] = i <= 7 ? 0xFFFFFF : 0;
  r.colourOf = [](float c) { return colourPolarityOn(c, 1.0); };
  const std::vector<ColourBand> bands = colourBands(r);
  ASSERT_EQ(bands.size(), 2u);
  // (c + 1) / 2 in double reaches 0.5 a little below c = 0.
  EXPECT_NEAR(bands[1].from, 0.0f, 1e-6);
}

TEST(ColourMaps, EntriesArePickedAsMatplotlibPicksThem) {
  ColourMap viridis, reversed, palette;
  ASSERT_TRUE(colourMapNamed("viridis", viridis));
  ASSERT_TRUE(colourMapNamed("viridis_r", reversed));
  ASSERT_TRUE(colourMapNamed("palette6", palette));
  // The number in the name counts from 1, the field from 0.
  EXPECT_EQ(palette.palette, 5);
  // Names are case sensitive, the palettes end at 1 and 6, and the suffix alone names nothing.
  for (const char* unknown : {"Viridis", "rdbu_r", "palette0", "palette7", "jet", "", "_r"}) {
    ColourMap m;
    EXPECT_FALSE(colourMapNamed(unknown, m)) << unknown;
  }
  const auto rgb = [](const std::uint8_t* c) { return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]; };
  const struct {
    // The entry is the whole part of 256 x position, held to 0..255: 0.5 gives 128, while 1 gives
    // 256 and so 255. NaN takes the middle entry, 128.
    double position;
    int entry;
  } cases[] = {{0, 0},         {-3, 0},  {1.0 / 256 - 1e-12, 0}, {1.0 / 256, 1}, {0.5, 128}, {255.0 / 256 - 1e-12, 254},
               {255.0 / 256, 255}, {1, 255}, {7, 255},             {NAN, 128}};
  for (const auto& c : cases) {
    EXPECT_EQ(colourMapAt(viridis, c.position), rgb(viridis.table[c.entry])) << c.position;
    // The reversed map mirrors the entry, not the position: at 0.5 it shows entry 127 of viridis,
    // not 128.
    EXPECT_EQ(colourMapAt(reversed, c.position), rgb(viridis.table[255 - c.entry])) << c.position;
  }
  // matplotlib's published ends of viridis.
  EXPECT_EQ(colourMapAt(viridis, 0), 0x440154u);
  EXPECT_EQ(colourMapAt(viridis, 1), 0xFDE725u);
}

TEST(ColourRanges, LoBelowHiOrAuto) {
  const struct {
    const char* text;
    bool ok;
    // For refused texts the kind and limits are placeholders that are not compared; only the
    // message is, as a part of the full text.
    ColourRange::Kind kind;
    float low, high;
    const char* problem;
  } cases[] = {
      {"auto", true, ColourRange::data, 0, 0, ""},
      {"0.94:0.996", true, ColourRange::fixed, 0.94f, 0.996f, ""},
      {"-1:1e-1", true, ColourRange::fixed, -1, 0.1f, ""},
      {"0.9:0.5", false, ColourRange::scale, 0, 0, "LO 0.9 is not below HI 0.5"},
      {"1:1", false, ColourRange::scale, 0, 0, "LO 1 is not below HI 1"},
      {"0.5", false, ColourRange::scale, 0, 0, "'0.5' is neither LO:HI"},
      {"a:1", false, ColourRange::scale, 0, 0, "'a:1' is neither"},
      {"0:1:2", false, ColourRange::scale, 0, 0, "'0:1:2' is neither"},
      {"nan:1", false, ColourRange::scale, 0, 0, "is neither"},
      {"0:inf", false, ColourRange::scale, 0, 0, "is neither"},
      {"", false, ColourRange::scale, 0, 0, "is neither"},
  };
  for (const auto& c : cases) {
    ColourRange range;
    std::string problem;
    EXPECT_EQ(parseColourRange(c.text, range, problem), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(range.kind, c.kind) << c.text;
      EXPECT_EQ(range.low, c.low) << c.text;
      EXPECT_EQ(range.high, c.high) << c.text;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
  }
}

TEST(AtomicFile, TheNameAppearsOnlyWhenCommittedAndUniqueNamesNeverReplace) {
  const fs::path dir = fs::temp_directory_path() / ("veskan_output_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  AtomicFile f;
  ASSERT_EQ(atomicFileOpen(f, (dir / "a.npy").string()), AtomicFileResult::done);
  std::fputs("data", f.file);
  // Until the commit the data is under a temporary name, so a reader cannot meet a half-written
  // a.npy.
  EXPECT_FALSE(fs::exists(dir / "a.npy"));
  ASSERT_EQ(atomicFileCommit(f), AtomicFileResult::done);
  // One entry means the temporary's name is gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // Captures nothing, so the unary plus at the call can turn it into a plain function pointer.
  auto numbered = [](const std::string& stem, int n) { return stem + "-" + std::to_string(n) + ".npy"; };
  // The first numbered name is taken, so the commit must move on to b-2 and leave this file's
  // content alone.
  std::ofstream(dir / "b-1.npy") << "theirs";
  ASSERT_EQ(atomicFileOpen(f, (dir / "b.npy").string()), AtomicFileResult::done);
  std::fputs("mine", f.file);
  ASSERT_EQ(atomicFileCommitUnique(f, +numbered, (dir / "b").string()), AtomicFileResult::done);
  EXPECT_EQ(f.finalPath, (dir / "b-2.npy").string());
  std::ifstream theirs(dir / "b-1.npy");
  std::string text;
  theirs >> text;
  EXPECT_EQ(text, "theirs");

  ASSERT_EQ(atomicFileOpen(f, (dir / "c.npy").string()), AtomicFileResult::done);
  atomicFileAbandon(f);
  // The three are a.npy, b-1.npy and b-2.npy: neither b.npy nor a temporary of c.npy is there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

  // A file that goes uncommitted, moved first, is abandoned once, by the last holder.
  {
    AtomicFile first;
    ASSERT_EQ(atomicFileOpen(first, (dir / "d.npy").string()), AtomicFileResult::done);
    std::fputs("never", first.file);
    // The move must empty the source; otherwise its destructor would abandon a file that the new
    // holder still writes to.
    AtomicFile second = std::move(first);
    EXPECT_EQ(first.file, nullptr);
    ASSERT_NE(second.file, nullptr);
    std::fputs(" seen", second.file);
    f = std::move(second);
  }
  ASSERT_NE(f.file, nullptr);
  // Assigning an empty object over the last holder must abandon the file it held, so the count
  // stays at three.
  f = AtomicFile{};
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
  fs::remove_all(dir);
}

// The PNG's width and height, from its header.
std::pair<std::uint32_t, std::uint32_t> pngDimensions(std::FILE* file) {
  // A PNG opens with 8 signature bytes, then the length and type of the first chunk, 4 bytes each;
  // width and height follow at 16 and 20, high byte first.
  unsigned char header[24] = {};
  // The stream was just written, and C requires a repositioning before it may be read.
  std::rewind(file);
  // A short file gives 0 x 0, which matches no figure.
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return {0, 0};
  const auto at = [&](int i) {
    return std::uint32_t(header[i]) << 24 | std::uint32_t(header[i + 1]) << 16 | std::uint32_t(header[i + 2]) << 8 |
           std::uint32_t(header[i + 3]);
  };
  return {at(16), at(20)};
}

// A matrix figure's PNG is at its own pixels a point (2 for a small matrix)
// unless the request gives them; the page in points stays the same.
TEST(MatrixFigure, APngScaleGivenSetsThePixelsAPoint) {
  FigureRequest request = matrixFigureRequest("one.asc", "two.asc", 32, 32, 0, 1.0f, true);
  const FigureSize points = figureSize(request, FigureFormat::svg);
  const FigureSize own = figureSize(request, FigureFormat::png);
  EXPECT_EQ(own.width, 2 * points.width);
  EXPECT_EQ(own.height, 2 * points.height);
  for (const double scale : {0.25, 3.0}) {
    request.pngScale = scale;
    const FigureSize png = figureSize(request, FigureFormat::png);
    // Rounded up, so that a page whose scaled size is not whole still fits in the pixels.
    EXPECT_EQ(png.width, std::ceil(points.width * scale)) << scale;
    EXPECT_EQ(png.height, std::ceil(points.height * scale)) << scale;
    EXPECT_EQ(figureSize(request, FigureFormat::svg).width, points.width) << scale;
    FigureWriter* writer = figureBegin(request);
    ASSERT_NE(writer, nullptr);
    const std::vector<float> row(32, 0.5f);
    // As many rows as the request declares, each with as many values as it has columns.
    for (int r = 0; r < 32; ++r) figureAddRow(writer, row.data());
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    int error = 0;
    EXPECT_EQ(figureEnd(writer, FigureFormat::png, sink, error), PageWrite::written) << scale;
    // The size is read back from the file, so the size announced by figureSize is checked against
    // what was really drawn.
    EXPECT_EQ(pngDimensions(sink), std::make_pair(std::uint32_t(png.width), std::uint32_t(png.height))) << scale;
    std::fclose(sink);
  }
}

TEST(MapsFigure, TimesAreRoundedToTheFramesSpacing) {
  // At 256 frames a second one lasts 3.9 ms, so one decimal is enough: frame 12 is at 46.875,
  // shown as 46.9. At 2048 one lasts 0.49 ms and two decimals are needed. A rate of 0 gives no
  // time, and a huge time is written with an exponent.
  const struct {
    std::int64_t frame;
    double rate;
    const char* text;
  } cases[] = {
      {12, 256, "frame 12, 46.9 ms"},   {25, 256, "frame 25, 97.7 ms"},   {100, 2048, "frame 100, 48.83 ms"},
      {12, 250, "frame 12, 48 ms"},     {0, 1000, "frame 0, 0 ms"},       {7, 20000, "frame 7, 0.35 ms"},
      {3, 0, "frame 3"},                {5, 1e-300, "frame 5, 5e+303 ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(mapsFigureTimeText({"f", c.frame, c.rate, nullptr}), c.text) << c.rate;
}

// A grid far taller than wide around a single electrode would need a shaded
// map taller than any surface Cairo makes: the figure fails for memory, in
// every format, and leaves nothing of Cairo's behind (the sanitizer build
// finds what it would keep).  Found by fuzzing.
TEST(MapsFigure, AShadingCairoCannotHoldFailsForMemory) {
  Montage montage;
  montage.gridColumns = 3;
  montage.gridRows = 5120;
  montage.referenceCell = 5632;
  montage.channelCount = 9;
  // Called once the grid and channel count are set, as it has only the montage to work from.
  montageFindUsedChannels(montage);
  const std::vector<float> map(9, 0.0f);
  MapsFigureRequest request;
  // All maps share the same nine zeros, one for each channel; the request keeps only pointers, so
  // map and montage must outlive the writing.
  for (MapsFigureMap& m : request.maps) m = {"file", 0, 0, map.data()};
  request.montage = &montage;
  request.colourMap = mapsFigureDefaultColours();
  // The splines' shading is a square of bounded side whatever the grid.
  request.interpolation = MapsInterpolation::grid;
  for (const FigureFormat format : {FigureFormat::png, FigureFormat::svg, FigureFormat::pdf}) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    int error = 0;
    EXPECT_EQ(mapsFigureWrite(request, format, sink, error), MapsFigureWrite::noMemory) << int(format);
    std::fclose(sink);
  }
}
}  // namespace

// A full disk is said as one: the cause of the failed write, not a stream
// error.  The disk is a tmpfs of 64 KiB in a mount namespace of a child of
// this test (skipped where the system allows none).
TEST(AtomicFile, AFullDiskIsNamedAsOne) {
  // The namespaces and the mount stay with the child, which has a single thread after the fork, as
  // a new user namespace requires.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string dir = "/tmp/veskan-full-disk-" + std::to_string(getpid());
    // Read before unshare: inside the new user namespace the ids are unmapped and would read as
    // the overflow id.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const auto put = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      // Closed before the state is asked for, as the buffered text reaches the kernel only then
      // and a refusal shows only then.
      out.close();
      return !out.fail();
    };
    // The order matters: an unprivileged process may write gid_map only after setgroups is denied,
    // and mounting needs the mapped ids. Mounts are made private before the tmpfs is added. The
    // first step that fails ends the chain with 200, which the parent takes as a skip.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !std::filesystem::create_directories(dir) || mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(200);
    AtomicFile f;
    if (atomicFileOpen(f, dir + "/values.csv") != AtomicFileResult::done) _exit(201);
    const std::string block(4096, 'x');
    // 64 blocks of 4096 bytes are 256 KiB, four times the disk. The results of fwrite are ignored
    // on purpose: the commit has to report the failure.
    for (int i = 0; i < 64; ++i) std::fwrite(block.data(), 1, block.size(), f.file);
    const bool committed = atomicFileCommit(f) == AtomicFileResult::done;
    // Looked at before the unmount, which would hide whatever was left on the small disk.
    const bool left = std::filesystem::exists(dir + "/values.csv") || !std::filesystem::is_empty(dir);
    umount(dir.c_str());
    std::filesystem::remove(dir);
    // The error number travels to the parent as the exit status. _exit skips the exit handlers and
    // stream buffers copied from the parent.
    _exit(committed || left ? 202 : f.error);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "no mount namespace for a small file system";
  // The status is an errno value here, so strerror can name a wrong one; 201 means the open
  // failed, 202 a commit that succeeded or left a file.
  EXPECT_EQ(WEXITSTATUS(status), ENOSPC) << std::strerror(WEXITSTATUS(status));
}
