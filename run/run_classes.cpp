#include "run/run_classes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "microstates/microstates.h"
#include "microstates/microstates_files.h"
#include "output/output_checks.h"
#include "run/loaded_run.h"
#include "run/prepared_maps.h"

namespace {

// Templates and starting frames are small: a file beyond this is no such file.
constexpr std::size_t smallFileLimit = std::size_t(64) << 20;

RunClassesResult readSmallFile(const std::string& path, std::string& text, std::string& cause) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    cause = path + ": cannot read: " + std::strerror(errno);
    return RunClassesResult::cannotRead;
  }
  text.clear();
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (text.size() + got > smallFileLimit) {
      std::fclose(f);
      cause = path + ": larger than " + std::to_string(smallFileLimit / (1024 * 1024)) +
              " MB, more than such a file can need";
      return RunClassesResult::cannotRead;
    }
    text.append(buffer, got);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (!failed) return RunClassesResult::ok;
  cause = path + ": cannot read";
  return RunClassesResult::cannotRead;
}

RunClassesResult readTemplatesFile(const std::string& path, MicrostatesTemplates& templates, std::string& cause) {
  std::string text;
  if (const RunClassesResult read = readSmallFile(path, text, cause); read != RunClassesResult::ok) return read;
  std::string why;
  if (microstatesTemplatesParse(templates, text, why) == MicrostatesFileResult::ok) return RunClassesResult::ok;
  cause = path + ": " + why;
  return RunClassesResult::refused;
}

RunClassesResult readInitFile(const std::string& path, std::vector<std::vector<int>>& init, std::string& cause) {
  std::string text;
  if (const RunClassesResult read = readSmallFile(path, text, cause); read != RunClassesResult::ok) return read;
  std::string why;
  if (microstatesInitParse(init, text, why) == MicrostatesFileResult::ok) return RunClassesResult::ok;
  cause = path + ": " + why;
  return RunClassesResult::refused;
}

// Each file's maps, rate and used channels' labels.
RunClassesResult filesOf(const LoadedRun& run, RunMicrostates& m, std::string& cause) {
  const std::vector<int>& used = run.montage.usedChannels;
  m.channels = int(used.size());
  if (m.channels < 2) {
    cause = run.name1 + ": microstates need at least 2 used channels";
    return RunClassesResult::refused;
  }
  for (int i = 0; i < 2; ++i) {
    const LoadedSeries& loaded = run.files[std::size_t(i)];
    RunClassMaps& f = m.files[std::size_t(i)];
    const std::string& name = runName(run, i + 1);
    f.rate = loaded.samplingRate.value_or(run.settings.preparation.rateHz);
    int notFinite = 0;
    switch (runMicrostateMaps(run, i + 1, f.values, f.frames, notFinite)) {
      case RunMaps::ok: break;
      case RunMaps::noMemory: cause = name + ": ERROR: Out of memory"; return RunClassesResult::noMemory;
      case RunMaps::notFinite:
        cause = name + ": frame " + std::to_string(notFinite) + " holds a value that is not a number";
        return RunClassesResult::refused;
      case RunMaps::notKept:
        cause = name + ": the run was loaded without its maps as prepared, which the classes take";
        return RunClassesResult::refused;
    }
    for (int c : used) {
      std::string label = c < int(loaded.labels.size()) ? loaded.labels[std::size_t(c)] : "";
      if (label.empty() && c < int(run.montage.labels.size())) label = run.montage.labels[std::size_t(c)];
      f.labels.push_back(label);
    }
  }
  return RunClassesResult::ok;
}

// A templates file's classes over the files' channels: by label where every
// used channel has one, else in order where the counts agree.
RunClassesResult templatesOf(const std::string& path, const RunMicrostates& m, const std::string& name1,
                             std::vector<double>& maps, int& clusters, std::string& cause) {
  MicrostatesTemplates t;
  if (const RunClassesResult read = readTemplatesFile(path, t, cause); read != RunClassesResult::ok) return read;
  const std::array<RunClassMaps, 2>& files = m.files;
  bool labelled = true;
  for (const std::string& l : files[0].labels) labelled = labelled && !l.empty();
  std::string why;
  if (labelled) {
    if (microstatesTemplatesMatch(maps, t, files[0].labels, why) != MicrostatesFileResult::ok) {
      cause = path + ": " + why + ", a channel of " + name1;
      return RunClassesResult::refused;
    }
    if (files[1].labels != files[0].labels) {
      cause = path + ": the two files' channels have other labels; the templates fit one of them";
      return RunClassesResult::refused;
    }
  } else if (int(t.labels.size()) == m.channels) {
    maps = t.maps;
  } else {
    cause = path + ": the templates have " + std::to_string(t.labels.size()) +
            " channels and the files, without labels, " + std::to_string(m.channels);
    return RunClassesResult::refused;
  }
  clusters = t.clusters;
  return RunClassesResult::ok;
}

// What the k-means takes: the group's class maps stacked, or both files'
// maps together (once where they are one file), or their GFP peaks only.
RunClassesResult pooledOf(const LoadedRun& run, const RunClassesRequest& r, const RunMicrostates& m, bool sameFile,
                          std::vector<double>& pooled, std::string& cause) {
  const std::size_t channels = std::size_t(m.channels);
  try {
    for (const std::string& path : r.groupPaths) {
      std::vector<double> maps;
      int clusters = 0;
      if (const RunClassesResult read = templatesOf(path, m, run.name1, maps, clusters, cause);
          read != RunClassesResult::ok)
        return read;
      pooled.insert(pooled.end(), maps.begin(), maps.end());
    }
    const int parts = !r.groupPaths.empty() ? 0 : sameFile ? 1 : 2;
    for (int i = 0; i < parts; ++i) {
      const RunClassMaps& f = m.files[std::size_t(i)];
      std::vector<int> frames;
      if (r.peakDistance > 0) {
        frames = microstatesPeaks(microstatesGfp(f.values.data(), f.frames, m.channels), r.peakDistance);
      } else {
        frames.resize(std::size_t(f.frames));
        for (int n = 0; n < f.frames; ++n) frames[std::size_t(n)] = n;
      }
      for (int n : frames)
        pooled.insert(pooled.end(), f.values.begin() + std::ptrdiff_t(std::size_t(n) * channels),
                      f.values.begin() + std::ptrdiff_t(std::size_t(n + 1) * channels));
    }
  } catch (const std::bad_alloc&) {
    cause = run.name1 + ": ERROR: Out of memory";
    return RunClassesResult::noMemory;
  }
  return RunClassesResult::ok;
}

}  // namespace

RunClassesResult runClassesCheckFiles(const RunClassesRequest& request, std::string& cause) {
  if (!request.templatesPath.empty()) {
    MicrostatesTemplates t;
    if (const RunClassesResult read = readTemplatesFile(request.templatesPath, t, cause); read != RunClassesResult::ok)
      return read;
  }
  if (!request.initPath.empty()) {
    std::vector<std::vector<int>> init;
    if (const RunClassesResult read = readInitFile(request.initPath, init, cause); read != RunClassesResult::ok)
      return read;
  }
  return RunClassesResult::ok;
}

RunClassesResult runMicrostates(const LoadedRun& run, const RunClassesRequest& r, bool sameFile, RunMicrostates& m,
                                std::string& cause) {
  m = RunMicrostates{};
  if (const RunClassesResult made = filesOf(run, m, cause); made != RunClassesResult::ok) return made;
  const int channels = m.channels;

  std::vector<double> given;
  int givenClusters = 0;
  if (!r.templatesPath.empty())
    if (const RunClassesResult read = templatesOf(r.templatesPath, m, run.name1, given, givenClusters, cause);
        read != RunClassesResult::ok)
      return read;
  std::vector<std::vector<int>> init;
  if (!r.initPath.empty())
    if (const RunClassesResult read = readInitFile(r.initPath, init, cause); read != RunClassesResult::ok) return read;

  if (r.clusters > 0) {
    std::vector<double> pooled;
    if (const RunClassesResult made = pooledOf(run, r, m, sameFile, pooled, cause); made != RunClassesResult::ok)
      return made;
    const int pooledFrames = int(pooled.size() / std::size_t(channels));
    const int high = std::max(r.clusters, r.clustersHigh);
    for (int k = r.clusters; k <= high; ++k) {
      MicrostatesFitSettings settings;
      settings.clusters = k;
      settings.restarts = r.restarts;
      settings.maxIterations = r.maxIterations;
      settings.tolerance = r.tolerance;
      settings.seed = r.seed;
      settings.init = init;
      settings.threads = run.settings.threads.count;
      MicrostatesFit fit;
      std::string why;
      if (microstatesFit(fit, pooled.data(), pooledFrames, channels, settings, why) != MicrostatesResult::ok) {
        cause = (r.initPath.empty() ? "--clusters=" + std::to_string(k) : r.initPath) + ": " + why;
        return RunClassesResult::refused;
      }
      if (givenClusters == k)
        microstatesReorder(fit, microstatesOrderByTemplates(fit.maps.data(), given.data(), k, channels));
      else
        microstatesReorder(fit,
                           microstatesOrderByGev(pooled.data(), pooledFrames, channels, fit.maps.data(), k, fit.labels));
      RunClassFit c;
      c.clusters = k;
      if (high != r.clusters) {
        if (microstatesCriteria(c.criteria, pooled.data(), pooledFrames, channels, fit, settings.threads, why,
                                r.criteriaDistance) != MicrostatesResult::ok) {
          cause = "--clusters=" + std::to_string(k) + ": " + why;
          return RunClassesResult::refused;
        }
        c.dispersion = microstatesDispersion(pooled.data(), pooledFrames, channels, fit);
      }
      c.templates = std::move(fit.maps);
      m.fits.push_back(std::move(c));
    }
  } else if (givenClusters > 0) {
    RunClassFit c;
    c.clusters = givenClusters;
    c.templates = std::move(given);
    m.fits.push_back(std::move(c));
  }

  if (r.ratesNeeded && !m.fits.empty())
    for (int i = 0; i < 2; ++i)
      if (!(m.files[std::size_t(i)].rate > 0)) {
        cause = runName(run, i + 1) + ": the statistics need a sampling rate, which this file has not (give --rate=HZ)";
        return RunClassesResult::refused;
      }

  MicrostatesBackfitSettings settings;
  settings.factor = r.factor;
  settings.halfWindow = r.halfWindow;
  settings.minSegment = r.minSegment;
  settings.rejectEdges = r.rejectEdges;
  settings.minGfp = r.minGfp;
  for (RunClassFit& c : m.fits)
    for (int i = 0; i < 2; ++i) {
      const RunClassMaps& f = m.files[std::size_t(i)];
      std::string why;
      const MicrostatesResult fitted = microstatesBackfit(c.labels[std::size_t(i)], f.values.data(), f.frames,
                                                          channels, c.templates.data(), c.clusters, settings, why);
      if (fitted == MicrostatesResult::zeroTemplate && r.clusters > 0) {
        // A class of the k-means's own, not the file's fault: it got no map of
        // a shape, as when the maps hold fewer shapes than classes.
        cause = "--clusters=" + std::to_string(c.clusters) + ": the fit's " + why +
                ": the maps hold fewer different shapes that are not flat than classes";
        return RunClassesResult::refused;
      }
      if (fitted != MicrostatesResult::ok) {
        cause = runName(run, i + 1) + ": " + why;
        return RunClassesResult::refused;
      }
    }
  return RunClassesResult::ok;
}

RunClassesResult computeRunClasses(const LoadedRun& run, bool sameFile, RunClasses& classes, std::string& cause) {
  classes = RunClasses{};
  if (!runClassesAsked(run.settings.classes)) return RunClassesResult::ok;
  RunMicrostates m;
  if (const RunClassesResult made = runMicrostates(run, run.settings.classes, sameFile, m, cause);
      made != RunClassesResult::ok)
    return made;
  classes.channels = m.channels;
  if (m.fits.empty()) return RunClassesResult::ok;
  RunClassFit& fit = m.fits.front();
  classes.clusters = fit.clusters;
  classes.templates = std::move(fit.templates);
  classes.labels = std::move(fit.labels);
  return RunClassesResult::ok;
}

bool runFilesAreOne(const LoadedRun& run, const FileIdentity& file1, const FileIdentity& file2) {
  const RunSettings& s = run.settings;
  // One recording averaged over two conditions' epochs gives two series.
  return outputSameFile(file1, file2) && s.start1.kind == s.start2.kind && s.start1.value == s.start2.value &&
         run.frames1 == run.frames2 && s.preparation.epochs[0] == s.preparation.epochs[1];
}

int runFrameClass(const LoadedRun& run, const RunClasses& classes, int file, int frame) {
  const std::vector<int>& labels = classes.labels[file == 2 ? 1 : 0];
  const int loaded = runLoadedFrame(run, file, frame);
  return loaded >= 0 && std::size_t(loaded) < labels.size() ? labels[std::size_t(loaded)] : -1;
}

std::vector<double> runSeriesGfp(const LoadedRun& run, int file) {
  const MapSeries& series = runSeries(run, file);
  const std::vector<int>& used = run.montage.usedChannels;
  std::vector<double> gfp(std::size_t(std::max(series.frames, 0)), 0.0);
  if (used.empty()) return gfp;
  for (int n = 0; n < series.frames; ++n) {
    const float* map = mapOf(series, n);
    double sum = 0.0;
    for (int c : used) sum += double(map[c]);
    const double mean = sum / double(used.size());
    double squares = 0.0;
    for (int c : used) squares += (double(map[c]) - mean) * (double(map[c]) - mean);
    const double scale = std::size_t(n) < series.unitScale.size() ? series.unitScale[std::size_t(n)] : 1.0;
    const double value = std::sqrt(squares / double(used.size())) * scale;
    gfp[std::size_t(n)] = std::isfinite(value) ? value : 0.0;
  }
  return gfp;
}
