#include "batch/microstate_outputs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "batch/batch.h"
#include "batch/npy_bytes.h"
#include "microstates/microstates.h"
#include "microstates/microstates_files.h"
#include "output/atomic_file.h"
#include "output/file_kind.h"
#include "run/run_classes.h"

struct MicrostatesFiles {
  std::vector<std::unique_ptr<AtomicFile>> files;
};

// Each file not committed is abandoned as it goes.
void MicrostatesFilesFree::operator()(MicrostatesFiles* files) const noexcept { delete files; }

namespace {

BatchStatus complain(const std::string& subject, const std::string& text, BatchStatus status = BatchStatus::failed) {
  std::fprintf(stderr, "veskan: %s: %s\n", subject.c_str(), text.c_str());
  return status;
}

bool readInt(std::string_view text, int low, int high, int& out) {
  int v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

bool readReal(std::string_view text, double low, double& out) {
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < low) return false;
  out = v;
  return true;
}

enum class TableFormat { none, npy, csv };

TableFormat tableFormatOf(const std::string& path) {
  if (nameEndsWith(path, ".npy")) return TableFormat::npy;
  if (nameEndsWith(path, ".csv")) return TableFormat::csv;
  return TableFormat::none;
}

std::string csvNumber(double v) {
  if (std::isnan(v)) return "nan";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// One output: its temporary and its text.
struct Pending {
  std::string path, bytes;
};

// A table of doubles, rows x columns, as .npy (float64) or .csv (with a header line).
std::string tableBytes(TableFormat format, const std::vector<std::string>& header, const std::vector<double>& values,
                       std::int64_t rows, std::int64_t columns) {
  std::string out;
  if (format == TableFormat::npy) {
    out = npyHeaderOf("<f8", rows, columns);
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    return out;
  }
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (c) out += ',';
    out += header[c];
  }
  out += '\n';
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      if (c) out += ',';
      out += csvNumber(values[std::size_t(r * columns + c)]);
    }
    out += '\n';
  }
  return out;
}


}  // namespace

const std::vector<MicrostatesOptionName> microstatesOptionNames = {
    {"gfp", true, "--gfp=OUT.npy|OUT.csv",
     "the global field power of every frame (the standard deviation\n"
     "of its used channels), a column a file"},
    {"diss", true, "--diss=OUT.npy|OUT.csv",
     "the dissimilarity sqrt(2 - 2 r) of each frame with the one\n"
     "before it, a column a file, and of the two files' frames n"},
    {"clusters", true, "--clusters=K|K1:K2",
     "microstate classes: the modified k-means (polarity ignored)\n"
     "of both files' maps together; a range fits every K and\n"
     "writes the criteria for choosing one"},
    {"microstates", true, "--microstates=PREFIX",
     "write PREFIX-templates.csv and .npy, PREFIX-labels1.npy,\n"
     "PREFIX-labels2.npy, PREFIX-statistics.csv,\n"
     "PREFIX-transitions.csv, PREFIX-expected-transitions.csv\n"
     "(for a range of K each with -K<K> after PREFIX) and\n"
     "PREFIX-criteria.csv"},
    {"criteria-distance", true, "--criteria-distance=abs|inverse",
     "the criteria's distance of two maps: 1 - |r| (default) or\n"
     "pycrostates' 1/|r| - 1, r their correlation"},
    {"templates", true, "--templates=FILE",
     "class maps (a header of channel labels, a class a line) to\n"
     "fit back onto the files, or with --clusters to order the\n"
     "classes by"},
    {"n-init", true, "--n-init=N", "k-means restarts (default 10)"},
    {"max-iter", true, "--max-iter=N", "iterations a restart at most (default 300)"},
    {"tol", true, "--tol=X", "convergence: the residual changes by less than X of itself\n(default 1e-6)"},
    {"seed", true, "--seed=N", "the seed of the restarts' starting frames (default 0)"},
    {"init", true, "--init=FILE", "the starting frames: one restart a line, K frame indices"},
    {"maps", true, "--maps=gfp-peaks", "the matrix, its figures and the k-means of GFP peaks only"},
    {"group", true, "--group=FILE,FILE,...",
     "group classes: the k-means of these subjects' templates files\n"
     "stacked (each matched to the files' channels by label) in\n"
     "place of the files' maps, ordered against --templates when\n"
     "given; the files are back-fitted onto them"},
    {"peak-distance", true, "--peak-distance=N", "GFP peaks at least N frames apart (default 1)"},
    {"factor", true, "--factor=X, --half-window=B",
     "back-fitting: the window smoothing's factor (default 0: none)\n"
     "and half window in frames (default 3)"},
    {"half-window", true, "", ""},
    {"min-segment", true, "--min-segment=N",
     "back-fitting: segments shorter than N frames go to their\n"
     "neighbours"},
    {"reject-edges", false, "--reject-edges", "back-fitting: the first and last segment unlabelled"},
    {"min-gfp", true, "--min-gfp=X", "back-fitting: frames of a lower GFP unlabelled"},
};

MicrostatesOptionRead microstatesOption(MicrostatesRequest& r, std::string_view name, std::string_view value,
                                        std::string& cause) {
  std::string problem;
  const std::string option = "--" + std::string(name);
  const std::string text(value);
  r.given = true;
  if (name == "gfp" || name == "diss" || name == "microstates" || name == "templates" || name == "init") {
    std::string& target = name == "gfp"           ? r.gfpPath
                          : name == "diss"        ? r.dissPath
                          : name == "microstates" ? r.prefix
                          : name == "templates"   ? r.templatesPath
                                                  : r.initPath;
    target = text;
    if (value.empty()) problem = option + " needs a value";
  } else if (name == "group") {
    r.groupPaths.clear();
    std::size_t from = 0;
    while (from <= value.size()) {
      const std::size_t comma = std::min(value.find(',', from), value.size());
      if (comma == from) {
        problem = option + " needs a list of templates files separated by commas, not '" + text + "'";
        break;
      }
      r.groupPaths.emplace_back(value.substr(from, comma - from));
      from = comma + 1;
    }
  } else if (name == "clusters") {
    const std::size_t colon = value.find(':');
    int low = 0, high = 0;
    const bool ok = colon == value.npos ? readInt(value, 2, microstatesMaxClusters, low) && (high = low, true)
                                        : readInt(value.substr(0, colon), 2, microstatesMaxClusters, low) &&
                                              readInt(value.substr(colon + 1), 2, microstatesMaxClusters, high) &&
                                              low <= high;
    if (!ok)
      problem = option + " needs K or K1:K2 with 2 <= K1 <= K2 <= " + std::to_string(microstatesMaxClusters) +
                ", not '" + text + "'";
    r.clustersLow = low;
    r.clustersHigh = high;
  } else if (name == "n-init") {
    if (!readInt(value, 1, microstatesMaxRestarts, r.restarts))
      problem = option + " needs a number of restarts from 1 to " + std::to_string(microstatesMaxRestarts) +
                ", not '" + text + "'";
  } else if (name == "max-iter") {
    if (!readInt(value, 1, 1000000, r.maxIterations))
      problem = option + " needs a number of iterations from 1 to 1000000, not '" + text + "'";
  } else if (name == "tol") {
    if (!readReal(value, 0, r.tolerance) || !(r.tolerance > 0))
      problem = option + " needs a positive number, not '" + text + "'";
  } else if (name == "seed") {
    std::uint64_t seed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
      problem = option + " needs a whole number from 0, not '" + text + "'";
    r.seed = seed;
  } else if (name == "maps") {
    if (value != "gfp-peaks") problem = option + " takes gfp-peaks, not '" + text + "'";
    r.peaksOnly = true;
  } else if (name == "peak-distance") {
    if (!readInt(value, 1, 1 << 30, r.peakDistance))
      problem = option + " needs a number of frames from 1, not '" + text + "'";
  } else if (name == "factor") {
    if (!readReal(value, 0, r.factor)) problem = option + " needs a number from 0, not '" + text + "'";
  } else if (name == "half-window") {
    if (!readInt(value, 0, 1 << 20, r.halfWindow)) problem = option + " needs a number of frames from 0, not '" + text + "'";
  } else if (name == "min-segment") {
    if (!readInt(value, 0, 1 << 30, r.minSegment)) problem = option + " needs a number of frames from 0, not '" + text + "'";
  } else if (name == "criteria-distance") {
    r.criteriaDistanceGiven = true;
    if (value == "abs")
      r.criteriaDistance = MicrostatesDistance::absolute;
    else if (value == "inverse")
      r.criteriaDistance = MicrostatesDistance::inverse;
    else
      problem = option + " takes abs or inverse, not '" + text + "'";
  } else if (name == "reject-edges") {
    r.rejectEdges = true;
  } else if (name == "min-gfp") {
    if (!readReal(value, 0, r.minGfp)) problem = option + " needs a number from 0, not '" + text + "'";
  } else {
    return MicrostatesOptionRead::notOurs;
  }
  if (problem.empty()) return MicrostatesOptionRead::read;
  cause = std::move(problem);
  return MicrostatesOptionRead::refused;
}

bool microstatesWanted(const MicrostatesRequest& r) {
  return !r.gfpPath.empty() || !r.dissPath.empty() || !r.prefix.empty();
}

BatchStatus microstatesCheck(const MicrostatesRequest& r) {
  const auto bad = [](const std::string& text) {
    std::fprintf(stderr, "veskan: %s\n", text.c_str());
    return BatchStatus::badRequest;
  };
  if (!r.given) return BatchStatus::done;
  for (const auto& [option, path] : {std::pair{"--gfp", &r.gfpPath}, std::pair{"--diss", &r.dissPath}})
    if (!path->empty() && tableFormatOf(*path) == TableFormat::none)
      return bad(*path + ": " + option + " writes .npy or .csv files");
  const bool fitting = r.clustersLow > 0;
  if (!r.prefix.empty() && !fitting && r.templatesPath.empty())
    return bad("--microstates needs --clusters or --templates");
  if ((fitting || !r.templatesPath.empty()) && r.prefix.empty())
    return bad("--clusters and --templates need --microstates=PREFIX for their outputs");
  if (!r.initPath.empty() && (!fitting || r.clustersLow != r.clustersHigh))
    return bad("--init goes with --clusters of one K");
  if (!fitting && (!r.initPath.empty() || !r.groupPaths.empty())) return bad("--init and --group go with --clusters");
  if (!r.groupPaths.empty() && r.peaksOnly) return bad("--group fits templates, which have no GFP peaks");
  if (r.criteriaDistanceGiven && !(fitting && r.clustersLow != r.clustersHigh))
    return bad("--criteria-distance goes with --clusters=K1:K2, whose criteria it changes");
  return BatchStatus::done;
}

std::vector<MicrostatesOutputName> microstatesOutputNames(const MicrostatesRequest& r) {
  std::vector<MicrostatesOutputName> names;
  if (!r.gfpPath.empty()) names.push_back({"--gfp", r.gfpPath});
  if (!r.dissPath.empty()) names.push_back({"--diss", r.dissPath});
  if (r.prefix.empty()) return names;
  const bool range = r.clustersLow > 0 && r.clustersLow != r.clustersHigh;
  // One set of files for each K fitted, or for the templates given.
  const int low = r.clustersLow > 0 ? r.clustersLow : 1;
  const int high = r.clustersLow > 0 ? r.clustersHigh : r.templatesPath.empty() ? 0 : 1;
  for (int k = low; k <= high; ++k) {
    const std::string stem = r.prefix + (range ? "-K" + std::to_string(k) : "");
    for (const char* part : {"-templates.csv", "-templates.npy", "-labels1.npy", "-labels2.npy", "-statistics.csv",
                             "-transitions.csv", "-expected-transitions.csv"})
      names.push_back({"--microstates", stem + part});
  }
  if (range) names.push_back({"--microstates", r.prefix + "-criteria.csv"});
  return names;
}

std::vector<std::string> microstatesInputNames(const MicrostatesRequest& r) {
  std::vector<std::string> names;
  for (const std::string* path : {&r.templatesPath, &r.initPath})
    if (!path->empty()) names.push_back(*path);
  names.insert(names.end(), r.groupPaths.begin(), r.groupPaths.end());
  return names;
}

RunClassesRequest microstatesClassesOf(const MicrostatesRequest& m) {
  RunClassesRequest r;
  r.clusters = m.clustersLow;
  r.templatesPath = m.templatesPath;
  r.initPath = m.initPath;
  r.restarts = m.restarts;
  r.maxIterations = m.maxIterations;
  r.tolerance = m.tolerance;
  r.seed = m.seed;
  r.peakDistance = m.peaksOnly ? m.peakDistance : 0;
  r.factor = m.factor;
  r.halfWindow = m.halfWindow;
  r.minSegment = m.minSegment;
  r.rejectEdges = m.rejectEdges;
  r.minGfp = m.minGfp;
  r.clustersHigh = m.clustersHigh;
  r.criteriaDistance = m.criteriaDistance;
  r.groupPaths = m.groupPaths;
  return r;
}

BatchStatus microstatesWrite(const MicrostatesRequest& r, const MicrostatesRun& run, MicrostatesFilesHandle& handle) {
  handle.reset(new MicrostatesFiles);
  if (!microstatesWanted(r)) return BatchStatus::done;
  // The maps as the run prepared them, unscaled, which the load kept, and the
  // classes of them the screens show too.
  RunClassesRequest classes = microstatesClassesOf(r);
  classes.ratesNeeded = true;
  RunMicrostates computed;
  if (std::string cause; runMicrostates(run.run, classes, run.sameFile, computed, cause) != RunClassesResult::ok) {
    std::fprintf(stderr, "veskan: %s\n", cause.c_str());
    return BatchStatus::failed;
  }
  const std::vector<int>& used = run.run.montage.usedChannels;
  const int channels = computed.channels;
  const std::array<RunClassMaps, 2>& files = computed.files;
  std::vector<RunClassFit>& fits = computed.fits;
  std::vector<Pending> pending;

  if (!r.gfpPath.empty()) {
    const int rows = std::max(files[0].frames, files[1].frames);
    std::vector<double> table(std::size_t(rows) * 2, std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i < 2; ++i) {
      const std::vector<double> g = microstatesGfp(files[std::size_t(i)].values.data(), files[std::size_t(i)].frames, channels);
      for (std::size_t n = 0; n < g.size(); ++n) table[n * 2 + std::size_t(i)] = g[n];
    }
    pending.push_back({r.gfpPath, tableBytes(tableFormatOf(r.gfpPath), {"gfp1", "gfp2"}, table, rows, 2)});
  }
  if (!r.dissPath.empty()) {
    const int rows = std::max(files[0].frames, files[1].frames);
    std::vector<double> table(std::size_t(rows) * 3, std::numeric_limits<double>::quiet_NaN());
    const auto mapAt = [&](int i, int n) {
      return files[std::size_t(i)].values.data() + std::size_t(n) * std::size_t(channels);
    };
    for (int i = 0; i < 2; ++i)
      for (int n = 1; n < files[std::size_t(i)].frames; ++n)
        table[std::size_t(n) * 3 + std::size_t(i)] = microstatesDissimilarity(mapAt(i, n - 1), mapAt(i, n), channels);
    for (int n = 0; n < std::min(files[0].frames, files[1].frames); ++n)
      table[std::size_t(n) * 3 + 2] = microstatesDissimilarity(mapAt(0, n), mapAt(1, n), channels);
    pending.push_back({r.dissPath, tableBytes(tableFormatOf(r.dissPath), {"consecutive1", "consecutive2", "between"},
                                              table, rows, 3)});
  }

  const bool range = r.clustersLow > 0 && r.clustersLow != r.clustersHigh;
  for (RunClassFit& c : fits) {
    const std::string stem = r.prefix + (range ? "-K" + std::to_string(c.clusters) : "");
    std::vector<std::string> header = files[0].labels;
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i].empty()) header[i] = "ch" + std::to_string(used[i] + 1);
    pending.push_back({stem + "-templates.csv", microstatesTemplatesText(header, c.templates.data(), c.clusters)});
    pending.push_back({stem + "-templates.npy", tableBytes(TableFormat::npy, {}, c.templates, c.clusters, channels)});
    std::string statistics = "file,class,mean_duration_s,coverage,occurrences_per_s,gev,mean_correlation\n";
    std::string transitions = "file,from", expected = "file,from";
    for (int k = 0; k < c.clusters; ++k) {
      const std::string column = std::to_string(k + 1);
      transitions.append(",to").append(column);
      expected.append(",to").append(column);
    }
    transitions += '\n';
    expected += '\n';
    for (int i = 0; i < 2; ++i) {
      const RunClassMaps& f = files[std::size_t(i)];
      std::vector<int>& labels = c.labels[std::size_t(i)];
      pending.push_back({stem + "-labels" + std::to_string(i + 1) + ".npy", npyInt64Bytes(labels)});
      MicrostatesStatistics s;
      std::string cause;
      if (microstatesStatistics(s, f.values.data(), f.frames, channels, c.templates.data(), c.clusters, labels, f.rate,
                                cause) != MicrostatesResult::ok)
        return complain(runName(run.run, i + 1), cause);
      std::vector<int>().swap(labels);
      const std::string file = std::to_string(i + 1);
      for (int k = 0; k < c.clusters; ++k) {
        const MicrostatesClassStatistics& m = s.classes[std::size_t(k)];
        statistics += file + "," + std::to_string(k + 1) + "," + csvNumber(m.meanDuration) + "," +
                      csvNumber(m.coverage) + "," + csvNumber(m.occurrences) + "," + csvNumber(m.gev) + "," +
                      csvNumber(m.meanCorrelation) + "\n";
        transitions += file + "," + std::to_string(k + 1);
        expected += file + "," + std::to_string(k + 1);
        for (int j = 0; j < c.clusters; ++j) {
          transitions.append(",").append(csvNumber(s.transitions[std::size_t(k * c.clusters + j)]));
          expected.append(",").append(csvNumber(s.expected[std::size_t(k * c.clusters + j)]));
        }
        transitions += '\n';
        expected += '\n';
      }
      statistics += file + ",unlabelled,," + csvNumber(s.unlabelled) + ",,,\n";
    }
    pending.push_back({stem + "-statistics.csv", statistics});
    pending.push_back({stem + "-transitions.csv", transitions});
    pending.push_back({stem + "-expected-transitions.csv", expected});
  }
  if (range) {
    std::string table = "clusters,gev,cv,kl,silhouette,calinski_harabasz,davies_bouldin,dunn\n";
    for (std::size_t i = 0; i < fits.size(); ++i) {
      MicrostatesCriteria& m = fits[i].criteria;
      if (i > 0 && i + 1 < fits.size())
        m.kl = microstatesKrzanowskiLai(fits[i - 1].dispersion, fits[i].dispersion, fits[i + 1].dispersion,
                                        fits[i].clusters, channels);
      table += std::to_string(fits[i].clusters) + "," + csvNumber(m.gev) + "," + csvNumber(m.cv) + "," +
               csvNumber(m.kl) + "," + csvNumber(m.silhouette) + "," + csvNumber(m.calinskiHarabasz) + "," +
               csvNumber(m.daviesBouldin) + "," + csvNumber(m.dunn) + "\n";
    }
    pending.push_back({r.prefix + "-criteria.csv", table});
  }

  for (const Pending& p : pending) {
    auto file = std::make_unique<AtomicFile>();
    const bool opened = atomicFileOpen(*file, p.path) == AtomicFileResult::done;
    AtomicFile& f = *file;
    handle->files.push_back(std::move(file));
    if (!opened || std::fwrite(p.bytes.data(), 1, p.bytes.size(), f.file) != p.bytes.size())
      return complain(p.path, std::string("cannot write: ") + std::strerror(f.error != 0 ? f.error : EIO));
  }
  return BatchStatus::done;
}

BatchStatus microstatesCommit(MicrostatesFilesHandle& handle) {
  if (!handle) return BatchStatus::done;
  for (auto& f : handle->files)
    if (atomicFileCommit(*f) != AtomicFileResult::done)
      return complain(f->finalPath, std::string("cannot write: ") + std::strerror(f->error != 0 ? f->error : EIO));
  return BatchStatus::done;
}
