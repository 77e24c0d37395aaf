// Fitting class maps back onto a recording, and the classes' statistics.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "microstates/microstates.h"

namespace {

// Each row less its mean and divided by its population standard deviation
// (a row of none stays zero, as its standard deviation counts as 1).
void standardise(std::vector<double>& rows, int count, int channels) {
  const std::size_t C = std::size_t(channels);
  for (int n = 0; n < count; ++n) {
    double* x = rows.data() + std::size_t(n) * C;
    double sum = 0.0;
    for (std::size_t c = 0; c < C; ++c) sum = sum + x[c];
    const double mean = sum / double(channels);
    double squares = 0.0;
    for (std::size_t c = 0; c < C; ++c) {
      x[c] = x[c] - mean;
      squares = squares + x[c] * x[c];
    }
    double sd = std::sqrt(squares / double(channels));
    if (sd == 0.0) sd = 1.0;
    for (std::size_t c = 0; c < C; ++c) x[c] = x[c] / sd;
  }
}

// The smoothing's cap on its passes: each pass lowers the residual for all
// but a cycling case, which it ends.
constexpr int smoothingPasses = 1000;

void smooth(std::vector<int>& labels, const std::vector<double>& data, const std::vector<double>& products, int frames,
            int channels, int clusters, double factor, int halfWindow, double tolerance) {
  const std::size_t K = std::size_t(clusters);
  std::vector<double> variance(static_cast<std::size_t>(frames));
  for (int n = 0; n < frames; ++n) {
    double s = 0.0;
    for (int c = 0; c < channels; ++c) {
      const double v = data[std::size_t(n) * std::size_t(channels) + std::size_t(c)];
      s = s + v * v;
    }
    variance[std::size_t(n)] = s;
  }
  const auto residual = [&](const std::vector<int>& l) {
    double s = 0.0;
    for (int n = 0; n < frames; ++n) {
      const double p = products[std::size_t(n) * K + std::size_t(l[std::size_t(n)])];
      s = s + (variance[std::size_t(n)] - p * p);
    }
    return s / (double(frames) * double(channels - 1));
  };
  // With frames and templates of unit standard deviation, not unit norm,
  // this "residual" is negative in general; it is kept as it is, for the
  // labels to be those of the tools that compute it so.  Zero would divide
  // by zero: the labels then stay as they are.
  const double e = residual(labels);
  if (e == 0.0 || !std::isfinite(e)) return;
  double previous = 0.0;
  std::vector<int> window(std::size_t(frames) * K);
  for (int pass = 0; pass < smoothingPasses; ++pass) {
    // How many frames of each class within the window around each frame.
    std::fill(window.begin(), window.end(), 0);
    for (int n = 0; n < frames; ++n) {
      const int from = std::max(0, n - halfWindow), to = std::min(frames - 1, n + halfWindow);
      for (int t = from; t <= to; ++t) ++window[std::size_t(n) * K + std::size_t(labels[std::size_t(t)])];
    }
    std::vector<int> next(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n) {
      int best = 0;
      double bestValue = std::numeric_limits<double>::infinity();
      for (int k = 0; k < clusters; ++k) {
        const double p = products[std::size_t(n) * K + std::size_t(k)];
        const double value = (variance[std::size_t(n)] - p * p) / (2.0 * e * double(channels - 1)) -
                             factor * double(window[std::size_t(n) * K + std::size_t(k)]);
        if (value < bestValue) {
          bestValue = value;
          best = k;
        }
      }
      next[std::size_t(n)] = best;
    }
    labels = std::move(next);
    const double now = residual(labels);
    if (std::fabs(now - previous) <= std::fabs(tolerance * now)) return;
    previous = now;
  }
}

// First and last segment unlabelled (a recording of one segment: all of it).
void rejectEdges(std::vector<int>& labels) {
  const std::size_t n = labels.size();
  if (n == 0) return;
  std::size_t first = 0;
  while (first < n && labels[first] == labels[0]) ++first;
  if (first == n) {
    std::fill(labels.begin(), labels.end(), -1);
    return;
  }
  std::fill(labels.begin(), labels.begin() + std::ptrdiff_t(first), -1);
  std::size_t last = n;
  while (last > 0 && labels[last - 1] == labels[n - 1]) --last;
  std::fill(labels.begin() + std::ptrdiff_t(last), labels.end(), -1);
}

// Segments shorter than the minimum, but the first and last and the
// unlabelled ones, are eaten frame by frame from their edges by the
// neighbour whose adjacent frame correlates better with the edge frame
// (both at once on a tie within 1e-8, the left alone for a last frame).
void rejectShort(std::vector<int>& labels, const double* maps, int channels, int minimum) {
  const int n = int(labels.size());
  const std::size_t C = std::size_t(channels);
  const auto corr = [&](int a, int b) {
    return std::fabs(microstatesCorrelation(maps + std::size_t(a) * C, maps + std::size_t(b) * C, channels));
  };
  // Segments before a handled one only grow, so each scan resumes at the
  // segment before the last one handled.
  int resume = 0;
  for (;;) {
    int start = resume, previousStart = resume;
    bool handled = false;
    while (start < n) {
      int end = start;
      while (end + 1 < n && labels[std::size_t(end + 1)] == labels[std::size_t(start)]) ++end;
      const bool edge = start == 0 || end == n - 1;
      if (edge || labels[std::size_t(start)] == -1 || end - start + 1 >= minimum) {
        previousStart = start;
        start = end + 1;
        continue;
      }
      int left = start, right = end;
      while (left <= right) {
        const double l = corr(left - 1, left), r = corr(right, right + 1);
        if (std::fabs(r - l) <= 1e-8) {
          if (left == right) {
            labels[std::size_t(left)] = labels[std::size_t(left - 1)];
            ++left;
          } else {
            labels[std::size_t(right)] = labels[std::size_t(right + 1)];
            labels[std::size_t(left)] = labels[std::size_t(left - 1)];
            --right;
            ++left;
          }
        } else if (l < r) {
          labels[std::size_t(right)] = labels[std::size_t(right + 1)];
          --right;
        } else {
          labels[std::size_t(left)] = labels[std::size_t(left - 1)];
          ++left;
        }
      }
      handled = true;
      break;
    }
    if (!handled) return;
    // The segment before may have merged with what it took: find its start again.
    resume = previousStart;
    while (resume > 0 && labels[std::size_t(resume - 1)] == labels[std::size_t(resume)]) --resume;
  }
}

}  // namespace

MicrostatesResult microstatesBackfit(std::vector<int>& labels, const double* maps, int frames, int channels,
                                     const double* templates, int clusters,
                                     const MicrostatesBackfitSettings& settings, std::string& cause) {
  labels.clear();
  if (frames < 0 || channels < 2 || clusters < 1) {
    cause = "back-fitting needs maps of two channels or more and at least one template";
    return MicrostatesResult::badArguments;
  }
  if (settings.halfWindow < 0 || settings.minSegment < 0 || !std::isfinite(settings.factor) ||
      !(settings.smoothingTolerance > 0) || !std::isfinite(settings.minGfp)) {
    cause = "the back-fitting settings are out of range";
    return MicrostatesResult::badArguments;
  }
  const std::size_t C = std::size_t(channels);
  for (std::size_t i = 0; i < std::size_t(frames) * C; ++i)
    if (!std::isfinite(maps[i])) {
      cause = "map " + std::to_string(i / C) + " holds a value that is not a number";
      return MicrostatesResult::notFinite;
    }
  std::vector<double> data, states, products;
  try {
    data.assign(maps, maps + std::size_t(frames) * C);
    states.assign(templates, templates + std::size_t(clusters) * C);
    products.resize(std::size_t(frames) * std::size_t(clusters));
  } catch (const std::bad_alloc&) {
    cause = "not enough memory to back-fit " + std::to_string(frames) + " maps";
    return MicrostatesResult::outOfMemory;
  }
  for (int k = 0; k < clusters; ++k) {
    const double* m = templates + std::size_t(k) * C;
    for (std::size_t c = 0; c < C; ++c)
      if (!std::isfinite(m[c])) {
        cause = "template " + std::to_string(k + 1) + " holds a value that is not a number";
        return MicrostatesResult::notFinite;
      }
    if (microstatesGfp(m, 1, channels)[0] == 0.0) {
      cause = "template " + std::to_string(k + 1) + " is flat (all its channels equal)";
      return MicrostatesResult::zeroTemplate;
    }
  }
  if (frames == 0) return MicrostatesResult::ok;
  standardise(data, frames, channels);
  standardise(states, clusters, channels);
  microstatesProducts(data.data(), frames, states.data(), clusters, channels, products.data());
  labels.assign(std::size_t(frames), 0);
  for (int n = 0; n < frames; ++n) {
    int best = 0;
    double bestValue = std::fabs(products[std::size_t(n) * std::size_t(clusters)]);
    for (int k = 1; k < clusters; ++k) {
      const double v = std::fabs(products[std::size_t(n) * std::size_t(clusters) + std::size_t(k)]);
      if (v > bestValue) {
        bestValue = v;
        best = k;
      }
    }
    labels[std::size_t(n)] = best;
  }
  if (settings.factor != 0.0)
    smooth(labels, data, products, frames, channels, clusters, settings.factor, settings.halfWindow,
           settings.smoothingTolerance);
  if (settings.rejectEdges) rejectEdges(labels);
  if (settings.minSegment > 0) rejectShort(labels, data.data(), channels, settings.minSegment);
  if (settings.minGfp > 0.0) {
    const std::vector<double> gfp = microstatesGfp(maps, frames, channels);
    for (int n = 0; n < frames; ++n)
      if (gfp[std::size_t(n)] < settings.minGfp) labels[std::size_t(n)] = -1;
  }
  return MicrostatesResult::ok;
}

MicrostatesResult microstatesStatistics(MicrostatesStatistics& statistics, const double* maps, int frames,
                                        int channels, const double* templates, int clusters,
                                        const std::vector<int>& labels, double samplingRate, std::string& cause) {
  statistics = MicrostatesStatistics{};
  if (int(labels.size()) != frames || clusters < 1 || channels < 1) {
    cause = "there are " + std::to_string(labels.size()) + " labels for " + std::to_string(frames) + " frames";
    return MicrostatesResult::badArguments;
  }
  if (!(samplingRate > 0) || !std::isfinite(samplingRate)) {
    cause = "the sampling rate must be a positive number";
    return MicrostatesResult::badArguments;
  }
  for (int l : labels)
    if (l < -1 || l >= clusters) {
      cause = "label " + std::to_string(l) + " is not a class of " + std::to_string(clusters);
      return MicrostatesResult::badArguments;
    }
  const std::size_t C = std::size_t(channels), K = std::size_t(clusters);
  const std::vector<double> gfp = microstatesGfp(maps, frames, channels);
  double gfpSquares = 0.0;
  for (double g : gfp) gfpSquares = gfpSquares + g * g;
  statistics.classes.assign(K, MicrostatesClassStatistics{});
  int labelled = 0, unlabelled = 0;
  std::vector<double> correlationSums(K, 0.0), gevSums(K, 0.0);
  for (int n = 0; n < frames; ++n) {
    const int k = labels[std::size_t(n)];
    if (k < 0) {
      ++unlabelled;
      continue;
    }
    ++labelled;
    MicrostatesClassStatistics& s = statistics.classes[std::size_t(k)];
    ++s.frames;
    const double r = microstatesCorrelation(templates + std::size_t(k) * C, maps + std::size_t(n) * C, channels);
    correlationSums[std::size_t(k)] += std::fabs(r);
    gevSums[std::size_t(k)] += (gfp[std::size_t(n)] * r) * (gfp[std::size_t(n)] * r);
  }
  // Segments: runs of one label.
  std::vector<int> runs;  // one label a run, -1 runs included
  for (int n = 0; n < frames; ++n) {
    if (n == 0 || labels[std::size_t(n)] != labels[std::size_t(n - 1)]) {
      runs.push_back(labels[std::size_t(n)]);
      if (labels[std::size_t(n)] >= 0) ++statistics.classes[std::size_t(labels[std::size_t(n)])].segments;
    }
  }
  for (std::size_t k = 0; k < K; ++k) {
    MicrostatesClassStatistics& s = statistics.classes[k];
    if (s.frames == 0) continue;
    s.meanCorrelation = correlationSums[k] / double(s.frames);
    s.gev = gfpSquares == 0.0 ? 0.0 : gevSums[k] / gfpSquares;
    s.occurrences = double(s.segments) / double(labelled) * samplingRate;
    s.coverage = double(s.frames) / double(labelled);
    s.meanDuration = double(s.frames) / double(s.segments) / samplingRate;
  }
  statistics.unlabelled = frames == 0 ? 0.0 : double(unlabelled) / double(frames);
  // Transitions between consecutive segments, none to or from an unlabelled one.
  statistics.transitions.assign(K * K, 0.0);
  for (std::size_t i = 0; i + 1 < runs.size(); ++i)
    if (runs[i] >= 0 && runs[i + 1] >= 0)
      statistics.transitions[std::size_t(runs[i]) * K + std::size_t(runs[i + 1])] += 1.0;
  // Expected from the frame counts alone, as if the frames were shuffled.
  statistics.expected.assign(K * K, 0.0);
  for (std::size_t i = 0; i < K; ++i) {
    if (statistics.classes[i].frames == 0) continue;
    for (std::size_t j = 0; j < K; ++j)
      if (i != j) statistics.expected[i * K + j] = double(statistics.classes[j].frames);
  }
  for (std::vector<double>* table : {&statistics.transitions, &statistics.expected})
    for (std::size_t i = 0; i < K; ++i) {
      double sum = 0.0;
      for (std::size_t j = 0; j < K; ++j) sum = sum + (*table)[i * K + j];
      for (std::size_t j = 0; j < K; ++j) (*table)[i * K + j] = sum == 0.0 ? 0.0 : (*table)[i * K + j] / sum;
    }
  return MicrostatesResult::ok;
}
