// The compiled half of veskan.microstates, veskan.gfp and veskan.gfp_peaks.
// The Python half (veskan/microstates.py) turns the arguments into float64
// C-order arrays; this file checks the shapes again and runs the library
// without the interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "microstates/microstates.h"
#include "python/microstates_module.h"

namespace py = pybind11;

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

struct Maps {
  const double* data = nullptr;
  int rows = 0;
  int channels = 0;
};

Maps mapsOf(const Doubles& a, const char* name) {
  if (a.ndim() != 2) throw py::value_error(std::string(name) + " must have two dimensions (maps x channels)");
  if (a.shape(0) > INT32_MAX || a.shape(1) > INT32_MAX) throw py::value_error(std::string(name) + " is too large");
  return {a.data(), int(a.shape(0)), int(a.shape(1))};
}

[[noreturn]] void fail(const std::string& cause) { throw py::value_error(cause); }

py::array_t<double> doubles(const std::vector<double>& v, py::ssize_t rows, py::ssize_t columns) {
  py::array_t<double> out(columns > 0 ? std::vector<py::ssize_t>{rows, columns} : std::vector<py::ssize_t>{rows});
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

py::array_t<std::int64_t> integers(const std::vector<int>& v) {
  py::array_t<std::int64_t> out(py::ssize_t(v.size()));
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

py::array_t<double> gfp(const Doubles& x) {
  const Maps m = mapsOf(x, "X");
  std::vector<double> g;
  {
    py::gil_scoped_release free;
    g = microstatesGfp(m.data, m.rows, m.channels);
  }
  return doubles(g, py::ssize_t(g.size()), 0);
}

py::array_t<std::int64_t> peaks(const Doubles& g, int distance) {
  if (g.ndim() != 1) throw py::value_error("gfp must have one dimension");
  std::vector<double> values(g.data(), g.data() + g.shape(0));
  return integers(microstatesPeaks(values, distance));
}

py::array_t<double> dissimilarity(const Doubles& a, const Doubles& b) {
  const Maps ma = mapsOf(a, "a"), mb = mapsOf(b, "b");
  if (ma.rows != mb.rows || ma.channels != mb.channels) fail("a and b must have the same shape");
  std::vector<double> d(std::size_t(ma.rows));
  for (int n = 0; n < ma.rows; ++n)
    d[std::size_t(n)] = microstatesDissimilarity(ma.data + std::size_t(n) * std::size_t(ma.channels),
                                                 mb.data + std::size_t(n) * std::size_t(mb.channels), ma.channels);
  return doubles(d, py::ssize_t(d.size()), 0);
}

py::tuple fit(const Doubles& x, int clusters, int restarts, int maxIterations, double tolerance, std::uint64_t seed,
              const std::vector<std::vector<int>>& init, int threads) {
  const Maps m = mapsOf(x, "X");
  MicrostatesFitSettings settings;
  settings.clusters = clusters;
  settings.restarts = restarts;
  settings.maxIterations = maxIterations;
  settings.tolerance = tolerance;
  settings.seed = seed;
  settings.init = init;
  settings.threads = threads;
  MicrostatesFit result;
  std::string cause;
  MicrostatesResult status;
  // A fit can take minutes: it runs on a thread of its own while this one,
  // on Python's main thread, looks for a Ctrl-C every twentieth of a second
  // (Python runs signal handlers only there and only with the lock).
  std::atomic<bool> stop{false};
  settings.stop = &stop;
  const bool mainThread = PyThread_get_thread_ident() ==
                          py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  bool interrupted = false;
  {
    py::gil_scoped_release free;
    std::packaged_task<MicrostatesResult()> task(
        [&] { return microstatesFit(result, m.data, m.rows, m.channels, settings, cause); });
    std::future<MicrostatesResult> done = task.get_future();
    std::thread worker(std::move(task));
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      if (!mainThread || interrupted) continue;
      const py::gil_scoped_acquire locked;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        stop = true;
      }
    }
    worker.join();
    status = done.get();
  }
  if (interrupted) throw py::error_already_set();
  if (status != MicrostatesResult::ok) fail(cause);
  return py::make_tuple(doubles(result.maps, clusters, m.channels), integers(result.labels), result.gev,
                        result.converged, result.restart);
}

py::array_t<std::int64_t> order(const Doubles& x, const Doubles& templates, const std::vector<int>& labels,
                                py::object reference) {
  const Maps m = mapsOf(x, "X"), t = mapsOf(templates, "maps");
  // The GEV of each class reads every map against its class map channel by channel.
  if (m.channels != t.channels) fail("the maps and the templates must have the same channels");
  if (int(labels.size()) != m.rows)
    fail("there are " + std::to_string(labels.size()) + " labels for " + std::to_string(m.rows) + " frames");
  // Shares or costs that are no number have no order.
  const auto finite = [](const Maps& a, const char* what) {
    for (std::size_t v = 0; v < std::size_t(a.rows) * std::size_t(a.channels); ++v)
      if (!std::isfinite(a.data[v]))
        fail(std::string(what) + " " + std::to_string(v / std::size_t(a.channels) + 1) +
             " holds a value that is not a number");
  };
  finite(m, "map");
  finite(t, "template");
  if (reference.is_none()) return integers(microstatesOrderByGev(m.data, m.rows, m.channels, t.data, t.rows, labels));
  const Doubles r = reference.cast<Doubles>();
  const Maps rm = mapsOf(r, "reference");
  if (rm.rows != t.rows || rm.channels != t.channels) fail("the reference templates must have the maps' shape");
  finite(rm, "reference template");
  return integers(microstatesOrderByTemplates(t.data, rm.data, t.rows, t.channels));
}

py::array_t<std::int64_t> backfit(const Doubles& x, const Doubles& templates, double factor, int halfWindow,
                                  double tolerance, int minSegment, bool rejectEdges, double minGfp) {
  const Maps m = mapsOf(x, "X"), t = mapsOf(templates, "maps");
  if (m.channels != t.channels) fail("the maps and the templates must have the same channels");
  MicrostatesBackfitSettings settings;
  settings.factor = factor;
  settings.halfWindow = halfWindow;
  settings.smoothingTolerance = tolerance;
  settings.minSegment = minSegment;
  settings.rejectEdges = rejectEdges;
  settings.minGfp = minGfp;
  std::vector<int> labels;
  std::string cause;
  MicrostatesResult status;
  {
    py::gil_scoped_release free;
    status = microstatesBackfit(labels, m.data, m.rows, m.channels, t.data, t.rows, settings, cause);
  }
  if (status != MicrostatesResult::ok) fail(cause);
  return integers(labels);
}

py::dict statistics(const Doubles& x, const Doubles& templates, const std::vector<int>& labels, double rate) {
  const Maps m = mapsOf(x, "X"), t = mapsOf(templates, "maps");
  if (m.channels != t.channels) fail("the maps and the templates must have the same channels");
  MicrostatesStatistics s;
  std::string cause;
  if (microstatesStatistics(s, m.data, m.rows, m.channels, t.data, t.rows, labels, rate, cause) !=
      MicrostatesResult::ok)
    fail(cause);
  std::vector<double> durations, coverage, occurrences, gev, correlation;
  for (const MicrostatesClassStatistics& c : s.classes) {
    durations.push_back(c.meanDuration);
    coverage.push_back(c.coverage);
    occurrences.push_back(c.occurrences);
    gev.push_back(c.gev);
    correlation.push_back(c.meanCorrelation);
  }
  const py::ssize_t K = t.rows;
  py::dict out;
  out["meandurs"] = doubles(durations, K, 0);
  out["timecov"] = doubles(coverage, K, 0);
  out["occurrences"] = doubles(occurrences, K, 0);
  out["gev"] = doubles(gev, K, 0);
  out["mean_corr"] = doubles(correlation, K, 0);
  out["unlabeled"] = s.unlabelled;
  out["transitions"] = doubles(s.transitions, K, K);
  out["expected_transitions"] = doubles(s.expected, K, K);
  return out;
}

py::dict criteria(const Doubles& x, const Doubles& templates, const std::vector<int>& labels, int threads,
                  bool inverse) {
  const Maps m = mapsOf(x, "X"), t = mapsOf(templates, "maps");
  if (m.channels != t.channels) fail("the maps and the templates must have the same channels");
  if (int(labels.size()) != m.rows) fail("there must be one label a map");
  MicrostatesFit f;
  f.clusters = t.rows;
  f.channels = t.channels;
  f.maps.assign(t.data, t.data + std::size_t(t.rows) * std::size_t(t.channels));
  f.labels = labels;
  for (int l : labels)
    if (l < -1 || l >= t.rows) fail("label " + std::to_string(l) + " is not a class");
  MicrostatesCriteria c;
  std::string cause;
  MicrostatesResult status;
  {
    py::gil_scoped_release free;
    status = microstatesCriteria(c, m.data, m.rows, m.channels, f, threads, cause,
                                 inverse ? MicrostatesDistance::inverse : MicrostatesDistance::absolute);
  }
  if (status != MicrostatesResult::ok) fail(cause);
  py::dict out;
  out["gev"] = c.gev;
  out["cv"] = c.cv;
  out["silhouette"] = c.silhouette;
  out["calinski_harabasz"] = c.calinskiHarabasz;
  out["davies_bouldin"] = c.daviesBouldin;
  out["dunn"] = c.dunn;
  out["dispersion"] = microstatesDispersion(m.data, m.rows, m.channels, f);
  return out;
}

}  // namespace

void bindMicrostates(py::module_& m) {
  m.def("ms_gfp", &gfp);
  m.def("ms_peaks", &peaks);
  m.def("ms_diss", &dissimilarity);
  m.def("ms_fit", &fit);
  m.def("ms_order", &order);
  m.def("ms_backfit", &backfit);
  m.def("ms_statistics", &statistics);
  m.def("ms_criteria", &criteria);
  m.def("ms_krzanowski_lai", &microstatesKrzanowskiLai);
}
