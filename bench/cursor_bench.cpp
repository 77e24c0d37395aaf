// One cursor move (restore, save, cross-hair, correlation, readout) and one
// Enter (both maps of the pair) on a 19- and a 256-channel montage, each timed
// beside the same work written as straightforward loops: every pixel of a
// square tested against its case, every grid rule spelt out.  The
// counters give the time per key of each and the ratio program / plain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "montage/map_render.h"
#include "platform/chart.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "matrix/correlation.h"
#include "viewer/cursor_loop.h"
#include "viewer/matrix_screen.h"

namespace {

// ---- the scene: a matrix screen with two series of frames ----

constexpr int sceneFrames = 100;
// The scene's settings: correlations keep their sign, maps take colours 1..14.
constexpr bool polarityOn = true;
constexpr int mapColourSteps = 7;

Montage montage19() {
  // The 10-20 positions on a 9 x 9 grid.
  static const int at[19][2] = {{3, 0}, {5, 0}, {1, 2}, {3, 2}, {4, 2}, {5, 2}, {7, 2}, {0, 4}, {2, 4}, {4, 4},
                                {6, 4}, {8, 4}, {1, 6}, {3, 6}, {4, 6}, {5, 6}, {7, 6}, {3, 8}, {5, 8}};
  // Each pair is {column, row}, and a cell's index is row * 9 + column: {4, 4}, the centre,
  // becomes 40.
  Montage m;
  m.channelCount = m.electrodeCount = 19;
  m.referenceCell = -1;
  m.gridColumns = m.gridRows = 9;
  for (const auto& p : at) m.assignment.push_back(static_cast<std::int16_t>(p[1] * 9 + p[0]));
  montageFindUsedChannels(m);
  return m;
}

Montage montage256() {
  // The 256 nodes of an 18 x 18 grid nearest its centre: a round head.
  const int side = 18;
  std::vector<int> nodes(side * side);
  for (int n = 0; n < side * side; ++n) nodes[n] = n;
  auto distance = [&](int n) {
    const double dx = n % side - (side - 1) / 2.0, dy = n / side - (side - 1) / 2.0;
    return dx * dx + dy * dy;
  };
  // Many nodes lie equally far from the centre (8.5, 8.5); the stable sort keeps those in index
  // order, so the same 256 of the 324 are picked on every run. The second sort then numbers the
  // channels row by row.
  std::stable_sort(nodes.begin(), nodes.end(), [&](int a, int b) { return distance(a) < distance(b); });
  nodes.resize(256);
  std::sort(nodes.begin(), nodes.end());
  Montage m;
  m.channelCount = m.electrodeCount = 256;
  m.referenceCell = -1;
  m.gridColumns = m.gridRows = side;
  for (int n : nodes) m.assignment.push_back(static_cast<std::int16_t>(n));
  montageFindUsedChannels(m);
  return m;
}

struct Scene {
  Montage montage;
  std::vector<float> values1, values2;
  MapSeries series1, series2;
  MatrixView view;
};

// The generator restarts from a fixed seed, so each call builds the same scene. sameScreens relies
// on this when it builds one for the program and one for the plain loop.
Scene makeScene(const Montage& montage) {
  Scene s;
  s.montage = montage;
  const int channels = montage.channelCount;
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // Drops the low 8 bits, which repeat with short periods in such a generator, and maps the rest
    // to -1..1 in steps of 0.001: a remainder of 0 gives -1, 1000 gives 0, 2000 gives 1.
    return static_cast<float>((seed >> 8) % 2001) / 1000.0f - 1.0f;
  };
  for (int i = 0; i < sceneFrames * channels; ++i) {
    s.values1.push_back(next());
    s.values2.push_back(next());
  }
  if (!mapSeriesMake(s.series1, sceneFrames, channels) || !mapSeriesMake(s.series2, sceneFrames, channels))
    std::abort();
  std::copy(s.values1.begin(), s.values1.end(), s.series1.values);
  std::copy(s.values2.begin(), s.values2.end(), s.series2.values);
  s.view = setUpMatrixScreen("A.ASC", "B.ASC", s.series1, s.series2, sceneFrames);
  for (int i = 0; i < sceneFrames; ++i)
    for (int j = 0; j < sceneFrames; ++j) {
      // Row 0 starts at colour 1, row 1 at 8. The colours lie inside and outside the 6..10 that
      // the cross-hair tests for.
      screenSetColour(1 + (i * 7 + j) % 14);
      screenPlot(s.view.x0 + j, s.view.y0 - i);
    }
  return s;
}

// ---- keys: a front end that types a fixed sequence, one key per read ----

std::vector<KeyCode> typed;
std::size_t nextKey = 0;

// Hands over one key per call, and Esc once they are used up, so that a cursor loop ends. nextKey
// must be back at 0 before the next loop.
void typeNext() {
  if (nextKey < typed.size()) keyPushCode(typed[nextKey++]);
  else keyPushCode(Key::esc);
}
void nothing() {}
bool anyMode(int) { return true; }
const FrontEnd typist{"bench", nothing, typeNext, nothing, nothing, anyMode, nothing};

// Each timed iteration: the loop's first arrival, then these keys, then Esc.
constexpr int movesPerIteration = 64;
constexpr int entersPerIteration = 4;

// Right comes first because plainCursorLoop starts at column 0, where Left would not move. The
// cursor goes 0, 1, 0 and so on, so each of the 64 keys is a real move.
void typeMoves() {
  typed.clear();
  for (int k = 0; k < movesPerIteration; ++k) typed.push_back(k % 2 == 0 ? Key::right : Key::left);
  nextKey = 0;
}

void typeEnters() {
  typed.assign(entersPerIteration, Key::enter);
  nextKey = 0;
}

// ---- the straightforward versions ----

int plainLevel(float v, float gain, int steps) {
  // With 7 steps and a gain of 2, v = 0 gives 8, v = 0.5 gives 7 and v = -1 gives 10. Beyond the
  // range, v = 4 gives 0 and becomes 1, v = -4 gives 16 and becomes 14. The bounds are tested
  // before the cast, as converting a double that no int can hold is undefined.
  const double level = steps + 1 - static_cast<double>(v) * gain;
  int colour = level < 1.0 ? 1 : level > 2 * steps ? 2 * steps : static_cast<int>(level);
  if (colour < 1) colour = 1;
  if (colour > 2 * steps) colour = 2 * steps;
  return colour;
}

void plainPlotMapPixel(int x, int y, float v, float gain, int steps) {
  screenSetColour(plainLevel(v, gain, steps));
  screenPlot(x, y);
}

// A row-major view on arrays that plainRenderMap allocates and frees. A mark of 1 means that the
// node has a value, 0 that it is empty. marked answers false outside the grid, so the passes may
// ask beyond the edge; at has no such check.
struct PlainGrid {
  int columns, rows;
  float* value;
  short* mark;
  bool in(int c, int r) const { return c >= 0 && c < columns && r >= 0 && r < rows; }
  bool marked(int c, int r) const { return in(c, r) && mark[r * columns + c] == 1; }
  float& at(int c, int r) { return value[r * columns + c]; }
};

// Fills empty nodes in four sweeps, in place. In the first three a filled node is marked at once
// and counts as a neighbour for nodes visited later, so the order, column by column, is part of
// the result.
void plainPasses(PlainGrid& g) {
  for (int c = 0; c < g.columns; ++c)
    for (int r = 0; r < g.rows; ++r) {
      if (g.marked(c, r)) continue;
      const bool left = g.marked(c - 2, r) && !g.marked(c - 1, r);
      const bool right = g.marked(c + 2, r) && !g.marked(c + 1, r);
      const bool up = g.marked(c, r - 2) && !g.marked(c, r - 1);
      const bool down = g.marked(c, r + 2) && !g.marked(c, r + 1);
      // The first case that fits wins. With all four directions present, left 3, right 6 and down
      // 9 give 6, whatever the value above is.
      double v;
      if (left && right && down) v = ((double)g.at(c - 2, r) + g.at(c + 2, r) + g.at(c, r + 2)) / 3.0;
      else if (up && right && down) v = ((double)g.at(c, r - 2) + g.at(c + 2, r) + g.at(c, r + 2)) / 3.0;
      else if (up && left && down) v = ((double)g.at(c, r - 2) + g.at(c - 2, r) + g.at(c, r + 2)) / 3.0;
      else if (up && left && right) v = ((double)g.at(c, r - 2) + g.at(c - 2, r) + g.at(c + 2, r)) / 3.0;
      else continue;
      g.at(c, r) = (float)v;
      g.mark[r * g.columns + c] = 1;
    }
  // The whole grid is swept with the diagonal neighbours before the axis ones. Three or four
  // marked neighbours give their mean, as 1, 2 and 3 give 2; with fewer the node stays empty.
  const int diagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const int axis[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto* around : {diagonal, axis})
    for (int c = 0; c < g.columns; ++c)
      for (int r = 0; r < g.rows; ++r) {
        if (g.marked(c, r)) continue;
        double sum = 0;
        int n = 0;
        for (int d = 0; d < 4; ++d)
          if (g.marked(c + around[d][0], r + around[d][1])) {
            sum += g.at(c + around[d][0], r + around[d][1]);
            ++n;
          }
        if (n == 4) g.at(c, r) = (float)(sum / 4.0);
        else if (n == 3) g.at(c, r) = (float)(sum / 3.0);
        else continue;
        g.mark[r * g.columns + c] = 1;
      }
  // Completes a square of three marked corners by the plane through them: right 2, below 3 and
  // diagonal 4 give 1. The node stays unmarked, so it feeds no other node and the square is still
  // drawn as a triangle. Its value is needed because the interpolation reads all four corners.
  for (int c = 0; c < g.columns; ++c)
    for (int r = 0; r < g.rows; ++r) {
      if (g.marked(c, r)) continue;
      if (g.marked(c + 1, r) && g.marked(c, r + 1) && g.marked(c + 1, r + 1))
        g.at(c, r) = (float)((double)g.at(c + 1, r) + g.at(c, r + 1) - g.at(c + 1, r + 1));
      else if (g.marked(c - 1, r) && g.marked(c - 1, r + 1) && g.marked(c, r + 1))
        g.at(c, r) = (float)((double)g.at(c - 1, r) + g.at(c, r + 1) - g.at(c - 1, r + 1));
      else if (g.marked(c, r - 1) && g.marked(c + 1, r - 1) && g.marked(c + 1, r))
        g.at(c, r) = (float)((double)g.at(c, r - 1) + g.at(c + 1, r) - g.at(c + 1, r - 1));
      else if (g.marked(c - 1, r - 1) && g.marked(c, r - 1) && g.marked(c - 1, r))
        g.at(c, r) = (float)((double)g.at(c - 1, r) + g.at(c, r - 1) - g.at(c - 1, r - 1));
    }
}

void plainRenderMap(const float* map, const Montage& m, int xo, int yo, int w, float gain, int endColour) {
  const int nodes = m.gridColumns * m.gridRows;
  float* value = (float*)std::malloc(sizeof(float) * nodes);
  short* mark = (short*)std::malloc(sizeof(short) * nodes);
  if (!value || !mark) std::abort();
  PlainGrid g{m.gridColumns, m.gridRows, value, mark};
  for (int n = 0; n < nodes; ++n) {
    value[n] = 0;
    mark[n] = 0;
  }
  for (const int c : m.usedChannels) {
    value[m.assignment[c]] = map[c];
    mark[m.assignment[c]] = 1;
  }
  // The reference counts as a known value of 0 and so takes part in the passes; -1 means that
  // there is none.
  if (m.referenceCell != -1) {
    value[m.referenceCell] = 0;
    mark[m.referenceCell] = 1;
  }
  plainPasses(g);
  for (int i = 0; i < m.gridColumns - 1; ++i)
    for (int j = 0; j < m.gridRows - 1; ++j) {
      const int n = j * m.gridColumns + i;
      // One bit per marked corner: 1 top left, 2 top right, 4 bottom left, 8 bottom right. 15
      // fills the square, 7, 11, 13 and 14 lack one corner and fill a triangle, and two corners or
      // fewer draw nothing.
      const int kind = mark[n] + 2 * mark[n + 1] + 4 * mark[n + m.gridColumns] + 8 * mark[n + m.gridColumns + 1];
      const double tl = value[n], tr = value[n + 1], bl = value[n + m.gridColumns], br = value[n + m.gridColumns + 1];
      for (int k = 0; k < w; ++k)
        for (int l = 0; l < w; ++l) {
          const bool drawn = kind == 15 || (kind == 7 && l + k <= w - 1) || (kind == 11 && l >= k) ||
                             (kind == 13 && l < k) || (kind == 14 && l + k >= w - 1);
          if (!drawn) continue;
          // Bilinear, l to the right and k down: with tl 0, tr 4, bl 8, br 12 and w = 4, the pixel
          // l = 2, k = 2 gets 6.
          const double v = tl + (tr - tl) * l / w + ((tl - bl - tr + br) * l / w + (bl - tl)) * k / w;
          plainPlotMapPixel(w * i + xo + l, w * j + yo + k, (float)v, gain, mapColourSteps);
        }
    }
  std::free(value);
  std::free(mark);
  screenSetColour(endColour);
}

void plainDrawMap(const float* map, const Montage& m, float mapScale, int endColour) {
  const int n = chartCurrentWindow();
  const PlotAreaPixels a = chartPlotAreaPixels();
  chartViewPlotArea(n);
  // The side of a square is the smaller of the two fits, and the pixels left over centre the map:
  // 100 x 80 pixels for a 9 x 9 grid give 12 and 10, so w = 10, xo = 10 and yo = 0. A grid of one
  // column or row would divide by zero.
  const int across = (a.right - a.left) / (m.gridColumns - 1), down = (a.bottom - a.top) / (m.gridRows - 1);
  const int w = across < down ? across : down;
  const int xo = ((a.right - a.left) - (m.gridColumns - 1) * w) / 2;
  const int yo = ((a.bottom - a.top) - (m.gridRows - 1) * w) / 2;
  plainRenderMap(map, m, xo, yo, w, (float)(1.0 / mapScale), endColour);
  chartViewWindow(n);
}

// The mean product over the used channels, with no scaling of the maps here. The sum is a float
// added up in the order of usedChannels; changing either can alter the readout that sameScreens
// compares.
double plainCorrelation(const float* a, const float* b, const Montage& m) {
  float sum = 0;
  int n = 0;
  for (const int c : m.usedChannels) {
    sum = sum + a[c] * b[c];
    ++n;
  }
  if (!polarityOn) sum = (float)std::sqrt((double)sum * sum);
  return (double)sum / n;
}

void plainCursorLoop(const MatrixView& view, const Montage& m) {
  const int F = view.frameCount;
  int j = 0, i = 0, h[5], v[5], shownLength = 0;
  float mapScale = 0.5f;
  auto arrive = [&] {
    const int x = view.x0 + j, y = view.y0 - i;
    screenSetColour(15);
    // All ten pixels are saved before any is painted. The centre is in both h[2] and v[2], and a
    // save after the first plot would keep the cross-hair's own colour there.
    for (int k = 0; k < 5; ++k) {
      h[k] = screenPixel(x + k - 2, y);
      v[k] = screenPixel(x, y + k - 2);
    }
    for (int k = 0; k < 5; ++k) {
      screenSetColour(h[k] >= 6 && h[k] <= 10 ? 15 : 0);
      screenPlot(x + k - 2, y);
      screenSetColour(v[k] >= 6 && v[k] <= 10 ? 15 : 0);
      screenPlot(x, y + k - 2);
    }
    screenSetColour(15);
    const double r = plainCorrelation(mapOf(*view.series1, j), mapOf(*view.series2, i), m);
    char text[64];
    // The length depends on the sign: 0.123 takes five characters, -0.123 six. A shorter centred
    // text would leave the ends of the old one standing, so blanks of the old length go first.
    const int length = std::snprintf(text, sizeof text, "X: %3i  Y: %3i  C: %5.3f ", j, i, r);
    if (length < shownLength)
      chartText(500, 1000 - 500 * view.marginFraction, std::string(shownLength, ' '), TextAlong::centre,
                TextAcross::middle);
    chartText(500, 1000 - 500 * view.marginFraction, text, TextAlong::centre, TextAcross::middle);
    shownLength = length;
  };
  arrive();
  for (;;) {
    // Of keys that have piled up, the last is acted on and the others are dropped.
    KeyCode key = keyReadCode();
    while (keyWaiting()) key = keyReadCode();
    if (key == Key::esc) return;
    // The cursor and its saved pixels stay as they are, so Enter goes on without a restore or an
    // arrival. Window 1 is selected again because the next readout goes to the current window.
    if (key == Key::enter) {
      char label[32];
      chartSelectWindow(2);
      plainDrawMap(mapOf(*view.series1, j), m, mapScale, 0);
      chartSetColour(15);
      std::snprintf(label, sizeof label, "  %i  ", j);
      chartText(500, 10, label, TextAlong::centre, TextAcross::bottom);
      chartSelectWindow(3);
      plainDrawMap(mapOf(*view.series2, i), m, mapScale, 0);
      chartSetColour(15);
      std::snprintf(label, sizeof label, "  %i  ", i);
      chartText(500, 10, label, TextAlong::centre, TextAcross::bottom);
      chartSelectWindow(1);
      continue;
    }
    const int x = view.x0 + j, y = view.y0 - i;
    // Restores the matrix at the old position, so x and y are taken before j changes. It must come
    // before arrive, which would otherwise save pixels of the old cross-hair, since neighbouring
    // positions overlap.
    for (int k = 0; k < 5; ++k) {
      screenSetColour(h[k]);
      screenPlot(x + k - 2, y);
      screenSetColour(v[k]);
      screenPlot(x, y + k - 2);
    }
    if (key == Key::right && j < F - 1) ++j;
    if (key == Key::left && j > 0) --j;
    arrive();
  }
}

// ---- the benchmarks ----

// Program and plain take turns within each iteration, so that a change in
// the machine's speed during the run falls on both alike.
void runSideBySide(benchmark::State& state, const Montage& montage, void (*type)(), int keys) {
  using Clock = std::chrono::steady_clock;
  frontEndInstall(&typist);
  Scene scene = makeScene(montage);
  double programSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    type();
    runCursorLoop(scene.view, scene.montage, RunSettings{0, 1.0f, polarityOn});
    const auto t1 = Clock::now();
    type();
    plainCursorLoop(scene.view, scene.montage);
    const auto t2 = Clock::now();
    const double program = std::chrono::duration<double>(t1 - t0).count();
    programSeconds += program;
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    // Under UseManualTime the library reports this time and chooses the number of iterations by
    // it; the plain loop's time shows in the counters alone.
    state.SetIterationTime(program);
  }
  // Microseconds per key: 1000 iterations of 64 keys in 0.128 s give 2. The first arrival and the
  // Esc of each iteration are spread over its keys too.
  const double perKey = 1e6 / (static_cast<double>(state.iterations()) * keys);
  state.counters["program_us"] = programSeconds * perKey;
  state.counters["plain_us"] = plainSeconds * perKey;
  state.counters["ratio"] = plainSeconds > 0 ? programSeconds / plainSeconds : 0;
  chartEnd();
  frontEndInstall(nullptr);
}

// The comparison is fair only if both draw the same screen.
bool sameScreens(const Montage& montage) {
  frontEndInstall(&typist);
  std::vector<std::uint8_t> shown[2];
  for (int plain = 0; plain < 2; ++plain) {
    Scene scene = makeScene(montage);
    typed = {Key::right, Key::enter, Key::left, Key::enter};
    nextKey = 0;
    if (plain) plainCursorLoop(scene.view, scene.montage);
    else runCursorLoop(scene.view, scene.montage, RunSettings{0, 1.0f, polarityOn});
    const auto& p = framebuffer().pixels;
    // Copied before chartEnd. The end pointer adds sizeof p, a number of bytes, to a pixel
    // pointer, which fits as long as a pixel is one byte.
    shown[plain].assign(&p[0][0], &p[0][0] + sizeof p);
    chartEnd();
  }
  frontEndInstall(nullptr);
  return shown[0] == shown[1];
}

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks run inside RunSpecifiedBenchmarks and reach the montages through pointers, so
  // both must live until then.
  const Montage m19 = montage19(), m256 = montage256();
  const struct {
    const char* name;
    const Montage* montage;
  } montages[] = {{"19", &m19}, {"256", &m256}};
  for (const auto& mt : montages) {
    if (!sameScreens(*mt.montage)) {
      std::fprintf(stderr, "cursor_bench: program and straightforward versions draw different screens (%s channels)\n",
                   mt.name);
      return 1;
    }
  }
  for (const auto& mt : montages) {
    for (const bool enter : {false, true}) {
      const std::string name = std::string(enter ? "enter" : "move") + "/" + mt.name + "ch";
      benchmark::RegisterBenchmark(name.c_str(),
                                   [=](benchmark::State& s) {
                                     runSideBySide(s, *mt.montage, enter ? typeEnters : typeMoves,
                                                   enter ? entersPerIteration : movesPerIteration);
                                   })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
