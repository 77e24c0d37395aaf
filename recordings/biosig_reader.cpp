// The one place that talks to the signal library.  Its header, its flags and
// its error fields stay in this file; the rest of the program sees Recording.
#include <biosig.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "recordings/recording.h"

// The library's own headers carry the definitions it was built with; only the
// declarations are used here, so its pkg-config flags are not needed.

// Present only in sanitizer builds: a child that probes a file must not run
// the fuzzing harness's report of a crash, which belongs to the parent.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

// The most samples one read asks the library for: bounds what a read holds in
// memory however long the file's data records claim to be.
constexpr std::size_t readBudget = std::size_t{1} << 20;
// A data record must fit the budget on its own: a file whose records are larger
// is refused rather than read whole.
constexpr std::size_t recordBudget = readBudget;

constexpr std::uint16_t voltCode = 4256;  // the unit code of the volt, without a prefix

struct Channel {
  int index;          // in the library's channel table
  double toMicrovolt;  // factor from the channel's physical unit
};

}  // namespace

struct RecordingFile {
  HDRTYPE* header = nullptr;
  std::string path;
  std::vector<Channel> data;  // the data channels, in file order
  std::size_t blockSamples = 0;  // samples per data record of every channel the library returns
  std::size_t frameStep = 1;     // library samples per frame (channels of other rates raise the record's rate)
  std::size_t framesPerBlock = 0;
  std::int64_t blocks = 0;
};

void RecordingFileCloser::operator()(RecordingFile* file) const {
  if (!file) return;
  if (file->header) {
    sclose(file->header);
    destructHDR(file->header);
  }
  delete file;
}

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string trimmed(const char* text) {
  std::string value(text ? text : "");
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
  std::size_t start = 0;
  while (start < value.size() && value[start] == ' ') ++start;
  return value.substr(start);
}

// Channels that carry annotations, status words, triggers or events rather
// than a potential.
bool isMarkerChannel(const std::string& label) {
  const std::string name = lower(label);
  return name == "edf annotations" || name == "bdf annotations" || name == "status" || name.starts_with("trigger") ||
         name.starts_with("event") || name == "sti 014" || name.starts_with("marker");
}

std::string libraryError(HDRTYPE* header) {
  if (!header) return "the signal library could not start reading";
  const char* message = header->AS.B4C_ERRMSG;
  std::string text = message ? message : "";
  if (text.empty()) text = "error " + std::to_string(static_cast<int>(header->AS.B4C_ERRNUM));
  return "the signal library says: " + text;
}

// The library takes every BrainVision channel for microvolts whatever unit the
// header gives it (the resolution is applied, the unit is not), so the units
// are read here from the header's channel lines "Ch<n>=name,ref,resolution,unit".
// 0 where a channel's unit is missing (microvolts by the format's default),
// NaN where it is no voltage.
std::vector<double> brainVisionUnits(const std::string& path, std::size_t channels) {
  std::vector<double> factors(channels, 0.0);
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool inChannels = false;
  std::size_t bytes = 0;
  while (std::getline(in, line) && (bytes += line.size()) < (std::size_t{1} << 20)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      inChannels = line.starts_with("[Channel Infos]");
      continue;
    }
    if (!inChannels || !line.starts_with("Ch")) continue;
    std::size_t pos = 2, number = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && number <= channels) {
      number = number * 10 + static_cast<std::size_t>(line[pos++] - '0');
    }
    if (pos >= line.size() || line[pos] != '=' || number < 1 || number > channels) continue;
    std::size_t commas = 0, field = pos + 1;
    while (commas < 3 && field != std::string::npos) {
      field = line.find(',', field);
      if (field != std::string::npos) ++field, ++commas;
    }
    if (field == std::string::npos) continue;
    const std::string unit = trimmed(line.substr(field, line.find(',', field) - field).c_str());
    double factor = std::nan("");
    if (unit.empty() || unit == "uV" || unit == "\xc2\xb5V" || unit == "\xb5V" || unit == "\xce\xbcV") factor = 1;
    else if (unit == "mV") factor = 1e3;
    else if (unit == "V") factor = 1e6;
    else if (unit == "nV") factor = 1e-3;
    factors[number - 1] = factor;
  }
  return factors;
}

// The library takes the dates of an EDF+ or BDF+ header apart without
// looking whether the parts are there, so a date subfield must be X or a
// date as the format writes it, 02-MAR-2021.
bool edfPlusDatesSound(const std::string& head) {
  if (head.compare(192, 4, "EDF+") != 0 && head.compare(192, 4, "BDF+") != 0) return true;
  const auto words = [](std::string_view field) {
    std::vector<std::string> list;
    std::size_t at = 0;
    while (at < field.size()) {
      while (at < field.size() && field[at] == ' ') ++at;
      const std::size_t end = std::min(field.find(' ', at), field.size());
      if (end > at) list.emplace_back(field.substr(at, end - at));
      at = end;
    }
    return list;
  };
  const auto dateSound = [](const std::string& date) {
    if (date == "X") return true;
    static constexpr std::string_view months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    const auto digits = [&](std::size_t from, std::size_t count) {
      for (std::size_t i = from; i < from + count; ++i)
        if (date[i] < '0' || date[i] > '9') return false;
      return true;
    };
    if (date.size() != 11 || date[2] != '-' || date[6] != '-' || !digits(0, 2) || !digits(7, 4)) return false;
    const std::string month = lower(date.substr(3, 3));
    for (std::size_t m = 0; m < months.size(); m += 3)
      if (lower(std::string(months.substr(m, 3))) == month) return true;
    return false;
  };
  const std::vector<std::string> patient = words(std::string_view(head).substr(8, 80));
  const std::vector<std::string> recording = words(std::string_view(head).substr(88, 80));
  if (patient.size() < 4 || recording.size() < 5 || recording[0] != "Startdate") return false;
  return dateSound(patient[2]) && dateSound(recording[1]);
}

// The library walks every data record an EDF or BDF header claims while it
// opens the file (minutes for a header that claims ten million records of a
// file of two kilobytes), so the claim is held against the file's size first.
bool edfRecordsFit(const std::string& path, RecordingFormat format, std::uintmax_t fileBytes) {
  std::ifstream in(path, std::ios::binary);
  std::string head(256, '\0');
  if (!in.read(head.data(), 256)) return false;
  const auto number = [](std::string_view field, long long& value) {
    value = 0;
    bool digits = false;
    for (const char c : field) {
      if (c == ' ') continue;
      if (c < '0' || c > '9' || value > 100'000'000'000LL) return false;
      value = value * 10 + (c - '0');
      digits = true;
    }
    return digits;
  };
  long long channels = 0, records = 0;
  if (!number(std::string_view(head).substr(252, 4), channels)) return false;
  if (!edfPlusDatesSound(head)) return false;
  // -1 records (still being written) is the library's to refuse, once the
  // samples per record are known to be numbers.
  const bool recordsUnknown = head.compare(236, 8, "-1      ") == 0;
  if (!recordsUnknown && !number(std::string_view(head).substr(236, 8), records)) return false;
  // A header without a single data record holds no frame, and the library
  // reads past its buffers taking apart the annotations of none.
  if (!recordsUnknown && records == 0) return false;
  std::string sprFields(static_cast<std::size_t>(channels) * 8, '\0');
  in.seekg(256 + channels * 216);
  if (!in.read(sprFields.data(), static_cast<std::streamsize>(sprFields.size()))) return false;
  long long samples = 0;
  for (long long k = 0; k < channels; ++k) {
    long long spr = 0;
    if (!number(std::string_view(sprFields).substr(static_cast<std::size_t>(k) * 8, 8), spr)) return false;
    samples += spr;
  }
  if (recordsUnknown) return samples > 0;
  const long long sampleBytes = format == RecordingFormat::bdf ? 3 : 2;
  const long long recordBytes = samples * sampleBytes;
  const long long dataBytes = static_cast<long long>(fileBytes) - 256 * (channels + 1);
  if (!(recordBytes > 0 && dataBytes >= 0 && records <= dataBytes / recordBytes)) return false;
  // The library reads the annotations of all records into one buffer and takes
  // each as a C string: every record's annotation signal must end with a 0
  // byte, as the format has it, or the reading runs past the buffer.
  std::string labels(static_cast<std::size_t>(channels) * 16, '\0');
  in.seekg(256);
  if (!in.read(labels.data(), static_cast<std::streamsize>(labels.size()))) return false;
  long long offset = 0;
  for (long long k = 0; k < channels; ++k) {
    long long spr = 0;
    number(std::string_view(sprFields).substr(static_cast<std::size_t>(k) * 8, 8), spr);
    const std::string label = lower(trimmed(labels.substr(static_cast<std::size_t>(k) * 16, 16).c_str()));
    const long long bytes = spr * sampleBytes;
    if ((label == "edf annotations" || label == "bdf annotations") && bytes > 0) {
      for (long long r = 0; r < records; ++r) {
        in.seekg(256 * (channels + 1) + r * recordBytes + offset + bytes - 1);
        char last = 1;
        if (!in.read(&last, 1) || last != 0) return false;
      }
    }
    offset += bytes;
  }
  return true;
}

// The library takes a file that carries the name of one maker's system in
// its first bytes for that system's recording, whatever the file is, and then
// reads companion files that are not there (through a null stream).
// The library's parsers trust their input further than the header checks
// above can follow, and a fault inside them would end the program.  So the
// library first opens the file in a child process: a file that makes it fault
// there is a reading error here.  Only a child that came back from the
// library's open by itself counts as surviving it.
bool librarySurvivesOpening(const std::string& path) {
  const pid_t child = fork();
  if (child < 0) return true;  // no probe possible: open it as before
  if (child == 0) {
    for (const int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) std::signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
    HDRTYPE* header = constructHDR(0, 0);
    if (header) {
      header->FLAG.UCAL = 0;
      header->FLAG.OVERFLOWDETECTION = 0;
      header->FLAG.ROW_BASED_CHANNELS = 0;
      header->FLAG.ANONYMOUS = 1;
      header = sopen(path.c_str(), "r", header);
      if (header) {
        sclose(header);
        destructHDR(header);
      }
    }
    // Straight out: no exit-time work, no stdio buffers of the parent's written twice.
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return true;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool carriesForeignMark(const std::string& path) {
  static constexpr std::string_view mark = "ALPHA-TRACE-MEDICAL";
  std::ifstream in(path, std::ios::binary);
  std::string head(std::size_t{1} << 20, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find(mark) != std::string::npos;
}

// The library takes a GDF header's counts and lengths as they stand (a damaged
// one makes it read far past its buffers), so the fixed header, the channel
// header, the tagged header after it, the data records and the event table
// are held against each other and the file's size first.
bool gdfHeaderSound(const std::string& path, std::uintmax_t fileBytes) {
  std::ifstream in(path, std::ios::binary);
  std::string head(256, '\0');
  if (!in.read(head.data(), 256)) return false;
  const auto unsignedAt = [](const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
  };
  // "GDF 1.xx", or "GDF 2.xx" and "GDF 3.xx", which share their layout.
  if (head.compare(0, 4, "GDF ") != 0 || head[4] < '1' || head[4] > '3' || head[5] != '.') return false;
  const bool version2 = head[4] != '1';
  const std::uint64_t channels = version2 ? unsignedAt(head, 252, 2) : unsignedAt(head, 252, 4);
  const std::uint64_t headerBytes = version2 ? unsignedAt(head, 184, 2) * 256 : unsignedAt(head, 184, 8);
  const std::uint64_t records = unsignedAt(head, 236, 8);
  if (channels == 0 || channels > 65535) return false;
  const std::uint64_t fixedAndChannels = 256 * (channels + 1);
  if (headerBytes < fixedAndChannels || headerBytes > fileBytes || (!version2 && headerBytes != fixedAndChannels))
    return false;
  std::string header(static_cast<std::size_t>(headerBytes), '\0');
  in.seekg(0);
  if (!in.read(header.data(), static_cast<std::streamsize>(headerBytes))) return false;

  // Samples per record and the sample type of each channel.
  std::uint64_t recordBytes = 0;
  for (std::uint64_t k = 0; k < channels; ++k) {
    const std::uint64_t spr = unsignedAt(header, std::size_t(256 + 216 * channels + 4 * k), 4);
    const std::uint64_t type = unsignedAt(header, std::size_t(256 + 220 * channels + 4 * k), 4);
    std::uint64_t bytes = 0;
    switch (type) {
      case 1: case 2: bytes = 1; break;
      case 3: case 4: bytes = 2; break;
      case 5: case 6: case 16: bytes = 4; break;
      case 7: case 8: case 17: bytes = 8; break;
      default: return false;  // no sample type the reader takes
    }
    if (spr > (std::uint64_t{1} << 24)) return false;
    recordBytes += spr * bytes;
  }
  if (recordBytes == 0) return false;

  // The tagged header fills what lies between the channel header and the data:
  // a tag byte and a 24-bit length each, ended by tag 0.
  for (std::uint64_t at = fixedAndChannels; version2 && at < headerBytes;) {
    if (header[std::size_t(at)] == 0) break;
    if (headerBytes - at < 4) return false;
    const std::uint64_t length = unsignedAt(header, std::size_t(at + 1), 3);
    if (length > headerBytes - at - 4) return false;
    at += 4 + length;
  }

  // The records (-1: unknown, left to the file's size) and the event table after them.
  const std::uint64_t dataBytes = fileBytes - headerBytes;
  if (records == ~std::uint64_t{0}) return true;
  if (records > dataBytes / recordBytes) return false;
  const std::uint64_t rest = dataBytes - records * recordBytes;
  if (rest == 0) return true;
  if (rest < 8) return false;
  std::string table(8, '\0');
  in.seekg(static_cast<std::streamoff>(headerBytes + records * recordBytes));
  if (!in.read(table.data(), 8)) return false;
  const int mode = static_cast<unsigned char>(table[0]);
  const std::uint64_t events = version2 ? unsignedAt(table, 1, 3) : unsignedAt(table, 4, 4);
  const std::uint64_t eventBytes = mode == 1 ? 6 : mode == 3 ? 12 : 0;
  return eventBytes != 0 && events <= (rest - 8) / eventBytes;
}

// The library divides by the header's numbers without looking at them (a
// BrainVision header without its binary format or its channel count stops
// the program), so the keys it needs are checked first: a binary data file
// beside the header, its sample type, a channel count and an interval.
bool brainVisionHeaderComplete(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line, dataFile;
  bool binary = false, sampleType = false, channels = false, interval = false;
  std::size_t bytes = 0;
  const auto positive = [](std::string_view value) {
    double number = 0;
    return std::sscanf(std::string(value).c_str(), "%lf", &number) == 1 && number > 0 && number < 1e9;
  };
  while (std::getline(in, line) && (bytes += line.size()) < (std::size_t{1} << 20)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "DataFile") dataFile = value;
    if (key == "DataFormat") binary = value == "BINARY";
    if (key == "BinaryFormat") sampleType = value == "INT_16" || value == "INT_32" || value == "IEEE_FLOAT_32" || value == "UINT_16";
    if (key == "NumberOfChannels") channels = positive(value);
    if (key == "SamplingInterval") interval = positive(value);
  }
  std::error_code error;
  const std::filesystem::path data = std::filesystem::path(path).parent_path() / dataFile;
  return binary && sampleType && channels && interval && !dataFile.empty() &&
         std::filesystem::is_regular_file(data, error);
}

std::string rateText(double hz) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g Hz", hz);
  return buffer;
}

RecordingStatus fail(RecordingStatus status, Recording& recording, std::string& cause, const std::string& path,
                     const std::string& what) {
  cause = path + ": " + what;
  recordingClose(recording);
  return status;
}

}  // namespace

void recordingClose(Recording& recording) {
  recording.file.reset();
  recording.labels.clear();
  recording.otherLabels.clear();
  recording.samplingRateHz = 0;
  recording.frameCount = 0;
  recording.format = RecordingFormat::none;
}

RecordingStatus recordingOpen(const std::string& path, Recording& recording, std::string& cause) {
  recordingClose(recording);
  cause.clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return fail(RecordingStatus::cannotOpen, recording, cause, path, "cannot open the file");
  }
  const RecordingFormat format = recordingFormatOfFile(path);
  if (format == RecordingFormat::none) {
    return fail(RecordingStatus::notRecording, recording, cause, path, "not an EDF, BDF, GDF or BrainVision recording");
  }
  const std::uintmax_t fileBytes = std::filesystem::file_size(path, error);
  if (error) return fail(RecordingStatus::cannotOpen, recording, cause, path, "cannot open the file");

  if (carriesForeignMark(path)) {
    return fail(RecordingStatus::unreadable, recording, cause, path, "the signal library would take it for another format");
  }

  if ((format == RecordingFormat::edf || format == RecordingFormat::bdf) && !edfRecordsFit(path, format, fileBytes)) {
    return fail(RecordingStatus::unreadable, recording, cause, path, "the header's numbers or EDF+ dates are malformed, the file ends before its last data record, or "
                "an annotation record is not ended by a 0 byte");
  }

  if (format == RecordingFormat::gdf && !gdfHeaderSound(path, fileBytes)) {
    return fail(RecordingStatus::unreadable, recording, cause, path,
                "the GDF header's channel count, lengths, sample types, data records or event table do not fit "
                "the file");
  }

  if (format == RecordingFormat::brainVision && !brainVisionHeaderComplete(path)) {
    return fail(RecordingStatus::unreadable, recording, cause, path,
                "the header lacks its binary data file, sample type, channel count or sampling interval");
  }

  if (!librarySurvivesOpening(path)) {
    return fail(RecordingStatus::unreadable, recording, cause, path,
                "the signal library fails on this file's header (a damaged or unusual header)");
  }

  RecordingFile* file = new (std::nothrow) RecordingFile;
  if (!file) return fail(RecordingStatus::noMemory, recording, cause, path, "no memory");
  recording.file.reset(file);
  file->path = path;
  HDRTYPE* header = constructHDR(0, 0);
  if (!header) return fail(RecordingStatus::noMemory, recording, cause, path, "no memory");
  header->FLAG.UCAL = 0;               // physical values, not the stored integers
  header->FLAG.OVERFLOWDETECTION = 0;  // a saturated sample stays a number, never NaN
  header->FLAG.ROW_BASED_CHANNELS = 0;
  header->FLAG.ANONYMOUS = 1;
  header = sopen(path.c_str(), "r", header);
  file->header = header;
  if (!header) return fail(RecordingStatus::unreadable, recording, cause, path, libraryError(nullptr));
  if (biosig_check_error(header) || header->FILE.OPEN == 0) {
    return fail(RecordingStatus::unreadable, recording, cause, path, libraryError(header));
  }

  // What the data records are, checked before any data is asked for.
  if (header->NS == 0 || !header->CHANNEL) return fail(RecordingStatus::noDataChannels, recording, cause, path, "no channels");
  if (header->SPR == 0 || !(header->SampleRate > 0) || !std::isfinite(header->SampleRate)) {
    return fail(RecordingStatus::unreadable, recording, cause, path, "no sampling rate or no samples per data record");
  }
  if (header->NRec < 0) return fail(RecordingStatus::unreadable, recording, cause, path, "the number of data records is unknown");

  const std::vector<double> headerUnits =
      format == RecordingFormat::brainVision ? brainVisionUnits(path, header->NS) : std::vector<double>{};
  for (int k = 0; k < header->NS; ++k) {
    CHANNEL_TYPE& channel = header->CHANNEL[k];
    std::string label = trimmed(channel.Label);
    const std::uint16_t unit = channel.PhysDimCode;
    bool voltage = (unit & ~std::uint16_t{0x1F}) == voltCode;
    double toMicrovolt = voltage ? PhysDimScale(unit) * 1e6 : 0;
    if (!headerUnits.empty() && headerUnits[k] != 0) {
      voltage = !std::isnan(headerUnits[k]);
      toMicrovolt = headerUnits[k];
    }
    if (channel.OnOff == 0 || isMarkerChannel(label) || !voltage || channel.SPR == 0 || !(toMicrovolt > 0)) {
      recording.otherLabels.push_back(std::move(label));
      continue;
    }
    file->data.push_back(Channel{k, toMicrovolt});
    recording.labels.push_back(std::move(label));
  }
  if (file->data.empty()) {
    return fail(RecordingStatus::noDataChannels, recording, cause, path, "no EEG channel (none with a voltage unit)");
  }

  const std::uint32_t dataSpr = header->CHANNEL[file->data.front().index].SPR;
  for (const Channel& channel : file->data) {
    if (header->CHANNEL[channel.index].SPR == dataSpr) continue;
    std::string rates;
    for (const Channel& each : file->data) {
      rates += (rates.empty() ? "" : ", ") + trimmed(header->CHANNEL[each.index].Label) + " " +
               rateText(header->SampleRate * header->CHANNEL[each.index].SPR / header->SPR);
    }
    return fail(RecordingStatus::mixedRates, recording, cause, path,
                "the channels are sampled at different rates: " + rates);
  }
  if (header->SPR % dataSpr != 0) {
    return fail(RecordingStatus::unreadable, recording, cause, path, "inconsistent samples per data record");
  }

  // Only the data channels come back from a read, each a column.
  for (int k = 0; k < header->NS; ++k) header->CHANNEL[k].OnOff = 0;
  for (const Channel& channel : file->data) header->CHANNEL[channel.index].OnOff = 1;

  file->blockSamples = header->SPR;
  file->frameStep = header->SPR / dataSpr;
  file->framesPerBlock = dataSpr;
  file->blocks = static_cast<std::int64_t>(header->NRec);
  if (file->blockSamples > recordBudget / file->data.size()) {
    return fail(RecordingStatus::unreadable, recording, cause, path, "data records too large to read");
  }
  if (file->blocks > std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(dataSpr)) {
    return fail(RecordingStatus::unreadable, recording, cause, path, "more frames than can be counted");
  }
  // The data must be in the file the header describes (BrainVision keeps it
  // in a file of its own, which the library checks as it reads).
  if (format != RecordingFormat::brainVision && header->AS.bpb > 0) {
    const std::uintmax_t have = fileBytes > header->HeadLen ? fileBytes - header->HeadLen : 0;
    if (static_cast<std::uintmax_t>(file->blocks) > have / header->AS.bpb) {
      return fail(RecordingStatus::unreadable, recording, cause, path, "the file ends before its last data record");
    }
  }

  recording.format = format;
  recording.samplingRateHz = header->SampleRate * dataSpr / header->SPR;
  recording.frameCount = file->blocks * static_cast<std::int64_t>(dataSpr);
  return RecordingStatus::ok;
}

RecordingStatus recordingRead(Recording& recording, std::int64_t firstFrame, std::int64_t frames,
                              const std::vector<int>& channels, float* out, std::string& cause) {
  cause.clear();
  RecordingFile* file = recording.file.get();
  if (!file || !file->header) {
    cause = "no recording is open";
    return RecordingStatus::badRequest;
  }
  const std::string& path = file->path;
  if (firstFrame < 0 || frames < 0) {
    cause = path + ": a negative frame number or count";
    return RecordingStatus::badRequest;
  }
  for (const int channel : channels) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= file->data.size()) {
      cause = path + ": no data channel " + std::to_string(channel);
      return RecordingStatus::badRequest;
    }
  }
  if (firstFrame >= recording.frameCount) {
    cause = path + ": frame " + std::to_string(firstFrame) + " is past the last frame (" +
            std::to_string(recording.frameCount) + " frames)";
    return RecordingStatus::startBeyondEnd;
  }
  if (frames > recording.frameCount - firstFrame) {
    cause = path + ": " + std::to_string(frames) + " frames from frame " + std::to_string(firstFrame) +
            " run past the last frame (" + std::to_string(recording.frameCount) + " frames)";
    return RecordingStatus::pastEnd;
  }
  if (frames == 0 || channels.empty()) return RecordingStatus::ok;

  const std::size_t columns = file->data.size();
  const std::size_t blockValues = file->blockSamples * columns;
  const std::int64_t perBlock = static_cast<std::int64_t>(file->framesPerBlock);
  const std::size_t blocksPerRead = std::max<std::size_t>(1, readBudget / blockValues);
  std::vector<double> buffer;
  try {
    buffer.resize(blocksPerRead * blockValues);
  } catch (const std::bad_alloc&) {
    cause = path + ": no memory";
    return RecordingStatus::noMemory;
  }

  std::int64_t frame = firstFrame;
  const std::int64_t endFrame = firstFrame + frames;
  while (frame < endFrame) {
    const std::int64_t block = frame / perBlock;
    const std::int64_t lastBlock = (endFrame - 1) / perBlock;
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(lastBlock - block + 1, blocksPerRead));
    // The library's own bookkeeping of what it holds in memory leads sread to
    // index its raw buffer past its end for any record not at the start of
    // the file (a crash on records beyond the first hundred or so).  Saying
    // that it holds nothing, from the record asked for, makes it load the
    // records it is asked for and index them from there.
    file->header->AS.first = static_cast<std::size_t>(block);
    file->header->AS.length = 0;
    const std::size_t got = sread(buffer.data(), static_cast<std::size_t>(block), count, file->header);
    if (biosig_check_error(file->header) || got != count) {
      cause = path + ": cannot read data record " + std::to_string(block + static_cast<std::int64_t>(got)) + ": " +
              libraryError(file->header);
      return RecordingStatus::unreadable;
    }
    // Each data channel is a column of count * blockSamples library samples.
    const std::size_t rows = count * file->blockSamples;
    const std::int64_t stop = std::min(endFrame, (block + static_cast<std::int64_t>(count)) * perBlock);
    for (; frame < stop; ++frame) {
      const std::size_t row = static_cast<std::size_t>(frame - block * perBlock) * file->frameStep;
      float* target = out + static_cast<std::size_t>(frame - firstFrame) * channels.size();
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const std::size_t column = static_cast<std::size_t>(channels[c]);
        target[c] = static_cast<float>(buffer[column * rows + row] * file->data[column].toMicrovolt);
      }
    }
  }
  return RecordingStatus::ok;
}
