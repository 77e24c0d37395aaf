#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>

#include "microstates/microstates.h"
#include "microstates/microstates_files.h"

namespace {

// Maps around `classes` random class maps, either polarity, average-referenced.
std::vector<double> someMaps(int frames, int channels, int classes, unsigned seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal;
  std::vector<double> centres(std::size_t(classes * channels)), x(std::size_t(frames * channels));
  for (double& v : centres) v = normal(engine);
  for (int n = 0; n < frames; ++n) {
    const int k = int(engine() % unsigned(classes));
    const double sign = engine() & 1 ? 1.0 : -1.0;
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      x[std::size_t(n * channels + c)] = sign * centres[std::size_t(k * channels + c)] + 0.5 * normal(engine);
      sum += x[std::size_t(n * channels + c)];
    }
    for (int c = 0; c < channels; ++c) x[std::size_t(n * channels + c)] -= sum / channels;
  }
  return x;
}

struct Plain {
  std::vector<double> maps;
  std::vector<int> labels;
  double gev = 0;
  bool converged = false;
};

// The definition as plain loops, one restart, each sum in channel and frame order.
Plain plainKmeans(const std::vector<double>& x, int frames, int channels, const std::vector<int>& start,
                  int maxIterations, double tolerance) {
  const int K = int(start.size());
  const auto dot = [&](const double* a, const double* b) {
    double s = 0;
    for (int c = 0; c < channels; ++c) s = s + a[c] * b[c];
    return s;
  };
  double total = 0;
  for (int n = 0; n < frames; ++n) total = total + dot(&x[std::size_t(n * channels)], &x[std::size_t(n * channels)]);
  std::vector<double> m(std::size_t(K * channels));
  for (int k = 0; k < K; ++k) {
    const double* f = &x[std::size_t(start[std::size_t(k)] * channels)];
    const double norm = std::sqrt(dot(f, f));
    for (int c = 0; c < channels; ++c) m[std::size_t(k * channels + c)] = f[c] / norm;
  }
  Plain out;
  std::vector<int> labels(static_cast<std::size_t>(frames));
  double previous = std::numeric_limits<double>::infinity();
  for (int it = 0; it < maxIterations; ++it) {
    std::vector<double> sums(std::size_t(K * channels), 0.0);
    std::vector<int> members(std::size_t(K), 0);
    for (int n = 0; n < frames; ++n) {
      const double* f = &x[std::size_t(n * channels)];
      int best = 0;
      double value = std::fabs(dot(&m[0], f));
      for (int k = 1; k < K; ++k)
        if (std::fabs(dot(&m[std::size_t(k * channels)], f)) > value) {
          value = std::fabs(dot(&m[std::size_t(k * channels)], f));
          best = k;
        }
      labels[std::size_t(n)] = best;
      const double a = dot(&m[std::size_t(best * channels)], f);
      for (int c = 0; c < channels; ++c)
        sums[std::size_t(best * channels + c)] = sums[std::size_t(best * channels + c)] + f[c] * a;
      ++members[std::size_t(best)];
    }
    for (int k = 0; k < K; ++k) {
      const double norm = std::sqrt(dot(&sums[std::size_t(k * channels)], &sums[std::size_t(k * channels)]));
      for (int c = 0; c < channels; ++c)
        m[std::size_t(k * channels + c)] = members[std::size_t(k)] == 0 ? 0.0 : sums[std::size_t(k * channels + c)] / norm;
    }
    double explained = 0;
    for (int n = 0; n < frames; ++n) {
      const double a = dot(&m[std::size_t(labels[std::size_t(n)] * channels)], &x[std::size_t(n * channels)]);
      explained = explained + a * a;
    }
    const double residual = std::fabs(total - explained) / (double(frames) * double(channels - 1));
    out.gev = explained / total;
    if (previous - residual < tolerance * residual) {
      out.converged = true;
      break;
    }
    previous = residual;
  }
  out.maps = m;
  out.labels = labels;
  return out;
}

}  // namespace

// The grouped, tiled passes give the plain loops' bits, for class counts
// that fill the tiles and those that leave a remainder, and frame counts
// that are not whole blocks.
TEST(MicrostatesFit, TheLockstepPassesGiveThePlainLoopsBits) {
  for (const auto& [frames, channels, clusters] : {std::tuple{300, 7, 2}, {613, 16, 5}, {1000, 19, 7}, {90, 3, 8}}) {
    const std::vector<double> x = someMaps(frames, channels, 4, unsigned(frames));
    MicrostatesFitSettings settings;
    settings.clusters = clusters;
    std::mt19937 engine{unsigned(clusters)};
    for (int r = 0; r < 5; ++r) {
      std::vector<int> start;
      while (int(start.size()) < clusters) {
        const int f = int(engine() % unsigned(frames));
        if (std::find(start.begin(), start.end(), f) == start.end()) start.push_back(f);
      }
      settings.init.push_back(start);
    }
    for (int threads : {1, 3}) {
      settings.threads = threads;
      MicrostatesFit fit;
      std::string cause;
      ASSERT_EQ(microstatesFit(fit, x.data(), frames, channels, settings, cause), MicrostatesResult::ok) << cause;
      const Plain plain = plainKmeans(x, frames, channels, settings.init[std::size_t(fit.restart)], 300, 1e-6);
      EXPECT_TRUE(plain.converged);
      EXPECT_EQ(fit.maps, plain.maps) << frames << " frames, K " << clusters;
      EXPECT_EQ(fit.labels, plain.labels);
      EXPECT_EQ(fit.gev, plain.gev);
      for (const std::vector<int>& start : settings.init) {
        const Plain other = plainKmeans(x, frames, channels, start, 300, 1e-6);
        if (other.converged) {
          EXPECT_LE(other.gev, fit.gev);
        }
      }
    }
  }
}

TEST(MicrostatesFit, RefusalsNameTheValue) {
  std::vector<double> x = someMaps(50, 6, 3, 1);
  struct Case {
    int clusters, restarts, maxIterations;
    double tolerance;
    MicrostatesResult result;
    const char* words;
  };
  for (const Case& c : {Case{1, 10, 300, 1e-6, MicrostatesResult::badClusterCount, "not 1"},
                        Case{51, 10, 300, 1e-6, MicrostatesResult::badClusterCount, "(50), not 51"},
                        Case{3, 0, 300, 1e-6, MicrostatesResult::badRestarts, "n_init must be at least 1, not 0"},
                        Case{3, 10, 0, 1e-6, MicrostatesResult::badIterations, "max_iter"},
                        Case{3, 10, 300, 0.0, MicrostatesResult::badTolerance, "tol"},
                        Case{3, 2, 1, 1e-6, MicrostatesResult::noConvergence, "none of the 2 restarts converged"}}) {
    MicrostatesFitSettings s;
    s.clusters = c.clusters;
    s.restarts = c.restarts;
    s.maxIterations = c.maxIterations;
    s.tolerance = c.tolerance;
    MicrostatesFit fit;
    std::string cause;
    EXPECT_EQ(microstatesFit(fit, x.data(), 50, 6, s, cause), c.result);
    EXPECT_NE(cause.find(c.words), std::string::npos) << cause;
  }
  x[13] = std::numeric_limits<double>::quiet_NaN();
  MicrostatesFit fit;
  std::string cause;
  EXPECT_EQ(microstatesFit(fit, x.data(), 50, 6, MicrostatesFitSettings{}, cause), MicrostatesResult::notFinite);
  EXPECT_NE(cause.find("map 2"), std::string::npos) << cause;
}

// A stop raised from another thread ends the fit without a result; one never raised changes no bit.
TEST(MicrostatesFit, AStopFlagEndsTheFit) {
  const std::vector<double> x = someMaps(60, 6, 3, 4);
  MicrostatesFitSettings s;
  s.clusters = 3;
  MicrostatesFit plain, watched, stopped;
  std::string cause;
  ASSERT_EQ(microstatesFit(plain, x.data(), 60, 6, s, cause), MicrostatesResult::ok);
  std::atomic<bool> stop{false};
  s.stop = &stop;
  ASSERT_EQ(microstatesFit(watched, x.data(), 60, 6, s, cause), MicrostatesResult::ok);
  EXPECT_EQ(watched.maps, plain.maps);
  EXPECT_EQ(watched.labels, plain.labels);
  stop = true;
  EXPECT_EQ(microstatesFit(stopped, x.data(), 60, 6, s, cause), MicrostatesResult::stopped);
  EXPECT_TRUE(stopped.labels.empty());
}

// Reference templates that are no numbers give an order, not a search that never ends.
TEST(MicrostatesOrder, TemplatesThatAreNoNumbersStillEnd) {
  const std::vector<double> maps = someMaps(3, 4, 3, 5);
  const std::vector<double> reference(12, std::numeric_limits<double>::quiet_NaN());
  std::vector<int> order = microstatesOrderByTemplates(maps.data(), reference.data(), 3, 4);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Zero maps have no class and are never a starting frame.
TEST(MicrostatesFit, ZeroMapsAreLeftOut) {
  std::vector<double> x = someMaps(40, 5, 2, 2);
  std::fill(x.begin() + 5 * 5, x.begin() + 7 * 5, 0.0);
  MicrostatesFitSettings s;
  s.clusters = 2;
  s.restarts = 30;
  MicrostatesFit fit;
  std::string cause;
  ASSERT_EQ(microstatesFit(fit, x.data(), 40, 5, s, cause), MicrostatesResult::ok);
  EXPECT_EQ(fit.labels[5], -1);
  EXPECT_EQ(fit.labels[6], -1);
  s.init = {{0, 5}};
  EXPECT_EQ(microstatesFit(fit, x.data(), 40, 5, s, cause), MicrostatesResult::badInitFrame);
  EXPECT_NE(cause.find("starting frame 5"), std::string::npos);
}

// The label sequence by hand: at 4 Hz, -1 0 0 0 1 -1 1 1 2 2 0.
TEST(MicrostatesStatistics, AHandCheckedSequence) {
  const std::vector<int> labels = {-1, 0, 0, 0, 1, -1, 1, 1, 2, 2, 0};
  const std::vector<double> x = someMaps(11, 4, 3, 3);
  MicrostatesStatistics s;
  std::string cause;
  ASSERT_EQ(microstatesStatistics(s, x.data(), 11, 4, x.data(), 3, labels, 4.0, cause), MicrostatesResult::ok);
  // 9 labelled frames.  Class 0: 4 frames in segments of 3 and 1; class 1: 3
  // frames in segments of 1 and 2; class 2: one segment of 2.
  EXPECT_DOUBLE_EQ(s.classes[0].coverage, 4.0 / 9);
  EXPECT_DOUBLE_EQ(s.classes[1].coverage, 3.0 / 9);
  EXPECT_DOUBLE_EQ(s.classes[0].meanDuration, 2.0 / 4);
  EXPECT_DOUBLE_EQ(s.classes[1].meanDuration, 1.5 / 4);
  EXPECT_DOUBLE_EQ(s.classes[2].meanDuration, 2.0 / 4);
  EXPECT_DOUBLE_EQ(s.classes[0].occurrences, 2.0 / 9 * 4);
  EXPECT_DOUBLE_EQ(s.classes[2].occurrences, 1.0 / 9 * 4);
  EXPECT_DOUBLE_EQ(s.unlabelled, 2.0 / 11);
  // Segments 0 1 | 1 2 0: 0->1, 1->2, 2->0 (none across the unlabelled frame).
  EXPECT_EQ(s.transitions, (std::vector<double>{0, 1, 0, 0, 0, 1, 1, 0, 0}));
  // Expected from the counts 4, 3, 2 without self-transitions.
  EXPECT_EQ(s.expected, (std::vector<double>{0, 3.0 / 5, 2.0 / 5, 4.0 / 6, 0, 2.0 / 6, 4.0 / 7, 3.0 / 7, 0}));
}

TEST(MicrostatesBackfit, EdgesAndShortSegments) {
  // Two templates and maps that are exactly one or the other: the labels are known.
  const std::vector<double> a = {1, -1, 0, 0}, b = {0, 0, 1, -1};
  const std::vector<int> pattern = {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1};
  std::vector<double> x, templates = a;
  templates.insert(templates.end(), b.begin(), b.end());
  for (int l : pattern) x.insert(x.end(), (l ? b : a).begin(), (l ? b : a).end());
  const int frames = int(pattern.size());
  std::vector<int> labels;
  std::string cause;
  MicrostatesBackfitSettings s;
  ASSERT_EQ(microstatesBackfit(labels, x.data(), frames, 4, templates.data(), 2, s, cause), MicrostatesResult::ok);
  EXPECT_EQ(labels, pattern);
  s.rejectEdges = true;
  ASSERT_EQ(microstatesBackfit(labels, x.data(), frames, 4, templates.data(), 2, s, cause), MicrostatesResult::ok);
  EXPECT_EQ(labels, (std::vector<int>{-1, -1, -1, 1, 0, 0, 1, 1, 1, 0, -1, -1, -1}));
  // Segments of one frame: both neighbours correlate 0 with it, a tie, so it
  // goes to the left one.
  s.rejectEdges = false;
  s.minSegment = 2;
  ASSERT_EQ(microstatesBackfit(labels, x.data(), frames, 4, templates.data(), 2, s, cause), MicrostatesResult::ok);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
  const std::vector<double> flat = {1, 1, 1, 1, 0, 0, 1, -1};
  EXPECT_EQ(microstatesBackfit(labels, x.data(), frames, 4, flat.data(), 2, s, cause), MicrostatesResult::zeroTemplate);
}

TEST(MicrostatesFiles, TemplatesAndStartsReadAndRefuse) {
  MicrostatesTemplates t;
  std::string cause;
  ASSERT_EQ(microstatesTemplatesParse(t, "Fz,Cz;Pz\r\n1,2,3\n\n4\t5 6\n", cause), MicrostatesFileResult::ok) << cause;
  EXPECT_EQ(t.clusters, 2);
  std::vector<double> picked;
  ASSERT_EQ(microstatesTemplatesMatch(picked, t, {"PZ", "Fz"}, cause), MicrostatesFileResult::ok);
  EXPECT_EQ(picked, (std::vector<double>{3, 1, 6, 4}));
  EXPECT_EQ(microstatesTemplatesMatch(picked, t, {"Oz"}, cause), MicrostatesFileResult::bad);
  EXPECT_EQ(cause, "the templates have no channel Oz");
  MicrostatesTemplates back;
  const std::vector<double> values = {0.1, -2e-300, 1.0 / 3, 7, 8, 9};
  ASSERT_EQ(microstatesTemplatesParse(back, microstatesTemplatesText({"a", "b", "c"}, values.data(), 2), cause),
            MicrostatesFileResult::ok);
  EXPECT_EQ(back.maps, values);
  for (const auto& [text, words] :
       {std::pair{"", "empty"}, {"A\n1\n2\n", "from 2 to"}, {"A,a\n1,2\n3,4\n", "twice"},
        {"A,B\n1,2\n", "at least 2 classes"}, {"A,B\n1,2\n3\n", "line 3 of the templates file has 1 values"},
        {"A,B\n1,nan\n3,4\n", "not a finite number"}, {"A,B\r\r\n1,2\n3,4\n", "control character"}, {"A,B\n1,1e999\n3,4\n", "not a finite number"}}) {
    EXPECT_EQ(microstatesTemplatesParse(t, text, cause), MicrostatesFileResult::bad) << text;
    EXPECT_NE(cause.find(words), std::string::npos) << cause;
  }
  std::vector<std::vector<int>> rows;
  ASSERT_EQ(microstatesInitParse(rows, "0 5 9\n3,4,1\n", cause), MicrostatesFileResult::ok);
  EXPECT_EQ(rows, (std::vector<std::vector<int>>{{0, 5, 9}, {3, 4, 1}}));
  for (const char* text : {"", "1 2\n3\n", "1 -2\n", "1 x\n", "99999999999 1\n"})
    EXPECT_EQ(microstatesInitParse(rows, text, cause), MicrostatesFileResult::bad) << text;
}

TEST(MicrostatesPeaks, FlatTopsEdgesAndDistance) {
  const std::vector<double> g = {5, 1, 3, 3, 3, 1, 2, 1, 4, 4, 0, 6};
  EXPECT_EQ(microstatesPeaks(g, 1), (std::vector<int>{3, 6, 8}));
  // Within 3 frames of the highest (8) the others go; 3 is 5 away and stays.
  EXPECT_EQ(microstatesPeaks(g, 3), (std::vector<int>{3, 8}));
  EXPECT_EQ(microstatesPeaks(g, 6), (std::vector<int>{8}));
}
