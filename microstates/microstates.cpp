// GFP, its peaks, DISS, the double products and the modified k-means.
//
// The k-means spreads its restarts over the cores in groups; a group's
// restarts go over the frames in lockstep, one pass a step for all of them,
// a block of frames at a time, so that each block is read from memory once
// for the whole group and its products with every restart's maps are made
// while it is in the cache.  Every sum of a restart (its products, the sums
// of its classes, its residual) still runs over the channels and the frames
// in their order, so a restart's numbers are the plain loop's, bit for bit,
// whatever the grouping and however many cores there are.
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <set>

#include "microstates/microstates.h"
#include "microstates/product_tiles.h"

namespace {

// Frames a pass takes at a time: the block, both ways round, stays in the
// second-level cache while every restart of the group uses it.
constexpr int blockFrames = 256;

struct Restart {
  std::vector<double> maps;
  std::vector<int> labels;
  double gev = -1.0;
  bool converged = false;
  int iterations = 0;
};

// act[k x blockFrames + j] := maps[k] . frame first + j for a block of
// `count` frames (a multiple of 8; the channel-major copy is padded with
// zero frames) and `clusters` maps (a multiple of 4, padded with zero maps):
// tiles of 4 maps x 8 frames held in registers while the channels go by.
// One block of a pass for one restart: the products of `count` frames from
// `first` with its maps (act[k x blockFrames + j], for `rounded` frames,
// a whole number of tiles, the padding's zero frames included), the explained sum of the
// last step's labels, and, when labelling, this step's labels and class sums.
__attribute__((target_clones("avx2", "default"))) void passBlock(const double* x, const double* xt,
                                                                 std::size_t stride, int first, int count,
                                                                 int rounded, int channels, int clusters, const double* maps,
                                                                 double* act, bool explaining, bool labelling,
                                                                 const std::uint8_t* previousLabels,
                                                                 std::uint8_t* labels, double& explained,
                                                                 double* sums, int* members) {
  const std::size_t C = std::size_t(channels);
  for (int j0 = 0; j0 < rounded; j0 += 8)
    for (int k0 = 0; k0 < clusters; k0 += 4) {
      const double* m = maps + std::size_t(k0) * C;
      double* out = act + std::size_t(k0) * blockFrames + std::size_t(j0);
      switch (std::min(4, clusters - k0)) {
        case 4: productsTile<4>(xt, stride, first + j0, channels, m, out, blockFrames); break;
        case 3: productsTile<3>(xt, stride, first + j0, channels, m, out, blockFrames); break;
        case 2: productsTile<2>(xt, stride, first + j0, channels, m, out, blockFrames); break;
        default: productsTile<1>(xt, stride, first + j0, channels, m, out, blockFrames); break;
      }
    }
  for (int j = 0; j < count; ++j) {
    const std::size_t n = std::size_t(first + j);
    if (explaining) {
      const double a = act[std::size_t(previousLabels[n]) * blockFrames + std::size_t(j)];
      explained = explained + a * a;
    }
    if (!labelling) continue;
    int best = 0;
    double bestValue = std::fabs(act[std::size_t(j)]);
    for (int k = 1; k < clusters; ++k) {
      const double v = std::fabs(act[std::size_t(k) * blockFrames + std::size_t(j)]);
      if (v > bestValue) {
        bestValue = v;
        best = k;
      }
    }
    labels[n] = std::uint8_t(best);
    const double a = act[std::size_t(best) * blockFrames + std::size_t(j)];
    double* sum = sums + std::size_t(best) * C;
    const double* frame = x + n * C;
    for (std::size_t c = 0; c < C; ++c) sum[c] = sum[c] + frame[c] * a;
    ++members[best];
  }
}

// One restart of a group: its maps (padded to a multiple of 4 classes),
// the sums of the step under way, and the labels of this step and the last.
struct Lockstep {
  std::vector<double> maps, sums;
  std::vector<int> members;
  std::vector<std::uint8_t> labels, previousLabels;
  double explained = 0.0, previous = std::numeric_limits<double>::infinity();
  bool done = false;
};

// The restarts `group` of `runs`, in lockstep.  Pass p makes the products
// with the maps of step p: with the labels of step p - 1 they give that
// step's residual (the convergence test), and they give the labels and
// class sums of step p.
void runGroup(std::vector<Restart>& runs, const std::vector<int>& group, const double* x, const double* xt,
              std::size_t stride, int frames, int channels, int clusters, const std::vector<std::vector<int>>& starts,
              int maxIterations, double tolerance, double sumSquares, const std::atomic<bool>* stop) {
  const std::size_t C = std::size_t(channels);
  const int padded = (clusters + 3) / 4 * 4;
  std::vector<Lockstep> state(group.size());
  for (std::size_t g = 0; g < group.size(); ++g) {
    Lockstep& s = state[g];
    s.maps.assign(std::size_t(padded) * C, 0.0);
    s.sums.assign(std::size_t(padded) * C, 0.0);
    s.members.assign(std::size_t(clusters), 0);
    s.labels.assign(std::size_t(frames), 0);
    s.previousLabels.assign(std::size_t(frames), 0);
    const std::vector<int>& start = starts[std::size_t(group[g])];
    for (int k = 0; k < clusters; ++k) {
      const double* frame = x + std::size_t(start[std::size_t(k)]) * C;
      double q = 0.0;
      for (std::size_t c = 0; c < C; ++c) q = q + frame[c] * frame[c];
      const double norm = std::sqrt(q);
      for (std::size_t c = 0; c < C; ++c) s.maps[std::size_t(k) * C + c] = frame[c] / norm;
    }
  }
  std::vector<double> act(std::size_t(padded) * blockFrames);
  for (int pass = 0;; ++pass) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
    bool any = false;
    for (Lockstep& s : state) {
      if (s.done) continue;
      any = true;
      s.explained = 0.0;
      std::fill(s.sums.begin(), s.sums.end(), 0.0);
      std::fill(s.members.begin(), s.members.end(), 0);
    }
    if (!any) return;
    const bool labelling = pass < maxIterations;
    for (int first = 0; first < frames; first += blockFrames) {
      const int count = std::min(blockFrames, frames - first);
      const int rounded = (count + 7) / 8 * 8;
      for (Lockstep& s : state)
        if (!s.done)
          passBlock(x, xt, stride, first, count, rounded, channels, clusters, s.maps.data(), act.data(), pass > 0,
                    labelling, s.previousLabels.data(), s.labels.data(), s.explained, s.sums.data(),
                    s.members.data());
    }
    for (std::size_t g = 0; g < group.size(); ++g) {
      Lockstep& s = state[g];
      if (s.done) continue;
      Restart& run = runs[std::size_t(group[g])];
      if (pass > 0) {
        const double residual = std::fabs(sumSquares - s.explained) / (double(frames) * double(channels - 1));
        const bool converged = s.previous - residual < tolerance * residual;
        if (converged || pass == maxIterations) {
          run.converged = converged;
          run.iterations = pass;
          run.gev = s.explained / sumSquares;
          run.maps.assign(s.maps.begin(), s.maps.begin() + std::ptrdiff_t(std::size_t(clusters) * C));
          run.labels.assign(s.previousLabels.begin(), s.previousLabels.end());
          s.done = true;
          std::vector<std::uint8_t>().swap(s.labels);
          std::vector<std::uint8_t>().swap(s.previousLabels);
          continue;
        }
        s.previous = residual;
      }
      for (int k = 0; k < clusters; ++k) {
        const double* sum = s.sums.data() + std::size_t(k) * C;
        double* m = s.maps.data() + std::size_t(k) * C;
        double q = 0.0;
        for (std::size_t c = 0; c < C; ++c) q = q + sum[c] * sum[c];
        const double norm = std::sqrt(q);
        for (std::size_t c = 0; c < C; ++c) m[c] = s.members[std::size_t(k)] == 0 || norm == 0.0 ? 0.0 : sum[c] / norm;
      }
      s.labels.swap(s.previousLabels);
    }
  }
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
  if (clusters < 2 || clusters > N || clusters > 255) {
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
  // The channel-major copy has room for whole tiles of 8 frames.
  const std::size_t stride = (std::size_t(N) + 7) / 8 * 8;
  std::vector<double> x, xt;
  std::vector<Restart> runs;
  try {
    x.resize(std::size_t(N) * C);
    xt.assign(stride * C, 0.0);
    runs.resize(starts.size());
  } catch (const std::bad_alloc&) {
    cause = "not enough memory for " + std::to_string(N) + " maps";
    return MicrostatesResult::outOfMemory;
  }
  // The sum of squares frame by frame, each frame's over its channels.
  double sumSquares = 0.0;
  for (int n = 0; n < N; ++n) {
    double squares = 0.0;
    for (std::size_t c = 0; c < C; ++c) {
      const double v = maps[std::size_t(kept[std::size_t(n)]) * C + c];
      x[std::size_t(n) * C + c] = v;
      xt[c * stride + std::size_t(n)] = v;
      squares = squares + v * v;
    }
    sumSquares = sumSquares + squares;
  }
  bool memoryShort = false;
  const auto body = [&] {
    // As many groups as threads, restart r in group r mod groups.
    const int groups = std::max(1, std::min(int(starts.size()), oneapi::tbb::this_task_arena::max_concurrency()));
    oneapi::tbb::parallel_for(0, groups, [&](int g) {
      std::vector<int> group;
      for (int r = g; r < int(starts.size()); r += groups) group.push_back(r);
      try {
        runGroup(runs, group, x.data(), xt.data(), stride, N, channels, clusters, starts, settings.maxIterations,
                 settings.tolerance, sumSquares, settings.stop);
      } catch (const std::bad_alloc&) {
        memoryShort = true;
      }
    });
  };
  if (settings.threads > 0) {
    // No more than the cores: the scheduler gives no more workers, and says so on standard error.
    oneapi::tbb::task_arena arena(std::min(settings.threads, oneapi::tbb::info::default_concurrency()));
    arena.execute(body);
  } else {
    body();
  }
  if (settings.stop != nullptr && settings.stop->load()) {
    cause = "the fit was stopped";
    return MicrostatesResult::stopped;
  }
  if (memoryShort) {
    cause = "not enough memory for the restarts of " + std::to_string(N) + " maps";
    return MicrostatesResult::outOfMemory;
  }
  int best = -1;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    fit.iterations += runs[r].iterations;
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
  // A cost that is no number would keep the method looking for a smaller one for ever: no correlation instead.
  for (std::vector<double>& row : cost)
    for (double& c : row)
      if (!std::isfinite(c)) c = 1.0;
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
