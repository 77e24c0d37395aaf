#include "series/npy_frames.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr std::string_view magic = "\x93NUMPY";

// The header is the text of a Python dictionary; this reads the little of
// Python that numpy writes there.
struct HeaderText {
  std::string_view text;
  std::size_t at = 0;

  void skipSpace() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  }
  bool take(char c) {
    skipSpace();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool quoted(std::string& out) {
    skipSpace();
    if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return false;
    const char quote = text[at++];
    const std::size_t end = text.find(quote, at);
    if (end == std::string_view::npos) return false;
    out = std::string(text.substr(at, end - at));
    at = end + 1;
    return true;
  }
  bool word(std::string& out) {
    skipSpace();
    const std::size_t start = at;
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
    out = std::string(text.substr(start, at - start));
    return !out.empty();
  }
  // A non-negative integer below 2^62, or false.
  bool number(std::int64_t& out) {
    skipSpace();
    const std::size_t start = at;
    out = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      if (out > (std::int64_t{1} << 62) / 10) return false;
      out = out * 10 + (text[at++] - '0');
    }
    if (at < text.size() && (text[at] == 'L' || text[at] == 'l')) ++at;  // written by old Pythons
    return at > start;
  }
};

std::string shapeText(const std::vector<std::int64_t>& shape) {
  std::string text = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + (shape.size() == 1 ? ",)" : ")");
}

std::string typeName(const std::string& descr) {
  if (descr.size() < 2) return "'" + descr + "'";
  // The size in bytes as bits, for sizes any type has (up to 4 digits).
  std::string bits;
  if (descr.size() > 2 && descr.size() <= 6 &&
      descr.find_first_not_of("0123456789", 2) == std::string::npos)
    bits = std::to_string(std::stoi(descr.substr(2)) * 8) + "-bit ";
  switch (descr[1]) {
    case 'f': return bits + "float";
    case 'i': return bits + "integer";
    case 'u': return bits + "unsigned integer";
    case 'c': return bits + "complex";
    case 'b': return "boolean";
    case 'U': case 'S': case 'a': return "text";
    case 'O': return "Python object";
    case 'M': case 'm': return "date and time";
    default: return "'" + descr + "'";
  }
}

std::uint64_t readLittle(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The float a value gives, or none when it is not a finite float32.
bool decode(const NpyLayout& layout, const unsigned char* p, float& out) {
  std::uint64_t bits = 0;
  for (int i = 0; i < layout.itemSize; ++i) {
    const int k = layout.bigEndian ? i : layout.itemSize - 1 - i;
    bits = bits << 8 | p[k];
  }
  if (layout.itemSize == 4) {
    out = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    return std::isfinite(out);
  }
  const double d = std::bit_cast<double>(bits);
  // Below the float maximum plus half its last step, rounding stays finite.
  if (!(std::fabs(d) < 0x1.ffffffp+127)) return false;
  out = static_cast<float>(d);
  return true;
}

}  // namespace

bool looksLikeNpy(std::string_view head) { return head.starts_with(magic); }

NpyRead parseNpyHeader(std::string_view head, std::uint64_t fileSize, NpyLayout& layout, std::string& cause) {
  layout = {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  if (!looksLikeNpy(head) || head.size() < 10) {
    cause = "not a complete NPY header";
    return NpyRead::badHeader;
  }
  const int major = bytes[6], minor = bytes[7];
  if (major < 1 || major > 3) {
    cause = "NPY format version " + std::to_string(major) + "." + std::to_string(minor) +
            ", of which veskan reads 1.0 to 3.0";
    return NpyRead::unsupported;
  }
  const std::size_t lengthBytes = major == 1 ? 2 : 4;
  if (head.size() < 8 + lengthBytes) {
    cause = "not a complete NPY header";
    return NpyRead::badHeader;
  }
  const std::uint64_t headerLength = readLittle(bytes + 8, static_cast<int>(lengthBytes));
  const std::uint64_t dataOffset = 8 + lengthBytes + headerLength;
  if (dataOffset > head.size() || dataOffset > fileSize) {
    cause = dataOffset > npyHeaderLimit ? "an NPY header of " + std::to_string(headerLength) + " bytes, beyond " +
                                              std::to_string(npyHeaderLimit - 12)
                                        : "the file ends inside its NPY header";
    return NpyRead::badHeader;
  }

  HeaderText h{head.substr(8 + lengthBytes, headerLength)};
  std::string descr;
  std::vector<std::int64_t> shape;
  bool haveDescr = false, haveOrder = false, haveShape = false, fortran = false;
  bool structured = false;
  if (!h.take('{')) {
    cause = "the NPY header is not a dictionary";
    return NpyRead::badHeader;
  }
  while (!h.take('}')) {
    std::string key;
    if (!h.quoted(key) || !h.take(':')) {
      cause = "the NPY header is not a dictionary";
      return NpyRead::badHeader;
    }
    bool good = true;
    if (key == "descr") {
      haveDescr = true;
      if (h.quoted(descr)) {
      } else if (h.take('[')) {
        structured = true;  // fields of a record; their text is of no interest
        int depth = 1;
        while (depth > 0 && h.at < h.text.size()) {
          const char c = h.text[h.at++];
          depth += c == '[' || c == '(' ? 1 : c == ']' || c == ')' ? -1 : 0;
        }
        good = depth == 0;
      } else {
        good = false;
      }
    } else if (key == "fortran_order") {
      haveOrder = true;
      std::string value;
      good = h.word(value) && (value == "True" || value == "False");
      fortran = value == "True";
    } else if (key == "shape") {
      haveShape = true;
      good = h.take('(');
      while (good && !h.take(')')) {
        std::int64_t n = 0;
        good = h.number(n) && shape.size() < 64;
        shape.push_back(n);
        // Each size is followed by a comma or the closing parenthesis.
        if (good && !h.take(',')) {
          good = h.take(')');
          break;
        }
      }
    } else {
      good = false;
    }
    if (!good) {
      cause = "the NPY header's '" + key + "' cannot be read";
      return NpyRead::badHeader;
    }
    if (h.take(',')) continue;
    if (h.take('}')) break;
    cause = "the NPY header is not a dictionary";
    return NpyRead::badHeader;
  }
  if (!haveDescr || !haveOrder || !haveShape) {
    cause = "the NPY header lacks its " + std::string(!haveDescr ? "descr" : !haveOrder ? "fortran_order" : "shape");
    return NpyRead::badHeader;
  }

  const bool floatType = descr.size() == 3 && (descr[0] == '<' || descr[0] == '>' || descr[0] == '=') &&
                         descr[1] == 'f' && (descr[2] == '4' || descr[2] == '8');
  if (structured || !floatType) {
    cause = structured ? "an array of records (a structured type), not of float32 or float64 values"
                       : "an array of " + typeName(descr) + " values ('" + descr + "'), not float32 or float64";
    return NpyRead::unsupported;
  }
  if (shape.size() != 2) {
    cause = "an array of shape " + shapeText(shape) + ", not 2-D (frames x channels)";
    return NpyRead::unsupported;
  }
  layout.frames = shape[0];
  layout.channels = shape[1];
  layout.fortranOrder = fortran;
  layout.bigEndian = descr[0] == '>';
  layout.itemSize = descr[2] - '0';
  layout.dataOffset = dataOffset;
  const std::uint64_t available = fileSize - dataOffset;
  const std::uint64_t perFrame = static_cast<std::uint64_t>(layout.channels) * static_cast<std::uint64_t>(layout.itemSize);
  // Both counts are below 2^62: the product only overflows for a file no disk holds.
  const bool fits = perFrame == 0 || static_cast<std::uint64_t>(layout.frames) <= available / perFrame;
  if (!fits) {
    cause = "the array of shape " + shapeText(shape) + " needs more data than the file's " + std::to_string(available) +
            " bytes";
    return NpyRead::truncated;
  }
  if (layout.channels == 0) {
    cause = "an array of shape " + shapeText(shape) + ", frames without channels";
    return NpyRead::unsupported;
  }
  return NpyRead::ok;
}

NpyRead readNpyFramesInto(std::FILE* file, const NpyLayout& layout, std::int64_t first, std::int64_t count,
                          float* values, std::size_t& valuesRead, std::string& cause,
                          const std::function<bool()>& stopAsked) {
  valuesRead = 0;
  if (first < 0 || count < 0 || first > layout.frames || count > layout.frames - first) {
    cause = "frames beyond the array";
    return NpyRead::cannotRead;
  }
  const std::size_t channels = static_cast<std::size_t>(layout.channels), item = static_cast<std::size_t>(layout.itemSize);
  const std::size_t total = static_cast<std::size_t>(count) * channels;
  std::vector<unsigned char> chunk;
  std::size_t firstBad = total;  // frame-major index of the first value that is no finite float
  constexpr std::size_t stopAskedBytes = std::size_t{1} << 20;
  std::size_t sinceAsked = 0;
  bool stopped = false;
  // One run of values stored one after another on disk: a frame (C order) or a
  // channel's frames (Fortran order), read in pieces of at most 64 KB.
  auto readRun = [&](std::uint64_t offset, std::size_t n, std::size_t to, std::size_t stride) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    const std::size_t piece = 65536 / item;
    for (std::size_t done = 0; done < n;) {
      const std::size_t now = std::min(piece, n - done);
      chunk.resize(now * item);
      if (std::fread(chunk.data(), item, now, file) != now) return false;
      for (std::size_t k = 0; k < now; ++k) {
        const std::size_t index = to + (done + k) * stride;
        if (!decode(layout, chunk.data() + k * item, values[index]) && index < firstBad) firstBad = index;
      }
      done += now;
      sinceAsked += now * item;
      if (sinceAsked >= stopAskedBytes && stopAsked) {
        sinceAsked = 0;
        if (stopAsked()) {
          stopped = true;
          return false;
        }
      }
    }
    return true;
  };
  bool read = true;
  if (!layout.fortranOrder) {
    read = readRun(layout.dataOffset + static_cast<std::uint64_t>(first) * channels * item, static_cast<std::size_t>(count) * channels,
                   0, 1);
  } else {
    for (std::size_t c = 0; read && c < channels && count > 0; ++c) {
      read = readRun(layout.dataOffset + (c * static_cast<std::uint64_t>(layout.frames) + static_cast<std::uint64_t>(first)) * item,
                     static_cast<std::size_t>(count), c, channels);
    }
  }
  if (stopped) {
    cause = "the reading was stopped";
    return NpyRead::stopped;
  }
  if (!read) {
    cause = std::ferror(file) ? "cannot read the file" : "the file ends inside its array";
    return NpyRead::cannotRead;
  }
  valuesRead = firstBad;
  if (firstBad < total) {
    cause = "the value of frame " + std::to_string(first + static_cast<std::int64_t>(firstBad / channels)) +
            " (from 0), channel " + std::to_string(firstBad % channels) + " is not a finite 32-bit float";
    return NpyRead::notFinite;
  }
  return NpyRead::ok;
}

NpyRead readNpyFrames(std::FILE* file, const NpyLayout& layout, std::int64_t first, std::int64_t count,
                      std::vector<float>& values, std::string& cause, const std::function<bool()>& stopAsked) {
  const std::size_t base = values.size();
  if (first >= 0 && count >= 0 && first <= layout.frames && count <= layout.frames - first)
    values.resize(base + static_cast<std::size_t>(count) * static_cast<std::size_t>(layout.channels));
  std::size_t valuesRead = 0;
  const NpyRead result = readNpyFramesInto(file, layout, first, count, values.data() + base, valuesRead, cause, stopAsked);
  values.resize(base + valuesRead);
  return result;
}
