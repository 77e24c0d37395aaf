// F10 to the finished matrix, and its two heavy stages, each beside a plain
// rendering of the same work: loading against a loop of fscanf("%f"), the
// matrix against a scalar loop over the pairs.  Before timing, the
// program checks that both ways give the same values bit for bit; at the end
// it prints how many times faster the program's way is.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "matrix/matrix.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "matrix/correlation.h"
#include "series/load_series.h"
#include "viewer/matrix_screen.h"
#include "viewer/viewer.h"

namespace {

constexpr int frames = 480;
constexpr int channels = 256;
constexpr float enhancement = 1.5f;
// What the form hands the viewer for these runs: the first palette, signs kept.
constexpr RunSettings settings{0, enhancement, true};

struct Fixture {
  std::filesystem::path directory;
  std::string file1, file2;
  Montage montage;
} fixture;

void makeFixture() {
  fixture.directory = std::filesystem::temp_directory_path() / ("veskan_matrix_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(fixture.directory);
  std::mt19937 random(480256);
  std::normal_distribution<double> noise(0.0, 8.0);
  // Two recordings of the same slowly turning field plus noise, written as
  // an amplifier's export would: one frame a line, microvolts to 4 decimals.
  for (int file = 0; file < 2; ++file) {
    const std::string path = (fixture.directory / (file == 0 ? "A.ASC" : "B.ASC")).string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (int t = 0; t < frames; ++t) {
      for (int c = 0; c < channels; ++c)
        std::fprintf(f, "%.4f ", 40.0 * std::sin(0.031 * t * (file + 1) + 0.7 * c) + noise(random));
      std::fputc('\n', f);
    }
    std::fclose(f);
    (file == 0 ? fixture.file1 : fixture.file2) = path;
  }
  Montage& m = fixture.montage;
  m.channelCount = channels;
  m.electrodeCount = channels;
  m.referenceCell = -1;
  m.gridColumns = 17;
  m.gridRows = 17;
  for (int c = 0; c < channels; ++c) m.assignment.push_back(std::int16_t(c % 7 == 3 ? -1 : c));
  montageFindUsedChannels(m);
}

struct Series {
  MapSeries s1, s2;
  Series() {
    if (!mapSeriesMake(s1, frames, channels) || !mapSeriesMake(s2, frames, channels)) std::abort();
  }
};

int loadFast(Series& series) {
  const std::array<SeriesSource, 2> sources{SeriesSource{fixture.file1, {}, frames},
                                            SeriesSource{fixture.file2, {}, frames}};
  std::array<LoadedSeries, 2> loaded;
  SeriesFailure failure;
  if (loadSeries(sources, fixture.montage, {}, loaded, failure) != SeriesLoad::ok) return 0;
  for (int i = 0; i < 2; ++i) {
    MapSeries& into = i == 0 ? series.s1 : series.s2;
    into = std::move(loaded[std::size_t(i)].series);
  }
  return series.s1.frames;
}

// The loading loop with one formatted read a value, as the C library offers it.
int loadScanf(Series& series) {
  std::FILE* f1 = std::fopen(fixture.file1.c_str(), "r");
  std::FILE* f2 = std::fopen(fixture.file2.c_str(), "r");
  int loaded = frames;
  for (int f = 0; f < frames && loaded == frames; ++f) {
    float* map1 = mapOf(series.s1, f);
    float* map2 = mapOf(series.s2, f);
    for (int c = 0; c < channels; ++c) {
      if (std::fscanf(f1, "%f", &map1[c]) != 1 || std::fscanf(f2, "%f", &map2[c]) != 1) {
        loaded = f;
        break;
      }
    }
    if (loaded == frames) {
      matrixNormaliseSeries(map1, 1, fixture.montage.channelCount, fixture.montage.usedChannels, 1);
      matrixNormaliseSeries(map2, 1, fixture.montage.channelCount, fixture.montage.usedChannels, 1);
    }
  }
  std::fclose(f1);
  std::fclose(f2);
  return loaded;
}

// The correlation, enhancement and colour as straightforward loops, one pair at a time.
double plainCorrelation(const float* a, const float* b, const Montage& m) {
  float sum = 0.0f;
  int n = 0;
  for (const int c : m.usedChannels) {
    sum = sum + a[c] * b[c];
    n = n + 1;
  }
  double s = sum;
  if (!settings.polarityOn) s = std::sqrt(s * s);
  return s / n;
}

float plainEnhance(float c, float e) {
  if (c > 0) return float(std::pow(double(c), double(e)));
  if (c < 0) return float(-std::pow(double(-c), double(e)));
  return c;
}

std::int16_t plainColour(float c) {
  const double t = settings.polarityOn ? (double(c) + 1.0) / 2.0 : double(c);
  int k = int(14.0 * t + 1.0);
  if (k == 15) k = 14;
  return std::int16_t(15 - k);
}

void matrixPlain(const Series& series, float* correlations, std::int16_t* colours) {
  for (int i = 0; i < frames; ++i)
    for (int j = 0; j < frames; ++j) {
      const float c = float(plainCorrelation(mapOf(series.s1, j), mapOf(series.s2, i), fixture.montage));
      correlations[i * frames + j] = c;
      colours[i * frames + j] = plainColour(plainEnhance(c, enhancement));
    }
}

void matrixFast(const Series& series, float* correlations, std::int16_t* colours) {
  MatrixPanel panel;
  matrixPanelMake(panel, series.s1.values, frames, channels, fixture.montage.usedChannels, settings.threads);
  matrixRowsColours(panel, series.s2.values, channels, fixture.montage.usedChannels, 0, frames,
                    matrixColourEdgesMake(enhancement, settings.polarityOn), correlations, colours, settings.threads);
}

std::vector<float> correlationsA(frames* frames), correlationsB(frames* frames);
std::vector<std::int16_t> coloursA(frames* frames), coloursB(frames* frames);

bool checkSameResults() {
  Series fast, plain;
  if (loadFast(fast) != frames || loadScanf(plain) != frames) {
    std::fprintf(stderr, "matrix_bench: the fixture did not load %d frames\n", frames);
    return false;
  }
  const std::size_t bytes = sizeof(float) * frames * channels;
  if (std::memcmp(fast.s1.values, plain.s1.values, bytes) || std::memcmp(fast.s2.values, plain.s2.values, bytes)) {
    std::fprintf(stderr, "matrix_bench: the reader and fscanf loaded different values\n");
    return false;
  }
  matrixFast(fast, correlationsA.data(), coloursA.data());
  matrixPlain(fast, correlationsB.data(), coloursB.data());
  if (std::memcmp(correlationsA.data(), correlationsB.data(), sizeof(float) * correlationsA.size()) ||
      coloursA != coloursB) {
    std::fprintf(stderr, "matrix_bench: the matrix differs from the straightforward loops\n");
    return false;
  }
  std::fprintf(stderr, "matrix_bench: loading and matrix identical to the plain ways (%d x %d frames, %d channels)\n",
               frames, frames, channels);
  return true;
}

void BM_LoadingReader(benchmark::State& state) {
  Series series;
  for (auto _ : state) benchmark::DoNotOptimize(loadFast(series));
}

void BM_LoadingScanf(benchmark::State& state) {
  Series series;
  for (auto _ : state) benchmark::DoNotOptimize(loadScanf(series));
}

void BM_MatrixRows(benchmark::State& state) {
  Series series;
  loadFast(series);
  for (auto _ : state) {
    matrixFast(series, correlationsA.data(), coloursA.data());
    benchmark::ClobberMemory();
  }
}

void BM_MatrixPlain(benchmark::State& state) {
  Series series;
  loadFast(series);
  for (auto _ : state) {
    matrixPlain(series, correlationsB.data(), coloursB.data());
    benchmark::ClobberMemory();
  }
}

// Esc as soon as the run waits for a key, which ends the cursor loop (typed
// beforehand it would stop the loading instead).
void escAtTheWait() { keyPushCode(Key::esc); }
void nothing() {}
bool anyMode(int) { return true; }
const FrontEnd escFrontEnd{"bench", nothing, escAtTheWait, nothing, nothing, anyMode, nothing};

// The whole run from F10: open, load, normalise, graphics, axes, the matrix
// drawn pixel by pixel; the Esc at the first wait ends the cursor loop.
void BM_F10ToMatrix(benchmark::State& state) {
  const RunRequest request = lockstepRequest(fixture.file1, fixture.file2, frames, fixture.montage, settings);
  frontEndInstall(&escFrontEnd);
  for (auto _ : state) {
    keyBufferClear();
    std::int16_t count = frames;
    std::string cause;
    benchmark::DoNotOptimize(showCorrelationMatrix(request, count, cause));
  }
  frontEndInstall(nullptr);
}

// The same run with the plain stages: fscanf loading, the scalar matrix.
void BM_F10ToMatrixPlain(benchmark::State& state) {
  for (auto _ : state) {
    Series series;
    loadScanf(series);
    const MatrixView view = setUpMatrixScreen(fixture.file1, fixture.file2, series.s1, series.s2, frames);
    screenSetColour(15);
    screenSetPalette(PaletteTable[settings.paletteIndex]);
    for (int i = 0; i < frames; ++i)
      for (int j = 0; j < frames; ++j) {
        const float c = float(plainCorrelation(mapOf(series.s1, j), mapOf(series.s2, i), fixture.montage));
        screenSetColour(plainColour(plainEnhance(c, enhancement)));
        screenPlot(view.x0 + j, view.y0 - i);
      }
    screenSetMode(startupMode);
  }
}

BENCHMARK(BM_LoadingReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadingScanf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F10ToMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F10ToMatrixPlain)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(reports);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  makeFixture();
  const bool same = checkSameResults();
  RatioReporter reporter;
  if (same) benchmark::RunSpecifiedBenchmarks(&reporter);
  std::filesystem::remove_all(fixture.directory);
  if (!same) return 1;
  const std::pair<const char*, const char*> pairs[] = {{"BM_LoadingReader", "BM_LoadingScanf"},
                                                        {"BM_MatrixRows", "BM_MatrixPlain"},
                                                        {"BM_F10ToMatrix", "BM_F10ToMatrixPlain"}};
  for (const auto& [fast, plain] : pairs) {
    const auto a = reporter.times.find(fast), b = reporter.times.find(plain);
    if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
      std::printf("%-18s %6.2f times as fast as %s\n", fast + 3, b->second / a->second, plain + 3);
  }
  benchmark::Shutdown();
  return 0;
}
