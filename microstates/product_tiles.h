#pragma once
// The register tile of the microstates' double products: `tile` maps times 8
// frames stored channel by channel, every product its own lane, multiplied
// and added in channel order, each step rounded (the plain loop's bits).
// Inlined into callers built for each host (target_clones).
#include <cstddef>
#include <cstring>

// Four doubles side by side; on a host of 256-bit vectors one register.
// Each lane is its own product's sum: multiplied and added, each rounded.
typedef double Lanes __attribute__((vector_size(32)));

// A tile of `tile` maps x 8 frames, held in registers while the channels go by.
template <int tile>
inline __attribute__((always_inline)) void productsTile(const double* xt, std::size_t stride, int first, int channels,
                                                        const double* maps, double* act, std::size_t actStride) {
  Lanes acc[tile][2] = {};
  for (int c = 0; c < channels; ++c) {
    const double* column = xt + std::size_t(c) * stride + std::size_t(first);
    Lanes low, high;
    std::memcpy(&low, column, sizeof low);
    std::memcpy(&high, column + 4, sizeof high);
    for (int kk = 0; kk < tile; ++kk) {
      const double m = maps[std::size_t(kk) * std::size_t(channels) + std::size_t(c)];
      const Lanes mm = {m, m, m, m};
      acc[kk][0] = acc[kk][0] + mm * low;
      acc[kk][1] = acc[kk][1] + mm * high;
    }
  }
  for (int kk = 0; kk < tile; ++kk) {
    std::memcpy(act + std::size_t(kk) * actStride, &acc[kk][0], sizeof(Lanes));
    std::memcpy(act + std::size_t(kk) * actStride + 4, &acc[kk][1], sizeof(Lanes));
  }
}

