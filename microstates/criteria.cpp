// The criteria for the number of classes.  The distance of two maps is
// 1 - |r|, r their Pearson correlation, or on request 1/|r| - 1.  Silhouette
// and Dunn need the distance of every pair of frames: they go over bands of
// rows, each band's correlations a block of columns at a time, and keep only
// per-frame sums a class and per-class-pair extremes, so the memory grows
// with N x K, not N^2.
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "microstates/microstates.h"
#include "microstates/product_tiles.h"

namespace {

constexpr int bandRows = 32;
constexpr int blockColumns = 256;

// The inverse distance of a correlation: 1/|r| - 1, |r| taken as at most 1
// (a rounding above 1 would give a distance below 0), infinities as 1e300.
// A map without variance has a NaN correlation in numpy, whose place the
// distances of pycrostates fill with 1e301.
constexpr double inverseInfinite = 1e300, inverseUndefined = 1e301;

double inverseDistance(double r) {
  const double d = 1.0 / std::min(std::fabs(r), 1.0) - 1.0;
  return std::isinf(d) ? inverseInfinite : d;
}

// Whether a map varies over its channels, decided as microstatesCorrelation
// decides it.
bool varies(const double* x, int channels) {
  double sum = 0.0;
  for (int c = 0; c < channels; ++c) sum = sum + x[c];
  const double mean = sum / double(channels);
  double squares = 0.0;
  for (int c = 0; c < channels; ++c) squares = squares + (x[c] - mean) * (x[c] - mean);
  return squares != 0.0;
}

// Each kept frame less its mean, scaled to unit norm (zero variance: zeros,
// correlating 0 with everything, and marked flat).
std::vector<double> unitCentred(const double* maps, const std::vector<int>& frames, int channels,
                                std::vector<unsigned char>& flat) {
  const std::size_t C = std::size_t(channels);
  std::vector<double> z(frames.size() * C);
  flat.assign(frames.size(), 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double* x = maps + std::size_t(frames[i]) * C;
    double sum = 0.0;
    for (std::size_t c = 0; c < C; ++c) sum = sum + x[c];
    const double mean = sum / double(channels);
    double squares = 0.0;
    for (std::size_t c = 0; c < C; ++c) squares = squares + (x[c] - mean) * (x[c] - mean);
    const double norm = std::sqrt(squares);
    for (std::size_t c = 0; c < C; ++c) z[i * C + c] = norm == 0.0 ? 0.0 : (x[c] - mean) / norm;
    flat[i] = norm == 0.0;
  }
  return z;
}

double distance(const double* a, const double* b, int channels, MicrostatesDistance kind) {
  if (kind == MicrostatesDistance::absolute) return 1.0 - std::fabs(microstatesCorrelation(a, b, channels));
  if (!varies(a, channels) || !varies(b, channels)) return inverseUndefined;
  return inverseDistance(microstatesCorrelation(a, b, channels));
}

// Per band: the distance sums of each row to each class, and the per class
// pair minimum (different classes, zero distances left out) or maximum
// (the same class).  With the inverse distance a flat map's distance to
// itself, undefined as all of its others, counts in its class's maximum.
__attribute__((target_clones("avx2", "default"))) void bandDistances(const double* z, const double* zt,
                                                                     std::size_t stride, int count, int channels,
                                                                     const int* labels, int clusters, int first,
                                                                     int rows, double* classSums, double* pairMin,
                                                                     double* pairMax, bool inverse,
                                                                     const unsigned char* flat) {
  const std::size_t C = std::size_t(channels);
  double block[bandRows * blockColumns];
  for (int column = 0; column < count; column += blockColumns) {
    const int width = std::min(blockColumns, count - column);
    const int rounded = (width + 7) / 8 * 8;
    for (int r0 = 0; r0 < rows; r0 += 4) {
      const double* a = z + std::size_t(first + r0) * C;
      for (int j0 = 0; j0 < rounded; j0 += 8) {
        double* out = block + std::size_t(r0) * blockColumns + std::size_t(j0);
        switch (std::min(4, rows - r0)) {
          case 4: productsTile<4>(zt, stride, column + j0, channels, a, out, blockColumns); break;
          case 3: productsTile<3>(zt, stride, column + j0, channels, a, out, blockColumns); break;
          case 2: productsTile<2>(zt, stride, column + j0, channels, a, out, blockColumns); break;
          default: productsTile<1>(zt, stride, column + j0, channels, a, out, blockColumns); break;
        }
      }
    }
    for (int r = 0; r < rows; ++r) {
      const int li = labels[first + r];
      double* sums = classSums + std::size_t(r) * std::size_t(clusters);
      for (int j = 0; j < width; ++j) {
        if (first + r == column + j) {
          if (inverse && flat[first + r]) {
            const std::size_t own = std::size_t(li) * std::size_t(clusters) + std::size_t(li);
            pairMax[own] = std::max(pairMax[own], inverseUndefined);
          }
          continue;
        }
        const int lj = labels[column + j];
        const double d = !inverse                              ? 1.0 - std::fabs(block[r * blockColumns + j])
                         : flat[first + r] || flat[column + j] ? inverseUndefined
                                                               : inverseDistance(block[r * blockColumns + j]);
        sums[lj] = sums[lj] + d;
        const std::size_t pair = std::size_t(li) * std::size_t(clusters) + std::size_t(lj);
        if (li == lj) {
          pairMax[pair] = std::max(pairMax[pair], d);
        } else if (d != 0.0) {
          pairMin[pair] = std::min(pairMin[pair], d);
        }
      }
    }
  }
}

}  // namespace

double microstatesDispersion(const double* maps, int frames, int channels, const MicrostatesFit& fit) {
  const std::size_t C = std::size_t(channels);
  const int K = fit.clusters;
  std::vector<double> means(std::size_t(K) * C, 0.0);
  std::vector<int> counts(std::size_t(K), 0);
  std::vector<double> sign(std::size_t(frames), 0.0);
  for (int n = 0; n < frames; ++n) {
    const int k = fit.labels[std::size_t(n)];
    if (k < 0) continue;
    const double* x = maps + std::size_t(n) * C;
    double p = 0.0;
    for (std::size_t c = 0; c < C; ++c) p = p + x[c] * fit.maps[std::size_t(k) * C + c];
    sign[std::size_t(n)] = p > 0 ? 1.0 : p < 0 ? -1.0 : 0.0;
    for (std::size_t c = 0; c < C; ++c) means[std::size_t(k) * C + c] += sign[std::size_t(n)] * x[c];
    ++counts[std::size_t(k)];
  }
  for (int k = 0; k < K; ++k)
    for (std::size_t c = 0; c < C; ++c)
      if (counts[std::size_t(k)] > 0) means[std::size_t(k) * C + c] /= double(counts[std::size_t(k)]);
  double w = 0.0;
  for (int n = 0; n < frames; ++n) {
    const int k = fit.labels[std::size_t(n)];
    if (k < 0) continue;
    const double* x = maps + std::size_t(n) * C;
    for (std::size_t c = 0; c < C; ++c) {
      const double d = sign[std::size_t(n)] * x[c] - means[std::size_t(k) * C + c];
      w = w + d * d;
    }
  }
  return w;
}

double microstatesKrzanowskiLai(double wBelow, double w, double wAbove, int clusters, int channels) {
  const double e = 2.0 / double(channels);
  const double here = wBelow * std::pow(double(clusters - 1), e) - w * std::pow(double(clusters), e);
  const double next = w * std::pow(double(clusters), e) - wAbove * std::pow(double(clusters + 1), e);
  return std::fabs(here / next);
}

MicrostatesResult microstatesCriteria(MicrostatesCriteria& criteria, const double* maps, int frames, int channels,
                                      const MicrostatesFit& fit, int threads, std::string& cause,
                                      MicrostatesDistance kind) {
  criteria = MicrostatesCriteria{};
  criteria.clusters = fit.clusters;
  criteria.kl = std::numeric_limits<double>::quiet_NaN();
  const std::size_t C = std::size_t(channels);
  const int K = fit.clusters;
  if (int(fit.labels.size()) != frames || fit.channels != channels || K < 2) {
    cause = "the fit does not belong to these maps";
    return MicrostatesResult::badArguments;
  }
  // The frames with a class, relabelled to the classes present.
  std::vector<int> kept, present(std::size_t(K), -1);
  std::vector<int> labels;
  int classes = 0;
  for (int n = 0; n < frames; ++n) {
    const int k = fit.labels[std::size_t(n)];
    if (k < 0) continue;
    kept.push_back(n);
    if (present[std::size_t(k)] < 0) present[std::size_t(k)] = 0;
  }
  for (int k = 0; k < K; ++k)
    if (present[std::size_t(k)] >= 0) present[std::size_t(k)] = classes++;
  for (int n : kept) labels.push_back(present[std::size_t(fit.labels[std::size_t(n)])]);
  const int N = int(kept.size());
  if (N < 3) {
    // Fewer frames with a class than 2 classes and one frame more leave no range to name.
    cause = "the criteria need at least 3 frames with a class, not " + std::to_string(N);
    return MicrostatesResult::badClusterCount;
  }
  if (classes < 2 || classes > N - 1) {
    cause = "the criteria need from 2 to " + std::to_string(N - 1) + " classes with frames, not " +
            std::to_string(classes);
    return MicrostatesResult::badClusterCount;
  }
  criteria.gev = microstatesGev(maps, frames, channels, fit.maps.data(), K, fit.labels);
  // Cross-validation: the residual variance, corrected for the degrees of freedom.
  double residual = 0.0;
  for (int n : kept) {
    const double* x = maps + std::size_t(n) * C;
    const double* m = fit.maps.data() + std::size_t(fit.labels[std::size_t(n)]) * C;
    double xx = 0.0, xm = 0.0;
    for (std::size_t c = 0; c < C; ++c) {
      xx = xx + x[c] * x[c];
      xm = xm + x[c] * m[c];
    }
    residual = residual + (xx - xm * xm);
  }
  const double variance = residual / (double(N) * double(channels - 1));
  const double freedom = double(channels - 1 - K);
  criteria.cv = freedom > 0 ? variance * std::pow(double(channels - 1) / freedom, 2.0)
                            : std::numeric_limits<double>::quiet_NaN();

  std::vector<int> counts(std::size_t(classes), 0);
  for (int l : labels) ++counts[std::size_t(l)];

  // Calinski-Harabasz and Davies-Bouldin on frames turned to their class
  // map's polarity (a frame orthogonal to it becomes zero), centroids the
  // plain means.
  {
    std::vector<double> aligned(std::size_t(N) * C), centroids(std::size_t(classes) * C, 0.0), mean(C, 0.0);
    for (int i = 0; i < N; ++i) {
      const double* x = maps + std::size_t(kept[std::size_t(i)]) * C;
      const double* m = fit.maps.data() + std::size_t(fit.labels[std::size_t(kept[std::size_t(i)])]) * C;
      double p = 0.0;
      for (std::size_t c = 0; c < C; ++c) p = p + m[c] * x[c];
      const double s = p > 0 ? 1.0 : p < 0 ? -1.0 : 0.0;
      for (std::size_t c = 0; c < C; ++c) aligned[std::size_t(i) * C + c] = x[c] * s;
    }
    for (int i = 0; i < N; ++i)
      for (std::size_t c = 0; c < C; ++c) {
        centroids[std::size_t(labels[std::size_t(i)]) * C + c] += aligned[std::size_t(i) * C + c];
        mean[c] += aligned[std::size_t(i) * C + c];
      }
    for (int k = 0; k < classes; ++k)
      for (std::size_t c = 0; c < C; ++c) centroids[std::size_t(k) * C + c] /= double(counts[std::size_t(k)]);
    for (std::size_t c = 0; c < C; ++c) mean[c] /= double(N);
    double extra = 0.0, intra = 0.0;
    std::vector<double> intraClass(std::size_t(classes), 0.0);
    for (int k = 0; k < classes; ++k)
      extra = extra + double(counts[std::size_t(k)]) *
                          distance(centroids.data() + std::size_t(k) * C, mean.data(), channels, kind);
    for (int i = 0; i < N; ++i) {
      const int k = labels[std::size_t(i)];
      const double d =
          distance(aligned.data() + std::size_t(i) * C, centroids.data() + std::size_t(k) * C, channels, kind);
      intra = intra + d;
      intraClass[std::size_t(k)] += d;
    }
    criteria.calinskiHarabasz = intra == 0.0 ? 1.0 : extra * double(N - classes) / (intra * double(classes - 1));
    bool intraZero = true, centroidZero = true;
    std::vector<double> between(std::size_t(classes) * std::size_t(classes));
    for (int k = 0; k < classes; ++k) {
      intraClass[std::size_t(k)] /= double(counts[std::size_t(k)]);
      intraZero = intraZero && std::fabs(intraClass[std::size_t(k)]) <= 1e-8;
      for (int j = 0; j < classes; ++j) {
        const double d =
            distance(centroids.data() + std::size_t(k) * C, centroids.data() + std::size_t(j) * C, channels, kind);
        between[std::size_t(k) * std::size_t(classes) + std::size_t(j)] = d;
        centroidZero = centroidZero && std::fabs(d) <= 1e-8;
      }
    }
    if (intraZero || centroidZero) {
      criteria.daviesBouldin = 0.0;
    } else {
      double total = 0.0;
      for (int k = 0; k < classes; ++k) {
        double worst = -std::numeric_limits<double>::infinity();
        for (int j = 0; j < classes; ++j) {
          const double d = between[std::size_t(k) * std::size_t(classes) + std::size_t(j)];
          const double ratio = std::fabs(d) <= 1e-8 ? 0.0 : (intraClass[std::size_t(k)] + intraClass[std::size_t(j)]) / d;
          worst = std::max(worst, ratio);
        }
        total = total + worst;
      }
      criteria.daviesBouldin = total / double(classes);
    }
  }

  // Silhouette and Dunn over bands of the distance matrix.
  std::vector<double> z, zt, classSums;
  std::vector<unsigned char> flat;
  const std::size_t stride = (std::size_t(N) + 7) / 8 * 8;
  const int bands = (N + bandRows - 1) / bandRows;
  std::vector<double> pairMin, pairMax;
  try {
    z = unitCentred(maps, kept, channels, flat);
    zt.assign(stride * C, 0.0);
    for (std::size_t n = 0; n < std::size_t(N); ++n)
      for (std::size_t c = 0; c < C; ++c) zt[c * stride + n] = z[n * C + c];
    classSums.assign(std::size_t(N) * std::size_t(classes), 0.0);
    pairMin.assign(std::size_t(bands) * std::size_t(classes) * std::size_t(classes),
                   std::numeric_limits<double>::infinity());
    pairMax.assign(pairMin.size(), 0.0);
  } catch (const std::bad_alloc&) {
    cause = "not enough memory for the criteria of " + std::to_string(N) + " maps";
    return MicrostatesResult::outOfMemory;
  }
  const auto body = [&] {
    oneapi::tbb::parallel_for(0, bands, [&](int band) {
      const int first = band * bandRows;
      const std::size_t pairs = std::size_t(classes) * std::size_t(classes);
      bandDistances(z.data(), zt.data(), stride, N, channels, labels.data(), classes, first, std::min(bandRows, N - first),
                    classSums.data() + std::size_t(first) * std::size_t(classes),
                    pairMin.data() + std::size_t(band) * pairs, pairMax.data() + std::size_t(band) * pairs,
                    kind == MicrostatesDistance::inverse, flat.data());
    });
  };
  if (threads > 0) {
    // No more than the cores: the scheduler gives no more workers, and says so on standard error.
    oneapi::tbb::task_arena arena(std::min(threads, oneapi::tbb::info::default_concurrency()));
    arena.execute(body);
  } else {
    body();
  }
  double silhouette = 0.0;
  for (int i = 0; i < N; ++i) {
    const int own = labels[std::size_t(i)];
    const double* sums = classSums.data() + std::size_t(i) * std::size_t(classes);
    if (counts[std::size_t(own)] == 1) continue;
    const double a = sums[own] / double(counts[std::size_t(own)] - 1);
    double b = std::numeric_limits<double>::infinity();
    for (int k = 0; k < classes; ++k)
      if (k != own) b = std::min(b, sums[k] / double(counts[std::size_t(k)]));
    const double top = std::max(a, b);
    // Sums of undefined distances may overflow, which scikit-learn's
    // silhouette, as it turns NaN to 0, counts as 0.
    if (top > 0 && std::isfinite(top)) silhouette = silhouette + (b - a) / top;
  }
  criteria.silhouette = silhouette / double(N);
  double smallestBetween = std::numeric_limits<double>::infinity(), largestWithin = 0.0;
  const std::size_t pairs = std::size_t(classes) * std::size_t(classes);
  for (int band = 0; band < bands; ++band)
    for (int k = 0; k < classes; ++k)
      for (int j = 0; j < classes; ++j) {
        const std::size_t at = std::size_t(band) * pairs + std::size_t(k) * std::size_t(classes) + std::size_t(j);
        if (k == j) {
          largestWithin = std::max(largestWithin, pairMax[at]);
        } else {
          smallestBetween = std::min(smallestBetween, pairMin[at]);
        }
      }
  // pycrostates takes the smallest over a table of pairs of classes whose
  // diagonal holds 1e6, which the inverse distance can exceed.
  if (kind == MicrostatesDistance::inverse) smallestBetween = std::min(smallestBetween, 1e6);
  criteria.dunn = smallestBetween / largestWithin;
  return MicrostatesResult::ok;
}
