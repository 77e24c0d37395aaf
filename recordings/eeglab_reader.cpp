// EEGLAB's .set files, read with Debian's MATLAB-file library in the same
// process of its own that the signal library runs in (library_child.cpp
// starts it), answering with the same plain records (library_wire.h): the
// dataset's EEG structure (or its fields at the top level, as newer EEGLAB
// saves them), its samples in it or in the .fdt file it names beside it.
#include <fcntl.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "recordings/library_child.h"
#include "recordings/library_wire.h"

namespace {

struct Dataset {
  mat_t* file = nullptr;
  matvar_t* eeg = nullptr;             // the EEG structure, when the fields are in one
  std::vector<matvar_t*> topLevel;     // the fields read at the top level otherwise
  ~Dataset() {
    for (matvar_t* v : topLevel) Mat_VarFree(v);
    if (eeg) Mat_VarFree(eeg);
    if (file) Mat_Close(file);
  }
  matvar_t* field(const char* name) {
    if (eeg) return eeg->class_type == MAT_C_STRUCT ? Mat_VarGetStructFieldByName(eeg, name, 0) : nullptr;
    matvar_t* v = Mat_VarRead(file, name);
    if (v) topLevel.push_back(v);
    return v;
  }
};

std::size_t elements(const matvar_t* v) {
  std::size_t n = 1;
  for (int i = 0; i < v->rank; ++i) n *= v->dims[i];
  return n;
}

// A real number of a numeric array, as a double; NaN where there is none.
double numberAt(const matvar_t* v, std::size_t at) {
  if (!v || !v->data || v->isComplex || at >= elements(v)) return std::nan("");
  switch (v->class_type) {
    case MAT_C_DOUBLE: return static_cast<const double*>(v->data)[at];
    case MAT_C_SINGLE: return static_cast<const float*>(v->data)[at];
    case MAT_C_INT8: return static_cast<const std::int8_t*>(v->data)[at];
    case MAT_C_UINT8: return static_cast<const std::uint8_t*>(v->data)[at];
    case MAT_C_INT16: return static_cast<const std::int16_t*>(v->data)[at];
    case MAT_C_UINT16: return static_cast<const std::uint16_t*>(v->data)[at];
    case MAT_C_INT32: return static_cast<const std::int32_t*>(v->data)[at];
    case MAT_C_UINT32: return static_cast<const std::uint32_t*>(v->data)[at];
    default: return std::nan("");
  }
}

// A character array as text: its 8-bit or 16-bit characters, the latter
// kept only where they are ASCII.
std::string textOf(const matvar_t* v) {
  std::string text;
  if (!v || v->class_type != MAT_C_CHAR || !v->data) return text;
  const std::size_t n = std::min<std::size_t>(elements(v), 4096);
  const bool wide = v->data_type == MAT_T_UINT16 || v->data_type == MAT_T_UTF16 || v->data_type == MAT_T_INT16;
  if (wide ? v->nbytes < n * 2 : v->nbytes < n) return text;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned code = wide ? static_cast<const std::uint16_t*>(v->data)[i] : static_cast<const unsigned char*>(v->data)[i];
    text.push_back(code < 0x80 ? static_cast<char>(code) : '?');
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

void copyText(char* to, std::size_t size, const std::string& from) {
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = '\0';
}

// Where the samples are: the array in the file, or an .fdt file of 32-bit
// floats, frame after frame.
struct Samples {
  const matvar_t* array = nullptr;
  int fdt = -1;
  ~Samples() {
    if (fdt >= 0) close(fdt);
  }
};

}  // namespace

void eeglabServe(const std::string& path, int channel) {
  librarywire::Header head{};
  Dataset set;
  Samples samples;
  std::size_t channels = 0, frames = 0;
  const auto fail = [&](const std::string& why) {
    copyText(head.error, sizeof head.error, why);
    libraryWireSend(channel, &head, sizeof head);
  };
  set.file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!set.file) return fail("the MATLAB-file library cannot open it");
  set.eeg = Mat_VarRead(set.file, "EEG");
  if (!set.eeg) {
    Mat_Rewind(set.file);
  } else if (set.eeg->class_type != MAT_C_STRUCT) {
    return fail("its EEG variable is no structure");
  }
  const double nbchan = numberAt(set.field("nbchan"), 0), pnts = numberAt(set.field("pnts"), 0),
               srate = numberAt(set.field("srate"), 0);
  matvar_t* trialsField = set.field("trials");
  const double trials = trialsField ? numberAt(trialsField, 0) : 1;
  if (!(nbchan >= 1 && nbchan <= librarywire::maxChannels) || nbchan != std::floor(nbchan))
    return fail("nbchan is missing or no count of channels: no dataset");
  if (!(pnts >= 1 && pnts < 1e15) || pnts != std::floor(pnts)) return fail("pnts is missing or no count of samples");
  if (!(srate > 0) || !std::isfinite(srate)) return fail("srate is missing or not a positive rate");
  if (trials != 1) return fail("the dataset holds epochs (trials is not 1), not one continuous recording");
  channels = static_cast<std::size_t>(nbchan);
  frames = static_cast<std::size_t>(pnts);

  matvar_t* data = set.field("data");
  if (!data) return fail("the dataset has no data");
  if (data->class_type == MAT_C_CHAR) {
    const std::string name = textOf(data);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      return fail("its data file '" + name + "' is not a file name beside it");
    const std::filesystem::path fdt = std::filesystem::path(path).parent_path() / name;
    // Without waiting on a FIFO: only a regular file is read.
    samples.fdt = open(fdt.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (samples.fdt < 0) return fail("its data file " + name + " cannot be opened: " + std::strerror(errno));
    struct stat status{};
    if (fstat(samples.fdt, &status) != 0 || !S_ISREG(status.st_mode))
      return fail("its data file " + name + " is not a regular file");
    const off_t size = lseek(samples.fdt, 0, SEEK_END);
    if (size < 0 || static_cast<std::uint64_t>(size) / 4 / channels < frames)
      return fail("its data file " + name + " holds fewer than " + std::to_string(frames) + " frames of " +
                  std::to_string(channels) + " channels");
  } else {
    if ((data->class_type != MAT_C_SINGLE && data->class_type != MAT_C_DOUBLE) || data->isComplex || !data->data ||
        data->rank < 2 || data->dims[0] != channels || elements(data) / channels < frames)
      return fail("its data is no real array of nbchan x pnts samples");
    samples.array = data;
  }

  head.opened = 1;
  head.channels = static_cast<std::uint32_t>(channels);
  head.samplesPerRecord = 1;
  head.sampleRate = srate;
  head.records = static_cast<std::int64_t>(frames);
  if (!libraryWireSend(channel, &head, sizeof head)) return;
  matvar_t* chanlocs = set.field("chanlocs");
  const bool named = chanlocs && chanlocs->class_type == MAT_C_STRUCT && elements(chanlocs) == channels;
  for (std::size_t k = 0; k < channels; ++k) {
    librarywire::Channel c{};
    std::string label = named ? textOf(Mat_VarGetStructFieldByName(chanlocs, "labels", k)) : "";
    // Unnamed channels are named as MNE-Python names them: EEG 000, EEG 001, ...
    if (label.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "EEG %03zu", k);
      label = name;
    }
    copyText(c.label, sizeof c.label, label);
    // EEGLAB keeps its samples in microvolts.
    c.scale = 1;
    c.offset = 0;
    c.unitScale = 1e-6;
    copyText(c.unit, sizeof c.unit, "uV");
    c.samplesPerRecord = 1;
    c.unitCode = 4256 + 19;  // the volt with the prefix micro
    c.on = 1;
    if (!libraryWireSend(channel, &c, sizeof c)) return;
  }

  std::vector<std::uint32_t> chosen;
  std::vector<double> buffer;
  std::vector<float> row(channels);
  for (librarywire::RequestHead request{}; libraryWireReceive(channel, &request, sizeof request);) {
    if (request.request == librarywire::Request::choose) {
      if (request.count == 0 || request.count > channels) return;
      chosen.resize(request.count);
      if (!libraryWireReceive(channel, chosen.data(), chosen.size() * sizeof chosen[0])) return;
      for (const std::uint32_t k : chosen)
        if (k >= channels) return;
      continue;
    }
    if (request.request == librarywire::Request::events) {
      // EEG.event is a structure of free-form fields; none of them is taken yet.
      librarywire::EventsReply reply{};
      copyText(reply.error, sizeof reply.error, "the events of an EEGLAB dataset are not read");
      if (!libraryWireSend(channel, &reply, sizeof reply)) return;
      continue;
    }
    if (request.request != librarywire::Request::read || chosen.empty()) return;
    const std::size_t count = request.count;
    if (count == 0 || count > librarywire::readBudget / chosen.size() || request.first < 0 ||
        static_cast<std::uint64_t>(request.first) >= frames || count > frames - static_cast<std::size_t>(request.first))
      return;
    librarywire::ReadReply reply{};
    try {
      buffer.assign(count * chosen.size(), 0.0);
    } catch (const std::bad_alloc&) {
      copyText(reply.error, sizeof reply.error, "no memory for the samples");
      libraryWireSend(channel, &reply, sizeof reply);
      return;
    }
    reply.ok = 1;
    for (std::size_t f = 0; f < count && reply.ok; ++f) {
      const std::size_t frame = static_cast<std::size_t>(request.first) + f;
      if (samples.fdt >= 0) {
        const std::size_t bytes = channels * sizeof(float);
        if (pread(samples.fdt, row.data(), bytes, static_cast<off_t>(frame * bytes)) != static_cast<ssize_t>(bytes)) {
          reply.ok = 0;
          copyText(reply.error, sizeof reply.error, "its data file ends early");
          break;
        }
      }
      for (std::size_t c = 0; c < chosen.size(); ++c)
        buffer[c * count + f] = samples.fdt >= 0 ? row[chosen[c]] : numberAt(samples.array, frame * channels + chosen[c]);
    }
    reply.records = reply.ok ? static_cast<std::uint32_t>(count) : 0;
    if (!libraryWireSend(channel, &reply, sizeof reply)) return;
    if (reply.ok && !libraryWireSend(channel, buffer.data(), buffer.size() * sizeof(double))) return;
  }
}
