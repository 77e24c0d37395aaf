#include "viewer/matrix_export.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "matrix/correlation.h"
#include "output/atomic_file.h"
#include "output/matrix_output.h"
#include "run/preparation_text.h"
#include "viewer/matrix_screen.h"
#include "viewer/view_export.h"

namespace {
std::string npyName(const std::string& stem, int number) { return stem + "-veskan-" + std::to_string(number) + ".npy"; }
std::string pngName(const std::string& stem, int number) { return stem + "-veskan-" + std::to_string(number) + ".png"; }
std::string mapsName(const std::string& stem, int number) {
  return stem + "-veskan-maps-" + std::to_string(number) + ".png";
}

std::string why(const AtomicFile& f) { return std::strerror(f.error != 0 ? f.error : EIO); }
}  // namespace

MapsFigureRequest mapsFigureRequest(std::string_view fileName1, std::string_view fileName2, const MapSeries& series1,
                                    const MapSeries& series2, int frame1, int frame2, const MapsTiming& timing,
                                    const Montage& montage, const RunSettings& settings) {
  MapsFigureRequest r;
  r.maps[0] = {std::string(baseFileName(fileName1)), timing.firstFrame1 + frame1, timing.samplingRate1,
               mapOf(series1, frame1)};
  r.maps[1] = {std::string(baseFileName(fileName2)), timing.firstFrame2 + frame2, timing.samplingRate2,
               mapOf(series2, frame2)};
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
  const MapSeries* series[] = {&series1, &series2};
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

MatrixExport exportMaps(const MatrixView& view, const Montage& montage, const RunSettings& settings, int column,
                        int row, std::string& figurePath, std::string& cause) {
  bool moved = false;
  const std::string stem = exportStem(view.fileName1, settings.exportDirectory, &moved);
  AtomicFile file;
  struct Cleanup {
    AtomicFile& f;
    ~Cleanup() { atomicFileAbandon(f); }
  } cleanup{file};
  if (!atomicFileOpen(file, stem + ".png")) {
    cause = "cannot write beside " + stem + ": " + why(file);
    return MatrixExport::cannotWrite;
  }
  int error = 0;
  if (!mapsFigureWrite(mapsFigureRequest(view.fileName1, view.fileName2, *view.series1, *view.series2, column, row,
                                         {view.firstFrame1, view.firstFrame2, view.samplingRate1, view.samplingRate2},
                                         montage, settings),
                       FigureFormat::png, file.file, error)) {
    if (error == ENOMEM) {
      cause = "out of memory";
      return MatrixExport::noMemory;
    }
    cause = error == EINVAL ? std::string("the montage's grid cannot be drawn")
                            : "cannot write beside " + stem + ": " + std::strerror(error != 0 ? error : EIO);
    return MatrixExport::cannotWrite;
  }
  if (!atomicFileCommitUnique(file, mapsName, stem)) {
    cause = "cannot write " + file.finalPath + ": " + why(file);
    return MatrixExport::cannotWrite;
  }
  figurePath = file.finalPath;
  cause = moved ? movedNote : "";
  return MatrixExport::saved;
}

MatrixExport exportMatrix(const MatrixView& view, const Montage& montage, const RunSettings& settings,
                          std::string& valuesPath, std::string& figurePath, std::string& cause) {
  const int frames = view.frameCount;
  bool moved = false;
  const std::string stem = exportStem(view.fileName1, settings.exportDirectory, &moved);
  AtomicFile values, figureFile;
  struct Cleanup {
    AtomicFile &a, &b;
    ~Cleanup() {
      atomicFileAbandon(a);
      atomicFileAbandon(b);
    }
  } cleanup{values, figureFile};
  if (!atomicFileOpen(values, stem + ".npy") || !atomicFileOpen(figureFile, stem + ".png")) {
    cause = "cannot write beside " + stem + ": " + why(values.error != 0 ? values : figureFile);
    return MatrixExport::cannotWrite;
  }
  FigureRequest request = matrixFigureRequest(view.fileName1, view.fileName2, frames, frames, settings.paletteIndex,
                                              settings.enhancement, settings.polarityOn, settings.averageReference,
                                              settings.figureColours);
  request.subtitle = preparationLine(settings);
  request.horizontal.firstFrame = view.firstFrame1;
  request.horizontal.samplingRate = view.samplingRate1;
  request.vertical.firstFrame = view.firstFrame2;
  request.vertical.samplingRate = view.samplingRate2;
  if (!view.epochs1.empty()) request.horizontal.title += ", " + view.epochs1;
  if (!view.epochs2.empty()) request.vertical.title += ", " + view.epochs2;
  request.pngScale = settings.matrixFigurePngScale;
  request.fonts = settings.figureFonts;
  std::unique_ptr<FigureWriter, void (*)(FigureWriter*)> figure(figureBegin(request), figureRelease);
  const MapSeries &series1 = *view.series1, &series2 = *view.series2;
  const bool fits = frames > 0 && frames <= series1.frames && frames <= series2.frames &&
                    series1.channels == montage.channelCount && series2.channels == montage.channelCount;
  int writeError = 0;
  const MatrixOutput output =
      figure && fits
          ? writeMatrixOutput({series1.values, frames, series2.values, frames, montage.channelCount,
                               montage.usedChannels, settings.polarityOn, settings.threads, values.file,
                               ValuesFormat::npy, figure.get(), nullptr, values.descriptor},
                              writeError, cause)
          : MatrixOutput::noMemory;
  if (output == MatrixOutput::noMemory || output == MatrixOutput::mismatched) {
    cause = "out of memory";
    return MatrixExport::noMemory;
  }
  // A values file that could not be written is told with the system's cause
  // (a full disk as such), the figure with its own.
  int error = 0;
  if (output != MatrixOutput::ok || !figureFinish(figure.release(), FigureFormat::png, figureFile.file, error)) {
    if (output != MatrixOutput::ok) error = writeError;
    cause = "cannot write beside " + stem + ": " + std::strerror(error != 0 ? error : EIO);
    return MatrixExport::cannotWrite;
  }
  for (auto [file, name] : {std::pair{&values, &npyName}, std::pair{&figureFile, &pngName}}) {
    if (!atomicFileCommitUnique(*file, name, stem)) {
      cause = "cannot write " + file->finalPath + ": " + why(*file);
      return MatrixExport::cannotWrite;
    }
  }
  valuesPath = values.finalPath;
  figurePath = figureFile.finalPath;
  cause = moved ? movedNote : "";
  return MatrixExport::saved;
}
