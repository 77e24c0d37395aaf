#include "run/loaded_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "matrix/correlation.h"
#include "microstates/microstates.h"
#include "output/colour_map.h"
#include "output/matrix_figure.h"
#include "run/prepared_maps.h"
#include "run/preparation_text.h"

FileTime fileTimeOf(const LoadedSeries& loaded) { return {loaded.samplingRate.value_or(0.0), loaded.firstFrame}; }

SeriesLoad loadRun(const RunRequest& request, LoadedRun& run, SeriesFailure& failure, const SeriesStop& stop) {
  run.name1 = request.name1;
  run.name2 = request.name2;
  run.montage = request.montage;
  run.settings = request.settings;
  run.frames1 = request.frames1;
  run.frames2 = request.lockstep ? request.frames1 : request.frames2;
  run.lockstep = request.lockstep;
  const RunSettings& s = request.settings;
  const std::array<SeriesSource, 2> sources{SeriesSource{run.name1, s.start1, run.frames1},
                                            SeriesSource{run.name2, s.start2, run.frames2}};
  SeriesOptions options{run.lockstep ? SeriesOptions::Reading::lockstep : SeriesOptions::Reading::eachAlone,
                        s.averageReference, s.threads, true, s.preparation, commandLineNames};
  options.keepPrepared = runKeepsPrepared(s);
  return loadSeries(sources, run.montage, options, run.files, failure, stop);
}

int runLoadedFrame(const LoadedRun& run, int file, int frame) {
  const std::vector<int>& kept = run.kept[file == 2 ? 1 : 0];
  return frame >= 0 && std::size_t(frame) < kept.size() ? kept[std::size_t(frame)] : frame;
}

namespace {

int loadedFrameOf(const RunSide& side, int frame) {
  return side.kept && frame >= 0 && std::size_t(frame) < side.kept->size() ? (*side.kept)[std::size_t(frame)] : frame;
}

// Keeps the given frames (rising) of a series in place.
void keepFrames(MapSeries& series, const std::vector<int>& frames) {
  const std::size_t width = std::size_t(series.channels);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::size_t from = std::size_t(frames[i]);
    if (from != i) std::memmove(series.values + i * width, series.values + from * width, width * sizeof(float));
    if (from < series.unitScale.size()) series.unitScale[i] = series.unitScale[from];
  }
  if (series.unitScale.size() >= frames.size()) series.unitScale.resize(frames.size());
  series.frames = int(frames.size());
}

}  // namespace

RunPeaks restrictRunToPeaks(LoadedRun& run, int distance, std::string& cause, RunPeaksShape shape) {
  std::array<std::vector<int>, 2> peaks;
  for (int i = 0; i < 2; ++i) {
    const std::string& name = runName(run, i + 1);
    std::vector<double> maps;
    int frames = 0, notFinite = 0;
    switch (runMicrostateMaps(run, i + 1, maps, frames, notFinite)) {
      case RunMaps::ok: break;
      case RunMaps::noMemory: return RunPeaks::noMemory;
      case RunMaps::notKept:
        cause = name + ": the run was loaded without its maps as prepared, on which the peaks are found";
        return RunPeaks::notKept;
      case RunMaps::notFinite:
        cause = name + ": frame " + std::to_string(notFinite) + " holds a value that is not a number";
        return RunPeaks::notFinite;
    }
    const int channels = int(run.montage.usedChannels.size());
    peaks[std::size_t(i)] = microstatesPeaks(microstatesGfp(maps.data(), frames, channels), distance);
    if (peaks[std::size_t(i)].empty()) {
      cause = name + ": its GFP has no peak in the frames used";
      return RunPeaks::noPeak;
    }
  }
  if (shape == RunPeaksShape::square) {
    const std::size_t both = std::min(peaks[0].size(), peaks[1].size());
    peaks[0].resize(both);
    peaks[1].resize(both);
  }
  for (int i = 0; i < 2; ++i) {
    keepFrames(run.files[std::size_t(i)].series, peaks[std::size_t(i)]);
    run.kept[std::size_t(i)] = std::move(peaks[std::size_t(i)]);
  }
  // The classes, batch mode's or the screen's, take them next and let them go.
  if (!run.settings.keepPreparedMaps && !runClassesAsked(run.settings.classes)) runReleasePrepared(run);
  return RunPeaks::ok;
}

std::vector<std::string> runLoadNotes(const LoadedRun& run) {
  std::vector<std::string> lines;
  for (int file = 1; file <= 2; ++file)
    for (const std::string& note : run.files[std::size_t(file - 1)].notes)
      lines.push_back(runName(run, file) + ": " + note);
  return lines;
}

std::string_view runEpochs(const LoadedRun& run, int file) {
  const std::optional<EpochCounts>& epochs = run.files[file == 2 ? 1 : 0].epochs;
  return epochs ? std::string_view(epochs->brief) : std::string_view();
}

RunSide runSide(const LoadedRun& run, int file) {
  const std::vector<int>& kept = run.kept[file == 2 ? 1 : 0];
  return {runName(run, file), &runSeries(run, file), runTime(run, file), runEpochs(run, file),
          kept.empty() ? nullptr : &kept};
}

FigureRequest matrixFigureRequestOf(const RunSide& side1, const RunSide& side2, std::int64_t columns,
                                    std::int64_t rows, const RunSettings& s) {
  FigureRequest f = matrixFigureRequest(side1.name, side2.name, columns, rows, s.paletteIndex, s.enhancement,
                                        s.polarityOn, s.averageReference, s.figureColours);
  f.subtitle = preparationLine(s);
  f.horizontal.samplingRate = side1.time.samplingRate;
  f.horizontal.firstFrame = side1.time.firstFrame;
  f.vertical.samplingRate = side2.time.samplingRate;
  f.vertical.firstFrame = side2.time.firstFrame;
  // An average of epochs says of how many, its times from the event.
  if (!side1.epochs.empty()) f.horizontal.title += ", " + std::string(side1.epochs);
  if (!side2.epochs.empty()) f.vertical.title += ", " + std::string(side2.epochs);
  // A run on GFP peaks counts its peaks along the axes, which are not evenly
  // spaced in time; the titles say so.
  const RunSide* sides[] = {&side1, &side2};
  FigureAxis* axes[] = {&f.horizontal, &f.vertical};
  for (int i = 0; i < 2; ++i)
    if (sides[i]->kept) {
      axes[i]->samplingRate = 0;
      axes[i]->firstFrame = 0;
      axes[i]->counts = std::to_string(sides[i]->kept->size()) + " GFP peaks, in order";
    }
  f.pngScale = s.matrixFigurePngScale;
  f.fonts = s.figureFonts;
  return f;
}

FigureRequest runFigureRequest(const LoadedRun& run) {
  return matrixFigureRequestOf(runSide(run, 1), runSide(run, 2), runSeries(run, 1).frames, runSeries(run, 2).frames,
                               run.settings);
}

MapsFigureRequest mapsFigureRequestOf(const RunSide& side1, const RunSide& side2, int frame1, int frame2,
                                      const Montage& montage, const RunSettings& settings) {
  MapsFigureRequest r;
  r.maps[0] = {std::string(baseFileName(side1.name)), side1.time.firstFrame + loadedFrameOf(side1, frame1),
               side1.time.samplingRate, mapOf(*side1.series, frame1)};
  r.maps[1] = {std::string(baseFileName(side2.name)), side2.time.firstFrame + loadedFrameOf(side2, frame2),
               side2.time.samplingRate, mapOf(*side2.series, frame2)};
  r.maps[0].epochs = side1.epochs;
  r.maps[1].epochs = side2.epochs;
  r.montage = &montage;
  r.correlation = mapCorrelation(r.maps[0].values, r.maps[1].values, montage.usedChannels, settings.polarityOn);
  r.polarityOn = settings.polarityOn;
  r.averageReference = settings.averageReference;
  r.subtitle = preparationLine(settings);
  r.labels = settings.mapLabels;
  r.interpolation = settings.mapsInterpolation;
  r.scale = settings.mapsScale;
  r.range = settings.mapsRange;
  // What scaling divided each map by gives it back in the file's unit.
  const MapSeries* series[] = {side1.series, side2.series};
  const int frames[] = {frame1, frame2};
  for (int i = 0; i < 2; ++i) {
    const std::vector<double>& scales = series[i]->unitScale;
    if (frames[i] >= 0 && std::size_t(frames[i]) < scales.size()) r.maps[i].toUnit = scales[std::size_t(frames[i])];
    r.maps[i].unit = series[i]->unit == MapUnit::microvolts ? "\u00b5V" : "the file's unit";
  }
  if (settings.mapsFigurePngScale > 0) r.pngScale = settings.mapsFigurePngScale;
  if (settings.mapsFigureShadingPixels > 0) r.shadingPixels = settings.mapsFigureShadingPixels;
  const FigureColours& colours = settings.figureColours;
  r.colourMap = colours.mapGiven ? colours.map : mapsFigureDefaultColours();
  if (r.colourMap.palette >= 0)
    for (int i = 0; i < 16; ++i) r.palette[i] = PaletteTable[r.colourMap.palette][i];
  r.fonts = settings.figureFonts;
  return r;
}

MapsFigureRequest runMapsFigureRequest(const LoadedRun& run, int frame1, int frame2) {
  return mapsFigureRequestOf(runSide(run, 1), runSide(run, 2), frame1, frame2, run.montage, run.settings);
}
