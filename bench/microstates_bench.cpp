// The modified k-means at the size of a long recording: K = 7, 100
// restarts, 100,000 maps of 64 channels, on the threads given (default 4;
// run it under taskset with as many cores).  Side by side on the same data,
// the straightforward numpy code (bench/microstates_numpy.py) on one core
// runs a few restarts from the same starting frames: its labels must be
// ours, and its time a restart gives the ratio.  Then the silhouette and
// Dunn criteria of the fit, over bands, with the peak memory of the process,
// with each of the two distances.
//
//   taskset -c 0-3 build/bench/microstates_bench [THREADS [MAPS [NUMPY_RESTARTS]]]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "microstates/microstates.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void writeNpy(const std::string& path, const std::vector<double>& v, int rows, int columns) {
  std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                     std::to_string(columns) + "), }";
  dict.append((64 - (11 + dict.size()) % 64) % 64, ' ');
  dict += '\n';
  std::ofstream out(path, std::ios::binary);
  out.write("\x93NUMPY\x01\x00", 8);
  out.put(char(dict.size() & 0xff));
  out.put(char(dict.size() >> 8));
  out << dict;
  out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(double)));
}

std::vector<long long> readLabels(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (all.size() < 10) return {};
  const std::size_t header = 10 + std::size_t((unsigned char)all[8]) + (std::size_t((unsigned char)all[9]) << 8);
  std::vector<long long> labels((all.size() - header) / 8);
  std::memcpy(labels.data(), all.data() + header, labels.size() * 8);
  return labels;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int numpyRestarts = argc > 3 ? std::atoi(argv[3]) : 3;
  constexpr int channels = 64, clusters = 7, restarts = 100;

  // Seven class maps, each frame one of them at a random strength and sign
  // plus noise, average-referenced.
  std::mt19937_64 engine(7);
  std::normal_distribution<double> normal;
  std::vector<double> centres(std::size_t(clusters) * channels), x(std::size_t(frames) * channels);
  for (double& v : centres) v = normal(engine);
  for (int n = 0; n < frames; ++n) {
    const int k = int(engine() % clusters);
    const double scale = (engine() & 1 ? 1.0 : -1.0) * (0.5 + double(engine() % 1000) / 666.0);
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      double& v = x[std::size_t(n) * channels + std::size_t(c)];
      v = scale * centres[std::size_t(k) * channels + std::size_t(c)] + 0.6 * normal(engine);
      sum += v;
    }
    for (int c = 0; c < channels; ++c) x[std::size_t(n) * channels + std::size_t(c)] -= sum / channels;
  }

  MicrostatesFitSettings settings;
  settings.clusters = clusters;
  settings.restarts = restarts;
  settings.seed = 1;
  settings.threads = threads;
  MicrostatesFit fit;
  std::string cause;
  auto start = std::chrono::steady_clock::now();
  if (microstatesFit(fit, x.data(), frames, channels, settings, cause) != MicrostatesResult::ok) {
    std::fprintf(stderr, "microstates_bench: %s\n", cause.c_str());
    return 1;
  }
  const double ours = seconds(start);
  // Each iteration: the K products of every map, and the sum of each map into its class.
  const double macs = double(fit.iterations + restarts) * double(frames) * channels * clusters +
                      double(fit.iterations) * double(frames) * channels;
  long hz = 0;
  {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line))
      if (line.rfind("cpu MHz", 0) == 0) {
        hz = long(std::atof(line.substr(line.find(':') + 1).c_str()) * 1e6);
        break;
      }
  }
  // Without fused multiply-add, a core of 256-bit vectors multiplies 2 x 4
  // and adds 2 x 4 doubles a cycle: 8 multiply-adds.
  const double peak = double(threads) * double(hz) * 8.0;
  std::printf("k-means K=%d n_init=%d on %d maps x %d channels, %d threads: %.3f s, %lld iterations, GEV %.6f\n",
              clusters, restarts, frames, channels, threads, ours, static_cast<long long>(fit.iterations), fit.gev);
  std::printf("  %.2f G multiply-adds a second, %.1f%% of %d cores' peak at %.2f GHz (8 a cycle a core)\n",
              macs / ours / 1e9, 100.0 * macs / ours / peak, threads, double(hz) / 1e9);

  // The yardstick: the same first restarts in numpy on one core, and ours on one thread.
  char directory[] = "/tmp/microstates_bench_XXXXXX";
  if (numpyRestarts > 0 && mkdtemp(directory)) {
    const std::string dir = directory;
    writeNpy(dir + "/X.npy", x, frames, channels);
    std::mt19937_64 starts(3);
    MicrostatesFitSettings same = settings;
    same.threads = 1;
    std::ofstream list(dir + "/starts.txt");
    for (int r = 0; r < numpyRestarts; ++r) {
      std::vector<int> row;
      while (int(row.size()) < clusters) {
        const int f = int(starts() % std::uint64_t(frames));
        if (std::find(row.begin(), row.end(), f) == row.end()) row.push_back(f);
      }
      for (int f : row) list << f << ' ';
      list << '\n';
      same.init.push_back(row);
    }
    list.close();
    MicrostatesFit one;
    start = std::chrono::steady_clock::now();
    if (microstatesFit(one, x.data(), frames, channels, same, cause) != MicrostatesResult::ok) {
      std::fprintf(stderr, "microstates_bench: %s\n", cause.c_str());
      return 1;
    }
    const double oursOne = seconds(start);
    const std::string command = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 taskset -c " +
                                std::to_string(sched_getcpu()) + " /usr/bin/python3 " VESKAN_SOURCE_DIR
                                "/bench/microstates_numpy.py " + dir;
    FILE* pipe = popen(command.c_str(), "r");
    double numpySeconds = 0, numpyGev = 0;
    long long numpyIterations = 0;
    if (!pipe || std::fscanf(pipe, "%lf %lld %lf", &numpySeconds, &numpyIterations, &numpyGev) != 3) {
      std::fprintf(stderr, "microstates_bench: the numpy code did not run\n");
      return 1;
    }
    pclose(pipe);
    const std::vector<long long> labels = readLabels(dir + "/labels.npy");
    bool same_labels = labels.size() == one.labels.size();
    for (std::size_t n = 0; same_labels && n < labels.size(); ++n) same_labels = labels[n] == one.labels[n];
    std::printf("numpy, %d restarts from the same frames on one core: %.3f s (%lld iterations, ours %lld); "
                "labels %s, GEV %.12f against ours %.12f\n",
                numpyRestarts, numpySeconds, numpyIterations, static_cast<long long>(one.iterations),
                same_labels ? "identical" : "DIFFERENT", numpyGev, one.gev);
    std::printf("  ours on one thread: %.3f s, %.1f times faster a restart\n", oursOne, numpySeconds / oursOne);
    std::printf("  numpy at %d restarts, extrapolated by its time an iteration: %.1f s; ours on %d threads %.1f "
                "times faster\n",
                restarts, numpySeconds / double(numpyIterations) * double(fit.iterations), threads,
                numpySeconds / double(numpyIterations) * double(fit.iterations) / ours);
    std::system(("rm -rf " + dir).c_str());
  }

  // The criteria over bands: silhouette and Dunn need every pair of maps.
  MicrostatesCriteria criteria;
  start = std::chrono::steady_clock::now();
  if (microstatesCriteria(criteria, x.data(), frames, channels, fit, threads, cause) != MicrostatesResult::ok) {
    std::fprintf(stderr, "microstates_bench: %s\n", cause.c_str());
    return 1;
  }
  std::printf("criteria of the fit (silhouette %.6f, Dunn %.6f): %.1f s; peak memory of the process %.0f MB\n",
              criteria.silhouette, criteria.dunn, seconds(start), peakMegabytes());
  // The same with pycrostates' distance 1/|r| - 1, over the same bands.
  start = std::chrono::steady_clock::now();
  if (microstatesCriteria(criteria, x.data(), frames, channels, fit, threads, cause, MicrostatesDistance::inverse) !=
      MicrostatesResult::ok) {
    std::fprintf(stderr, "microstates_bench: %s\n", cause.c_str());
    return 1;
  }
  std::printf("with the inverse distance (silhouette %.6f, Dunn %.6f): %.1f s; peak memory of the process %.0f MB\n",
              criteria.silhouette, criteria.dunn, seconds(start), peakMegabytes());
  return 0;
}
