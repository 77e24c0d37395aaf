#include "batch/batch.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "batch/picture.h"
#include "matrix/matrix.h"
#include "run/run_request.h"
#include "series/load_series.h"
#include "montage/montage_file.h"
#include "output/atomic_file.h"
#include "output/figure.h"
#include "output/matrix_files.h"
#include "output/progress.h"
#include "matrix/correlation.h"
#include "series/normalise.h"
#include "viewer/matrix_export.h"
#include "viewer/matrix_screen.h"

namespace {
BatchStatus complain(const std::string& subject, const std::string& text, BatchStatus status = BatchStatus::failed) {
  std::fprintf(stderr, "veskan: %s: %s\n", subject.c_str(), text.c_str());
  return status;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Everything a batch run writes, so that a failure anywhere removes every
// temporary at once; the outputs take their names only after all are complete.
struct Outputs {
  AtomicFile values, figure, picture, maps;
  ~Outputs() {
    atomicFileAbandon(values);
    atomicFileAbandon(figure);
    atomicFileAbandon(picture);
    atomicFileAbandon(maps);
  }
};

BatchStatus cannotWrite(const AtomicFile& f, const std::string& path) {
  return complain(path, std::string("cannot write: ") + std::strerror(f.error != 0 ? f.error : EIO));
}

using Settings = RunSettings;

// Rows computed together: enough to keep every core busy, few enough that the
// matrix never has to be held whole.
constexpr int batchBandRows = 64;

// The recordings' sampling rates label the axes in milliseconds.
FigureRequest figureRequestFor(const std::string& name1, const std::string& name2, const Settings& s,
                               const LoadedSeries& s1, const LoadedSeries& s2) {
  FigureRequest f = matrixFigureRequest(name1, name2, s1.series.frames, s2.series.frames, s.paletteIndex,
                                        s.enhancement, s.polarityOn, s.averageReference, s.figureColours);
  f.horizontal.samplingRate = s1.samplingRate.value_or(0);
  f.horizontal.firstFrame = s1.firstFrame;
  f.vertical.samplingRate = s2.samplingRate.value_or(0);
  f.vertical.firstFrame = s2.firstFrame;
  return f;
}

}  // namespace

BatchStatus checkColourSettings(const ColourValues& values, RunSettings& settings) {
  std::string message;
  switch (checkColourValues(values.palette, values.enhancement, values.polarity, settings, message)) {
    case RunCheck::ok: return BatchStatus::done;
    case RunCheck::enhancement: return complain("enhancement " + quoted(values.enhancement), message);
    case RunCheck::palette: return complain("palette " + quoted(values.palette), message);
    default: return complain("--polarity " + quoted(values.polarity), message);
  }
}

BatchStatus runBatch(const BatchRequest& r) {
  const ValuesFormat valuesFormat = valuesFormatOf(r.valuesPath);
  const FigureFormat figureFormat = figureFormatOf(r.figurePath);
  if (!r.valuesPath.empty() && valuesFormat == ValuesFormat::none)
    return complain(r.valuesPath, "--values writes .npy or .csv files", BatchStatus::badRequest);
  if (!r.figurePath.empty() && figureFormat == FigureFormat::none)
    return complain(r.figurePath, "--figure writes .png, .svg or .pdf files", BatchStatus::badRequest);
  if (!r.picturePath.empty() && figureFormatOf(r.picturePath) != FigureFormat::png)
    return complain(r.picturePath, "--picture writes .png files", BatchStatus::badRequest);
  const FigureFormat mapsFormat = figureFormatOf(r.mapsFigurePath);
  if (!r.mapsFigurePath.empty() && mapsFormat == FigureFormat::none)
    return complain(r.mapsFigurePath, "--maps-figure writes .png, .svg or .pdf files", BatchStatus::badRequest);

  // The checks of F10, in its order.
  const std::string montageName(withoutTrailingBlanks(r.montage));
  Montage montage;
  errno = 0;
  std::string montageCause;
  switch (readMontage(montageName, montage, &montageCause)) {
    case MontageRead::noMemory: return complain(montageName, "ERROR: Out of memory");
    case MontageRead::bad: return complain(montageName, "ERROR: Montage file bad: " + montageCause);
    case MontageRead::cannotOpen:
      return complain(montageName, std::string("ERROR: Cannot read montage") +
                                       (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    default: break;
  }
  Settings settings = r.settings;
  if (const BatchStatus checked = checkColourSettings(r.colours, settings); checked != BatchStatus::done)
    return checked;
  std::string message;
  std::optional<std::int64_t> frames1, frames2;
  if (checkFrameCount(r.frames, frames1, message) != RunCheck::ok) return complain("frames " + quoted(r.frames), message);
  const bool lockstep = r.frames2.empty();
  if (lockstep)
    frames2 = frames1;
  else if (checkFrameCount(r.frames2, frames2, message) != RunCheck::ok)
    return complain("--frames2 " + quoted(r.frames2), message);

  const std::string name1(withoutTrailingBlanks(r.file1)), name2(withoutTrailingBlanks(r.file2));
  const std::array<SeriesSource, 2> sources{SeriesSource{name1, settings.start1, frames1},
                                            SeriesSource{name2, settings.start2, frames2}};
  const SeriesOptions options{lockstep ? SeriesOptions::Reading::lockstep : SeriesOptions::Reading::eachAlone,
                              settings.averageReference};
  std::array<LoadedSeries, 2> loaded;
  SeriesFailure failure;
  if (loadSeries(sources, montage, options, loaded, failure) != SeriesLoad::ok)
    return complain(failure.file == 2 ? name2 : name1, describeSeriesFailure(failure, FailureWords::batch));
  struct Release {
    std::array<LoadedSeries, 2>& loaded;
    ~Release() {
      for (LoadedSeries& l : loaded) loadedSeriesRelease(l);
    }
  } release{loaded};
  const LoadedSeries &series1 = loaded[0], &series2 = loaded[1];
  const int columns = series1.series.frames, rows = series2.series.frames;

  if (!r.picturePath.empty() && (columns != rows || columns > maxFrames)) {
    char why[160];
    std::snprintf(why, sizeof why,
                  "--picture shows the matrix screen, which holds square matrices of up to %d frames; "
                  "this one is %d x %d (use --figure)",
                  maxFrames, rows, columns);
    return complain(r.picturePath, why);
  }

  if (!r.mapsFigurePath.empty() && (r.pair1 >= columns || r.pair2 >= rows)) {
    char why[200];
    std::snprintf(why, sizeof why, "--pair=%lld,%lld: the frames used are 0 to %d of file 1 and 0 to %d of file 2",
                  static_cast<long long>(r.pair1), static_cast<long long>(r.pair2), columns - 1, rows - 1);
    return complain(r.mapsFigurePath, why);
  }

  atomicFileCleanUpOnSignals();
  Outputs out;
  if (!r.valuesPath.empty() && !atomicFileOpen(out.values, r.valuesPath)) return cannotWrite(out.values, r.valuesPath);
  if (!r.figurePath.empty() && !atomicFileOpen(out.figure, r.figurePath)) return cannotWrite(out.figure, r.figurePath);
  if (!r.picturePath.empty() && !atomicFileOpen(out.picture, r.picturePath))
    return cannotWrite(out.picture, r.picturePath);
  if (!r.mapsFigurePath.empty() && !atomicFileOpen(out.maps, r.mapsFigurePath))
    return cannotWrite(out.maps, r.mapsFigurePath);
  if (!r.mapsFigurePath.empty()) {
    const MapsTiming timing{series1.firstFrame, series2.firstFrame, series1.samplingRate.value_or(0),
                            series2.samplingRate.value_or(0)};
    int error = 0;
    if (!mapsFigureWrite(mapsFigureRequest(name1, name2, series1.series, series2.series, int(r.pair1), int(r.pair2),
                                           timing, montage, settings),
                         mapsFormat, out.maps.file, error)) {
      if (error == EINVAL) return complain(montageName, "--maps-figure: the montage's grid cannot be drawn");
      out.maps.error = error;
      return cannotWrite(out.maps, r.mapsFigurePath);
    }
  }

  if (!r.valuesPath.empty() || !r.figurePath.empty()) {
    std::unique_ptr<FigureWriter, void (*)(FigureWriter*)> figure(nullptr, figureRelease);
    if (!r.figurePath.empty()) {
      figure.reset(figureBegin(figureRequestFor(name1, name2, settings, series1, series2)));
      if (!figure) return complain(r.figurePath, "ERROR: Out of memory");
    }
    // The rows in bands: each band is computed on the kernel's threads while
    // the band before it goes to the writers, in row order, on a thread of its
    // own.  Memory stays at the input maps, the kernel's copy of the used
    // channels of file 1, and two bands.
    const int band = std::min(rows, batchBandRows);
    std::vector<float> buffers[2];
    try {
      for (std::vector<float>& b : buffers) b.resize(std::size_t(band) * std::size_t(columns));
    } catch (const std::bad_alloc&) {
      return complain(name1, "ERROR: Out of memory");
    }
    MatrixPanel panel;
    const bool planned =
        matrixPanelMake(panel, series1.series.values, columns, series1.series.channels, montage.usedChannels, settings.threads);
    std::FILE* values = out.values.file;
    int writeError = 0;  // errno belongs to the thread that writes
    bool written = !values || valuesFormat != ValuesFormat::npy || npyWriteHeader(values, rows, columns);
    if (!written) writeError = errno;
    Progress progress;
    progressStart(progress, rows);
    const auto writeBand = [&](const float* computed, int first, int count) {
      for (int i = 0; i < count && written; ++i) {
        const float* row = computed + std::size_t(i) * std::size_t(columns);
        if (values)
          written = valuesFormat == ValuesFormat::npy ? npyWriteRow(values, row, columns)
                                                      : csvWriteRow(values, row, columns);
        if (!written) writeError = errno != 0 ? errno : EIO;
        if (figure) figureAddRow(figure.get(), row);
        progressUpdate(progress, first + i + 1);
      }
    };
    std::thread writer;
    for (int first = 0, which = 0; first < rows; first += band, which ^= 1) {
      const int count = std::min(band, rows - first);
      float* computed = buffers[which].data();
      if (!planned || !matrixRows(panel, series2.series.values, series2.series.channels, montage.usedChannels,
                                  first, count, settings.polarityOn, computed, settings.threads)) {
        // Without room for the kernel's copies, pair by pair as defined: slower, same values.
        for (int i = 0; i < count; ++i)
          for (int j = 0; j < columns; ++j)
            computed[std::size_t(i) * std::size_t(columns) + std::size_t(j)] = float(mapCorrelation(
                mapOf(series1.series, j), mapOf(series2.series, first + i), montage.usedChannels, settings.polarityOn));
      }
      if (writer.joinable()) writer.join();
      if (!written) break;
      writer = std::thread(writeBand, computed, first, count);
    }
    if (writer.joinable()) writer.join();
    progressFinish(progress);
    if (!written) {
      out.values.error = writeError != 0 ? writeError : EIO;
      return cannotWrite(out.values, r.valuesPath);
    }
    if (figure) {
      int error = 0;
      if (!figureFinish(figure.release(), figureFormat, out.figure.file, error)) {
        out.figure.error = error;
        return cannotWrite(out.figure, r.figurePath);
      }
    }
  }
  if (!r.picturePath.empty()) {
    // The viewer writes the picture by name: the temporary's.
    std::fclose(out.picture.file);
    out.picture.file = nullptr;
    errno = 0;
    if (!writeMatrixPicture(out.picture.temporaryPath, name1, name2, series1.series, series2.series, columns,
                            montage, settings)) {
      out.picture.error = errno != 0 ? errno : EIO;
      return cannotWrite(out.picture, r.picturePath);
    }
  }
  // All complete: only now do they take their names.
  for (auto [file, path] : {std::pair{&out.values, &r.valuesPath}, std::pair{&out.figure, &r.figurePath},
                            std::pair{&out.picture, &r.picturePath}, std::pair{&out.maps, &r.mapsFigurePath}}) {
    if (path->empty()) continue;
    if (!atomicFileCommit(*file)) return cannotWrite(*file, *path);
  }
  return BatchStatus::done;
}
