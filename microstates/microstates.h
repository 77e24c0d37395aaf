#pragma once
// Microstates: the global field power of each map and its peaks, the
// dissimilarity of maps, the modified k-means clustering of maps into classes
// that ignore polarity, the criteria for choosing the number of classes,
// the fitting of classes back onto a recording and the classes' statistics.
//
// Maps are frame-major doubles: channel c of frame n at n x channels + c, the
// used channels only, already prepared (filters, channel means, reference).
// Every sum is in double.  Class maps ("templates") are K x channels.
// Labels are class indices 0 .. K - 1, -1 where a frame has no class.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum class MicrostatesResult {
  ok,
  badArguments,     // a count or size of the call that does not fit the data
  badClusterCount,  // K below 2 or above the number of maps
  badRestarts,      // n_init of 0 or less, or an init list of the wrong shape
  badIterations,    // max_iter of 0 or less
  badTolerance,     // tol not a positive finite number
  badInitFrame,     // a starting frame out of range, repeated or of zero norm
  notFinite,        // a map or template value that is NaN or infinite
  zeroTemplate,     // a template of zero variance
  noConvergence,    // no restart converged within max_iter
  outOfMemory,
  stopped,          // the caller's stop flag was raised while the fit ran
};

// GFP: the population standard deviation of each map over its channels.
[[nodiscard]] std::vector<double> microstatesGfp(const double* maps, int frames, int channels);

// The frames scipy.signal.find_peaks(gfp, distance=d) gives: strict local
// maxima (a flat top counts once, at its middle, rounded down), edges never;
// then, from the highest down (equal heights: the later frame first), every
// peak closer than d frames to one already kept is dropped.  d below 1 is 1.
[[nodiscard]] std::vector<int> microstatesPeaks(const std::vector<double>& gfp, int distance);

// DISS of two maps: the root mean square difference of the two maps each
// less its mean and scaled to a GFP of 1, which is sqrt(2 - 2 r) with r their
// Pearson correlation.  NaN when either map has a GFP of zero.
[[nodiscard]] double microstatesDissimilarity(const double* a, const double* b, int channels);

// out[i x count + j] := sum over c of a[i][c] b[j][c], in channel order,
// each product rounded before it is added (the plain loop's bits).
void microstatesProducts(const double* a, int rowsA, const double* b, int rowsB, int channels, double* out);

struct MicrostatesFitSettings {
  int clusters = 4;
  int restarts = 10;      // n_init
  int maxIterations = 300;
  double tolerance = 1e-6;
  std::uint64_t seed = 0;
  // When not empty: one restart a row of `clusters` frame indices (into the
  // maps as given); restarts is then its number of rows.
  std::vector<std::vector<int>> init;
  int threads = 0;  // 0: every core
  // When set: raised from another thread, the restarts end at their next
  // pass and the fit returns stopped (an interactive caller's Ctrl-C).
  const std::atomic<bool>* stop = nullptr;
};

struct MicrostatesFit {
  int clusters = 0;
  int channels = 0;
  std::vector<double> maps;  // clusters x channels, unit norm (an empty class: zeros)
  std::vector<int> labels;   // one a frame as given; -1 for a frame of zero norm
  double gev = 0.0;
  int converged = 0;  // restarts that converged
  int restart = -1;   // the one kept
  std::int64_t iterations = 0;  // over all restarts, for the count of products
};

// Modified k-means: the restart of highest GEV among those that converged.
[[nodiscard]] MicrostatesResult microstatesFit(MicrostatesFit& fit, const double* maps, int frames, int channels,
                                               const MicrostatesFitSettings& settings, std::string& cause);

// sum over frames of |x_n|^2 cos^2(x_n, m_label) / sum |x_n|^2; frames labelled -1 add
// only to the denominator.
[[nodiscard]] double microstatesGev(const double* maps, int frames, int channels, const double* templates,
                                    int clusters, const std::vector<int>& labels);

// The order of the classes: by their share of the GEV, largest first.
[[nodiscard]] std::vector<int> microstatesOrderByGev(const double* maps, int frames, int channels,
                                                     const double* templates, int clusters,
                                                     const std::vector<int>& labels);
// The order of the classes that matches them to given templates (as many,
// same channels), maximising the sum of |Pearson correlation| over the pairs:
// order[i] is the class put at position i, matched to reference i.
[[nodiscard]] std::vector<int> microstatesOrderByTemplates(const double* templates, const double* reference,
                                                           int clusters, int channels);
// Reorders templates (and relabels labels) by order.
void microstatesReorder(MicrostatesFit& fit, const std::vector<int>& order);

// The distance of two maps in the criteria, r their Pearson correlation:
// absolute is 1 - |r|; inverse is 1/|r| - 1, the distance of pycrostates'
// scores, unbounded, so that a correlation of 0 (and |r| so small that 1/|r|
// overflows) gives 1e300 and a map without variance 1e301, the finite values
// numpy's nan_to_num puts there in its place.
enum class MicrostatesDistance : std::int16_t { absolute, inverse };

struct MicrostatesCriteria {
  int clusters = 0;
  double gev = 0, cv = 0, kl = 0, silhouette = 0, calinskiHarabasz = 0, daviesBouldin = 0, dunn = 0;
};

// The criteria of one fit.  dispersionBelow and dispersionAbove: the
// Krzanowski-Lai dispersion W of the fits at K - 1 and K + 1 (NaN where not
// fitted: kl is then NaN).  Silhouette and Dunn run over bands of rows of the
// correlation matrix and never hold it whole.  The distance is that of
// silhouette, Calinski-Harabasz, Davies-Bouldin and Dunn.
[[nodiscard]] MicrostatesResult microstatesCriteria(MicrostatesCriteria& criteria, const double* maps, int frames,
                                                    int channels, const MicrostatesFit& fit, int threads,
                                                    std::string& cause,
                                                    MicrostatesDistance distance = MicrostatesDistance::absolute);
// W(K): the sum over classes of the squared distances of their frames
// (turned to their class map's polarity) from the class mean.
[[nodiscard]] double microstatesDispersion(const double* maps, int frames, int channels, const MicrostatesFit& fit);
// KL(K) = |d(K) / d(K + 1)| with d(K) = W(K - 1) (K - 1)^(2/C) - W(K) K^(2/C).
[[nodiscard]] double microstatesKrzanowskiLai(double wBelow, double w, double wAbove, int clusters, int channels);

struct MicrostatesBackfitSettings {
  double factor = 0.0;  // 0: no smoothing
  int halfWindow = 3;
  double smoothingTolerance = 1e-5;
  int minSegment = 0;  // 0: none
  bool rejectEdges = false;
  double minGfp = 0.0;  // frames of a lower GFP left unlabelled (0: none)
};

[[nodiscard]] MicrostatesResult microstatesBackfit(std::vector<int>& labels, const double* maps, int frames,
                                                   int channels, const double* templates, int clusters,
                                                   const MicrostatesBackfitSettings& settings, std::string& cause);

struct MicrostatesClassStatistics {
  double meanDuration = 0;  // seconds
  double coverage = 0;      // of the labelled frames
  double occurrences = 0;   // segments a second of labelled time
  double gev = 0;           // its share of the GEV over all frames
  double meanCorrelation = 0;
  int segments = 0;
  int frames = 0;
};

struct MicrostatesStatistics {
  std::vector<MicrostatesClassStatistics> classes;
  double unlabelled = 0;            // the share of frames without a class
  std::vector<double> transitions;  // K x K, rows normalised
  std::vector<double> expected;     // K x K, from the classes' frame counts
};

[[nodiscard]] MicrostatesResult microstatesStatistics(MicrostatesStatistics& statistics, const double* maps,
                                                      int frames, int channels, const double* templates, int clusters,
                                                      const std::vector<int>& labels, double samplingRate,
                                                      std::string& cause);

// Pearson correlation of two maps (0 when either has no variance).
[[nodiscard]] double microstatesCorrelation(const double* a, const double* b, int channels);
