// The overview of a long recording against numpy, side by side: 20000 frames
// of 64 channels in each of two text files, from F10 (both files read, the
// maps scaled) to the overview on the screen, of the exact means and of the
// linear ones (--overview=linear), against numpy's bare float32 product of
// the scaled maps plus the block means (no loading, no colours) and numpy's
// linear way from the text (np.loadtxt, the maps scaled, their block sums in
// float64, one small product), on the same number of threads.  Then every
// zoomed view is reached with the keys (PgUp down to one pixel a pair, a pan,
// PgDn, Home) and the time each key took to redraw is printed for both ways,
// and the peak memory of the program's side.
//
//   build/bench/overview_bench [ROUNDS [THREADS]]   (defaults 3 and 0: every core)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/frontends/headless/headless.h"
#include "platform/keyboard.h"
#include "viewer/matrix_viewport.h"
#include "viewer/viewer.h"

namespace {

constexpr int frames = 20000;
constexpr int channels = 64;
using Clock = std::chrono::steady_clock;

// The headless front end gives the keys one at a time, and the bench notes
// when each wait began: the time between handing a key and the next wait is
// what the program took for it.
std::vector<Clock::time_point> waits;

void noteWait() { waits.push_back(Clock::now()); }

// The keys one a step, then Esc for whatever the program asks after them.
KeyScript scriptOf(const std::vector<KeyCode>& keys) {
  KeyScript script;
  for (const KeyCode key : keys) script.steps.push_back({ScriptStep::keys, {key}, {}});
  for (int i = 0; i < 8; ++i) script.steps.push_back({ScriptStep::keys, {Key::esc}, {}});
  return script;
}

void writeFrames(const std::string& path, unsigned seed) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 40.0f);
  for (int frame = 0; frame < frames; ++frame)
    for (int c = 0; c < channels; ++c) std::fprintf(f, "%.3f%c", double(noise(random)), c + 1 < channels ? ' ' : '\n');
  std::fclose(f);
}

Montage benchMontage() {
  Montage m;
  m.channelCount = channels;
  m.electrodeCount = channels;
  m.gridColumns = 9;
  m.gridRows = 9;
  for (int c = 0; c < channels; ++c) m.assignment.push_back(std::int16_t(c));
  montageFindUsedChannels(m);
  return m;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int threads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("veskan_overview_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file1 = (dir / "a.asc").string(), file2 = (dir / "b.asc").string();
  writeFrames(file1, 1);
  writeFrames(file2, 2);
  const Montage montage = benchMontage();
  RunSettings settings{0, 1.5f, true};
  settings.threads = threads;

  // The keys: to the overview's centre, down to one pixel a pair, a pan at
  // its right edge, out one level, back to the overview.
  const int deepest = viewportDeepestLevel(frames);
  std::vector<KeyCode> script(24, Key::ctrlRight);
  script.insert(script.end(), 24, Key::ctrlUp);
  const std::size_t firstZoom = script.size();
  script.insert(script.end(), std::size_t(deepest), Key::pageUp);
  script.insert(script.end(), 199, Key::right);  // from the centre to the view's right edge
  const std::size_t panAt = script.size();
  script.push_back(Key::right);                  // the pan
  script.push_back(Key::pageDown);
  script.push_back(Key::home);

  const char* numpyScript = R"(
import sys, time
import numpy as np
from threadpoolctl import threadpool_limits
frames, channels, threads, b = (int(a) for a in sys.argv[1:5])
mode, file1, file2 = sys.argv[5:8]
rng = np.random.default_rng(1)
def scale(m):
    return m / np.sqrt((m * m).sum(axis=1, keepdims=True) / np.float32(channels))
def scaled():
    return scale((40 * rng.normal(size=(frames, channels))).astype(np.float32))
starts = np.arange(0, frames, b)
counts = np.minimum(starts + b, frames) - starts
with threadpool_limits(limits=threads if threads > 0 else None):
    if mode == 'product':
        a, c = scaled(), scaled()
        t = time.perf_counter()
        matrix = (c @ a.T) / np.float32(channels)
        sums = np.add.reduceat(np.add.reduceat(matrix, starts, axis=1, dtype=np.float64), starts, axis=0)
        means = (sums / np.outer(counts, counts)).astype(np.float32)
    else:
        t = time.perf_counter()
        a = scale(np.loadtxt(file1, dtype=np.float32))
        c = scale(np.loadtxt(file2, dtype=np.float32))
        sa = np.add.reduceat(a.astype(np.float64), starts, axis=0)
        sc = np.add.reduceat(c.astype(np.float64), starts, axis=0)
        means = ((sc @ sa.T) / (channels * np.outer(counts, counts))).astype(np.float32)
    print(time.perf_counter() - t)
)";
  const std::string scriptPath = (dir / "numpy_side.py").string();
  if (std::FILE* f = std::fopen(scriptPath.c_str(), "w")) {
    std::fputs(numpyScript, f);
    std::fclose(f);
  }
  const std::string numpyCommand = "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 " + scriptPath +
                                   " " + std::to_string(frames) + " " + std::to_string(channels) + " " +
                                   std::to_string(threads) + " " + std::to_string(viewportOverviewBlock(frames)) +
                                   " ";

  // Each way of ours and of numpy's: the seconds to the overview, and for
  // ours the slowest zoomed view and each key's slowest time.
  constexpr int sides = 4;  // exact, linear, numpy's product, numpy's linear way from the text
  std::vector<double> times[sides], worstView[2];
  std::vector<double> keyTimes[2] = {std::vector<double>(script.size(), 0.0), std::vector<double>(script.size(), 0.0)};
  headlessQuiet(true);
  headlessOnKeyWait(noteWait);
  for (int round = 0; round < rounds; ++round) {
    // Each side first in turn.
    for (int step = 0; step < sides; ++step) {
      const int side = (step + round) % sides;
      if (side < 2) {
        RunSettings way = settings;
        way.overviewMeans = side == 0 ? OverviewMeans::exact : OverviewMeans::linear;
        headlessStart(scriptOf(script), dir.string());
        waits.clear();
        keyBufferClear();
        std::int16_t count = frames;
        const Clock::time_point start = Clock::now();
        std::string cause;
        if (showCorrelationMatrix(lockstepRequest(file1, file2, frames, montage, way), count, cause) != ViewerResult::normalEnd ||
            count != frames) {
          std::fprintf(stderr, "overview_bench: the run failed: %s\n", cause.c_str());
          return 1;
        }
        times[side].push_back(seconds(start, waits.at(0)));
        double worst = 0;
        for (std::size_t k = 0; k < script.size(); ++k) {
          const double t = seconds(waits.at(k), waits.at(k + 1));
          keyTimes[side][k] = std::max(keyTimes[side][k], t);
          if (k >= firstZoom && (script[k] != Key::right || k == panAt) && script[k] != Key::home)
            worst = std::max(worst, t);
        }
        worstView[side].push_back(worst);
      } else {
        const std::string command = numpyCommand + (side == 2 ? "product" : "linear") + " " + file1 + " " + file2;
        std::FILE* p = popen(command.c_str(), "r");
        double t = 0;
        if (!p || std::fscanf(p, "%lf", &t) != 1) {
          std::fprintf(stderr, "overview_bench: numpy's side failed (python3-numpy, python3-threadpoolctl)\n");
          return 1;
        }
        pclose(p);
        times[side].push_back(t);
      }
    }
  }
  headlessOnKeyWait(nullptr);
  frontEndInstall(nullptr);
  std::filesystem::remove_all(dir);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%d frames of %d channels, threads %s, %d rounds (medians)\n", frames, channels,
              threads > 0 ? std::to_string(threads).c_str() : "all", rounds);
  std::printf("  overview, loading included: %8.3f s (exact means), %.3f s (linear)\n", median(times[0]),
              median(times[1]));
  std::printf("  numpy product + block means: %7.3f s   ratio %.2f (must stay under 2)\n", median(times[2]),
              median(times[0]) / median(times[2]));
  std::printf("  numpy linear way from the text: %.3f s   ratio of ours linear %.2f\n", median(times[3]),
              median(times[1]) / median(times[3]));
  for (int side = 0; side < 2; ++side) {
    std::printf("  %s: slowest zoomed view redraw %.1f ms (must stay under 50)\n", side == 0 ? "exact" : "linear",
                1000 * median(worstView[side]));
    for (std::size_t k = firstZoom; k < script.size(); ++k)
      if (script[k] != Key::right || k == panAt)
        std::printf("    %-20s %7.1f ms\n",
                    script[k] == Key::pageUp     ? "PgUp"
                    : script[k] == Key::pageDown ? "PgDn"
                    : script[k] == Key::home     ? "Home (the overview)"
                                                 : "pan",
                    1000 * keyTimes[side][k]);
  }
  std::printf("  peak memory: %.1f MB (must stay under 400)\n", double(usage.ru_maxrss) / 1024.0);
  return 0;
}
