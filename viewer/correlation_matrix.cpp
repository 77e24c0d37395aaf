#include "viewer/correlation_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "viewer/correlation.h"

namespace {
// Each lane keeps the sum of one pair and adds its products in channel order,
// exactly as the pair-by-pair loop does; only different pairs run side by side.
using Lanes = float __attribute__((vector_size(32)));
constexpr int lanesPerVector = 8;
constexpr int vectorsPerBlock = 4;
constexpr int blockFrames = lanesPerVector * vectorsPerBlock;

void release(CorrelationPlan& plan) {
  std::free(plan.columns);
  std::free(plan.usedChannels);
  std::free(plan.rowValues);
  plan = CorrelationPlan{};
}

// The sums of one block of pairs; the multiversioning lets a host with wider
// vectors use them, never fused multiply-adds (the build forbids contraction).
__attribute__((target_clones("avx2", "default"))) void blockSums(const float* columns, int stride,
                                                                  const float* b, int usedCount, float* sums) {
  Lanes acc[vectorsPerBlock] = {};
  for (int u = 0; u < usedCount; ++u) {
    const float* row = columns + std::size_t(u) * std::size_t(stride);
    const float value = b[u];
    for (int k = 0; k < vectorsPerBlock; ++k) {
      Lanes a;
      std::memcpy(&a, row + k * lanesPerVector, sizeof a);
      acc[k] = acc[k] + a * value;
    }
  }
  std::memcpy(sums, acc, sizeof acc);
}
}  // namespace

bool correlationPlanMake(CorrelationPlan& plan, const MapSeries& series1, int frames, const Montage& montage) {
  plan = CorrelationPlan{};
  if (frames <= 0 || frames > series1.frames || montage.channelCount != series1.channels) return false;
  const int used = int(montage.usedChannels.size());
  plan.frames = frames;
  plan.usedCount = used;
  plan.stride = (frames + blockFrames - 1) / blockFrames * blockFrames;
  plan.usedChannels = static_cast<int*>(std::malloc(sizeof(int) * std::size_t(used > 0 ? used : 1)));
  plan.columns = static_cast<float*>(
      std::calloc(std::size_t(used > 0 ? used : 1) * std::size_t(plan.stride), sizeof(float)));
  plan.rowValues = static_cast<float*>(std::malloc(sizeof(float) * std::size_t(used > 0 ? used : 1)));
  if (!plan.usedChannels || !plan.columns || !plan.rowValues) {
    release(plan);
    return false;
  }
  std::copy(montage.usedChannels.begin(), montage.usedChannels.end(), plan.usedChannels);
  for (int j = 0; j < frames; ++j) {
    const float* map = mapOf(series1, j);
    for (int u = 0; u < used; ++u)
      plan.columns[std::size_t(u) * std::size_t(plan.stride) + std::size_t(j)] = map[plan.usedChannels[u]];
  }
  return true;
}

void correlationPlanRelease(CorrelationPlan& plan) { release(plan); }

void correlationRowValues(const CorrelationPlan& plan, const float* mapB, bool polarityOn, float* correlations) {
  // The used values of map B, gathered once per row.
  float* usedValuesB = plan.rowValues;
  for (int u = 0; u < plan.usedCount; ++u) usedValuesB[u] = mapB[plan.usedChannels[u]];
  float sums[blockFrames];
  for (int blockStart = 0; blockStart < plan.frames; blockStart += blockFrames) {
    blockSums(plan.columns + blockStart, plan.stride, usedValuesB, plan.usedCount, sums);
    const int lanesUsed = plan.frames - blockStart < blockFrames ? plan.frames - blockStart : blockFrames;
    for (int lane = 0; lane < lanesUsed; ++lane) {
      // As mapCorrelation: no used channel gives 0, and the magnitude of a
      // float is exact in double.
      const double sum = polarityOn ? double(sums[lane]) : std::fabs(double(sums[lane]));
      correlations[blockStart + lane] = plan.usedCount == 0 ? 0.0f : float(sum / double(plan.usedCount));
    }
  }
}

void correlationRowColours(const CorrelationPlan& plan, const float* mapB, bool polarityOn, float exponent,
                           float* correlations, std::int16_t* colours) {
  correlationRowValues(plan, mapB, polarityOn, correlations);
  for (int j = 0; j < plan.frames; ++j)
    colours[j] = correlationColour(enhanceCorrelation(correlations[j], exponent), polarityOn);
}
