// The matrix stage as the viewer runs it for F frames of N channels: both
// series normalised, every pair's correlation, its enhancement and colour.
// Without options: checks the fast way against the plain pair-by-pair loop
// bit for bit at 480 frames and 256 and 64 channels and prints how many times
// faster it is.  With --frames=F --channels=N [--threads=T] [--reps=R]: prints
// the median time of R stages in milliseconds and nothing else, for scripts.
// --pin-threads holds each thread of a stage to a core of its own, as the
// program's option of that name does.
// --kernel=plain|avx2|avx512 runs that build of the kernel (default: the one
// the host would choose); --which-kernel prints which one that is.
// --rows-only --frames=F --channels=N: the correlations alone of F x F frames,
// as the batch run computes an .npy: each thread takes pieces of 24 rows
// (--piece=P: of P) in turn into a buffer of its own; prints
// the median seconds and GFLOP/s (a multiply and an add per channel and pair).
// With --band=R the same correlations are computed in bands of R rows, each
// through the whole team, as the Python module and the overview do; with
// --into-result as well, each band at its place in one F x F result, as the
// Python module writes it, and --streamed writes it past the caches
// (--offset=K: the result begins K floats after a 64-byte line).
// --peak --width=128|256|512 [--threads=T]: the processor's multiply-plus-add
// peak in GFLOP/s at that vector width: each thread runs twelve independent
// sums, each adding a fresh product (multiply, then add) every step, which
// keeps both the multiply and the add pipes full; prints the median of 5.
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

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

MatrixKernel kernel = MatrixKernel::automatic;

void stageFast(const Input& in, std::vector<float>& maps1, std::vector<float>& maps2, Output& out,
               MatrixThreads threads) {
  // Series 1 normalised where its panel keeps it, series 2 where the kernel
  // copies its rows, both in the kernel's one job; the raw maps stay as
  // they are.
  (void)maps1;
  (void)maps2;
  MatrixPanel panel;
  const MatrixColourEdges edges = matrixColourEdgesMake(exponent, polarityOn);
  if (!matrixPanelAndRowsColoursNormalising(panel, in.raw1.data(), in.frames, in.raw2.data(), in.channels, in.used, 0,
                                            in.frames, edges, out.values.data(), out.colours.data(), threads,
                                            kernel)) {
    std::fprintf(stderr, "matrix_stage: the %s kernel did not run\n", matrixKernelName(kernel));
    std::exit(1);
  }
}

using Floats256 = float __attribute__((vector_size(32)));
using Floats512 = float __attribute__((vector_size(64)));
using Floats128 = float __attribute__((vector_size(16)));

// Twelve sums, each adding the product of a constant and a value the compiler
// must treat as new every step, so that neither the product nor the sum can
// be hoisted out of the loop or contracted.
template <class V>
[[gnu::always_inline]] inline float peakLoop(long steps) {
  V sums[12] = {}, factors[12];
  for (int k = 0; k < 12; ++k) factors[k] = V{} + 1.0e-3f * float(k + 1);
  V value = V{} + 1.0f;
  for (long step = 0; step < steps; ++step) {
    __asm__ volatile("" : "+v"(value));
    for (int k = 0; k < 12; ++k) sums[k] = sums[k] + factors[k] * value;
  }
  float total = 0.0f;
  for (const V& v : sums) total += v[0];
  return total;
}

float peak128(long steps) { return peakLoop<Floats128>(steps); }
__attribute__((target("avx2"))) float peak256(long steps) { return peakLoop<Floats256>(steps); }
__attribute__((target("avx512f"))) float peak512(long steps) { return peakLoop<Floats512>(steps); }

// GFLOP/s of `threads` threads, each running `steps` steps at once.
double peakGflops(int width, int threads, long steps) {
  std::vector<std::thread> team;
  std::vector<float> sink(static_cast<std::size_t>(threads));
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t)
    team.emplace_back([&, t] {
      sink[std::size_t(t)] = width == 512 ? peak512(steps) : width == 256 ? peak256(steps) : peak128(steps);
    });
  for (std::thread& thread : team) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 2.0 * 12.0 * double(width / 32) * double(steps) * double(threads) / seconds / 1e9;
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

std::size_t roundUpTo(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

bool hasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

const char* textOption(int argc, char** argv, const char* name) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // --pin-threads holds each of the stage's threads to a core of its own.
  const MatrixThreads threads(intOption(argc, argv, "threads", 0), hasFlag(argc, argv, "--pin-threads"));
  const int team = matrixTeamSize(threads);
  if (const char* name = textOption(argc, argv, "kernel")) {
    kernel = matrixKernelChoose(name);
    if (std::strcmp(matrixKernelName(kernel), name) != 0) {
      std::fprintf(stderr, "matrix_stage: this host cannot run the %s kernel\n", name);
      return 1;
    }
  }
  if (hasFlag(argc, argv, "--which-kernel")) {
    std::printf("%s\n", matrixKernelName(matrixKernelResolve(kernel)));
    return 0;
  }
  if (hasFlag(argc, argv, "--peak")) {
    const int width = intOption(argc, argv, "width", 256);
    std::vector<double> rates;
    for (int r = 0; r < 5; ++r) rates.push_back(peakGflops(width, team, 200'000'000L / (width / 32)));
    std::sort(rates.begin(), rates.end());
    std::printf("%.1f\n", rates[2]);
    return 0;
  }
  if (hasFlag(argc, argv, "--rows-only")) {
    const Input in = makeInput(intOption(argc, argv, "frames", 20000), intOption(argc, argv, "channels", 64));
    std::vector<float> maps1 = in.raw1, maps2 = in.raw2;
    MatrixPanel panel;
    matrixPanelMakeNormalised(panel, maps1.data(), in.frames, in.channels, in.used, threads);
    matrixNormaliseSeries(maps2.data(), in.frames, in.channels, in.used, threads);
    // As the batch run computes an .npy: every thread takes pieces of 24
    // rows in turn, each into a buffer of its own.
    const int piece = std::max(1, intOption(argc, argv, "piece", 24));
    std::vector<std::vector<float>> buffers(std::size_t(team), std::vector<float>(std::size_t(piece) * std::size_t(in.frames)));
    const int bandRows = intOption(argc, argv, "band", 0);
    const bool intoResult = hasFlag(argc, argv, "--into-result");
    const MatrixStores stores = hasFlag(argc, argv, "--streamed") ? MatrixStores::streamed : MatrixStores::cached;
    // The result on 2 MB pages, touched once before the timing, beginning
    // --offset=K floats after a line (a large numpy array begins 4 after).
    const int offset = std::clamp(intOption(argc, argv, "offset", 0), 0, 15);
    const std::size_t resultBytes = roundUpTo(
        sizeof(float) * (bandRows > 0 && intoResult ? std::size_t(in.frames) * std::size_t(in.frames) + 16 : 1),
        std::size_t(2) << 20);
    std::unique_ptr<float, decltype(&std::free)> result(
        static_cast<float*>(std::aligned_alloc(std::size_t(2) << 20, resultBytes)), &std::free);
    if (!result) return 1;
    madvise(result.get(), resultBytes, MADV_HUGEPAGE);
    std::memset(result.get(), 0, resultBytes);
    std::vector<float> bandOnly(bandRows > 0 && !intoResult ? std::size_t(bandRows) * std::size_t(in.frames) : 0);
    float* const bandAt = intoResult ? result.get() + offset : bandOnly.data();
    const auto bands = [&] {
      for (int first = 0; first < in.frames; first += bandRows)
        if (!matrixRows(panel, maps2.data(), in.channels, in.used, first, std::min(bandRows, in.frames - first),
                        polarityOn, bandAt + (intoResult ? std::size_t(first) * std::size_t(in.frames) : 0),
                        threads, kernel, stores))
          std::exit(1);
    };
    const auto rows = [&] {
      if (bandRows > 0) return bands();
      std::atomic<int> next{0};
      const auto work = [&](int worker) {
        for (int first = piece * next++; first < in.frames; first = piece * next++)
          if (!matrixRows(panel, maps2.data(), in.channels, in.used, first, std::min(piece, in.frames - first),
                          polarityOn, buffers[std::size_t(worker)].data(), 1, kernel))
            std::exit(1);
      };
      std::vector<std::thread> helpers;
      for (int w = 1; w < team; ++w) helpers.emplace_back(work, w);
      work(0);
      for (std::thread& helper : helpers) helper.join();
    };
    const double ms = medianMs(intOption(argc, argv, "reps", 5), rows);
    const double flops = 2.0 * double(in.frames) * double(in.frames) * double(in.channels);
    std::printf("%.4f\t%.1f\n", ms / 1000.0, flops / (ms / 1000.0) / 1e9);
    return 0;
  }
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
    std::printf("stage F=480 N=%d, %s kernel: plain %.3f ms, fast %.3f ms on %d threads (%.1f times as fast), %.3f ms on 1\n",
                channels, matrixKernelName(matrixKernelResolve(kernel)), tPlain, tFast, team, tPlain / tFast, tOne);
  }
  return same ? 0 : 1;
}
