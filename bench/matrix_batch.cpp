// The batch pipeline the program's batch mode runs, for timing it against
// other tools: two frame data files of text read with the viewer's reader,
// both series normalised, every row of the matrix, the float32 values
// streamed into an .npy file (rows: frames of file 2, columns: frames of
// file 1) that gets its final name only when complete.
//
//   matrix_batch FILE1 FILE2 FRAMES|all CHANNELS OUT.npy [--threads=N] [--check]
//
// All channels are used.  --check compares a sample of rows with the plain
// pair-by-pair definition.  Prints the milliseconds of the whole run.
#include <oneapi/tbb/parallel_invoke.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "matrix/matrix.h"
#include "viewer/frame_reader.h"

namespace {

// Reads up to `frames` whole frames (all of them for -1).
bool readSeries(const char* path, int channels, long frames, std::vector<float>& maps) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  static thread_local FrameReader reader;
  frameReaderStart(reader, file);
  float value;
  std::vector<float> frame(static_cast<std::size_t>(channels));
  for (long f = 0; frames < 0 || f < frames; ++f) {
    int c = 0;
    while (c < channels && frameReadValue(reader, value)) frame[std::size_t(c++)] = value;
    if (c < channels) break;
    maps.insert(maps.end(), frame.begin(), frame.end());
  }
  std::fclose(file);
  return true;
}

std::string npyHeader(long rows, long columns) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(columns) + "), }";
  // Magic, version, length, header, padded with blanks to a multiple of 64 bytes with a final line end.
  const std::size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
  header.append(total - 10 - header.size() - 1, ' ');
  header.push_back('\n');
  std::string out("\x93NUMPY\x01\x00", 8);
  out.push_back(char(header.size() & 0xff));
  out.push_back(char(header.size() >> 8));
  return out + header;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> args;
  int threads = 0;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) threads = std::atoi(argv[i] + 10);
    else if (std::strcmp(argv[i], "--check") == 0) check = true;
    else args.push_back(argv[i]);
  }
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: matrix_batch FILE1 FILE2 FRAMES|all CHANNELS OUT.npy [--threads=N] [--check]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const long requested = std::strcmp(args[2], "all") == 0 ? -1 : std::atol(args[2]);
  const int channels = std::atoi(args[3]);
  if (channels <= 0 || requested == 0) return 2;
  std::vector<float> maps1, maps2;
  bool read1 = false, read2 = false;
  oneapi::tbb::parallel_invoke([&] { read1 = readSeries(args[0], channels, requested, maps1); },
                               [&] { read2 = readSeries(args[1], channels, requested, maps2); });
  const int frames1 = int(maps1.size() / std::size_t(channels)), frames2 = int(maps2.size() / std::size_t(channels));
  if (!read1 || !read2 || frames1 == 0 || frames2 == 0) {
    std::fprintf(stderr, "matrix_batch: cannot read the frames\n");
    return 1;
  }
  std::vector<int> used(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) used[std::size_t(c)] = c;
  matrixNormaliseSeries(maps1.data(), frames1, channels, used, threads);
  matrixNormaliseSeries(maps2.data(), frames2, channels, used, threads);
  MatrixPanel panel;
  if (!matrixPanelMake(panel, maps1.data(), frames1, channels, used, threads)) return 1;

  const std::string temporary = std::string(args[4]) + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return 1;
  const std::string header = npyHeader(frames2, frames1);
  bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  // Bands of rows of about 16 MB: one is computed while the one before is written.
  const int band = std::max(1, int((16l << 20) / (4l * frames1)));
  std::vector<float> buffers[2] = {std::vector<float>(std::size_t(band) * std::size_t(frames1)),
                                   std::vector<float>(std::size_t(band) * std::size_t(frames1))};
  std::thread writer;
  for (int first = 0, which = 0; first < frames2; first += band, which ^= 1) {
    const int rows = std::min(band, frames2 - first);
    matrixRows(panel, maps2.data(), channels, used, first, rows, true, buffers[which].data(), threads);
    if (writer.joinable()) writer.join();
    writer = std::thread([&, which, rows] {
      const std::size_t count = std::size_t(rows) * std::size_t(frames1);
      written = written && std::fwrite(buffers[which].data(), sizeof(float), count, out) == count;
    });
  }
  writer.join();
  written = std::fclose(out) == 0 && written;
  if (!written || std::rename(temporary.c_str(), args[4]) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "matrix_batch: cannot write %s\n", args[4]);
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (check) {
    std::FILE* in = std::fopen(args[4], "rb");
    std::vector<float> row(static_cast<std::size_t>(frames1));
    for (int i = 0; i < frames2; i += std::max(1, frames2 / 7)) {
      std::fseek(in, long(header.size()) + long(i) * frames1 * 4l, SEEK_SET);
      if (std::fread(row.data(), sizeof(float), row.size(), in) != row.size()) return 1;
      for (int j = 0; j < frames1; ++j) {
        const float* a = maps1.data() + std::size_t(j) * std::size_t(channels);
        const float* b = maps2.data() + std::size_t(i) * std::size_t(channels);
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum = sum + a[c] * b[c];
        const float expected = float(double(sum) / double(channels));
        if (std::memcmp(&expected, &row[std::size_t(j)], sizeof expected) != 0) {
          std::fprintf(stderr, "matrix_batch: row %d column %d differs from the plain definition\n", i, j);
          return 1;
        }
      }
    }
    std::fclose(in);
    std::fprintf(stderr, "matrix_batch: sampled rows identical to the plain definition\n");
  }
  std::printf("%.1f\n", ms);
  return 0;
}
