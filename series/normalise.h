#pragma once
// The scaling of each map to a root mean square of 1 over the used channels,
// which makes the mean product of two maps their correlation.
#include "montage/montage.h"

// Divides the used channels by the root mean square of their values (32-bit
// sum of squares, double root, float quotients).  A map whose used values are
// all zero, or that has no used channel, stays as it is.  averageReference:
// first every used value less the mean of the used values
// (averageReferenceMap), which makes the correlation Pearson's.
void normaliseMap(float* map, const Montage& montage, bool averageReference = false);
