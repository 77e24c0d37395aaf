#include "batch/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "batch/picture.h"
#include "montage/montage_file.h"
#include "output/atomic_file.h"
#include "platform/dos_disk.h"
#include "output/matrix_figure.h"
#include "output/matrix_output.h"
#include "recordings/recording.h"
#include "run/exclude_channels.h"
#include "run/preparation_text.h"
#include "run/run_request.h"
#include "series/load_series.h"
#include "viewer/matrix_export.h"
#include "viewer/viewer.h"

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

// The recordings' sampling rates label the axes in milliseconds.
FigureRequest figureRequestFor(const std::string& name1, const std::string& name2, const RunSettings& s,
                               const LoadedSeries& s1, const LoadedSeries& s2) {
  FigureRequest f = matrixFigureRequest(name1, name2, s1.series.frames, s2.series.frames, s.paletteIndex,
                                        s.enhancement, s.polarityOn, s.averageReference, s.figureColours);
  f.subtitle = preparationLine(s);
  f.horizontal.samplingRate = s1.samplingRate.value_or(0);
  f.horizontal.firstFrame = s1.firstFrame;
  f.vertical.samplingRate = s2.samplingRate.value_or(0);
  f.vertical.firstFrame = s2.firstFrame;
  // An average of epochs says of how many, its times from the event.
  if (s1.epochs) f.horizontal.title += ", " + s1.epochs->brief;
  if (s2.epochs) f.vertical.title += ", " + s2.epochs->brief;
  return f;
}

// What the checks made of the request, for the steps after them.
struct CheckedRun {
  ValuesFormat valuesFormat = ValuesFormat::none;
  FigureFormat figureFormat = FigureFormat::none;
  FigureFormat mapsFormat = FigureFormat::none;
  Montage montage;
  RunSettings settings;
  std::string name1, name2;  // the files, without their trailing blanks
  std::optional<std::int64_t> frames1, frames2;
  bool lockstep = true;
};

// A file as the checks of the outputs see it: by its place on a device, and
// by its path with every link followed, for the names no file has yet.
struct FileIdentity {
  bool exists = false;
  struct stat status {};
  std::string path;
};

FileIdentity identify(const std::string& name) {
  FileIdentity id;
  id.exists = stat(name.c_str(), &id.status) == 0;
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
  id.path = ec ? name : canonical.string();
  return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists) return a.status.st_dev == b.status.st_dev && a.status.st_ino == b.status.st_ino;
  return a.path == b.path;
}

// The file an input name stands for, drive letters and all.
std::string hostNameOf(const std::string& name) {
  std::string host;
  return dosHostFilePath(name, host) == 0 ? host : name;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The outputs as one set, before anything is read or written: each a name a
// file can take in a directory this process may write, none of them the same
// file as an input, the montage or another output.  A run never fails at the
// end for what could be seen at its start, with some outputs replaced.
BatchStatus checkOutputFiles(const BatchRequest& r) {
  struct Output {
    const char* option;
    const std::string& path;
  };
  const Output outputs[] = {{"--values", r.valuesPath},
                            {"--figure", r.figurePath},
                            {"--picture", r.picturePath},
                            {"--maps-figure", r.mapsFigurePath}};
  struct Input {
    const char* what;
    std::string name;
  };
  std::vector<Input> inputs = {{"the input", std::string(withoutTrailingBlanks(r.file1))},
                                {"the input", std::string(withoutTrailingBlanks(r.file2))},
                                {"the montage", std::string(withoutTrailingBlanks(r.montage))}};
  // A recording's header names files of its own that the run reads too.
  for (int i = 0; i < 2; ++i)
    for (const std::string& file : recordingFilesRead(hostNameOf(inputs[std::size_t(i)].name)))
      if (file != hostNameOf(inputs[std::size_t(i)].name))
        inputs.push_back({"the recording's data or marker file", file});
  std::vector<std::pair<const Output*, FileIdentity>> checked;
  for (const Output& output : outputs) {
    if (output.path.empty()) continue;
    const FileIdentity id = identify(output.path);
    if (id.exists && S_ISDIR(id.status.st_mode)) return complain(output.path, "cannot write: Is a directory");
    if (id.exists && !S_ISREG(id.status.st_mode)) return complain(output.path, "cannot write: not a regular file");
    if (access(directoryOf(output.path).c_str(), W_OK | X_OK) != 0)
      return complain(output.path, std::string("cannot write: ") + std::strerror(errno));
    for (const Input& input : inputs)
      if (sameFile(id, identify(hostNameOf(input.name))))
        return complain(output.path, std::string(output.option) + " names the same file as " + input.what + " " +
                                         quoted(input.name) + ", which is never replaced",
                        BatchStatus::badRequest);
    for (const auto& [other, otherId] : checked)
      if (sameFile(id, otherId))
        return complain(output.path,
                        std::string(output.option) + " names the same file as " + other->option,
                        BatchStatus::badRequest);
    checked.emplace_back(&output, id);
  }
  return BatchStatus::done;
}

// The outputs' kinds by their names, then their files, before anything is read.
BatchStatus checkOutputs(const BatchRequest& r, CheckedRun& run) {
  run.valuesFormat = valuesFormatOf(r.valuesPath);
  run.figureFormat = figureFormatOf(r.figurePath);
  if (!r.valuesPath.empty() && run.valuesFormat == ValuesFormat::none)
    return complain(r.valuesPath, "--values writes .npy or .csv files", BatchStatus::badRequest);
  if (!r.figurePath.empty() && run.figureFormat == FigureFormat::none)
    return complain(r.figurePath, "--figure writes .png, .svg or .pdf files", BatchStatus::badRequest);
  if (!r.picturePath.empty() && figureFormatOf(r.picturePath) != FigureFormat::png)
    return complain(r.picturePath, "--picture writes .png files", BatchStatus::badRequest);
  run.mapsFormat = figureFormatOf(r.mapsFigurePath);
  if (!r.mapsFigurePath.empty() && run.mapsFormat == FigureFormat::none)
    return complain(r.mapsFigurePath, "--maps-figure writes .png, .svg or .pdf files", BatchStatus::badRequest);
  return checkOutputFiles(r);
}

// The checks of F10, in its order: the montage, the colours, the frames.
BatchStatus checkRun(const BatchRequest& r, CheckedRun& run) {
  const std::string montageName(withoutTrailingBlanks(r.montage));
  errno = 0;
  std::string montageCause;
  switch (readMontage(montageName, run.montage, &montageCause)) {
    case MontageRead::noMemory: return complain(montageName, "ERROR: Out of memory");
    case MontageRead::bad: return complain(montageName, "ERROR: Montage file bad: " + montageCause);
    case MontageRead::cannotOpen:
      return complain(montageName, std::string("ERROR: Cannot read montage") +
                                       (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    case MontageRead::ok: break;
  }
  if (!excludeChannels(run.montage, r.settings.exclude, {std::string(withoutTrailingBlanks(r.file1)),
                                                         std::string(withoutTrailingBlanks(r.file2))},
                       montageCause))
    return complain("--exclude", montageCause);
  run.settings = r.settings;
  if (const BatchStatus checked = checkColourSettings(r.colours, run.settings); checked != BatchStatus::done)
    return checked;
  std::string message;
  if (checkFrameCount(r.frames, run.frames1, message) != RunCheck::ok)
    return complain("frames " + quoted(r.frames), message);
  // A count read from more than its digits is said, with the number used.
  if (!message.empty()) complain("frames " + quoted(r.frames), message);
  run.lockstep = r.frames2.empty();
  if (run.lockstep)
    run.frames2 = run.frames1;
  else if (checkFrameCount(r.frames2, run.frames2, message) != RunCheck::ok)
    return complain("--frames2 " + quoted(r.frames2), message);
  else if (!message.empty())
    complain("--frames2 " + quoted(r.frames2), message);
  run.name1 = withoutTrailingBlanks(r.file1);
  run.name2 = withoutTrailingBlanks(r.file2);
  return BatchStatus::done;
}

// What the loading found worth a word: offsets, two rates, and fewer frames
// than asked for because the files end before.
void sayLoaded(const CheckedRun& run, const std::array<LoadedSeries, 2>& loaded) {
  const std::string* names[2] = {&run.name1, &run.name2};
  for (int i = 0; i < 2; ++i) {
    for (const std::string& note : loaded[std::size_t(i)].notes)
      std::fprintf(stderr, "veskan: %s: %s\n", names[i]->c_str(), note.c_str());
  }
  const int used1 = loaded[0].series.frames;
  if (run.lockstep) {
    if (run.frames1 && used1 < *run.frames1)
      std::fprintf(stderr, "veskan: %lld frames asked for, %d used: the frames complete in both %s and %s\n",
                   static_cast<long long>(*run.frames1), used1, run.name1.c_str(), run.name2.c_str());
    return;
  }
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::int64_t>& asked = i ? run.frames2 : run.frames1;
    const int used = loaded[std::size_t(i)].series.frames;
    if (asked && used < *asked)
      std::fprintf(stderr, "veskan: %s: %lld frames asked for, %d used: the file ends there\n", names[i]->c_str(),
                   static_cast<long long>(*asked), used);
  }
}

BatchStatus load(const CheckedRun& run, std::array<LoadedSeries, 2>& loaded) {
  const std::array<SeriesSource, 2> sources{SeriesSource{run.name1, run.settings.start1, run.frames1},
                                            SeriesSource{run.name2, run.settings.start2, run.frames2}};
  const SeriesOptions options{run.lockstep ? SeriesOptions::Reading::lockstep : SeriesOptions::Reading::eachAlone,
                              run.settings.averageReference, run.settings.threads, true,
                              run.settings.preparation};
  SeriesFailure failure;
  if (loadSeries(sources, run.montage, options, loaded, failure) != SeriesLoad::ok)
    return complain(failure.file == 2 ? run.name2 : run.name1, describeSeriesFailure(failure, FailureWords::batch));
  sayLoaded(run, loaded);
  return BatchStatus::done;
}

// The matrix screen holds square matrices of up to its width only.
BatchStatus checkPicture(const BatchRequest& r, int columns, int rows) {
  if (r.picturePath.empty() || (columns == rows && columns <= maxFrames)) return BatchStatus::done;
  char why[160];
  std::snprintf(why, sizeof why,
                "--picture shows the matrix screen, which holds square matrices of up to %d frames; "
                "this one is %d x %d (use --figure)",
                maxFrames, rows, columns);
  return complain(r.picturePath, why);
}

// The pair of the maps figure among the frames used.
BatchStatus checkPair(const BatchRequest& r, int columns, int rows) {
  if (r.mapsFigurePath.empty() || (r.pair1 < columns && r.pair2 < rows)) return BatchStatus::done;
  char why[200];
  std::snprintf(why, sizeof why, "--pair=%lld,%lld: the frames used are 0 to %d of file 1 and 0 to %d of file 2",
                static_cast<long long>(r.pair1), static_cast<long long>(r.pair2), columns - 1, rows - 1);
  return complain(r.mapsFigurePath, why);
}

BatchStatus openOutputs(const BatchRequest& r, Outputs& out) {
  for (auto [file, path] : {std::pair{&out.values, &r.valuesPath}, std::pair{&out.figure, &r.figurePath},
                            std::pair{&out.picture, &r.picturePath}, std::pair{&out.maps, &r.mapsFigurePath}})
    if (!path->empty() && !atomicFileOpen(*file, *path)) return cannotWrite(*file, *path);
  return BatchStatus::done;
}

// The values and the figure from one pass over the rows.
BatchStatus writeValuesAndFigure(const BatchRequest& r, const CheckedRun& run,
                                 const std::array<LoadedSeries, 2>& loaded, Outputs& out) {
  if (r.valuesPath.empty() && r.figurePath.empty()) return BatchStatus::done;
  const MapSeries &series1 = loaded[0].series, &series2 = loaded[1].series;
  std::unique_ptr<FigureWriter, void (*)(FigureWriter*)> figure(nullptr, figureRelease);
  if (!r.figurePath.empty()) {
    figure.reset(figureBegin(figureRequestFor(run.name1, run.name2, run.settings, loaded[0], loaded[1])));
    if (!figure) return complain(r.figurePath, "ERROR: Out of memory");
  }
  Progress progress;
  const MatrixOutputRequest request{series1.values,          series1.frames,
                                    series2.values,          series2.frames,
                                    run.montage.channelCount, run.montage.usedChannels,
                                    run.settings.polarityOn, run.settings.threads,
                                    out.values.file,         run.valuesFormat,
                                    figure.get(),            &progress,
                                    out.values.descriptor};
  int writeError = 0;
  std::string cause;
  switch (writeMatrixOutput(request, writeError, cause)) {
    case MatrixOutput::ok: break;
    case MatrixOutput::noMemory: return complain(run.name1, "ERROR: Out of memory");
    case MatrixOutput::mismatched: return complain(run.name1, "ERROR: " + cause);
    case MatrixOutput::cannotWrite:
      out.values.error = writeError;
      return cannotWrite(out.values, r.valuesPath);
  }
  if (figure) {
    int error = 0;
    if (!figureFinish(figure.release(), run.figureFormat, out.figure.file, error)) {
      out.figure.error = error;
      return cannotWrite(out.figure, r.figurePath);
    }
  }
  return BatchStatus::done;
}

BatchStatus writePicture(const BatchRequest& r, const CheckedRun& run, const std::array<LoadedSeries, 2>& loaded,
                         Outputs& out) {
  if (r.picturePath.empty()) return BatchStatus::done;
  // The picture is written by name: the temporary's, whose stream stays
  // open and empty so that the temporary lives until it is committed.
  if (!writeMatrixPicture(atomicFileWritingPath(out.picture), run.name1, run.name2, loaded[0].series, loaded[1].series,
                          loaded[0].series.frames, run.montage, run.settings, out.picture.error,
                          AxisTime{loaded[0].samplingRate.value_or(0.0), loaded[0].firstFrame},
                          AxisTime{loaded[1].samplingRate.value_or(0.0), loaded[1].firstFrame}))
    return cannotWrite(out.picture, r.picturePath);
  return BatchStatus::done;
}

BatchStatus writeMaps(const BatchRequest& r, const CheckedRun& run, const std::array<LoadedSeries, 2>& loaded,
                      Outputs& out) {
  if (r.mapsFigurePath.empty()) return BatchStatus::done;
  const MapsTiming timing{loaded[0].firstFrame, loaded[1].firstFrame, loaded[0].samplingRate.value_or(0),
                          loaded[1].samplingRate.value_or(0)};
  int error = 0;
  if (mapsFigureWrite(mapsFigureRequest(run.name1, run.name2, loaded[0].series, loaded[1].series, int(r.pair1),
                                        int(r.pair2), timing, run.montage, run.settings),
                      run.mapsFormat, out.maps.file, error))
    return BatchStatus::done;
  if (error == EINVAL)
    return complain(std::string(withoutTrailingBlanks(r.montage)), "--maps-figure: the montage's grid cannot be drawn");
  out.maps.error = error;
  return cannotWrite(out.maps, r.mapsFigurePath);
}

// The microstates read the files again, unscaled, as the matrix's load read them.
BatchStatus writeMicrostates(const BatchRequest& r, const CheckedRun& run, MicrostatesFilesHandle& files) {
  if (!microstatesWanted(r.microstates)) return BatchStatus::done;
  const SeriesOptions options{run.lockstep ? SeriesOptions::Reading::lockstep : SeriesOptions::Reading::eachAlone,
                              run.settings.averageReference, run.settings.threads, true, run.settings.preparation};
  const bool same = sameFile(identify(hostNameOf(run.name1)), identify(hostNameOf(run.name2))) &&
                    run.settings.start1.kind == run.settings.start2.kind &&
                    run.settings.start1.value == run.settings.start2.value && run.frames1 == run.frames2;
  const MicrostatesRun microstatesRun{{SeriesSource{run.name1, run.settings.start1, run.frames1},
                                       SeriesSource{run.name2, run.settings.start2, run.frames2}},
                                      run.montage,
                                      options,
                                      same};
  return microstatesWrite(r.microstates, microstatesRun, files);
}

// All complete: only now do they take their names.
BatchStatus commitOutputs(const BatchRequest& r, Outputs& out) {
  for (auto [file, path] : {std::pair{&out.values, &r.valuesPath}, std::pair{&out.figure, &r.figurePath},
                            std::pair{&out.picture, &r.picturePath}, std::pair{&out.maps, &r.mapsFigurePath}})
    if (!path->empty() && !atomicFileCommit(*file)) return cannotWrite(*file, *path);
  return BatchStatus::done;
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
  CheckedRun run;
  std::array<LoadedSeries, 2> loaded;
  struct Release {
    std::array<LoadedSeries, 2>& loaded;
    ~Release() {
      for (LoadedSeries& l : loaded) loadedSeriesRelease(l);
    }
  } release{loaded};
  if (const BatchStatus status = microstatesCheck(r.microstates); status != BatchStatus::done) return status;
  for (const auto step : {checkOutputs, checkRun})
    if (const BatchStatus status = step(r, run); status != BatchStatus::done) return status;
  if (const BatchStatus status = load(run, loaded); status != BatchStatus::done) return status;
  for (const auto check : {checkPicture, checkPair})
    if (const BatchStatus status = check(r, loaded[0].series.frames, loaded[1].series.frames);
        status != BatchStatus::done)
      return status;

  atomicFileCleanUpOnSignals();
  Outputs out;
  if (const BatchStatus status = openOutputs(r, out); status != BatchStatus::done) return status;
  for (const auto step : {writeValuesAndFigure, writePicture, writeMaps})
    if (const BatchStatus status = step(r, run, loaded, out); status != BatchStatus::done) return status;
  MicrostatesFilesHandle microstates;
  if (const BatchStatus status = writeMicrostates(r, run, microstates); status != BatchStatus::done) return status;
  if (const BatchStatus status = commitOutputs(r, out); status != BatchStatus::done) return status;
  return microstatesCommit(microstates);
}
