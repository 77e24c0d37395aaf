// How far the overview's linear means lie from its exact ones, and how many
// blocks take another colour for it: at every block size of the zoom levels
// (b > 1), over the whole matrix, polarity on, with and without the average
// reference, at enhancements 1 and 1.5.  The exact means sum the kernel's
// float correlations, each rounded; the linear way rounds once.
//
//   build/bench/overview_linear_error [FILE1 FILE2 CHANNELS]
//
// Text files of frames (one a line, CHANNELS values each; every channel
// used); without them two random series of 20000 frames of 64 channels, as
// overview_bench writes them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "matrix/block_means.h"
#include "matrix/linear_block_means.h"
#include "matrix/matrix.h"
#include "viewer/matrix_viewport.h"

namespace {

std::vector<float> readFrames(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "overview_linear_error: cannot read %s\n", path);
    std::exit(1);
  }
  std::vector<float> values;
  std::string word;
  while (in >> word) values.push_back(std::strtof(word.c_str(), nullptr));
  return values;
}

std::vector<float> randomFrames(int frames, int channels, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 40.0f);
  std::vector<float> values;
  // Through the text the bench writes, to three decimals.
  char text[32];
  for (int i = 0; i < frames * channels; ++i) {
    std::snprintf(text, sizeof text, "%.3f", double(noise(random)));
    values.push_back(std::strtof(text, nullptr));
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<float> raw1, raw2;
  int channels = 64;
  if (argc == 4) {
    raw1 = readFrames(argv[1]);
    raw2 = readFrames(argv[2]);
    channels = std::atoi(argv[3]);
  } else {
    raw1 = randomFrames(20000, channels, 1);
    raw2 = randomFrames(20000, channels, 2);
  }
  if (channels < 1) return 1;
  const int frames = int(std::min(raw1.size(), raw2.size()) / std::size_t(channels));
  raw1.resize(std::size_t(frames) * std::size_t(channels));
  raw2.resize(raw1.size());
  std::vector<int> used;
  used.resize(std::size_t(channels));
  for (int c = 0; c < channels; ++c) used[std::size_t(c)] = c;
  std::printf("%d frames of %d channels\n", frames, channels);
  for (const bool averageReference : {false, true}) {
    std::vector<float> maps1 = raw1, maps2 = raw2;
    MatrixPanel panel;
    if (!matrixNormaliseSeries(maps1.data(), frames, channels, used, 0, averageReference) ||
        !matrixNormaliseSeries(maps2.data(), frames, channels, used, 0, averageReference) ||
        !matrixPanelMake(panel, maps1.data(), frames, channels, used, 0))
      return 1;
    for (int level = 0; level < viewportDeepestLevel(frames) + 1; ++level) {
      const int b = viewportLevelBlock(frames, level);
      if (b <= 1) break;
      const MatrixBlockGrid grid{0, frames, 0, frames, b};
      const int width = matrixGridWidth(grid), height = matrixGridHeight(grid);
      std::vector<float> exact(std::size_t(width) * std::size_t(height)), linear(exact.size());
      if (!matrixBlockMeans(panel, maps2.data(), channels, used, grid, 0, height, true, exact.data(), 0) ||
          !matrixLinearBlockMeans(maps1.data(), maps2.data(), channels, used, grid, 0, height, linear.data(), 0))
        return 1;
      double largest = 0;
      long same = 0;
      for (std::size_t i = 0; i < exact.size(); ++i) {
        largest = std::max(largest, std::fabs(double(linear[i]) - double(exact[i])));
        same += linear[i] == exact[i];
      }
      // In units of 2^-24, half a float's step at 1.
      std::printf("  average reference %-3s b %3d (%d x %d blocks): largest |linear - exact| %.3g (%.2f x 2^-24), %ld "
                  "means the same",
                  averageReference ? "on" : "off", b, width, height, largest, largest * 16777216.0, same);
      for (const float enhancement : {1.0f, 1.5f}) {
        const MatrixColourEdges edges = matrixColourEdgesMake(enhancement, true);
        long differ = 0;
        for (std::size_t i = 0; i < exact.size(); ++i)
          differ += matrixColourOf(edges, exact[i]) != matrixColourOf(edges, linear[i]);
        std::printf(", colours differing at enhancement %g: %ld", double(enhancement), differ);
      }
      std::printf("\n");
    }
  }
  return 0;
}
