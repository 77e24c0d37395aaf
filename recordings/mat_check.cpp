#include "recordings/mat_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The data types of the elements (MATLAB's miINT8 ... miUTF32).
enum : std::uint32_t {
  miInt8 = 1,
  miUint8 = 2,
  miInt16 = 3,
  miUint16 = 4,
  miInt32 = 5,
  miUint32 = 6,
  miSingle = 7,
  miDouble = 9,
  miInt64 = 12,
  miUint64 = 13,
  miMatrix = 14,
  miCompressed = 15,
  miUtf8 = 16,
  miUtf16 = 17,
  miUtf32 = 18,
};

// The bytes of one value of a numeric data type; 0 for any other type.
std::uint64_t valueBytes(std::uint32_t type) {
  switch (type) {
    case miInt8: case miUint8: case miUtf8: return 1;
    case miInt16: case miUint16: case miUtf16: return 2;
    case miInt32: case miUint32: case miSingle: case miUtf32: return 4;
    case miDouble: case miInt64: case miUint64: return 8;
    default: return 0;
  }
}

// Deeper nesting is no dataset, and the library reads nested arrays by recursion.
constexpr int maxDepth = 32;
constexpr std::uint64_t maxRank = 32;

// The file, or a compressed element inflated in memory.
struct Source {
  int fd = -1;
  std::string_view memory;
  bool swap = false;

  bool read(std::uint64_t at, void* to, std::size_t bytes) const {
    if (fd < 0) {
      if (at > memory.size() || bytes > memory.size() - at) return false;
      std::memcpy(to, memory.data() + at, bytes);
      return true;
    }
    char* into = static_cast<char*>(to);
    while (bytes > 0) {
      const ssize_t got = pread(fd, into, bytes, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      into += got;
      at += static_cast<std::uint64_t>(got);
      bytes -= static_cast<std::size_t>(got);
    }
    return true;
  }

  bool word(std::uint64_t at, std::uint32_t& value) const {
    if (!read(at, &value, sizeof value)) return false;
    if (swap) value = __builtin_bswap32(value);
    return true;
  }
};

struct Tag {
  std::uint32_t type = 0;
  std::uint64_t size = 0;  // the bytes of its data
  std::uint64_t data = 0;  // where its data begins
  std::uint64_t next = 0;  // where the next element begins (data padded to 8 bytes)
};

std::string at(std::uint64_t where) { return " at byte " + std::to_string(where); }

// The element at where, which must lie within end.
bool readTag(const Source& source, std::uint64_t where, std::uint64_t end, Tag& tag, std::string& what) {
  std::uint32_t first = 0, second = 0;
  if (where > end || end - where < 8 || !source.word(where, first) || !source.word(where + 4, second)) {
    what = "an element" + at(where) + " runs past the end of what holds it";
    return false;
  }
  if (first >> 16) {  // a small element: type, size and up to 4 bytes of data in 8
    tag.type = first & 0xffff;
    tag.size = first >> 16;
    tag.data = where + 4;
    tag.next = where + 8;
    if (tag.size > 4) {
      what = "a small element" + at(where) + " claims " + std::to_string(tag.size) + " bytes in 4";
      return false;
    }
    return true;
  }
  tag.type = first;
  tag.size = second;
  tag.data = where + 8;
  if (tag.size > end - tag.data) {
    what = "an element" + at(where) + " claims " + std::to_string(tag.size) + " bytes where " +
           std::to_string(end - tag.data) + " are left";
    return false;
  }
  tag.next = tag.data + std::min<std::uint64_t>((tag.size + 7) / 8 * 8, end - tag.data);
  return true;
}

bool walkMatrix(const Source& source, const Tag& matrix, int depth, std::string& what);

// Every data element of one array inside its matrix element, and its cells or
// fields, each a matrix element of its own.
bool walkMatrix(const Source& source, const Tag& matrix, int depth, std::string& what) {
  if (matrix.size == 0) return true;  // an empty array, written as a bare tag
  if (depth > maxDepth) {
    what = "arrays nested more than " + std::to_string(maxDepth) + " deep" + at(matrix.data);
    return false;
  }
  const std::uint64_t end = matrix.data + matrix.size;
  Tag flags, dims, name;
  std::uint32_t flagWord = 0;
  if (!readTag(source, matrix.data, end, flags, what)) return false;
  if (flags.type != miUint32 || flags.size != 8 || !source.word(flags.data, flagWord)) {
    what = "an array" + at(matrix.data) + " without its flags";
    return false;
  }
  if (!readTag(source, flags.next, end, dims, what)) return false;
  if (dims.type != miInt32 || dims.size < 8 || dims.size % 4 != 0 || dims.size / 4 > maxRank) {
    what = "an array" + at(matrix.data) + " without its dimensions";
    return false;
  }
  // No array of the file has more values than the file has bytes; a count
  // beyond 2^48 is refused before it could overflow.
  std::uint64_t count = 1;
  for (std::uint64_t k = 0; k < dims.size / 4; ++k) {
    std::uint32_t word = 0;
    if (!source.word(dims.data + 4 * k, word)) {
      what = "an array's dimensions" + at(dims.data) + " cannot be read";
      return false;
    }
    const std::int32_t dim = static_cast<std::int32_t>(word);
    if (dim < 0) {
      what = "an array" + at(matrix.data) + " has a negative dimension";
      return false;
    }
    if (dim != 0 && count > (std::uint64_t{1} << 48) / static_cast<std::uint64_t>(dim)) {
      what = "an array" + at(matrix.data) + " claims more values than any file holds";
      return false;
    }
    count *= static_cast<std::uint64_t>(dim);
  }
  if (!readTag(source, dims.next, end, name, what)) return false;
  if (name.type != miInt8) {
    what = "an array" + at(matrix.data) + " without its name";
    return false;
  }
  std::uint64_t where = name.next;
  const std::uint32_t arrayClass = flagWord & 0xff;
  const bool complex = (flagWord & 0x800) != 0;

  // The cells of a cell array, or the fields of each element of a structure.
  const auto walkParts = [&](std::uint64_t parts, const char* kind) {
    if (parts > (end - std::min(end, where)) / 8) {
      what = std::string("a ") + kind + at(matrix.data) + " claims " + std::to_string(parts) +
             " arrays in fewer bytes than that";
      return false;
    }
    for (std::uint64_t k = 0; k < parts; ++k) {
      Tag part;
      if (!readTag(source, where, end, part, what)) return false;
      if (part.type != miMatrix) {
        what = std::string("a part of a ") + kind + at(where) + " is no array";
        return false;
      }
      if (!walkMatrix(source, part, depth + 1, what)) return false;
      where = part.next;
    }
    return true;
  };

  switch (arrayClass) {
    case 1: return walkParts(count, "cell array");
    case 2: {
      Tag length, names;
      std::uint32_t nameBytes = 0;
      if (!readTag(source, where, end, length, what)) return false;
      if (length.type != miInt32 || length.size != 4 || !source.word(length.data, nameBytes) || nameBytes == 0 ||
          nameBytes > 4096) {
        what = "a structure" + at(matrix.data) + " without the length of its field names";
        return false;
      }
      if (!readTag(source, length.next, end, names, what)) return false;
      if (names.type != miInt8 || names.size % nameBytes != 0) {
        what = "a structure" + at(matrix.data) + " without its field names";
        return false;
      }
      where = names.next;
      const std::uint64_t fields = names.size / nameBytes;
      if (fields != 0 && count > (std::uint64_t{1} << 48) / fields) {
        what = "a structure" + at(matrix.data) + " claims more fields than any file holds";
        return false;
      }
      return walkParts(count * fields, "structure");
    }
    case 3: case 16: case 17:
      what = "an array" + at(matrix.data) + " is a MATLAB object or function handle, which is not read here";
      return false;
    case 5:
      what = "an array" + at(matrix.data) + " is sparse, which is not read here";
      return false;
    default: break;
  }
  if (arrayClass != 4 && (arrayClass < 6 || arrayClass > 15)) {
    what = "an array" + at(matrix.data) + " of unknown class " + std::to_string(arrayClass);
    return false;
  }
  // The library sets aside the values the dimensions claim: they must be
  // there, so that what it sets aside is bounded by the bytes of the file.
  for (int part = 0; part < (complex ? 2 : 1); ++part) {
    Tag values;
    if (count == 0 && where >= end) return true;
    if (!readTag(source, where, end, values, what)) return false;
    const std::uint64_t bytes = valueBytes(values.type);
    if (bytes == 0 || (arrayClass != 4 && values.type >= miUtf8)) {
      what = "an array's values" + at(where) + " are of data type " + std::to_string(values.type);
      return false;
    }
    if (values.size < count * bytes) {
      what = "an array" + at(matrix.data) + " claims " + std::to_string(count) + " values where " +
             std::to_string(values.size) + " bytes hold " + std::to_string(values.size / bytes);
      return false;
    }
    where = values.next;
  }
  return true;
}

// A compressed element, inflated to at most matMaxInflatedBytes.
bool inflateElement(const Source& source, const Tag& tag, std::string& inflated, std::string& what) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    what = "no memory to inflate a compressed element";
    return false;
  }
  struct End {
    z_stream& s;
    ~End() { inflateEnd(&s); }
  } ender{stream};
  std::string input(std::min<std::uint64_t>(tag.size, 1 << 16), '\0');
  std::uint64_t read = 0;
  int status = Z_OK;
  inflated.clear();
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && read < tag.size) {
      const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), tag.size - read));
      if (!source.read(tag.data + read, input.data(), bytes)) {
        what = "a compressed element" + at(tag.data) + " cannot be read";
        return false;
      }
      read += bytes;
      stream.next_in = reinterpret_cast<Bytef*>(input.data());
      stream.avail_in = static_cast<uInt>(bytes);
    }
    if (inflated.size() >= matMaxInflatedBytes) {
      what = "a compressed element" + at(tag.data) + " inflates to more than " +
             std::to_string(matMaxInflatedBytes >> 20) + " MiB";
      return false;
    }
    const std::size_t done = inflated.size();
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::size_t>(done, 1 << 16), matMaxInflatedBytes - done));
    inflated.resize(done + room);
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data() + done);
    stream.avail_out = static_cast<uInt>(room);
    status = inflate(&stream, Z_NO_FLUSH);
    inflated.resize(done + room - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && read == tag.size) status = Z_DATA_ERROR;
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      what = "a compressed element" + at(tag.data) + " does not inflate" + (stream.msg ? std::string(": ") + stream.msg : "");
      return false;
    }
  }
  return true;
}

// The elements from begin to end: arrays, or (in the file itself) compressed
// elements that each inflate to arrays.
bool walkElements(const Source& source, std::uint64_t begin, std::uint64_t end, bool inflated, std::string& what) {
  for (std::uint64_t where = begin; where < end;) {
    Tag tag;
    if (!readTag(source, where, end, tag, what)) return false;
    if (tag.type == miMatrix) {
      if (!walkMatrix(source, tag, 0, what)) return false;
      where = tag.next;
    } else if (tag.type == miCompressed && !inflated) {
      std::string bytes;
      if (!inflateElement(source, tag, bytes, what)) return false;
      Source memory;
      memory.memory = bytes;
      memory.swap = source.swap;
      if (!walkElements(memory, 0, bytes.size(), true, what)) return false;
      where = tag.data + tag.size;  // compressed elements are not padded
    } else {
      what = "an element" + at(where) + " of data type " + std::to_string(tag.type) + " where an array belongs";
      return false;
    }
  }
  return true;
}

bool walkFile(Source& source, std::uint64_t fileBytes, std::string& what) {
  char header[128];
  if (fileBytes < sizeof header || !source.read(0, header, sizeof header)) {
    what = "EEGLAB dataset: shorter than a MATLAB file's 128-byte header";
    return false;
  }
  const std::string_view text(header, 116);
  const std::uint16_t version = static_cast<std::uint16_t>(static_cast<unsigned char>(header[124]) |
                                                           static_cast<unsigned char>(header[125]) << 8);
  const bool little = header[126] == 'I' && header[127] == 'M', big = header[126] == 'M' && header[127] == 'I';
  if (text.starts_with("MATLAB 7.3") || (little && version == 0x0200) || (big && version == 0x0002)) {
    what = "EEGLAB dataset: a MATLAB 7.3 file (HDF5), which veskan does not read: save it from EEGLAB as a "
           "version 6 or 7 MATLAB file";
    return false;
  }
  if (!little && !big) {
    what = "EEGLAB dataset: the MATLAB header's byte-order mark (bytes 126-127) is neither IM nor MI";
    return false;
  }
  if ((little && version != 0x0100) || (big && version != 0x0001)) {
    what = "EEGLAB dataset: the MATLAB header's version (bytes 124-125) is not 1";
    return false;
  }
  source.swap = big;
  if (!walkElements(source, sizeof header, fileBytes, false, what)) {
    what = "EEGLAB dataset: " + what;
    return false;
  }
  return true;
}

}  // namespace

bool matBytesSound(std::string_view bytes, std::string& what) {
  Source source;
  source.memory = bytes;
  return walkFile(source, bytes.size(), what);
}

bool matFileSound(const std::string& path, std::uintmax_t fileBytes, std::string& what) {
  Source source;
  source.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status{};
  if (source.fd < 0 || fstat(source.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (source.fd >= 0) close(source.fd);
    what = "cannot open the file";
    return false;
  }
  // The file as it is now: a file that grew since its size was taken is
  // walked to the size it had.
  const std::uint64_t bytes = std::min<std::uint64_t>(fileBytes, static_cast<std::uint64_t>(status.st_size));
  const bool sound = walkFile(source, bytes, what);
  close(source.fd);
  return sound;
}
