// The checks a recording's header passes before the signal library sees it:
// what the library would misread, loop over or follow to files that are not
// there is refused here, with the field at fault.
#include "recordings/recording_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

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

// The library takes every BrainVision channel for microvolts whatever unit the
// header gives it (the resolution is applied, the unit is not), so the units
// are read here from the header's channel lines "Ch<n>=name,ref,resolution,unit".
// 0 where a channel's unit is missing (microvolts by the format's default),
// NaN where it is no voltage.
std::vector<double> brainVisionChannelUnits(const std::string& path, std::size_t channels,
                                            std::vector<std::string>& unitNames) {
  std::vector<double> factors(channels, 0.0);
  unitNames.assign(channels, "");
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
    unitNames[number - 1] = unit;
  }
  return factors;
}

// Says why a check fails, and fails.
struct Refusal {
  std::string& what;
  bool operator()(std::string text) const {
    what = std::move(text);
    return false;
  }
};

// The 256 bytes of the fixed header of EDF, BDF and GDF.
bool readFixedHeader(std::ifstream& in, std::string& head) {
  head.assign(256, '\0');
  return static_cast<bool>(in.read(head.data(), 256));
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
bool edfRecordsFit(const std::string& path, RecordingFormat format, std::uintmax_t fileBytes, std::string& what) {
  const Refusal refuse{what};
  std::ifstream in(path, std::ios::binary);
  std::string head;
  if (!readFixedHeader(in, head)) return refuse("the file ends inside the 256 bytes of the fixed header");
  // Digits with blanks before or after them, never between: the library
  // reads a field only up to its first blank after a digit.
  const auto number = [](std::string_view field, long long& value) {
    value = 0;
    bool digits = false, ended = false;
    for (const char c : field) {
      if (c == ' ') {
        ended = digits;
        continue;
      }
      if (ended || c < '0' || c > '9' || value > 100'000'000'000LL) return false;
      value = value * 10 + (c - '0');
      digits = true;
    }
    return digits;
  };
  const auto field = [&head](std::size_t at, std::size_t width) {
    std::string quoted(1, '\'');
    quoted += trimmed(head.substr(at, width).c_str());
    quoted += '\'';
    return quoted;
  };
  long long channels = 0, records = 0, headerBytes = 0;
  if (!number(std::string_view(head).substr(252, 4), channels) || channels < 1)
    return refuse("the number of signals (bytes 252-255) is " + field(252, 4) + ", not a count of one or more");
  if (!number(std::string_view(head).substr(184, 8), headerBytes) || headerBytes != 256 * (channels + 1))
    return refuse("the header size (bytes 184-191) is " + field(184, 8) + ", not " + std::to_string(256 * (channels + 1)) +
                  " for " + std::to_string(channels) + " signals");
  if (!edfPlusDatesSound(head)) return refuse("the patient or recording field is not in the EDF+ form (a date such as 02-MAR-2021)");
  // -1 records: a file still being written, as many records as it holds.
  const bool recordsUnknown = head.compare(236, 8, "-1      ") == 0;
  if (!recordsUnknown && !number(std::string_view(head).substr(236, 8), records))
    return refuse("the number of data records (bytes 236-243) is " + field(236, 8) + ", not a count");
  // A header without a single data record holds no frame, and the library
  // reads past its buffers taking apart the annotations of none.
  if (!recordsUnknown && records == 0) return refuse("the header says there are no data records");
  std::string sprFields(static_cast<std::size_t>(channels) * 8, '\0');
  in.seekg(256 + channels * 216);
  if (!in.read(sprFields.data(), static_cast<std::streamsize>(sprFields.size())))
    return refuse("the file ends inside the signal headers");
  long long samples = 0;
  for (long long k = 0; k < channels; ++k) {
    long long spr = 0;
    if (!number(std::string_view(sprFields).substr(static_cast<std::size_t>(k) * 8, 8), spr))
      return refuse("the samples per data record of signal " + std::to_string(k + 1) + " are not a number");
    samples += spr;
  }
  const long long sampleBytes = format == RecordingFormat::bdf ? 3 : 2;
  const long long recordBytes = samples * sampleBytes;
  const long long dataBytes = static_cast<long long>(fileBytes) - 256 * (channels + 1);
  if (recordBytes <= 0) return refuse("no signal has samples in a data record");
  if (recordsUnknown) {
    // The library then counts the whole records the file holds, and takes
    // their annotations apart as those of a count it was given.
    records = dataBytes > 0 ? dataBytes / recordBytes : 0;
    if (records == 0) return refuse("the number of data records is -1 and the file holds not one whole record");
  } else if (!(dataBytes >= 0 && records <= dataBytes / recordBytes)) {
    return refuse("the file ends before its last data record (" + std::to_string(records) + " records of " +
                  std::to_string(recordBytes) + " bytes)");
  }
  // The library reads the annotations of all records into one buffer and takes
  // each as a C string: every record's annotation signal must end with a 0
  // byte, as the format has it, or the reading runs past the buffer.
  std::string labels(static_cast<std::size_t>(channels) * 16, '\0');
  in.seekg(256);
  if (!in.read(labels.data(), static_cast<std::streamsize>(labels.size())))
    return refuse("the file ends inside the signal headers");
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
        if (!in.read(&last, 1) || last != 0)
          return refuse("the annotations of data record " + std::to_string(r + 1) + " are not ended by a 0 byte");
      }
    }
    offset += bytes;
  }
  return true;
}

bool carriesForeignMark(const std::string& path) {
  static constexpr std::string_view mark = "ALPHA-TRACE-MEDICAL";
  static constexpr std::size_t searched = std::size_t{1} << 20, piece = std::size_t{1} << 16;
  std::ifstream in(path, std::ios::binary);
  // The first MiB a piece at a time, so that a short file costs only its
  // length; the end of one piece stays for a mark that runs into the next.
  std::string window;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(piece);
  for (std::size_t done = 0; done < searched && in;) {
    in.read(buffer.get(), static_cast<std::streamsize>(std::min(piece, searched - done)));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    done += got;
    window.append(buffer.get(), got);
    if (window.find(mark) != std::string::npos) return true;
    window.erase(0, window.size() - std::min(window.size(), mark.size() - 1));
  }
  return false;
}

// The library copies some tags of a GDF 2 variable header into fields of its
// own without looking at their lengths: an IP address longer than the 16
// bytes it keeps writes over what follows it; a manufacturer tag longer than
// the 128 it keeps makes it look for the next tag inside this one (and go on
// to lengths of megabytes); the event descriptions it takes as texts ended by
// 0 bytes up to an empty one, into a table of 256.  False, with the cause, for
// such a tag.
bool gdfTagSound(int tag, std::string_view value, std::string& what) {
  const Refusal refuse{what};
  constexpr std::size_t ipBytes = 16, manufacturerBytes = 128, descriptions = 256;
  if (tag == 5 && value.size() > ipBytes)
    return refuse("the IP address (tag 5 of the variable header) is " + std::to_string(value.size()) +
                  " bytes long, more than an address's " + std::to_string(ipBytes));
  if (tag == 3 && value.size() > manufacturerBytes)
    return refuse("the manufacturer (tag 3 of the variable header) is " + std::to_string(value.size()) +
                  " bytes long, more than the " + std::to_string(manufacturerBytes) + " the signal library takes");
  if (tag != 1) return true;
  // The first text is the empty one of code 0, which the library skips.
  std::size_t at = 1, count = 0;
  while (at < value.size() && value[at] != '\0') {
    const std::size_t end = value.find('\0', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
    if (++count > descriptions)
      return refuse("the event descriptions (tag 1 of the variable header) are more than " +
                    std::to_string(descriptions));
  }
  if (at >= value.size() || value[at] != '\0')
    return refuse("the event descriptions (tag 1 of the variable header) are not texts each ended by a 0 byte, "
                  "with an empty one after the last");
  return true;
}

// The library takes a GDF header's counts and lengths as they stand (a damaged
// one makes it read far past its buffers), so the fixed header, the channel
// header, the tagged header after it, the data records and the event table
// are held against each other and the file's size first.
bool gdfChecked(const std::string& path, std::uintmax_t fileBytes, std::string& what) {
  const Refusal refuse{what};
  std::ifstream in(path, std::ios::binary);
  std::string head;
  if (!readFixedHeader(in, head)) return refuse("the file ends inside the 256 bytes of the fixed header");
  const auto unsignedAt = [](const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
  };
  // "GDF 1.xx", or "GDF 2.xx" and "GDF 3.xx", which share their layout.
  if (head.compare(0, 4, "GDF ") != 0 || head[4] < '1' || head[4] > '3' || head[5] != '.') return refuse("the version (bytes 0-7) is no GDF version");
  const bool version2 = head[4] != '1';
  const std::uint64_t channels = version2 ? unsignedAt(head, 252, 2) : unsignedAt(head, 252, 4);
  const std::uint64_t headerBytes = version2 ? unsignedAt(head, 184, 2) * 256 : unsignedAt(head, 184, 8);
  const std::uint64_t records = unsignedAt(head, 236, 8);
  if (channels == 0 || channels > 65535)
    return refuse("the number of channels (bytes 252-253) is " + std::to_string(channels));
  const std::uint64_t fixedAndChannels = 256 * (channels + 1);
  if (headerBytes < fixedAndChannels || headerBytes > fileBytes || (!version2 && headerBytes != fixedAndChannels))
    return refuse("the header length (bytes 184-185) is " + std::to_string(headerBytes) + " bytes, for " +
                  std::to_string(channels) + " channels in a file of " + std::to_string(fileBytes));
  std::string header(static_cast<std::size_t>(headerBytes), '\0');
  in.seekg(0);
  if (!in.read(header.data(), static_cast<std::streamsize>(headerBytes)))
    return refuse("the file ends inside its header");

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
      case 279: case 535: bytes = 3; break;  // 24-bit integers, as converted from BDF
      default:
        return refuse("channel " + std::to_string(k + 1) + " has sample type " + std::to_string(type) +
                      ", which is not read");
    }
    if (spr > (std::uint64_t{1} << 24))
      return refuse("channel " + std::to_string(k + 1) + " claims " + std::to_string(spr) + " samples a record");
    recordBytes += spr * bytes;
  }
  if (recordBytes == 0) return refuse("no channel has samples in a data record");

  // The tagged header fills what lies between the channel header and the data:
  // a tag byte and a 24-bit length each, ended by tag 0.
  for (std::uint64_t at = fixedAndChannels; version2 && at < headerBytes;) {
    if (header[std::size_t(at)] == 0) break;
    if (headerBytes - at < 4) return refuse("a tag of the variable header runs past the header");
    const std::uint64_t length = unsignedAt(header, std::size_t(at + 1), 3);
    if (length > headerBytes - at - 4) return refuse("a tag of the variable header runs past the header");
    const int tag = static_cast<unsigned char>(header[std::size_t(at)]);
    if (!gdfTagSound(tag, std::string_view(header).substr(std::size_t(at + 4), std::size_t(length)), what))
      return false;
    at += 4 + length;
  }

  // The records (-1: unknown, left to the file's size) and the event table after them.
  const std::uint64_t dataBytes = fileBytes - headerBytes;
  if (records == ~std::uint64_t{0}) return true;
  if (records > dataBytes / recordBytes)
    return refuse("the file ends before its last data record (" + std::to_string(records) + " records of " +
                  std::to_string(recordBytes) + " bytes)");
  const std::uint64_t rest = dataBytes - records * recordBytes;
  if (rest == 0) return true;
  if (rest < 8) return refuse("the event table after the data records is cut short");
  std::string table(8, '\0');
  in.seekg(static_cast<std::streamoff>(headerBytes + records * recordBytes));
  if (!in.read(table.data(), 8)) return refuse("the event table after the data records is cut short");
  // The mode is a set of the table's columns, one block each after the
  // head: 1 the positions (4 bytes an event) and types (2), 2 the channels
  // (2) and durations (4) too, 4 a time stamp (8) too; the positions and
  // types are always there.
  const int mode = static_cast<unsigned char>(table[0]);
  const std::uint64_t events = version2 ? unsignedAt(table, 1, 3) : unsignedAt(table, 4, 4);
  const bool channelColumn = (mode & 2) != 0;
  const std::uint64_t eventBytes = 6 + (channelColumn ? 6 : 0) + ((mode & 4) != 0 ? 8 : 0);
  if (mode != 1 && mode != 3 && mode != 5 && mode != 7)
    return refuse("the event table has mode " + std::to_string(mode) + ", which is no event table mode");
  if (events > (rest - 8) / eventBytes)
    return refuse("the event table claims " + std::to_string(events) + " events, more than the file holds");
  // An event of type 0x7fff is a sample of a sparsely sampled channel, the
  // one the table's channel column names; the library takes that channel as
  // it stands (and from that column even where the table has none) while it
  // reads the data records.  The types, and where the table has them the
  // channels after them, follow the events' positions.
  std::string columns(static_cast<std::size_t>((channelColumn ? 4 : 2) * events), '\0');
  in.seekg(static_cast<std::streamoff>(headerBytes + records * recordBytes + 8 + 4 * events));
  if (!in.read(columns.data(), static_cast<std::streamsize>(columns.size())))
    return refuse("the event table after the data records is cut short");
  for (std::uint64_t k = 0; k < events; ++k) {
    if (unsignedAt(columns, std::size_t(2 * k), 2) != 0x7fff) continue;
    const std::string event = "event " + std::to_string(k + 1) + " (type 0x7fff, a sample of a sparsely sampled channel)";
    if (!channelColumn)
      return refuse(event + " is in an event table without the channel column it needs (mode " + std::to_string(mode) + ")");
    const std::uint64_t channel = unsignedAt(columns, std::size_t(2 * events + 2 * k), 2);
    if (channel < 1 || channel > channels)
      return refuse(event + " names channel " + std::to_string(channel) + ", which is none of the " +
                    std::to_string(channels));
  }
  return true;
}

// The extension of a path's last part, without its dot; "" without one.
std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

// A data or marker file a BrainVision header names is read only beside the
// header: a plain file name, never a path that could lead anywhere else.
bool companionNameSound(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

std::string outsideFolder(const char* key, const std::string& name) {
  return std::string(key) + " '" + name + "' is not a file name beside the header (no folder may be named: " +
         "the recording's files are read from the header's own folder)";
}

std::string companionPath(const std::string& header, const std::string& name) {
  return (std::filesystem::path(header).parent_path() / name).string();
}

// A BrainVision header's "Key=value" lines of one section, at most 1 MiB of them.
std::vector<std::pair<std::string, std::string>> brainVisionKeys(const std::string& path, bool& channelSection) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::ifstream in(path, std::ios::binary);
  std::string line, section;
  std::size_t bytes = 0;
  channelSection = false;
  while (std::getline(in, line) && (bytes += line.size()) < (std::size_t{1} << 20)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      section = line;
      channelSection = channelSection || line.starts_with("[Channel Infos]");
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || line.starts_with(';')) continue;
    const std::string prefix = section.starts_with("[Channel Infos]") ? "channel:" : "";
    keys.emplace_back(prefix + line.substr(0, equals), line.substr(equals + 1));
  }
  return keys;
}

// The library divides by the header's numbers without looking at them (a
// BrainVision header without its binary format or its channel count stops
// the program) and writes past its channel table when the header has no
// channel lines, so the keys it needs are checked first: a binary data file
// beside the header, its sample type, a channel count, an interval and a
// line for each channel.
bool brainVisionChecked(const std::string& path, std::string& what) {
  bool channelSection = false;
  std::string dataFile, format, sampleType;
  double channels = 0, interval = 0;
  bool channelsGiven = false, intervalGiven = false;
  std::vector<bool> lines;
  const auto number = [](const std::string& value, double& to) { return std::sscanf(value.c_str(), "%lf", &to) == 1; };
  const auto keys = brainVisionKeys(path, channelSection);
  for (const auto& [key, value] : keys) {
    if (key == "DataFile") dataFile = value;
    if (key == "DataFormat") format = value;
    if (key == "BinaryFormat") sampleType = value;
    if (key == "NumberOfChannels") channelsGiven = number(value, channels);
    if (key == "SamplingInterval") intervalGiven = number(value, interval);
  }
  const auto refuse = [&what](std::string text) {
    what = "BrainVision header: " + std::move(text);
    return false;
  };
  if (format != "BINARY") return refuse("DataFormat is '" + format + "', not BINARY");
  if (sampleType != "INT_16" && sampleType != "INT_32" && sampleType != "IEEE_FLOAT_32" && sampleType != "UINT_16")
    return refuse("BinaryFormat is '" + sampleType + "', not INT_16, UINT_16, INT_32 or IEEE_FLOAT_32");
  if (!channelsGiven || !(channels >= 1 && channels <= 65535) || channels != std::floor(channels))
    return refuse("NumberOfChannels is missing or not a count from 1 to 65535");
  if (!intervalGiven || !(interval > 0 && interval < 1e9))
    return refuse("SamplingInterval is missing or not a positive number of microseconds");
  if (!channelSection) return refuse("there is no [Channel Infos] section");
  lines.assign(static_cast<std::size_t>(channels), false);
  for (const auto& [key, value] : keys) {
    if (!key.starts_with("channel:Ch")) continue;
    std::size_t number = 0;
    for (const char c : key.substr(10)) {
      if (c < '0' || c > '9' || number > 65535) {
        number = 0;
        break;
      }
      number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number >= 1 && number <= lines.size()) lines[number - 1] = true;
  }
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (!lines[k]) return refuse("[Channel Infos] has no line Ch" + std::to_string(k + 1));
  if (dataFile.empty()) return refuse("DataFile is missing");
  if (!companionNameSound(dataFile)) return refuse(outsideFolder("DataFile", dataFile));
  for (const auto& [key, value] : keys)
    if (key == "MarkerFile" && !value.empty() && !companionNameSound(value))
      return refuse(outsideFolder("MarkerFile", value));
  // The library copies DataFile's extension over the header's own, in the
  // room of the header's name: either without one, or the data's longer,
  // and it reads or writes past that room.
  const std::string headerExtension = extensionOf(path), dataExtension = extensionOf(dataFile);
  if (headerExtension.empty()) return refuse("the header's name has no extension such as .vhdr");
  if (dataExtension.empty()) return refuse("DataFile '" + dataFile + "' has no extension such as .eeg");
  if (dataExtension.size() > headerExtension.size())
    return refuse("DataFile's extension ." + dataExtension + " is longer than the header's ." + headerExtension);
  std::error_code error;
  if (!std::filesystem::exists(companionPath(path, dataFile), error))
    return refuse("DataFile names " + dataFile + " beside it, which is not there");
  return true;
}

// The library reads a Neuroscan file as a continuous one of 16-bit samples,
// one after another for every channel, whatever it holds, and takes neither
// a channel's baseline nor samples of 32 bits or in blocks into account.
// Only files it reads as MNE-Python reads them pass: the setup's counts, the
// channel records and the samples fill the file up to its event table.
bool cntChecked(const std::string& path, std::uintmax_t fileBytes, std::string& what) {
  const Refusal refuse{what};
  std::ifstream in(path, std::ios::binary);
  std::string setup(900, '\0');
  if (!in.read(setup.data(), 900)) return refuse("the file ends inside the 900 bytes of the setup record");
  const auto little = [](const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
  };
  const std::uint64_t channels = little(setup, 370, 2), rate = little(setup, 376, 2);
  const auto frames = static_cast<std::int32_t>(little(setup, 864, 4));
  const auto eventTable = static_cast<std::int32_t>(little(setup, 886, 4));
  const auto channelOffset = static_cast<std::int32_t>(little(setup, 894, 4));
  // The library reads a block at the place the setup's NextFile names (and
  // loses what it allocates for what it finds beyond the end); MNE-Python
  // ignores it.
  const std::uint64_t nextFile = little(setup, 12, 4);
  if (nextFile != 0 && nextFile + 52 > fileBytes)
    return refuse("NextFile (bytes 12-15) is " + std::to_string(nextFile) + ", beyond the file's end");
  if (channels == 0) return refuse("the number of channels (bytes 370-371) is 0");
  if (rate == 0) return refuse("the sampling rate (bytes 376-377) is 0");
  if (frames <= 0) return refuse("the number of samples (bytes 864-867) is " + std::to_string(frames));
  const std::uint64_t samplesStart = 900 + 75 * channels;
  if (samplesStart > fileBytes)
    return refuse("the file ends inside the records of its " + std::to_string(channels) + " channels");
  const std::uint64_t sampleBytes = 2 * channels * static_cast<std::uint64_t>(frames);
  if (eventTable < 0 || static_cast<std::uint64_t>(eventTable) > fileBytes)
    return refuse("the event table's place (bytes 886-889) is " + std::to_string(eventTable) + ", outside the file");
  const std::uint64_t between = static_cast<std::uint64_t>(eventTable) - std::min<std::uint64_t>(eventTable, samplesStart);
  if (between == 2 * sampleBytes)
    return refuse("its samples are of 32 bits, which the signal library reads as 16-bit ones (MNE-Python reads "
                  "them): export it to EDF with MNE-Python");
  if (static_cast<std::uint64_t>(eventTable) < samplesStart || between != sampleBytes)
    return refuse("its " + std::to_string(frames) + " samples of " + std::to_string(channels) +
                  " channels do not fill the file up to its event table as a continuous recording's do (an "
                  "epoched .eeg or an .avg file is no CNT recording)");
  if (channelOffset > 2)
    return refuse("its samples lie in blocks of " + std::to_string(channelOffset) +
                  " bytes a channel (bytes 894-897), which the signal library does not read");
  // The library takes the event table's length as it stands and allocates
  // that much.
  std::string table(9, '\0');
  in.seekg(eventTable);
  if (!in.read(table.data(), 9)) return refuse("the file ends inside the head of its event table");
  // MNE-Python reads event tables of types 1 to 3 only; the library loses
  // what it allocates for one of another type.
  const int eventType = static_cast<unsigned char>(table[0]);
  if (eventType < 1 || eventType > 3)
    return refuse("the event table is of type " + std::to_string(eventType) + ", not 1, 2 or 3");
  const auto eventBytes = static_cast<std::int32_t>(little(table, 1, 4));
  if (eventBytes < 0 || static_cast<std::uint64_t>(eventBytes) > fileBytes - static_cast<std::uint64_t>(eventTable) - 9)
    return refuse("the event table claims " + std::to_string(eventBytes) + " bytes, more than the file holds");
  std::string electrodes(static_cast<std::size_t>(75 * channels), '\0');
  in.seekg(900);
  if (!in.read(electrodes.data(), static_cast<std::streamsize>(electrodes.size())))
    return refuse("the file ends inside the channel records");
  for (std::uint64_t k = 0; k < channels; ++k) {
    const auto baseline = static_cast<std::int16_t>(little(electrodes, std::size_t(75 * k + 47), 2));
    if (baseline != 0)
      return refuse("channel " + std::to_string(k + 1) + " has a baseline of " + std::to_string(baseline) +
                    ", which the signal library does not subtract (MNE-Python does): export it to EDF with "
                    "MNE-Python");
  }
  return true;
}

bool plainFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string recordingLower(std::string text) { return lower(std::move(text)); }
std::string recordingTrimmed(const char* text) { return trimmed(text); }

bool recordingFilesPlain(const std::string& path, RecordingFormat format, std::string& what) {
  if (!plainFile(path)) {
    what = "not a regular file";
    return false;
  }
  if (format != RecordingFormat::brainVision) return true;
  bool channelSection = false;
  const auto companions = brainVisionKeys(path, channelSection);
  for (const auto& [key, value] : companions) {
    // A name that is no plain file name is refused with the header's checks.
    if ((key != "DataFile" && key != "MarkerFile") || !companionNameSound(value)) continue;
    const std::filesystem::path companion = std::filesystem::path(path).parent_path() / value;
    struct stat status {};
    if (value.empty() || lstat(companion.c_str(), &status) != 0) continue;
    if (!plainFile(companion.string())) {
      what = "its " + std::string(key == "DataFile" ? "data" : "marker") + " file " + value + " is not a regular file";
      return false;
    }
  }
  return true;
}

std::vector<std::string> recordingFilesRead(const std::string& path) {
  std::vector<std::string> files{path};
  if (!plainFile(path) || recordingFormatOfFile(path) != RecordingFormat::brainVision) return files;
  const BrainVisionFiles named = brainVisionFiles(path);
  for (const std::string& file : {named.data, named.markers})
    if (!file.empty()) files.push_back(file);
  return files;
}

bool recordingCarriesForeignMark(const std::string& path) { return carriesForeignMark(path); }

BrainVisionFiles brainVisionFiles(const std::string& header) {
  BrainVisionFiles files;
  bool channelSection = false;
  for (const auto& [key, value] : brainVisionKeys(header, channelSection)) {
    if (key == "DataFile" && companionNameSound(value)) files.data = companionPath(header, value);
    if (key == "MarkerFile" && companionNameSound(value)) files.markers = companionPath(header, value);
  }
  return files;
}

bool edfHeaderSound(const std::string& path, RecordingFormat format, std::uintmax_t fileBytes, std::string& what) {
  if (edfRecordsFit(path, format, fileBytes, what)) return true;
  what = std::string(format == RecordingFormat::bdf ? "BDF" : "EDF") + " header: " + what;
  return false;
}

bool gdfHeaderSound(const std::string& path, std::uintmax_t fileBytes, std::string& what) {
  if (gdfChecked(path, fileBytes, what)) return true;
  what = "GDF header: " + what;
  return false;
}

bool brainVisionHeaderSound(const std::string& path, std::string& what) { return brainVisionChecked(path, what); }

bool cntHeaderSound(const std::string& path, std::uintmax_t fileBytes, std::string& what) {
  if (cntChecked(path, fileBytes, what)) return true;
  what = "Neuroscan CNT header: " + what;
  return false;
}

std::vector<double> brainVisionUnits(const std::string& path, std::size_t channels,
                                     std::vector<std::string>& unitNames) {
  return brainVisionChannelUnits(path, channels, unitNames);
}

std::vector<std::string> edfUnitNames(const std::string& path, std::size_t channels) {
  std::vector<std::string> names(channels);
  std::ifstream in(path, std::ios::binary);
  std::string fields(channels * 8, '\0');
  in.seekg(static_cast<std::streamoff>(256 + channels * 96));
  if (!in.read(fields.data(), static_cast<std::streamsize>(fields.size()))) return names;
  for (std::size_t k = 0; k < channels; ++k) names[k] = trimmed(fields.substr(k * 8, 8).c_str());
  return names;
}
