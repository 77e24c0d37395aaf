#include "batch/batch.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "batch/events_csv.h"
#include "batch/npy_bytes.h"
#include "output/atomic_file.h"
#include "platform/dos_disk.h"
#include "output/matrix_figure.h"
#include "output/matrix_output.h"
#include "output/output_checks.h"
#include "recordings/recording.h"
#include "run/loaded_run.h"
#include "run/prepared_maps.h"
#include "run/run_classes.h"
#include "run/run_request.h"
#include "series/load_series.h"

namespace {
// Prints one message and hands the status back, so that a caller can report and leave in a single
// return. The default is failed; badRequest is passed where the options themselves cannot be used.
// checkRun also calls it without using the result, to print a notice and go on.
BatchStatus complain(const std::string& subject, const std::string& text, BatchStatus status = BatchStatus::failed) {
  std::fprintf(stderr, "veskan: %s: %s\n", subject.c_str(), text.c_str());
  return status;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The file an input name stands for, drive letters and all.
std::string hostNameOf(const std::string& name) {
  // A name that cannot be translated is kept as it is, so there is still something to compare.
  std::string host;
  return dosHostFilePath(name, host) == 0 ? host : name;
}

struct Outputs;
using LoadedCheck = BatchStatus (*)(const BatchRequest&, const LoadedRun&);
using OutputWriter = BatchStatus (*)(const BatchRequest&, const LoadedRun&, Outputs&);

// One output of a batch run: its option, where the request holds its path,
// the names it may take (by their ending) and how the message says them, a
// check of the loaded run before any output is opened (none: every run can
// be written), and the writer that fills its open temporary.  The table
// checks the names, opens the temporaries, has them written and commits them
// all, so a run writes all its outputs or none.  Adding an output: its option
// in the shell's options and batch_command.cpp, its path in BatchRequest, an
// entry in OutputKind and a row in outputTable with its writer, which writes
// out.files[its kind].  Outputs that come from one pass share its writer,
// which is called once.
enum OutputKind : std::size_t {
  valuesOutput,
  figureOutput,
  pictureOutput,
  mapsOutput,
  eventsOutput,
  peakFrames1Output,
  peakFrames2Output,
  outputCount
};

struct OutputRow {
  const char* option;
  std::string BatchRequest::*path;  // none: derivedPath gives it
  bool (*nameFits)(const std::string& path);
  const char* formats;  // "writes FORMATS files"
  LoadedCheck checkLoaded;
  OutputWriter write;
  // Says a file it cannot write as the events command alone does
  // ("cannot write PATH: why"), which --events kept when it joined the table.
  bool pathInCause = false;
  // A file that goes with another option's: its path made from the request
  // ("" when the request does not write it).
  std::string (*derivedPath)(const BatchRequest&) = nullptr;
};

// Everything a batch run writes, so that a failure anywhere removes every
// temporary at once (each goes with the record); the outputs take their names
// only after all are complete.
struct Outputs {
  AtomicFile files[outputCount];
};

// Why an output cannot be written, in its row's words.
BatchStatus cannotWriteFor(bool pathInCause, const std::string& path, const std::string& why) {
  if (!pathInCause) return complain(path, "cannot write: " + why);
  std::fprintf(stderr, "veskan: cannot write %s: %s\n", path.c_str(), why.c_str());
  return BatchStatus::failed;
}

BatchStatus cannotWrite(const AtomicFile& f, const std::string& path, bool pathInCause = false) {
  return cannotWriteFor(pathInCause, path, std::strerror(f.error != 0 ? f.error : EIO));
}

bool valuesName(const std::string& path) { return valuesFormatOf(path) != ValuesFormat::none; }
bool figureName(const std::string& path) { return figureFormatOf(path) != FigureFormat::none; }
bool pngName(const std::string& path) { return figureFormatOf(path) == FigureFormat::png; }
bool anyName(const std::string&) { return true; }

// The matrix screen holds square matrices of up to its width only.
BatchStatus checkPicture(const BatchRequest& r, const LoadedRun& run) {
  const int columns = runSeries(run, 1).frames, rows = runSeries(run, 2).frames;
  if (columns == rows && columns <= maxFrames) return BatchStatus::done;
  char why[160];
  std::snprintf(why, sizeof why,
                "--picture shows the matrix screen, which holds square matrices of up to %d frames; "
                "this one is %d x %d (use --figure)",
                maxFrames, rows, columns);
  return complain(r.picturePath, why);
}

// The pair of the maps figure among the frames used.
BatchStatus checkPair(const BatchRequest& r, const LoadedRun& run) {
  const int columns = runSeries(run, 1).frames, rows = runSeries(run, 2).frames;
  if (r.pair1 < columns && r.pair2 < rows) return BatchStatus::done;
  char why[200];
  std::snprintf(why, sizeof why, "--pair=%lld,%lld: the frames used are 0 to %d of file 1 and 0 to %d of file 2",
                static_cast<long long>(r.pair1), static_cast<long long>(r.pair2), columns - 1, rows - 1);
  return complain(r.mapsFigurePath, why);
}

// A run on GFP peaks: which frames of each file the values' columns (file 1)
// and rows (file 2) are, counted in the file as the maps figure counts them.
std::vector<std::int64_t> peakFramesOf(const LoadedRun& run, int file) {
  std::vector<std::int64_t> frames;
  const std::int64_t first = runTime(run, file).firstFrame;
  for (const int kept : run.kept[file == 2 ? 1 : 0]) frames.push_back(first + kept);
  return frames;
}

// .csv values of a run on GFP peaks say those frames in two lines before the
// rows, each led by '#', which numpy.loadtxt and genfromtxt pass over.
bool writePeakFramesLines(std::FILE* file, const LoadedRun& run) {
  const char* lines[2] = {"# columns: the frames of file 1 at its GFP peaks: ",
                          "# rows: the frames of file 2 at its GFP peaks: "};
  for (int i = 0; i < 2; ++i) {
    std::string line = lines[i];
    const std::vector<std::int64_t> frames = peakFramesOf(run, i + 1);
    for (std::size_t n = 0; n < frames.size(); ++n) {
      if (n) line += ',';
      line += std::to_string(frames[n]);
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) return false;
  }
  return true;
}

// .npy values of a run on GFP peaks have those frames beside them, each
// file's as a one-dimensional int64 array: OUT-frames1.npy, OUT-frames2.npy.
std::string peakFramesPath(const BatchRequest& r, int file) {
  if (r.settings.gfpPeakDistance <= 0 || valuesFormatOf(r.valuesPath) != ValuesFormat::npy) return "";
  return r.valuesPath.substr(0, r.valuesPath.size() - 4) + "-frames" + std::to_string(file) + ".npy";
}
std::string peakFrames1Path(const BatchRequest& r) { return peakFramesPath(r, 1); }
std::string peakFrames2Path(const BatchRequest& r) { return peakFramesPath(r, 2); }

BatchStatus writePeakFrames(const BatchRequest& r, const LoadedRun& run, Outputs& out) {
  for (int file = 1; file <= 2; ++file) {
    AtomicFile& f = out.files[file == 1 ? peakFrames1Output : peakFrames2Output];
    const std::string bytes = npyInt64Bytes(peakFramesOf(run, file));
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.file) != bytes.size()) {
      f.error = errno;
      return cannotWrite(f, peakFramesPath(r, file));
    }
  }
  return BatchStatus::done;
}

// The values and the figure from one pass over the rows.
BatchStatus writeValuesAndFigure(const BatchRequest& r, const LoadedRun& run, Outputs& out) {
  AtomicFile &values = out.files[valuesOutput], &figureFile = out.files[figureOutput];
  const MapSeries &series1 = runSeries(run, 1), &series2 = runSeries(run, 2);
  std::unique_ptr<FigureWriter, void (*)(FigureWriter*)> figure(nullptr, figureAbandon);
  if (!r.figurePath.empty()) {
    figure.reset(figureBegin(runFigureRequest(run)));
    if (!figure) return complain(r.figurePath, "ERROR: Out of memory");
  }
  Progress progress;
  const MatrixOutputRequest request{series1.values,          series1.frames,
                                    series2.values,          series2.frames,
                                    run.montage.channelCount, run.montage.usedChannels,
                                    run.settings.polarityOn, run.settings.threads,
                                    values.file,             valuesFormatOf(r.valuesPath),
                                    figure.get(),            &progress,
                                    values.descriptor};
  int writeError = 0;
  std::string cause;
  if (values.file && request.valuesFormat == ValuesFormat::csv && !run.kept[0].empty() &&
      !writePeakFramesLines(values.file, run)) {
    values.error = errno;
    return cannotWrite(values, r.valuesPath);
  }
  switch (writeMatrixOutput(request, writeError, cause)) {
    case MatrixOutput::ok: break;
    case MatrixOutput::noMemory: return complain(run.name1, "ERROR: Out of memory");
    case MatrixOutput::mismatched: return complain(run.name1, "ERROR: " + cause);
    case MatrixOutput::cannotWrite:
      values.error = writeError;
      return cannotWrite(values, r.valuesPath);
  }
  if (figure) {
    int systemError = 0;
    if (const PageWrite written = figureEnd(figure.release(), figureFormatOf(r.figurePath), figureFile.file,
                                            systemError);
        written != PageWrite::written)
      return complain(r.figurePath, std::string("cannot write: ") + pageWriteReason(written, systemError));
  }
  return BatchStatus::done;
}

BatchStatus writePicture(const BatchRequest& r, const LoadedRun& run, Outputs& out) {
  AtomicFile& picture = out.files[pictureOutput];
  if (!r.matrixScreen) return complain(r.picturePath, "--picture: the matrix screen cannot be drawn here");
  // The picture is written by name: the temporary's, whose stream stays
  // open and empty so that the temporary lives until it is committed.
  if (r.matrixScreen(atomicFileWritingPath(picture), run, picture.error) != DumpWrite::written)
    return cannotWrite(picture, r.picturePath);
  return BatchStatus::done;
}

BatchStatus writeMaps(const BatchRequest& r, const LoadedRun& run, Outputs& out) {
  AtomicFile& maps = out.files[mapsOutput];
  int systemError = 0;
  switch (mapsFigureWrite(runMapsFigureRequest(run, int(r.pair1), int(r.pair2)), figureFormatOf(r.mapsFigurePath),
                          maps.file, systemError)) {
    case MapsFigureWrite::written: return BatchStatus::done;
    case MapsFigureWrite::gridNotDrawable:
    case MapsFigureWrite::noFormat:
      return complain(std::string(withoutTrailingBlanks(r.montage)),
                      "--maps-figure: the montage's grid cannot be drawn");
    case MapsFigureWrite::noMemory:
      return complain(r.mapsFigurePath, std::string("cannot write: ") + pageWriteReason(PageWrite::noMemory, 0));
    case MapsFigureWrite::cannotWrite: break;
  }
  return complain(r.mapsFigurePath, std::string("cannot write: ") + std::strerror(systemError));
}

// Both files' events, which the shell found readable before the run.
BatchStatus writeEvents(const BatchRequest& r, const LoadedRun&, Outputs& out) {
  std::vector<FileEvents> all;
  std::string cause;
  if (eventsRead({r.file1, r.file2}, all, cause) != EventsResult::done) {
    std::fprintf(stderr, "veskan: %s\n", cause.c_str());
    return BatchStatus::failed;
  }
  eventsCsvWrite(out.files[eventsOutput].file, all);
  return BatchStatus::done;
}

constexpr OutputRow outputTable[outputCount] = {
    {"--values", &BatchRequest::valuesPath, valuesName, ".npy or .csv", nullptr, writeValuesAndFigure},
    {"--figure", &BatchRequest::figurePath, figureName, ".png, .svg or .pdf", nullptr, writeValuesAndFigure},
    {"--picture", &BatchRequest::picturePath, pngName, ".png", checkPicture, writePicture},
    {"--maps-figure", &BatchRequest::mapsFigurePath, figureName, ".png, .svg or .pdf", checkPair, writeMaps},
    {"--events", &BatchRequest::eventsPath, anyName, ".csv", nullptr, writeEvents, true},
    {"--values", nullptr, anyName, ".npy", nullptr, writePeakFrames, false, peakFrames1Path},
    {"--values", nullptr, anyName, ".npy", nullptr, writePeakFrames, false, peakFrames2Path},
};

std::string pathOf(const BatchRequest& r, const OutputRow& row) { return row.path ? r.*row.path : row.derivedPath(r); }

// The outputs as one set, before anything is read or written: each a name a
// file can take in a directory this process may write, none of them the same
// file as an input, the montage or another output.  A run never fails at the
// end for what could be seen at its start, with some outputs replaced.
BatchStatus checkOutputFiles(const BatchRequest& r) {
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
  for (const std::string& name : microstatesInputNames(r.microstates)) inputs.push_back({"the input", name});
  // The table's outputs, then those written beside it.
  struct Output {
    const char* option;
    std::string path;
    bool pathInCause = false;
  };
  std::vector<Output> outputs;
  for (const OutputRow& output : outputTable)
    if (!pathOf(r, output).empty()) outputs.push_back({output.option, pathOf(r, output), output.pathInCause});
  for (const MicrostatesOutputName& output : microstatesOutputNames(r.microstates))
    outputs.push_back({output.option, output.path});
  std::vector<std::string> inputFiles;
  for (const Input& input : inputs) inputFiles.push_back(hostNameOf(input.name));
  std::vector<std::pair<const Output*, FileIdentity>> checked;
  for (const Output& output : outputs) {
    const std::string& path = output.path;
    switch (const OutputCheckResult check = outputFileCheck(path, inputFiles); check.check) {
      case OutputCheck::writable: break;
      case OutputCheck::isAnInput: {
        const Input& input = inputs[check.input];
        return complain(path, std::string(output.option) + " names the same file as " + input.what + " " +
                                  quoted(input.name) + ", which is never replaced",
                        BatchStatus::badRequest);
      }
      default: return cannotWriteFor(output.pathInCause, path, outputCheckWords(check));
    }
    const FileIdentity id = outputFileIdentity(path);
    for (const auto& [other, otherId] : checked)
      if (outputSameFile(id, otherId))
        return complain(path, std::string(output.option) + " names the same file as " + other->option,
                        BatchStatus::badRequest);
    checked.emplace_back(&output, id);
  }
  return BatchStatus::done;
}

// The outputs' kinds by their names, then their files, before anything is read.
BatchStatus checkOutputs(const BatchRequest& r) {
  for (const OutputRow& output : outputTable) {
    const std::string& path = pathOf(r, output);
    if (!path.empty() && !output.nameFits(path))
      return complain(path, std::string(output.option) + " writes " + output.formats + " files",
                      BatchStatus::badRequest);
  }
  return checkOutputFiles(r);
}

// Batch mode's words for a refusal of the checks: the value refused as the
// command line gave it, then what the program says of it.
BatchStatus refused(const BatchRequest& r, const RunRefusal& refusal) {
  std::string subject;
  switch (refusal.field) {
    case RunField::montage: subject = withoutTrailingBlanks(r.montage); break;
    case RunField::exclude: subject = "--exclude"; break;
    case RunField::enhancement: subject = "enhancement " + quoted(r.colours.enhancement); break;
    case RunField::palette: subject = "palette " + quoted(r.colours.palette); break;
    case RunField::polarity: subject = "--polarity " + quoted(r.colours.polarity); break;
    case RunField::frames: subject = "frames " + quoted(r.frames); break;
    case RunField::frames2: subject = "--frames2 " + quoted(r.frames2); break;
  }
  return complain(subject, runRefusalText(refusal));
}

// A count read from more than its digits is said, with the number used.
void sayLooseCount(const std::string& subject, const FrameCount& frames) {
  complain(subject, "read as " + std::to_string(frames.value_or(0)) + ", the digits before the first other character");
}

// The checks of F10, in its order: the montage, the colours, the frames.
BatchStatus checkRequest(const BatchRequest& r, RunRequest& request) {
  const RunValues values{r.file1,
                         r.file2,
                         r.montage,
                         r.colours.palette,
                         r.colours.enhancement,
                         r.colours.polarity,
                         r.frames,
                         r.frames2.empty() ? std::nullopt : std::optional<std::string_view>(r.frames2),
                         FrameCounting::batch};
  request.settings = r.settings;
  request.settings.keepPreparedMaps = microstatesWanted(r.microstates);
  RunRefusal refusal;
  const RunChecked checked = checkRun(values, request, refusal);
  const bool framesRead = checked == RunChecked::ok || refusal.field == RunField::frames2;
  if (framesRead && request.frames1Loose) sayLooseCount("frames " + quoted(r.frames), request.frames1);
  if (checked != RunChecked::ok) return refused(r, refusal);
  if (request.frames2Loose) sayLooseCount("--frames2 " + quoted(r.frames2), request.frames2);
  return BatchStatus::done;
}

// What the loading found worth a word: offsets, two rates, and fewer frames
// than asked for because the files end before.
void sayLoaded(const LoadedRun& run) {
  for (const std::string& note : runLoadNotes(run)) std::fprintf(stderr, "veskan: %s\n", note.c_str());
  const int used1 = runSeries(run, 1).frames;
  if (run.lockstep) {
    if (run.frames1 && used1 < *run.frames1)
      std::fprintf(stderr, "veskan: %lld frames asked for, %d used: the frames complete in both %s and %s\n",
                   static_cast<long long>(*run.frames1), used1, run.name1.c_str(), run.name2.c_str());
    return;
  }
  for (int file = 1; file <= 2; ++file) {
    const FrameCount& asked = file == 2 ? run.frames2 : run.frames1;
    const int used = runSeries(run, file).frames;
    if (asked && used < *asked)
      std::fprintf(stderr, "veskan: %s: %lld frames asked for, %d used: the file ends there\n",
                   runName(run, file).c_str(), static_cast<long long>(*asked), used);
  }
}

BatchStatus load(const RunRequest& request, LoadedRun& run) {
  SeriesFailure failure;
  if (loadRun(request, run, failure) != SeriesLoad::ok)
    return complain(runName(run, failure.file), batchLoadFailureText(failure));
  sayLoaded(run);
  return BatchStatus::done;
}

// --maps=gfp-peaks: the matrix and its figures of the GFP peaks only.
BatchStatus keepPeaks(LoadedRun& run) {
  const int used[2] = {runSeries(run, 1).frames, runSeries(run, 2).frames};
  std::string cause;
  switch (restrictRunToPeaks(run, run.settings.gfpPeakDistance, cause)) {
    case RunPeaks::ok: break;
    case RunPeaks::noPeak:
    case RunPeaks::notFinite:
    case RunPeaks::notKept: return complain("--maps=gfp-peaks", cause);
    case RunPeaks::noMemory: return complain(run.name1, "ERROR: Out of memory");
  }
  for (int file = 1; file <= 2; ++file)
    std::fprintf(stderr, "veskan: %s: %d GFP peaks kept of the %d frames used\n", runName(run, file).c_str(),
                 runSeries(run, file).frames, used[file - 1]);
  return BatchStatus::done;
}

// The microstates from the maps as prepared, which the load kept beside the
// scaled series; the copy goes once they are written, before the matrix's
// pass, which needs only the scaled series.
BatchStatus writeMicrostates(const BatchRequest& r, LoadedRun& run, MicrostatesFilesHandle& files) {
  if (!microstatesWanted(r.microstates)) return BatchStatus::done;
  const bool same =
      runFilesAreOne(run, outputFileIdentity(hostNameOf(run.name1)), outputFileIdentity(hostNameOf(run.name2)));
  const BatchStatus status = microstatesWrite(r.microstates, MicrostatesRun{run, same}, files);
  runReleasePrepared(run);
  return status;
}

// Every output asked for: checked against the loaded run, opened, written
// (a writer shared by outputs of one pass once), and only when all are
// complete given their names.  The microstates' files (batch/microstate_outputs.h)
// keep their own set, written before the table's longer pass over the
// matrix so that their failures come first, and committed with them.
BatchStatus writeOutputs(const BatchRequest& r, LoadedRun& run) {
  for (const OutputRow& output : outputTable)
    if (!pathOf(r, output).empty() && output.checkLoaded)
      if (const BatchStatus status = output.checkLoaded(r, run); status != BatchStatus::done) return status;
  atomicFileCleanUpOnSignals();
  Outputs out;
  for (std::size_t i = 0; i < outputCount; ++i) {
    const std::string& path = pathOf(r, outputTable[i]);
    if (!path.empty() && atomicFileOpen(out.files[i], path) != AtomicFileResult::done)
      return cannotWrite(out.files[i], path, outputTable[i].pathInCause);
  }
  MicrostatesFilesHandle microstates;
  if (const BatchStatus status = writeMicrostates(r, run, microstates); status != BatchStatus::done) return status;
  for (std::size_t i = 0; i < outputCount; ++i) {
    if (pathOf(r, outputTable[i]).empty()) continue;
    bool writtenAlready = false;
    for (std::size_t j = 0; j < i; ++j)
      writtenAlready = writtenAlready || (!pathOf(r, outputTable[j]).empty() && outputTable[j].write == outputTable[i].write);
    if (writtenAlready) continue;
    if (const BatchStatus status = outputTable[i].write(r, run, out); status != BatchStatus::done) return status;
  }
  for (std::size_t i = 0; i < outputCount; ++i) {
    const std::string& path = pathOf(r, outputTable[i]);
    if (!path.empty() && atomicFileCommit(out.files[i]) != AtomicFileResult::done)
      return cannotWrite(out.files[i], path, outputTable[i].pathInCause);
  }
  return microstatesCommit(microstates);
}

}  // namespace

std::string batchLoadFailureText(const SeriesFailure& f) {
  const std::string reading = "ERROR: Reading error: ";
  switch (f.kind) {
    case SeriesLoad::cannotOpen:
      return reading + "cannot open the file" + (f.openError != 0 ? std::string(": ") + std::strerror(f.openError) : "");
    case SeriesLoad::montageMismatch: return "ERROR: Montage file bad: " + f.cause;
    case SeriesLoad::noFrame:
    case SeriesLoad::nothingToRead: return reading + "not one complete frame";
    case SeriesLoad::noMemory: return "ERROR: Out of memory" + (f.cause.empty() ? "" : ": " + f.cause);
    default: return reading + describeSeriesFailure(f, commandLineNames);
  }
}

BatchStatus checkColourSettings(const ColourValues& values, RunSettings& settings) {
  RunRefusal refusal;
  if (checkColourValues(values.palette, values.enhancement, values.polarity, settings, refusal) == RunChecked::ok)
    return BatchStatus::done;
  switch (refusal.field) {
    case RunField::enhancement: return complain("enhancement " + quoted(values.enhancement), runRefusalText(refusal));
    case RunField::palette: return complain("palette " + quoted(values.palette), runRefusalText(refusal));
    default: return complain("--polarity " + quoted(values.polarity), runRefusalText(refusal));
  }
}

BatchStatus runBatch(const BatchRequest& r) {
  if (const BatchStatus status = microstatesCheck(r.microstates); status != BatchStatus::done) return status;
  if (const BatchStatus status = checkOutputs(r); status != BatchStatus::done) return status;
  RunRequest request;
  if (const BatchStatus status = checkRequest(r, request); status != BatchStatus::done) return status;
  LoadedRun run;
  if (const BatchStatus status = load(request, run); status != BatchStatus::done) return status;
  if (run.settings.gfpPeakDistance > 0)
    if (const BatchStatus status = keepPeaks(run); status != BatchStatus::done) return status;
  return writeOutputs(r, run);
}
