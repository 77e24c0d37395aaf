#pragma once
// The whole matrix of colours at speed: one row (a frame of file 2 against
// every frame of file 1) at a time, with bit for bit the values that
// mapCorrelation, enhanceCorrelation and correlationColour give pair by pair.
#include <cstdint>

#include "montage/montage.h"
#include "viewer/map_series.h"

struct CorrelationPlan {
  float* columns = nullptr;  // used channel u of frame j at u x stride + j
  int* usedChannels = nullptr;
  float* rowValues = nullptr;  // room for the used values of one map of file 2
  int usedCount = 0;
  int frames = 0;
  int stride = 0;            // frames rounded up to whole blocks of lanes
};

// Copies the used channels of the first `frames` maps of series1 channel by
// channel.  False when the memory cannot be had; the plan is empty then.
bool correlationPlanMake(CorrelationPlan& plan, const MapSeries& series1, int frames, const Montage& montage);
void correlationPlanRelease(CorrelationPlan& plan);

// correlations[j] := float(mapCorrelation(map j of series1, mapB)) for
// j = 0 .. frames - 1.
void correlationRowValues(const CorrelationPlan& plan, const float* mapB, bool polarityOn, float* correlations);
// The values as above, then colours[j] := correlationColour(enhanceCorrelation(
// correlations[j], exponent)).
void correlationRowColours(const CorrelationPlan& plan, const float* mapB, bool polarityOn, float exponent,
                           float* correlations, std::int16_t* colours);
