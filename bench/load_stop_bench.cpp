// What the stop request costs a load, and how soon a stop takes effect: the
// largest screen load (32767 frames of 256 channels, both files) as a text
// file, as a .npy array and as an EDF recording, loaded without a stop request and with the one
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

#include "run/run_settings.h"
#include "series/load_series.h"
#include "viewer/loop_parts.h"

namespace {

constexpr int frames = 32767;
constexpr int channels = 256;
// Odd, so that the median is a measured round with three on either side.
constexpr int rounds = 7;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One line per frame, with values of three decimals separated by spaces. The seed fixes the noise,
// so a run with the same library writes the same file again.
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
  // Pads so that the 10 bytes of start, the header and its newline end on a multiple of 64. The
  // text here has 65 characters: 76 % 64 = 12, so 52 spaces follow and the whole is 128 bytes.
  header.append(64 - (10 + header.size() + 1) % 64, ' ');
  header += '\n';
  // The last two bytes are the header's length, low byte first, so they can be filled in only
  // after the padding and the newline: 118 gives 118 and 0.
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

// An EDF recording of one-second data records at 256 Hz, 16-bit samples.
void writeEdf(const std::string& path, unsigned seed) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(1);
  // Rounded up to whole records: 33022 / 256 gives 128 records, which hold 32768 frames, one more
  // than the load asks for.
  constexpr int rate = 256, records = (frames + rate - 1) / rate;
  // Pads with spaces to the fixed width and cuts a longer text, so that a field never shifts those
  // after it.
  const auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::string header = field("0", 8) + field("X X X X", 80) + field("Startdate 01-JAN-2001 X X X", 80) +
                       field("01.01.01", 8) + field("00.00.00", 8) + field(std::to_string(256 * (channels + 1)), 8) +
                       field("", 44) + field(std::to_string(records), 8) + field("1", 8) +
                       field(std::to_string(channels), 4);
  // The format stores one field for all the channels before the next field begins, hence a loop
  // over the channels per field. An empty text is replaced by E0 to E255.
  const auto each = [&](const std::string& text, std::size_t width) {
    for (int c = 0; c < channels; ++c) {
      std::string label = text;
      if (label.empty()) label.append("E").append(std::to_string(c));
      header += field(label, width);
    }
  };
  each("", 16);
  each("AgAgCl electrode", 80);
  each("uV", 8);
  // These four limits make one digital step 0.1 uV, so the noise of 400 steps below is 40 uV, the
  // same spread as in the text and .npy files.
  each("-3276.8", 8);
  each("3276.7", 8);
  each("-32768", 8);
  each("32767", 8);
  each("HP:0.1Hz LP:75Hz", 80);
  each(std::to_string(rate), 8);
  each("", 32);
  std::fwrite(header.data(), 1, header.size(), f);
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 400.0f);
  std::vector<std::int16_t> record(std::size_t(rate) * channels);
  for (int r = 0; r < records; ++r) {
    // Clamped before the cast, because converting a float outside the range of the 16-bit type is
    // undefined.
    for (std::int16_t& v : record) v = static_cast<std::int16_t>(std::clamp(noise(random), -32768.0f, 32767.0f));
    std::fwrite(record.data(), sizeof(std::int16_t), record.size(), f);
  }
  std::fclose(f);
}

// Channel c sits in cell c of a 17 x 17 grid: 256 of the 289 cells are taken, the last being the
// first cell of row 15, counted from 0.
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
  // Without withStop the function stays empty, which is the load without a stop request. The clock
  // is looked at only when stopAfter is set, so the stoppable rounds measure the keyboard look and
  // not the clock.
  if (withStop)
    stop.asked = [&] { return escTypedMeanwhile(typed) || (stopAfter > 0 && secondsSince(start) >= stopAfter); };
  std::array<LoadedSeries, 2> loaded;
  SeriesFailure failure;
  const SeriesLoad result = loadSeries(sources, montage, {}, loaded, failure, stop);
  const double seconds = secondsSince(start);
  for (LoadedSeries& l : loaded) l = LoadedSeries{};
  // A load that fails, or one that finishes before its stop takes effect, has no meaningful time,
  // so the benchmark ends with status 1 instead of counting it.
  if (result != (stopAfter > 0 ? SeriesLoad::stopped : SeriesLoad::ok)) {
    std::fprintf(stderr, "unexpected load result: %s\n", describeSeriesFailure(failure, commandLineNames).c_str());
    std::exit(1);
  }
  // Includes the wait until the loader next calls asked: a stop due at 0.200 s and a return at
  // 0.203 s give 3 ms.
  return stopAfter > 0 ? seconds - stopAfter : seconds;
}

// Sorts its own copy, so the caller's rounds keep their order. The vector must not be empty; of an
// even number it takes the upper middle value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // The process number keeps the files of two runs at the same time apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("veskan_load_stop_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a.asc").string(), b = (dir / "b.asc").string();
  const std::string an = (dir / "a.npy").string(), bn = (dir / "b.npy").string();
  writeText(a, 1);
  writeText(b, 2);
  writeNpy(an, 1);
  writeNpy(bn, 2);
  const std::string ae = (dir / "a.edf").string(), be = (dir / "b.edf").string();
  writeEdf(ae, 1);
  writeEdf(be, 2);
  const Montage montage = montageOf();
  struct Kind {
    const char* name;
    std::array<SeriesSource, 2> sources;
  } kinds[] = {{"text", {SeriesSource{a, {}, frames}, SeriesSource{b, {}, frames}}},
               {".npy", {SeriesSource{an, {}, frames}, SeriesSource{bn, {}, frames}}},
               {"EDF", {SeriesSource{ae, {}, frames}, SeriesSource{be, {}, frames}}}};
  std::printf("%d frames x %d channels, both files; medians of %d alternating rounds\n", frames, channels, rounds);
  for (const Kind& kind : kinds) {
    std::vector<double> plain, stoppable, reaction;
    timedLoad(kind.sources, montage, false);  // the files in the page cache
    // The two kinds take turns so that a drift in the machine's speed falls on both.
    for (int r = 0; r < rounds; ++r) {
      plain.push_back(timedLoad(kind.sources, montage, false));
      stoppable.push_back(timedLoad(kind.sources, montage, true));
    }
    const double whole = median(plain);
    // Needs the median from the rounds above: the stop is asked for after a third of a whole load,
    // when the load is well under way and far from its end.
    for (int r = 0; r < rounds; ++r) reaction.push_back(timedLoad(kind.sources, montage, true, whole / 3));
    // Times are turned from seconds into milliseconds. The bracketed figure is the ratio of the
    // medians: 1.020 would mean that the request costs 2 percent.
    std::printf("%-5s no stop request %7.1f ms   with one %7.1f ms (%.3f)   stopped %5.2f ms after the ask\n",
                kind.name, 1e3 * whole, 1e3 * median(stoppable), median(stoppable) / whole, 1e3 * median(reaction));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
