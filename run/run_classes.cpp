#include "run/run_classes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "microstates/microstates.h"
#include "microstates/microstates_files.h"
#include "run/loaded_run.h"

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

// One file's maps as the microstates see them: its used channels in double,
// average-referenced when the run is, with the used channels' labels.
struct FileMaps {
  std::vector<double> values;
  int frames = 0;
  std::vector<std::string> labels;  // "" where none
};

RunClassesResult fileMapsOf(const LoadedRun& run, const LoadedSeries& loaded, int file, FileMaps& f,
                            std::string& cause) {
  const std::vector<int>& used = run.montage.usedChannels;
  const std::size_t channels = used.size();
  f.frames = loaded.series.frames;
  try {
    f.values.resize(std::size_t(f.frames) * channels);
  } catch (const std::bad_alloc&) {
    cause = runName(run, file) + ": ERROR: Out of memory";
    return RunClassesResult::noMemory;
  }
  for (int n = 0; n < f.frames; ++n) {
    const float* map = mapOf(loaded.series, n);
    double* out = f.values.data() + std::size_t(n) * channels;
    double sum = 0.0;
    for (std::size_t c = 0; c < channels; ++c) {
      out[c] = double(map[used[c]]);
      if (!std::isfinite(out[c])) {
        cause = runName(run, file) + ": frame " + std::to_string(n) + " holds a value that is not a number";
        return RunClassesResult::refused;
      }
      sum = sum + out[c];
    }
    if (run.settings.averageReference)
      for (std::size_t c = 0; c < channels; ++c) out[c] = out[c] - sum / double(channels);
  }
  for (int c : used) {
    std::string label = c < int(loaded.labels.size()) ? loaded.labels[std::size_t(c)] : "";
    if (label.empty() && c < int(run.montage.labels.size())) label = run.montage.labels[std::size_t(c)];
    f.labels.push_back(label);
  }
  return RunClassesResult::ok;
}

// The templates' columns of the files' channels: by label where every used
// channel has one, else in order where the counts agree.
RunClassesResult matchTemplates(const std::string& path, const MicrostatesTemplates& t,
                                const std::array<FileMaps, 2>& files, const std::string& name1,
                                std::vector<double>& maps, std::string& cause) {
  const std::size_t channels = files[0].labels.size();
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
    return RunClassesResult::ok;
  }
  if (t.labels.size() == channels) {
    maps = t.maps;
    return RunClassesResult::ok;
  }
  cause = path + ": the templates have " + std::to_string(t.labels.size()) + " channels and the files, without labels, " +
          std::to_string(channels);
  return RunClassesResult::refused;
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

RunClassesResult computeRunClasses(const LoadedRun& run, bool sameFile, RunClasses& classes, std::string& cause) {
  classes = RunClasses{};
  const RunClassesRequest& r = run.settings.classes;
  if (!runClassesAsked(r)) return RunClassesResult::ok;
  // The maps as the run prepared them, unscaled.
  const RunSettings& s = run.settings;
  const std::array<SeriesSource, 2> sources{SeriesSource{run.name1, s.start1, run.frames1},
                                            SeriesSource{run.name2, s.start2, run.frames2}};
  const SeriesOptions options{run.lockstep ? SeriesOptions::Reading::lockstep : SeriesOptions::Reading::eachAlone,
                              s.averageReference, s.threads, false, s.preparation, commandLineNames};
  std::array<LoadedSeries, 2> unscaled;
  SeriesFailure failure;
  if (loadSeries(sources, run.montage, options, unscaled, failure) != SeriesLoad::ok) {
    cause = runName(run, failure.file) + ": " + describeSeriesFailure(failure, commandLineNames);
    return failure.kind == SeriesLoad::noMemory ? RunClassesResult::noMemory : RunClassesResult::cannotRead;
  }
  const int channels = int(run.montage.usedChannels.size());
  if (channels < 2) {
    cause = run.name1 + ": microstates need at least 2 used channels";
    return RunClassesResult::refused;
  }
  std::array<FileMaps, 2> files;
  for (int i = 0; i < 2; ++i)
    if (const RunClassesResult made = fileMapsOf(run, unscaled[std::size_t(i)], i + 1, files[std::size_t(i)], cause);
        made != RunClassesResult::ok)
      return made;
  unscaled = {};

  std::vector<double> given;
  int givenClusters = 0;
  if (!r.templatesPath.empty()) {
    MicrostatesTemplates t;
    if (const RunClassesResult read = readTemplatesFile(r.templatesPath, t, cause); read != RunClassesResult::ok)
      return read;
    if (const RunClassesResult matched = matchTemplates(r.templatesPath, t, files, run.name1, given, cause);
        matched != RunClassesResult::ok)
      return matched;
    givenClusters = t.clusters;
  }
  std::vector<std::vector<int>> init;
  if (!r.initPath.empty())
    if (const RunClassesResult read = readInitFile(r.initPath, init, cause); read != RunClassesResult::ok) return read;

  if (r.clusters > 0) {
    // Both files' maps together (once where they are one file), or their GFP
    // peaks only.
    std::vector<double> pooled;
    try {
      for (int i = 0; i < (sameFile ? 1 : 2); ++i) {
        const FileMaps& f = files[std::size_t(i)];
        std::vector<int> frames;
        if (r.peakDistance > 0) {
          frames = microstatesPeaks(microstatesGfp(f.values.data(), f.frames, channels), r.peakDistance);
        } else {
          frames.resize(std::size_t(f.frames));
          for (int n = 0; n < f.frames; ++n) frames[std::size_t(n)] = n;
        }
        for (int n : frames)
          pooled.insert(pooled.end(), f.values.begin() + std::ptrdiff_t(std::size_t(n) * std::size_t(channels)),
                        f.values.begin() + std::ptrdiff_t(std::size_t(n + 1) * std::size_t(channels)));
      }
    } catch (const std::bad_alloc&) {
      cause = run.name1 + ": ERROR: Out of memory";
      return RunClassesResult::noMemory;
    }
    const int pooledFrames = int(pooled.size() / std::size_t(channels));
    MicrostatesFitSettings settings;
    settings.clusters = r.clusters;
    settings.restarts = r.restarts;
    settings.maxIterations = r.maxIterations;
    settings.tolerance = r.tolerance;
    settings.seed = r.seed;
    settings.init = init;
    settings.threads = s.threads.count;
    MicrostatesFit fit;
    std::string why;
    if (microstatesFit(fit, pooled.data(), pooledFrames, channels, settings, why) != MicrostatesResult::ok) {
      cause = (r.initPath.empty() ? "--clusters=" + std::to_string(r.clusters) : r.initPath) + ": " + why;
      return RunClassesResult::refused;
    }
    if (givenClusters == r.clusters)
      microstatesReorder(fit, microstatesOrderByTemplates(fit.maps.data(), given.data(), r.clusters, channels));
    else
      microstatesReorder(fit, microstatesOrderByGev(pooled.data(), pooledFrames, channels, fit.maps.data(), r.clusters,
                                                    fit.labels));
    classes.clusters = r.clusters;
    classes.templates = std::move(fit.maps);
  } else {
    classes.clusters = givenClusters;
    classes.templates = std::move(given);
  }
  classes.channels = channels;

  MicrostatesBackfitSettings settings;
  settings.factor = r.factor;
  settings.halfWindow = r.halfWindow;
  settings.minSegment = r.minSegment;
  settings.rejectEdges = r.rejectEdges;
  settings.minGfp = r.minGfp;
  for (int i = 0; i < 2; ++i) {
    const FileMaps& f = files[std::size_t(i)];
    std::string why;
    if (microstatesBackfit(classes.labels[std::size_t(i)], f.values.data(), f.frames, channels,
                           classes.templates.data(), classes.clusters, settings, why) != MicrostatesResult::ok) {
      cause = runName(run, i + 1) + ": " + why;
      classes = RunClasses{};
      return RunClassesResult::refused;
    }
  }
  return RunClassesResult::ok;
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
