// The compiled half of the Python module: the matrix kernel, the colour
// indices, the figure, and the readers of recordings and montages.  The
// Python half (veskan/__init__.py) turns what users pass into float32
// C-order arrays and boolean masks, so that everything here sees one shape of
// input; this file checks it all again, since nothing stops a caller from
// reaching the compiled functions directly.
//
// Pointers into Python buffers live only within the call that got them: the
// arrays are held by the call's arguments while the kernel runs without the
// interpreter lock, and nothing keeps them afterwards.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "layouts/make_montage.h"
#include "matrix/matrix.h"
#include "montage/montage_file.h"
#include "output/atomic_file.h"
#include "output/figure.h"
#include "output/matrix_figure.h"
#include "output/output_checks.h"
#include "platform/disk.h"
#include "python/microstates_module.h"
#include "python/series_read.h"
#include "recordings/recording.h"
#include "recordings/recording_events.h"
#include "run/loaded_run.h"
#include "run/run_request.h"

namespace py = pybind11;

namespace {

[[noreturn]] void raiseOsError(int error, const std::string& path, const std::string& cause) {
  // OSError(errno, text, filename): str() gives "[Errno N] text: 'path'".
  PyErr_SetObject(PyExc_OSError, py::make_tuple(error != 0 ? error : EIO, cause, path).ptr());
  throw py::error_already_set();
}

// Why a file cannot be opened, when the reader that failed did not say; the
// look never waits on a FIFO.
[[noreturn]] void raiseOsError(int error, const std::string& path) {
  if (error == 0) {
    int fd = -1;
    switch (regularFileOpenRead(path, fd, error)) {
      case RegularOpen::opened:
        close(fd);
        error = EIO;
        break;
      case RegularOpen::cannotOpen: break;
      case RegularOpen::notRegular: raiseOsError(EINVAL, path, "not a regular file");
    }
  }
  // OSError(number, the system's text for it, filename), as Python itself
  // raises one for a failed call: the subclass by the number
  // (FileNotFoundError, PermissionError, ...), the name decoded as file names are.
  const int number = error != 0 ? error : EIO;
  const py::object message =
      py::reinterpret_steal<py::object>(PyUnicode_DecodeLocale(std::strerror(number), "surrogateescape"));
  const py::object filename = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(path.c_str()));
  if (!message || !filename) throw py::error_already_set();
  PyErr_SetObject(PyExc_OSError, py::make_tuple(number, message, filename).ptr());
  throw py::error_already_set();
}


// A float32 array in C order of the given number of dimensions; the Python
// half has made it so, this only refuses what it did not.
const float* floatData(const py::array& a, int dimensions, const char* name) {
  if (a.ndim() != dimensions || !py::isinstance<py::array_t<float>>(a) || !(a.flags() & py::array::c_style))
    throw py::type_error(std::string(name) + " must be a float32 array in C order of " +
                         std::to_string(dimensions) + " dimensions");
  return static_cast<const float*>(a.data());
}

// Ctrl-C while a call runs without the interpreter lock.  Python runs its
// signal handlers only on the main thread and only with the lock, so the
// call's loops look in now and then: on the main thread they take the lock
// for a moment and let Python run the handlers; when one raises
// (KeyboardInterrupt), the call ends with that exception, whatever it had
// computed or read so far thrown away or left undefined.  Looks come no
// closer than a twentieth of a second, so that other Python threads, which
// the lock would keep waiting, hardly notice them.
class InterruptWatch {
 public:
  // With the lock held.
  InterruptWatch()
      : mainThread_(PyThread_get_thread_ident() ==
                    py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>()) {}

  // Without the lock: whether a handler has raised, now or before.
  bool raised() {
    if (raised_ || !mainThread_) return raised_;
    const Clock::time_point now = Clock::now();
    if (now - lastLook_ < lookInterval) return false;
    lastLook_ = now;
    const py::gil_scoped_acquire locked;
    raised_ = PyErr_CheckSignals() != 0;
    return raised_;
  }

  // With the lock held again: the handler's exception, raised.
  void raiseIfRaised() const {
    if (raised_) throw py::error_already_set();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds lookInterval{50};
  bool mainThread_;
  bool raised_ = false;
  Clock::time_point lastLook_ = Clock::now();
};

// Rows of the second series normalised at a time: the kernel's working copy
// stays small however long the series is, and each band still keeps every
// core busy.
constexpr std::int64_t bandRows = 1056;
// And no more than take about this long, so that a Ctrl-C is seen between
// two bands soon enough on a slow machine too: each band is sized by how
// long the one before it took.  The first is sized by its products, few
// enough for any core.  The kernel computes each pair alone, so the bands
// change no bit.
constexpr double bandSeconds = 0.025;
constexpr std::int64_t firstBandProducts = std::int64_t{1} << 24;
// Bands in whole kernel tiles where they can be (of 3, 6 or 12 rows).
constexpr std::int64_t bandTileRows = 48;

constexpr std::int64_t streamedBytes = std::int64_t{256} << 20;

std::int64_t wholeTiles(std::int64_t rows) { return rows > bandTileRows ? rows - rows % bandTileRows : rows; }

// out[i x framesB + j] := the correlation of map i of a with map j of b.
// The correlation is symmetric to the bit (each product is the same either
// way round), so b becomes the kernel's series 1 and a its rows.  False when
// the memory for the scaled maps cannot be had; without room for the
// kernel's copy the pairs are computed one by one, to the same bits.  A
// Ctrl-C between two bands ends it with the rows after them unfilled.
bool correlateSeries(const float* a, int framesA, const float* b, int framesB, int channels,
                     const std::vector<int>& used, bool polarityOn, bool averageReference, MatrixThreads threads,
                     float* out, InterruptWatch& interrupt) {
  const std::int64_t mostRows = std::min<std::int64_t>(bandRows, framesA);
  std::vector<float> scaledB, rows;
  try {
    scaledB.assign(b, b + std::size_t(framesB) * std::size_t(channels));
    rows.resize(std::size_t(mostRows) * std::size_t(channels));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::string cause;
  MatrixPairs pairs;
  if (!matrixNormaliseSeries(scaledB.data(), framesB, channels, used, threads, averageReference) ||
      matrixPairsMake(pairs, scaledB.data(), framesB, channels, used, threads, cause) != MatrixPairsResult::ok)
    return false;
  // A result many times the caches' size is streamed past them: its lines are
  // then never read from memory before they are written.
  const std::int64_t resultBytes = std::int64_t(framesA) * std::int64_t(framesB) * std::int64_t(sizeof(float));
  const MatrixStores stores = resultBytes >= streamedBytes ? MatrixStores::streamed : MatrixStores::cached;
  const std::int64_t rowProducts = std::int64_t(framesB) * std::int64_t(std::max<std::size_t>(used.size(), 1));
  std::int64_t band = std::clamp<std::int64_t>(wholeTiles(firstBandProducts * matrixTeamSize(threads) / rowProducts),
                                               1, mostRows);
  for (std::int64_t first = 0; first < framesA && !interrupt.raised();) {
    const int count = int(std::min<std::int64_t>(band, framesA - first));
    const auto started = std::chrono::steady_clock::now();
    std::memcpy(rows.data(), a + std::size_t(first) * std::size_t(channels),
                std::size_t(count) * std::size_t(channels) * sizeof(float));
    if (!matrixNormaliseSeries(rows.data(), count, channels, used, threads, averageReference) ||
        matrixPairsRows(pairs, rows.data(), 0, count, polarityOn, out + std::size_t(first) * std::size_t(framesB),
                        threads, cause, stores) != MatrixPairsResult::ok)
      return false;
    first += count;
    // At most four times the rows of the last band, against a timing that
    // says little about a short band.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double fitting = took > 0 ? double(count) * bandSeconds / took : double(mostRows);
    band = std::clamp<std::int64_t>(wholeTiles(std::int64_t(std::min(fitting, 4.0 * double(count)))), 1, mostRows);
  }
  return true;
}

std::vector<int> usedIndices(const py::array& used, int channels) {
  if (used.ndim() != 1 || !py::isinstance<py::array_t<bool>>(used) || !(used.flags() & py::array::c_style))
    throw py::type_error("used must be a one-dimensional boolean array");
  if (used.shape(0) != channels)
    throw py::value_error("used has " + std::to_string(used.shape(0)) + " entries for maps of " +
                          std::to_string(channels) + " channels");
  const bool* mask = static_cast<const bool*>(used.data());
  std::vector<int> indices;
  for (int c = 0; c < channels; ++c)
    if (mask[c]) indices.push_back(c);
  return indices;
}

// The caller's array for the result, or a new one: float32, C order,
// writable, of the result's shape.  The Python half has refused overlap
// with the inputs.
py::array_t<float> resultArray(const py::object& given, int framesA, int framesB) {
  if (given.is_none()) return py::array_t<float>({py::ssize_t(framesA), py::ssize_t(framesB)});
  if (!py::isinstance<py::array_t<float>>(given)) throw py::type_error("out must be a float32 array");
  auto out = py::reinterpret_borrow<py::array_t<float>>(given);
  if (out.ndim() != 2 || out.shape(0) != framesA || out.shape(1) != framesB)
    throw py::value_error("out must have the shape (" + std::to_string(framesA) + ", " + std::to_string(framesB) +
                          ")");
  if (!(out.flags() & py::array::c_style) || !out.writeable())
    throw py::value_error("out must be a writable array in C order");
  return out;
}

py::array_t<float> correlation(const py::array& a, const py::array& b, const py::array& used, bool polarityOn,
                               bool averageReference, int threads, bool pinThreads, const py::object& into) {
  const float* valuesA = floatData(a, 2, "a");
  const float* valuesB = floatData(b, 2, "b");
  if (a.shape(1) != b.shape(1))
    throw py::value_error("a has " + std::to_string(a.shape(1)) + " channels, b " + std::to_string(b.shape(1)) +
                          ": the maps of both must have the same channels");
  if (a.shape(1) < 1) throw py::value_error("the maps have no channel");
  // The kernel divides by the used count, which must be a float exactly.
  if (a.shape(1) > (1 << 24)) throw py::value_error("maps have at most 16777216 channels");
  if (a.shape(0) > INT_MAX || b.shape(0) > INT_MAX) throw py::value_error("a series has at most 2147483647 maps");
  const int channels = int(a.shape(1)), framesA = int(a.shape(0)), framesB = int(b.shape(0));
  const std::vector<int> indices = usedIndices(used, channels);
  py::array_t<float> out = resultArray(into, framesA, framesB);
  if (framesA == 0 || framesB == 0) return out;
  float* values = out.mutable_data();
  bool done = false;
  InterruptWatch interrupt;
  {
    py::gil_scoped_release unlocked;
    done = correlateSeries(valuesA, framesA, valuesB, framesB, channels, indices, polarityOn, averageReference,
                           MatrixThreads(threads, pinThreads), values, interrupt);
  }
  interrupt.raiseIfRaised();
  if (!done) throw std::bad_alloc();
  return out;
}

// A refusal of the run's checks, in the program's words.
[[noreturn]] void raiseRefusal(const RunRefusal& refusal) { throw py::value_error(runRefusalText(refusal)); }

void checkEnhancement(double enhancement) {
  RunRefusal refusal;
  if (checkEnhancementFactor(enhancement, refusal) != RunChecked::ok) raiseRefusal(refusal);
}

void checkPalette(const py::int_& palette) {
  // A number beyond 64 bits is as far outside 1 to 6 as 0 is.
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(palette.ptr(), &overflow);
  RunRefusal refusal;
  if (checkPaletteNumber(overflow != 0 ? 0 : number, refusal) != RunChecked::ok) raiseRefusal(refusal);
}

py::array_t<std::uint8_t> colours(const py::array& c, float enhancement, bool polarityOn) {
  checkEnhancement(enhancement);
  if (!py::isinstance<py::array_t<float>>(c) || !(c.flags() & py::array::c_style))
    throw py::type_error("c must be a float32 array in C order");
  std::vector<py::ssize_t> shape(c.shape(), c.shape() + c.ndim());
  py::array_t<std::uint8_t> out(shape);
  const float* in = static_cast<const float*>(c.data());
  std::uint8_t* colour = out.mutable_data();
  const std::size_t count = std::size_t(c.size());
  {
    py::gil_scoped_release unlocked;
    const MatrixColourEdges edges = matrixColourEdgesMake(enhancement, polarityOn);
    for (std::size_t i = 0; i < count; ++i) colour[i] = std::uint8_t(matrixColourOf(edges, in[i]));
  }
  return out;
}

// c is the Python orientation, (maps of file 1, maps of file 2); the figure
// has file 1 along its columns and file 2 up its rows, as batch mode draws it.
void figure(const py::array& c, const std::string& path, int palette, float enhancement, bool polarityOn,
            bool averageReference, const std::string& name1, const std::string& name2, double rate1, double rate2,
            std::int64_t firstFrame1, std::int64_t firstFrame2) {
  const float* values = floatData(c, 2, "c");
  checkEnhancement(enhancement);
  RunRefusal refusal;
  if (checkPaletteNumber(palette, refusal) != RunChecked::ok) raiseRefusal(refusal);
  if (!(rate1 >= 0) || !(rate2 >= 0)) throw py::value_error("a sampling rate must not be negative");
  const FigureFormat format = figureFormatOf(path);
  if (format == FigureFormat::none) throw py::value_error(path + ": figure writes .png, .svg or .pdf files");
  // Checked as the command line checks its outputs: a device or a FIFO is never replaced by a file.
  switch (const OutputCheckResult checked = outputFileCheck(path); checked.check) {
    case OutputCheck::writable:
    case OutputCheck::isAnInput: break;
    case OutputCheck::isDirectory: raiseOsError(EISDIR, path);
    case OutputCheck::notRegular: raiseOsError(EINVAL, path, "cannot write: " + outputCheckWords(checked));
    case OutputCheck::cannotWrite: raiseOsError(checked.error, path);
  }
  const std::int64_t columns = c.shape(0), rows = c.shape(1);
  if (columns < 1 || rows < 1) throw py::value_error("c must hold at least one correlation");
  RunSettings settings;
  settings.paletteIndex = std::int16_t(palette - 1);
  settings.enhancement = enhancement;
  settings.polarityOn = polarityOn;
  settings.averageReference = averageReference;
  const FigureRequest request = matrixFigureRequestOf({name1, nullptr, {rate1, firstFrame1}, {}},
                                                      {name2, nullptr, {rate2, firstFrame2}, {}}, columns, rows,
                                                      settings);
  int error = 0;
  enum { written, noMemory, cannotWrite } outcome = written;
  {
    py::gil_scoped_release unlocked;
    AtomicFile file;
    std::vector<float> row;
    std::unique_ptr<FigureWriter, void (*)(FigureWriter*)> writer(figureBegin(request), figureAbandon);
    try {
      row.resize(std::size_t(columns));
    } catch (const std::bad_alloc&) {
      writer.reset();
    }
    if (!writer) {
      outcome = noMemory;
    } else if (atomicFileOpen(file, path) != AtomicFileResult::done) {
      outcome = cannotWrite;
      error = file.error;
    } else {
      for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t j = 0; j < columns; ++j) row[std::size_t(j)] = values[std::size_t(j * rows + r)];
        figureAddRow(writer.get(), row.data());
      }
      if (const PageWrite written = figureEnd(writer.release(), format, file.file, error);
          written != PageWrite::written) {
        // A figure without the memory to draw it reaches Python as the system's ENOMEM.
        if (written == PageWrite::noMemory) error = ENOMEM;
        atomicFileAbandon(file);
        outcome = cannotWrite;
      } else if (atomicFileCommit(file) != AtomicFileResult::done) {
        error = file.error;
        outcome = cannotWrite;
      }
    }
    atomicFileAbandon(file);
  }
  if (outcome == noMemory) throw std::bad_alloc();
  if (outcome == cannotWrite) raiseOsError(error, path);
}

py::dict readMontageFile(const std::string& path) {
  Montage montage;
  RunRefusal refusal;
  if (checkMontageFile(path, montage, refusal) != RunChecked::ok) {
    switch (refusal.failure) {
      case RunFailure::montageNoMemory: throw std::bad_alloc();
      case RunFailure::montageCannotOpen: raiseOsError(refusal.error, path);
      default: throw py::value_error(path + ": " + runRefusalText(refusal));
    }
  }
  py::array_t<bool> used(montage.channelCount);
  bool* mask = used.mutable_data();
  std::fill(mask, mask + montage.channelCount, false);
  for (const int c : montage.usedChannels) mask[c] = true;
  std::vector<int> nodes(montage.assignment.begin(), montage.assignment.begin() + montage.channelCount);
  py::dict result;
  result["channel_count"] = int(montage.channelCount);
  result["labels"] = montage.labels;
  result["used"] = used;
  result["grid"] = py::make_tuple(int(montage.gridColumns), int(montage.gridRows));
  result["nodes"] = nodes;
  return result;
}

// (text or None, the messages): None when no montage could be made.
py::tuple makeMontageText(const std::string& positions, std::optional<std::string> channels, int grid,
                          std::optional<std::string> reference) {
  MakeMontageRequest request{positions, std::move(channels), grid, std::move(reference), std::nullopt};
  std::string text, messages;
  MakeMontageResult result;
  {
    py::gil_scoped_release unlocked;
    result = makeMontage(request, recordingDataLabels, text, messages);
  }
  if (result != MakeMontageResult::made) return py::make_tuple(py::none(), messages);
  return py::make_tuple(text, messages);
}

// The frames of a file as the program reads them.  montage: None (a
// recording's data channels, all of them), or a dict as readMontageFile gives
// one, or with only channel_count and labels.
py::dict readFrames(const std::string& path, const std::string& start, std::int64_t frames,
                    const py::object& montageObject, double highPassHz, double lowPassHz, double rateHz,
                    bool demean, const std::string& epochs, const std::string& baseline, double reject) {
  SeriesPreparation preparation{{highPassHz, lowPassHz}, rateHz, demean};
  // The epochs as the command line's --epochs, --baseline and --reject take them.
  if (!epochs.empty()) {
    EpochRequest request;
    std::string why;
    if (!parseEpochWindow(epochs, request, why)) throw py::value_error("epochs " + why);
    if (!baseline.empty() && !parseEpochBaseline(baseline, request, why)) throw py::value_error("baseline " + why);
    if (reject != 0 && !(reject > 0 && std::isfinite(reject)))
      throw py::value_error("reject needs a peak-to-peak bound in microvolts above 0");
    request.rejectMicrovolts = reject;
    preparation.epochs[0] = std::move(request);
  }
  Montage montage;
  bool channelsGiven = !montageObject.is_none();
  if (channelsGiven) {
    const py::dict m = montageObject.cast<py::dict>();
    const int count = m["channel_count"].cast<int>();
    if (count < 1 || count > INT16_MAX) throw py::value_error("the channels must number from 1 to 32767");
    montage.channelCount = std::int16_t(count);
    montage.labels = m["labels"].cast<std::vector<std::string>>();
    if (!montage.labels.empty() && montage.labels.size() != std::size_t(count))
      throw py::value_error("as many labels as channels are needed");
    montage.assignment.assign(std::size_t(count), 0);
    if (m.contains("used")) {
      const py::array used = m["used"].cast<py::array>();
      const std::vector<int> indices = usedIndices(used, count);
      for (auto& node : montage.assignment) node = -1;
      for (const int c : indices) montage.assignment[std::size_t(c)] = 0;
    }
    montageFindUsedChannels(montage);
  }
  SeriesRead read;
  SeriesReadResult result;
  InterruptWatch interrupt;
  {
    py::gil_scoped_release unlocked;
    const SeriesStop stop{[&interrupt] { return interrupt.raised(); }};
    result = seriesRead(path, start, frames, channelsGiven ? &montage : nullptr, preparation, read, stop);
  }
  interrupt.raiseIfRaised();
  switch (result) {
    case SeriesReadResult::ok: break;
    case SeriesReadResult::stopped: throw std::logic_error("a read stopped without an interrupt");
    case SeriesReadResult::cannotOpen: raiseOsError(read.error, path);
    case SeriesReadResult::cannotRead: raiseOsError(EIO, path, read.cause);
    case SeriesReadResult::badRequest: throw py::value_error(path + ": " + read.cause);
    case SeriesReadResult::noMemory: throw std::bad_alloc();
  }
  // The array takes over the loaded block, trimmed to the frames read.
  MapSeries& series = read.loaded.series;
  const std::size_t count = std::size_t(series.frames) * std::size_t(series.channels);
  if (void* trimmed = std::realloc(series.values, std::max<std::size_t>(count, 1) * sizeof(float)))
    series.values = static_cast<float*>(trimmed);
  float* values = series.values;
  series.values = nullptr;
  py::capsule owner(values, [](void* p) { std::free(p); });
  py::array_t<float> data({py::ssize_t(series.frames), py::ssize_t(series.channels)}, values, owner);
  py::dict out;
  out["data"] = data;
  out["labels"] = read.labels;
  out["rate"] = read.loaded.samplingRate.value_or(0.0);
  out["first_frame"] = read.loaded.firstFrame;
  if (const std::optional<EpochCounts>& counts = read.loaded.epochs) {
    py::dict kept;
    kept["events"] = counts->events;
    kept["kept"] = counts->kept;
    kept["rejected"] = counts->rejected;
    kept["off_end"] = counts->offEnd;
    out["epochs"] = kept;
  }
  return out;
}

// The events of a recording: MNE's (n, 3) table of onset frame, 0 and code,
// with the onsets and durations in seconds and the descriptions.
py::dict readEvents(const std::string& path) {
  std::vector<RecordingEvent> events;
  double rate = 0;
  std::string cause;
  RecordingStatus status;
  {
    py::gil_scoped_release unlocked;
    std::error_code error;
    status = std::filesystem::exists(path, error) && !recordingLooksLike(path)
                 ? RecordingStatus::notRecording
                 : recordingEventsOfFile(path, events, rate, cause);
  }
  switch (status) {
    case RecordingStatus::ok: break;
    case RecordingStatus::notRecording:
      throw py::value_error(path + ": not an EDF, BDF, GDF, BrainVision or CNT recording, which alone carry events");
    case RecordingStatus::cannotOpen: {
      // The system's number for it, so that a missing file is a FileNotFoundError as read_recording's is.
      int fd = -1, error = 0;
      if (regularFileOpenRead(path, fd, error) == RegularOpen::opened) close(fd);
      raiseOsError(error, path, cause);
    }
    case RecordingStatus::noMemory: throw std::bad_alloc();
    default: raiseOsError(EIO, path, cause);
  }
  const py::ssize_t n = py::ssize_t(events.size());
  py::array_t<std::int64_t> table({n, py::ssize_t(3)});
  py::array_t<double> onsets(n), durations(n);
  std::vector<std::string> descriptions;
  auto t = table.mutable_unchecked<2>();
  auto o = onsets.mutable_unchecked<1>();
  auto d = durations.mutable_unchecked<1>();
  for (py::ssize_t k = 0; k < n; ++k) {
    const RecordingEvent& event = events[std::size_t(k)];
    t(k, 0) = event.frame;
    t(k, 1) = 0;
    t(k, 2) = event.code;
    o(k) = double(event.frame) / rate;
    d(k) = double(event.duration) / rate;
    descriptions.push_back(event.description);
  }
  py::dict out;
  out["events"] = table;
  out["onset"] = onsets;
  out["duration"] = durations;
  out["description"] = descriptions;
  out["rate"] = rate;
  return out;
}

}  // namespace

PYBIND11_MODULE(_veskan, m) {
  m.doc() = "The compiled part of veskan; use the functions of the veskan package.";
  m.def("correlation", &correlation);
  m.def("colours", &colours);
  m.def("figure", &figure);
  m.def("check_enhancement", &checkEnhancement);
  m.def("check_palette", &checkPalette);
  m.def("read_montage", &readMontageFile);
  m.def("make_montage", &makeMontageText);
  m.def("read_frames", &readFrames);
  m.def("read_events", &readEvents);
  m.def("builtin_layouts", &builtinLayoutNames);
  bindMicrostates(m);
}
