// What the stop request costs a load, and how soon a stop takes effect: the
// largest screen load (32767 frames of 256 channels, both files) as a text
// file and as a .npy array, loaded without a stop request and with the one
// the viewer passes (a look at the keyboard for Esc), in alternating rounds;
// then the time from a stop asked for to the load's return.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "series/load_series.h"
#include "viewer/loop_parts.h"

namespace {

constexpr int frames = 32767;
constexpr int channels = 256;
constexpr int rounds = 7;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void writeText(const std::string& path, unsigned seed) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) std::exit(1);
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 40.0f);
  for (int frame = 0; frame < frames; ++frame)
    for (int c = 0; c < channels; ++c) std::fprintf(f, "%.3f%c", double(noise(random)), c + 1 < channels ? ' ' : '\n');
  std::fclose(f);
}

void writeNpy(const std::string& path, unsigned seed) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(frames) + ", " +
                       std::to_string(channels) + "), }";
  header.append(64 - (10 + header.size() + 1) % 64, ' ');
  header += '\n';
  const unsigned char start[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, static_cast<unsigned char>(header.size() & 0xFF),
                                   static_cast<unsigned char>(header.size() >> 8)};
  std::fwrite(start, 1, sizeof start, f);
  std::fwrite(header.data(), 1, header.size(), f);
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 40.0f);
  std::vector<float> frame(channels);
  for (int t = 0; t < frames; ++t) {
    for (float& v : frame) v = noise(random);
    std::fwrite(frame.data(), sizeof(float), frame.size(), f);
  }
  std::fclose(f);
}

Montage montageOf() {
  Montage m;
  m.channelCount = m.electrodeCount = channels;
  m.referenceCell = -1;
  m.gridColumns = m.gridRows = 17;
  for (int c = 0; c < channels; ++c) m.assignment.push_back(std::int16_t(c));
  montageFindUsedChannels(m);
  return m;
}

// Seconds of one load; stopAfter > 0: the request says stop once that many
// seconds have gone, and the result is the time from then to the return.
double timedLoad(const std::array<SeriesSource, 2>& sources, const Montage& montage, bool withStop,
                 double stopAfter = 0) {
  std::deque<KeyCode> typed;
  const Clock::time_point start = Clock::now();
  SeriesStop stop;
  if (withStop)
    stop.asked = [&] { return escTypedMeanwhile(typed) || (stopAfter > 0 && secondsSince(start) >= stopAfter); };
  std::array<LoadedSeries, 2> loaded;
  SeriesFailure failure;
  const SeriesLoad result = loadSeries(sources, montage, {}, loaded, failure, stop);
  const double seconds = secondsSince(start);
  for (LoadedSeries& l : loaded) loadedSeriesRelease(l);
  if (result != (stopAfter > 0 ? SeriesLoad::stopped : SeriesLoad::ok)) {
    std::fprintf(stderr, "unexpected load result: %s\n", describeSeriesFailure(failure, FailureWords::batch).c_str());
    std::exit(1);
  }
  return stopAfter > 0 ? seconds - stopAfter : seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("veskan_load_stop_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a.asc").string(), b = (dir / "b.asc").string();
  const std::string an = (dir / "a.npy").string(), bn = (dir / "b.npy").string();
  writeText(a, 1);
  writeText(b, 2);
  writeNpy(an, 1);
  writeNpy(bn, 2);
  const Montage montage = montageOf();
  struct Kind {
    const char* name;
    std::array<SeriesSource, 2> sources;
  } kinds[] = {{"text", {SeriesSource{a, {}, frames}, SeriesSource{b, {}, frames}}},
               {".npy", {SeriesSource{an, {}, frames}, SeriesSource{bn, {}, frames}}}};
  std::printf("%d frames x %d channels, both files; medians of %d alternating rounds\n", frames, channels, rounds);
  for (const Kind& kind : kinds) {
    std::vector<double> plain, stoppable, reaction;
    timedLoad(kind.sources, montage, false);  // the files in the page cache
    for (int r = 0; r < rounds; ++r) {
      plain.push_back(timedLoad(kind.sources, montage, false));
      stoppable.push_back(timedLoad(kind.sources, montage, true));
    }
    const double whole = median(plain);
    for (int r = 0; r < rounds; ++r) reaction.push_back(timedLoad(kind.sources, montage, true, whole / 3));
    std::printf("%-5s no stop request %7.1f ms   with one %7.1f ms (%.3f)   stopped %5.2f ms after the ask\n",
                kind.name, 1e3 * whole, 1e3 * median(stoppable), median(stoppable) / whole, 1e3 * median(reaction));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
