// The matrix stage as the viewer runs it for F frames of N channels: both
// series normalised, every pair's correlation, its enhancement and colour.
// Without options: checks the fast way against the plain pair-by-pair loop
// bit for bit at 480 frames and 256 and 64 channels and prints how many times
// faster it is.  With --frames=F --channels=N [--threads=T] [--reps=R]: prints
// the median time of R stages in milliseconds and nothing else, for scripts.
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "matrix/matrix.h"

namespace {

constexpr float exponent = 1.5f;
constexpr bool polarityOn = true;

struct Input {
  int frames = 480, channels = 256;
  std::vector<float> raw1, raw2;
  std::vector<int> used;
};

Input makeInput(int frames, int channels) {
  Input in;
  in.frames = frames;
  in.channels = channels;
  std::mt19937 random(unsigned(frames * 1000 + channels));
  std::normal_distribution<float> noise(0.0f, 8.0f);
  for (std::vector<float>* raw : {&in.raw1, &in.raw2})
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c)
        raw->push_back(40.0f * std::sin(0.031f * float(f) * (raw == &in.raw1 ? 1.0f : 2.0f) + 0.7f * float(c)) +
                       noise(random));
  for (int c = 0; c < channels; ++c) in.used.push_back(c);
  return in;
}

struct Output {
  std::vector<float> values;
  std::vector<std::int16_t> colours;
};

void stageFast(const Input& in, std::vector<float>& maps1, std::vector<float>& maps2, Output& out, int threads) {
  maps1 = in.raw1;
  maps2 = in.raw2;
  matrixNormaliseSeries(maps1.data(), in.frames, in.channels, in.used, threads);
  matrixNormaliseSeries(maps2.data(), in.frames, in.channels, in.used, threads);
  MatrixPanel panel;
  matrixPanelMake(panel, maps1.data(), in.frames, in.channels, in.used, threads);
  const MatrixColourEdges edges = matrixColourEdgesMake(exponent, polarityOn);
  matrixRowsColours(panel, maps2.data(), in.channels, in.used, 0, in.frames, edges, out.values.data(),
                    out.colours.data(), threads);
}

void normalisePlain(float* map, int channels) {
  float sum = 0.0f;
  for (int c = 0; c < channels; ++c) sum = sum + map[c] * map[c];
  if (sum == 0.0f || !std::isfinite(sum)) return;  // the fixture has no such map
  const float rms = float(std::sqrt(double(sum) / double(channels)));
  for (int c = 0; c < channels; ++c) map[c] = float(double(map[c]) / double(rms));
}

void stagePlain(const Input& in, std::vector<float>& maps1, std::vector<float>& maps2, Output& out) {
  maps1 = in.raw1;
  maps2 = in.raw2;
  for (int f = 0; f < in.frames; ++f) {
    normalisePlain(maps1.data() + std::size_t(f) * std::size_t(in.channels), in.channels);
    normalisePlain(maps2.data() + std::size_t(f) * std::size_t(in.channels), in.channels);
  }
  for (int i = 0; i < in.frames; ++i)
    for (int j = 0; j < in.frames; ++j) {
      const float* a = maps1.data() + std::size_t(j) * std::size_t(in.channels);
      const float* b = maps2.data() + std::size_t(i) * std::size_t(in.channels);
      float sum = 0.0f;
      for (int c = 0; c < in.channels; ++c) sum = sum + a[c] * b[c];
      const double s = polarityOn ? double(sum) : std::fabs(double(sum));
      const float value = float(s / double(in.channels));
      out.values[std::size_t(i * in.frames + j)] = value;
      out.colours[std::size_t(i * in.frames + j)] = matrixPlainColour(matrixPlainEnhance(value, exponent), polarityOn);
    }
}

template <class F>
double medianMs(int reps, F&& run) {
  std::vector<double> times;
  run();  // warm the caches and the thread team
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + reps / 2, times.end());
  return times[std::size_t(reps / 2)];
}

int intOption(int argc, char** argv, const char* name, int fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return std::atoi(argv[i] + prefix.size());
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = intOption(argc, argv, "threads", 0);
  if (argc > 1 && intOption(argc, argv, "frames", 0) > 0) {
    const Input in = makeInput(intOption(argc, argv, "frames", 480), intOption(argc, argv, "channels", 256));
    const std::size_t cells = std::size_t(in.frames) * std::size_t(in.frames);
    Output out{std::vector<float>(cells), std::vector<std::int16_t>(cells)};
    std::vector<float> maps1, maps2;
    std::printf("%.4f\n", medianMs(intOption(argc, argv, "reps", 50), [&] { stageFast(in, maps1, maps2, out, threads); }));
    return 0;
  }
  bool same = true;
  for (int channels : {256, 64}) {
    const Input in = makeInput(480, channels);
    const std::size_t cells = std::size_t(in.frames) * std::size_t(in.frames);
    Output fast{std::vector<float>(cells), std::vector<std::int16_t>(cells)}, plain = fast;
    std::vector<float> maps1, maps2;
    stageFast(in, maps1, maps2, fast, threads);
    stagePlain(in, maps1, maps2, plain);
    if (std::memcmp(fast.values.data(), plain.values.data(), sizeof(float) * cells) != 0 ||
        fast.colours != plain.colours) {
      std::fprintf(stderr, "matrix_stage: F=480 N=%d differs from the plain loop\n", channels);
      same = false;
      continue;
    }
    const double tPlain = medianMs(5, [&] { stagePlain(in, maps1, maps2, plain); });
    const double tFast = medianMs(50, [&] { stageFast(in, maps1, maps2, fast, threads); });
    const double tOne = medianMs(50, [&] { stageFast(in, maps1, maps2, fast, 1); });
    std::printf("stage F=480 N=%d: plain %.3f ms, fast %.3f ms on %d threads (%.1f times as fast), %.3f ms on 1\n",
                channels, tPlain, tFast, threads > 0 ? threads : oneapi::tbb::info::default_concurrency(), tPlain / tFast, tOne);
  }
  return same ? 0 : 1;
}
