// GFP, its peaks, DISS, the double products and the modified k-means.
//
// The k-means runs each restart on one core from start to end, so that a
// restart's numbers do not depend on how many cores there are: the products
// of one restart are one blocked pass over the frames a step, with the
// frames stored channel by channel so that a vector holds one channel of
// several frames and every product keeps the plain loop's order of sums.
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <set>

#include "microstates/microstates.h"

namespace {

// Frames a pass takes at a time: the channel-major block and its K rows of
// products stay in the first-level cache.
constexpr int blockFrames = 64;

// act[k x frames + n] := maps[k] . frame n, from the channel-major copy xt
// (channel c of frame n at c x frames + n).
__attribute__((target_clones("avx2", "default"))) void productsChannelMajor(const double* xt, int frames,
                                                                            int channels, const double* maps,
                                                                            int clusters, double* act) {
  for (int first = 0; first < frames; first += blockFrames) {
    const int count = std::min(blockFrames, frames - first);
    for (int k = 0; k < clusters; ++k) {
      double* out = act + std::size_t(k) * std::size_t(frames) + std::size_t(first);
      for (int n = 0; n < count; ++n) out[n] = 0.0;
      for (int c = 0; c < channels; ++c) {
        const double m = maps[std::size_t(k) * std::size_t(channels) + std::size_t(c)];
        const double* x = xt + std::size_t(c) * std::size_t(frames) + std::size_t(first);
        for (int n = 0; n < count; ++n) out[n] = out[n] + m * x[n];
      }
    }
  }
}

struct Restart {
  std::vector<double> maps;
  std::vector<int> labels;
  double gev = -1.0;
  bool converged = false;
};

// One run of the modified k-means from the given kept frames.
void runRestart(Restart& run, const double* x, const double* xt, int frames, int channels, int clusters,
                const std::vector<int>& start, int maxIterations, double tolerance, double sumSquares) {
  const std::size_t C = std::size_t(channels);
  std::vector<double> maps(std::size_t(clusters) * C), sums(std::size_t(clusters) * C);
  std::vector<double> act(std::size_t(clusters) * std::size_t(frames));
  std::vector<int> labels(std::size_t(frames), 0);
  std::vector<int> members(static_cast<std::size_t>(clusters));
  for (int k = 0; k < clusters; ++k) {
    const double* frame = x + std::size_t(start[std::size_t(k)]) * C;
    double s = 0.0;
    for (std::size_t c = 0; c < C; ++c) s = s + frame[c] * frame[c];
    const double norm = std::sqrt(s);
    for (std::size_t c = 0; c < C; ++c) maps[std::size_t(k) * C + c] = frame[c] / norm;
  }
  productsChannelMajor(xt, frames, channels, maps.data(), clusters, act.data());
  double previous = std::numeric_limits<double>::infinity();
  double explained = 0.0;
  bool converged = false;
  for (int iteration = 0; iteration < maxIterations; ++iteration) {
    // Each frame to the class of the largest |product|, the first on a tie.
    for (int n = 0; n < frames; ++n) {
      int best = 0;
      double bestValue = std::fabs(act[std::size_t(n)]);
      for (int k = 1; k < clusters; ++k) {
        const double v = std::fabs(act[std::size_t(k) * std::size_t(frames) + std::size_t(n)]);
        if (v > bestValue) {
          bestValue = v;
          best = k;
        }
      }
      labels[std::size_t(n)] = best;
    }
    // One power-iteration step a class: the sum of its frames, each weighted
    // by its (signed) product with the class map.
    std::fill(sums.begin(), sums.end(), 0.0);
    std::fill(members.begin(), members.end(), 0);
    for (int n = 0; n < frames; ++n) {
      const int k = labels[std::size_t(n)];
      const double a = act[std::size_t(k) * std::size_t(frames) + std::size_t(n)];
      double* s = sums.data() + std::size_t(k) * C;
      const double* frame = x + std::size_t(n) * C;
      for (std::size_t c = 0; c < C; ++c) s[c] = s[c] + frame[c] * a;
      ++members[std::size_t(k)];
    }
    for (int k = 0; k < clusters; ++k) {
      double* s = sums.data() + std::size_t(k) * C;
      double* m = maps.data() + std::size_t(k) * C;
      double q = 0.0;
      for (std::size_t c = 0; c < C; ++c) q = q + s[c] * s[c];
      const double norm = std::sqrt(q);
      // A class without frames, or whose frames all lie orthogonal to it, has no map.
      for (std::size_t c = 0; c < C; ++c) m[c] = members[std::size_t(k)] == 0 || norm == 0.0 ? 0.0 : s[c] / norm;
    }
    // The products with the new maps: the residual of this step and the
    // labels of the next.
    productsChannelMajor(xt, frames, channels, maps.data(), clusters, act.data());
    explained = 0.0;
    for (int n = 0; n < frames; ++n) {
      const double a = act[std::size_t(labels[std::size_t(n)]) * std::size_t(frames) + std::size_t(n)];
      explained = explained + a * a;
    }
    const double residual = std::fabs(sumSquares - explained) / (double(frames) * double(channels - 1));
    if (previous - residual < tolerance * residual) {
      converged = true;
      break;
    }
    previous = residual;
  }
  run.maps = std::move(maps);
  run.labels = std::move(labels);
  run.converged = converged;
  // The maps have unit norm: cos^2 |x|^2 is the squared product.
  run.gev = explained / sumSquares;
}

bool allFinite(const double* v, std::size_t count, std::size_t& where) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(v[i])) {
      where = i;
      return false;
    }
  return true;
}

}  // namespace

std::vector<double> microstatesGfp(const double* maps, int frames, int channels) {
  std::vector<double> gfp(std::size_t(std::max(frames, 0)));
  if (channels <= 0) return gfp;
  for (int n = 0; n < frames; ++n) {
    const double* x = maps + std::size_t(n) * std::size_t(channels);
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) sum = sum + x[c];
    const double mean = sum / double(channels);
    double squares = 0.0;
    for (int c = 0; c < channels; ++c) squares = squares + (x[c] - mean) * (x[c] - mean);
    gfp[std::size_t(n)] = std::sqrt(squares / double(channels));
  }
  return gfp;
}

std::vector<int> microstatesPeaks(const std::vector<double>& gfp, int distance) {
  std::vector<int> peaks;
  const int n = int(gfp.size());
  // Local maxima; a flat top between a rise and a fall is one peak at its middle.
  int i = 1;
  while (i < n - 1) {
    if (gfp[std::size_t(i - 1)] < gfp[std::size_t(i)]) {
      int ahead = i + 1;
      while (ahead < n - 1 && gfp[std::size_t(ahead)] == gfp[std::size_t(i)]) ++ahead;
      if (gfp[std::size_t(ahead)] < gfp[std::size_t(i)]) {
        peaks.push_back((i + ahead - 1) / 2);
        i = ahead;
      }
    }
    ++i;
  }
  if (distance <= 1 || peaks.size() < 2) return peaks;
  // From the highest down; a stable order read from its end takes the later
  // of two equal heights first.
  std::vector<int> order(peaks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return gfp[std::size_t(peaks[std::size_t(a)])] < gfp[std::size_t(peaks[std::size_t(b)])];
  });
  std::vector<char> keep(peaks.size(), 1);
  for (std::size_t r = order.size(); r-- > 0;) {
    const int j = order[r];
    if (!keep[std::size_t(j)]) continue;
    for (int k = j - 1; k >= 0 && peaks[std::size_t(j)] - peaks[std::size_t(k)] < distance; --k) keep[std::size_t(k)] = 0;
    for (int k = j + 1; k < int(peaks.size()) && peaks[std::size_t(k)] - peaks[std::size_t(j)] < distance; ++k)
      keep[std::size_t(k)] = 0;
  }
  std::vector<int> kept;
  for (std::size_t k = 0; k < peaks.size(); ++k)
    if (keep[k]) kept.push_back(peaks[k]);
  return kept;
}

double microstatesCorrelation(const double* a, const double* b, int channels) {
  double sa = 0.0, sb = 0.0;
  for (int c = 0; c < channels; ++c) {
    sa = sa + a[c];
    sb = sb + b[c];
  }
  const double ma = sa / double(channels), mb = sb / double(channels);
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (int c = 0; c < channels; ++c) {
    const double u = a[c] - ma, v = b[c] - mb;
    ab = ab + u * v;
    aa = aa + u * u;
    bb = bb + v * v;
  }
  if (aa == 0.0 || bb == 0.0) return 0.0;
  return ab / (std::sqrt(aa) * std::sqrt(bb));
}

double microstatesDissimilarity(const double* a, const double* b, int channels) {
  // The root mean square difference of the unit-GFP maps: sqrt(2 - 2 r) in
  // exact arithmetic, without the cancellation of 2 - 2 r for close maps
  // (a map and itself give 0, not the square root of a rounding error).
  const double ga = microstatesGfp(a, 1, channels)[0], gb = microstatesGfp(b, 1, channels)[0];
  if (ga == 0.0 || gb == 0.0 || !std::isfinite(ga) || !std::isfinite(gb))
    return std::numeric_limits<double>::quiet_NaN();
  double sa = 0.0, sb = 0.0;
  for (int c = 0; c < channels; ++c) {
    sa = sa + a[c];
    sb = sb + b[c];
  }
  const double ma = sa / double(channels), mb = sb / double(channels);
  double squares = 0.0;
  for (int c = 0; c < channels; ++c) {
    const double d = (a[c] - ma) / ga - (b[c] - mb) / gb;
    squares = squares + d * d;
  }
  return std::sqrt(squares / double(channels));
}

void microstatesProducts(const double* a, int rowsA, const double* b, int rowsB, int channels, double* out) {
  for (int i = 0; i < rowsA; ++i)
    for (int j = 0; j < rowsB; ++j) {
      double s = 0.0;
      for (int c = 0; c < channels; ++c)
        s = s + a[std::size_t(i) * std::size_t(channels) + std::size_t(c)] *
                    b[std::size_t(j) * std::size_t(channels) + std::size_t(c)];
      out[std::size_t(i) * std::size_t(rowsB) + std::size_t(j)] = s;
    }
}

MicrostatesResult microstatesFit(MicrostatesFit& fit, const double* maps, int frames, int channels,
                                 const MicrostatesFitSettings& settings, std::string& cause) {
  fit = MicrostatesFit{};
  if (frames <= 0 || channels < 2) {
    cause = "microstates need at least one map of two channels, not " + std::to_string(frames) + " of " +
            std::to_string(channels);
    return MicrostatesResult::badArguments;
  }
  const std::size_t C = std::size_t(channels);
  std::size_t where = 0;
  if (!allFinite(maps, std::size_t(frames) * C, where)) {
    cause = "map " + std::to_string(where / C) + " holds a value that is not a number (channel " +
            std::to_string(where % C) + ")";
    return MicrostatesResult::notFinite;
  }
  const int clusters = settings.clusters;
  if (settings.maxIterations <= 0) {
    cause = "max_iter must be at least 1, not " + std::to_string(settings.maxIterations);
    return MicrostatesResult::badIterations;
  }
  if (!(settings.tolerance > 0.0) || !std::isfinite(settings.tolerance)) {
    cause = "tol must be a positive number";
    return MicrostatesResult::badTolerance;
  }
  // Frames of zero norm hold no map: they are left out, as having no class.
  std::vector<int> kept, keptIndex(std::size_t(frames), -1);
  for (int n = 0; n < frames; ++n) {
    const double* x = maps + std::size_t(n) * C;
    bool zero = true;
    for (std::size_t c = 0; c < C && zero; ++c) zero = x[c] == 0.0;
    if (!zero) {
      keptIndex[std::size_t(n)] = int(kept.size());
      kept.push_back(n);
    }
  }
  const int N = int(kept.size());
  if (clusters < 2 || clusters > N) {
    cause = "the number of classes must be from 2 to the number of maps that are not zero (" + std::to_string(N) +
            "), not " + std::to_string(clusters);
    return MicrostatesResult::badClusterCount;
  }
  std::vector<std::vector<int>> starts;
  if (!settings.init.empty()) {
    for (std::size_t r = 0; r < settings.init.size(); ++r) {
      const std::vector<int>& row = settings.init[r];
      if (int(row.size()) != clusters) {
        cause = "starting frames row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) +
                " frames for " + std::to_string(clusters) + " classes";
        return MicrostatesResult::badRestarts;
      }
      std::set<int> seen;
      std::vector<int> start;
      for (int f : row) {
        if (f < 0 || f >= frames || keptIndex[std::size_t(f)] < 0 || !seen.insert(f).second) {
          cause = "starting frame " + std::to_string(f) + " (row " + std::to_string(r + 1) +
                  ") is out of range, a map of zero norm or repeated";
          return MicrostatesResult::badInitFrame;
        }
        start.push_back(keptIndex[std::size_t(f)]);
      }
      starts.push_back(std::move(start));
    }
  } else {
    if (settings.restarts <= 0) {
      cause = "n_init must be at least 1, not " + std::to_string(settings.restarts);
      return MicrostatesResult::badRestarts;
    }
    // K distinct kept frames a restart, drawn in restart order from one
    // generator: the same seed gives the same starts on any machine.
    std::mt19937_64 engine(settings.seed);
    for (int r = 0; r < settings.restarts; ++r) {
      std::vector<int> start;
      while (int(start.size()) < clusters) {
        const int f = int(engine() % std::uint64_t(N));
        if (std::find(start.begin(), start.end(), f) == start.end()) start.push_back(f);
      }
      starts.push_back(std::move(start));
    }
  }
  std::vector<double> x, xt;
  std::vector<Restart> runs;
  try {
    x.resize(std::size_t(N) * C);
    xt.resize(std::size_t(N) * C);
    runs.resize(starts.size());
  } catch (const std::bad_alloc&) {
    cause = "not enough memory for " + std::to_string(N) + " maps";
    return MicrostatesResult::outOfMemory;
  }
  double sumSquares = 0.0;
  for (int n = 0; n < N; ++n)
    for (std::size_t c = 0; c < C; ++c) {
      const double v = maps[std::size_t(kept[std::size_t(n)]) * C + c];
      x[std::size_t(n) * C + c] = v;
      xt[c * std::size_t(N) + std::size_t(n)] = v;
      sumSquares = sumSquares + v * v;
    }
  bool memoryShort = false;
  const auto body = [&] {
    oneapi::tbb::parallel_for(0, int(starts.size()), [&](int r) {
      try {
        runRestart(runs[std::size_t(r)], x.data(), xt.data(), N, channels, clusters, starts[std::size_t(r)],
                   settings.maxIterations, settings.tolerance, sumSquares);
      } catch (const std::bad_alloc&) {
        memoryShort = true;
      }
    });
  };
  if (settings.threads > 0) {
    oneapi::tbb::task_arena arena(settings.threads);
    arena.execute(body);
  } else {
    body();
  }
  if (memoryShort) {
    cause = "not enough memory for the restarts of " + std::to_string(N) + " maps";
    return MicrostatesResult::outOfMemory;
  }
  int best = -1;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (!runs[r].converged) continue;
    ++fit.converged;
    if (best < 0 || runs[r].gev > runs[std::size_t(best)].gev) best = int(r);
  }
  if (best < 0) {
    cause = "none of the " + std::to_string(runs.size()) + " restarts converged within " +
            std::to_string(settings.maxIterations) + " iterations";
    return MicrostatesResult::noConvergence;
  }
  fit.clusters = clusters;
  fit.channels = channels;
  fit.restart = best;
  fit.gev = runs[std::size_t(best)].gev;
  fit.maps = std::move(runs[std::size_t(best)].maps);
  fit.labels.assign(std::size_t(frames), -1);
  for (int n = 0; n < N; ++n) fit.labels[std::size_t(kept[std::size_t(n)])] = runs[std::size_t(best)].labels[std::size_t(n)];
  return MicrostatesResult::ok;
}

double microstatesGev(const double* maps, int frames, int channels, const double* templates, int clusters,
                      const std::vector<int>& labels) {
  const std::size_t C = std::size_t(channels);
  double explained = 0.0, total = 0.0;
  for (int n = 0; n < frames; ++n) {
    const double* x = maps + std::size_t(n) * C;
    double xx = 0.0;
    for (std::size_t c = 0; c < C; ++c) xx = xx + x[c] * x[c];
    total = total + xx;
    const int k = n < int(labels.size()) ? labels[std::size_t(n)] : -1;
    if (k < 0 || k >= clusters || xx == 0.0) continue;
    const double* m = templates + std::size_t(k) * C;
    double xm = 0.0, mm = 0.0;
    for (std::size_t c = 0; c < C; ++c) {
      xm = xm + x[c] * m[c];
      mm = mm + m[c] * m[c];
    }
    if (mm == 0.0) continue;
    const double cosine = xm / (std::sqrt(xx) * std::sqrt(mm));
    explained = explained + xx * cosine * cosine;
  }
  return total == 0.0 ? 0.0 : explained / total;
}

std::vector<int> microstatesOrderByGev(const double* maps, int frames, int channels, const double* templates,
                                       int clusters, const std::vector<int>& labels) {
  std::vector<double> share(std::size_t(std::max(clusters, 0)));
  for (int k = 0; k < clusters; ++k) {
    std::vector<int> only(labels.size(), -1);
    for (std::size_t n = 0; n < labels.size(); ++n)
      if (labels[n] == k) only[n] = k;
    share[std::size_t(k)] = microstatesGev(maps, frames, channels, templates, clusters, only);
  }
  std::vector<int> order(share.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return share[std::size_t(a)] > share[std::size_t(b)]; });
  return order;
}

std::vector<int> microstatesOrderByTemplates(const double* templates, const double* reference, int clusters,
                                             int channels) {
  // The Hungarian method on the cost 1 - |r| (reference i in row i).
  const int n = clusters;
  std::vector<std::vector<double>> cost(std::size_t(n + 1), std::vector<double>(std::size_t(n + 1), 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      cost[std::size_t(i + 1)][std::size_t(j + 1)] =
          1.0 - std::fabs(microstatesCorrelation(reference + std::size_t(i) * std::size_t(channels),
                                                 templates + std::size_t(j) * std::size_t(channels), channels));
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> u(std::size_t(n + 1)), v(std::size_t(n + 1));
  std::vector<int> p(std::size_t(n + 1)), way(std::size_t(n + 1));
  for (int i = 1; i <= n; ++i) {
    p[0] = i;
    int j0 = 0;
    std::vector<double> minv(std::size_t(n + 1), inf);
    std::vector<char> used(std::size_t(n + 1), 0);
    do {
      used[std::size_t(j0)] = 1;
      const int i0 = p[std::size_t(j0)];
      double delta = inf;
      int j1 = 0;
      for (int j = 1; j <= n; ++j)
        if (!used[std::size_t(j)]) {
          const double cur = cost[std::size_t(i0)][std::size_t(j)] - u[std::size_t(i0)] - v[std::size_t(j)];
          if (cur < minv[std::size_t(j)]) {
            minv[std::size_t(j)] = cur;
            way[std::size_t(j)] = j0;
          }
          if (minv[std::size_t(j)] < delta) {
            delta = minv[std::size_t(j)];
            j1 = j;
          }
        }
      for (int j = 0; j <= n; ++j)
        if (used[std::size_t(j)]) {
          u[std::size_t(p[std::size_t(j)])] += delta;
          v[std::size_t(j)] -= delta;
        } else {
          minv[std::size_t(j)] -= delta;
        }
      j0 = j1;
    } while (p[std::size_t(j0)] != 0);
    do {
      const int j1 = way[std::size_t(j0)];
      p[std::size_t(j0)] = p[std::size_t(j1)];
      j0 = j1;
    } while (j0 != 0);
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) order[std::size_t(p[std::size_t(j)] - 1)] = j - 1;
  return order;
}

void microstatesReorder(MicrostatesFit& fit, const std::vector<int>& order) {
  const std::size_t C = std::size_t(fit.channels);
  std::vector<double> maps(fit.maps.size());
  std::vector<int> position(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::copy_n(fit.maps.begin() + std::ptrdiff_t(std::size_t(order[i]) * C), C,
                maps.begin() + std::ptrdiff_t(i * C));
    position[std::size_t(order[i])] = int(i);
  }
  fit.maps = std::move(maps);
  for (int& l : fit.labels)
    if (l >= 0) l = position[std::size_t(l)];
}
