#include "recordings/mat_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::string dataDir = VESKAN_SOURCE_DIR "/recordings/tests/data/";

// MATLAB files built element by element, little-endian unless asked.
struct Writer {
  bool big = false;

  std::string word(std::uint32_t value) const {
    std::string bytes(4, '\0');
    for (int k = 0; k < 4; ++k) bytes[big ? 3 - k : k] = static_cast<char>(value >> (8 * k));
    return bytes;
  }
  std::string element(std::uint32_t type, const std::string& data, bool pad = true) const {
    std::string bytes = word(type) + word(static_cast<std::uint32_t>(data.size())) + data;
    if (pad) bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    return bytes;
  }
  // An array of a class with its dimensions, a name and what follows them.
  std::string matrix(std::uint32_t arrayClass, const std::vector<std::int32_t>& dims, const std::string& rest) const {
    std::string dimBytes;
    for (const std::int32_t d : dims) dimBytes += word(static_cast<std::uint32_t>(d));
    return element(14, element(6, word(arrayClass) + word(0)) + element(5, dimBytes) + element(1, "x") + rest);
  }
  std::string doubles(const std::vector<std::int32_t>& dims, std::size_t values) const {
    return matrix(6, dims, element(9, std::string(8 * values, '\0')));
  }
  std::string file(const std::string& body, const char* text = "MATLAB 5.0 MAT-file, made by a test") const {
    std::string header(text);
    header.resize(124, ' ');
    header += big ? std::string("\x01\x00MI", 4) : std::string("\x00\x01IM", 4);
    return header + body;
  }
};

std::string compressed(const Writer& w, const std::string& body) {
  uLongf size = compressBound(body.size());
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()), body.size()) !=
      Z_OK)
    return "";
  out.resize(size);
  return w.element(15, out, false);
}

std::string fileBytes(const std::string& name) {
  std::ifstream in(dataDir + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MatCheck, DatasetsAndSoundFilesPass) {
  for (const char* name : {"plain.set", "samples.set", "packed.set"}) {
    SCOPED_TRACE(name);
    std::string what;
    EXPECT_TRUE(matFileSound(dataDir + name, fileBytes(name).size(), what)) << what;
    EXPECT_TRUE(matBytesSound(fileBytes(name), what)) << what;
  }
  const Writer little, big{true};
  for (const Writer& w : {little, big}) {
    SCOPED_TRACE(w.big ? "big-endian" : "little-endian");
    const std::string cells = w.matrix(1, {1, 2}, w.doubles({1, 1}, 1) + w.element(14, ""));
    // A 1x2 structure of fields "a" and "b": four arrays, the empty ones as bare tags.
    const std::string structure = w.matrix(2, {1, 2},
                                           w.element(5, w.word(4)) + w.element(1, std::string("a\0\0\0b\0\0\0", 8)) +
                                               w.doubles({2, 3}, 6) + w.element(14, "") + cells + w.element(14, ""));
    std::string what;
    EXPECT_TRUE(matBytesSound(w.file(w.doubles({3, 4}, 12) + structure + compressed(w, structure)), what)) << what;
  }
}

// Each fault a file may claim, and the words that name it.
TEST(MatCheck, WhatAFileClaimsBeyondItsBytesIsRefused) {
  const Writer w;
  std::string nested = w.doubles({1, 1}, 1);
  for (int k = 0; k < 40; ++k) nested = w.matrix(1, {1, 1}, nested);
  const std::string huge = w.doubles({100000, 100000}, 1);
  const struct {
    const char* fault;
    std::string bytes;
    const char* cause;
  } cases[] = {
      {"short", std::string(100, 'M'), "shorter than a MATLAB file's 128-byte header"},
      {"HDF5", w.file(std::string(600, '\0'), "MATLAB 7.3 MAT-file, Platform: GLNXA64"), "a MATLAB 7.3 file (HDF5)"},
      {"no byte order", w.file("").substr(0, 126) + "XX", "byte-order mark"},
      {"values the dimensions claim", w.file(huge), "claims 10000000000 values where 8 bytes hold 1"},
      // What made the library set aside gigabytes for a few kilobytes.
      {"values claimed in a compressed element", w.file(compressed(w, huge)), "claims 10000000000 values"},
      {"cells", w.file(w.matrix(1, {1000, 1000}, w.doubles({1, 1}, 1))), "claims 1000000 arrays in fewer bytes"},
      {"fields", w.file(w.matrix(2, {1000, 1000}, w.element(5, w.word(4)) + w.element(1, std::string(4, 'a')))),
       "claims 1000000 arrays in fewer bytes"},
      {"an element past the end", w.file(huge).substr(0, 128 + 40), "claims 64 bytes where 32 are left"},
      {"a compressed element past the end", w.file(compressed(w, huge)).substr(0, 128 + 20), "bytes where 12 are left"},
      {"a stream cut short", w.file(w.element(15, compressed(w, huge).substr(8, 12), false)), "does not inflate"},
      {"no deflate stream", w.file(w.element(15, std::string(64, 'z'), false)), "does not inflate"},
      {"negative dimension", w.file(w.doubles({-1, 1}, 0)), "negative dimension"},
      {"values of no numeric type", w.file(w.matrix(6, {1, 1}, w.element(14, std::string(8, '\0')))), "data type 14"},
      {"sparse", w.file(w.matrix(5, {2, 2}, "")), "is sparse"},
      {"object", w.file(w.matrix(17, {1, 1}, "")), "MATLAB object"},
      {"nesting", w.file(nested), "nested more than 32 deep"},
      {"not an array at the top", w.file(w.element(9, std::string(8, '\0'))), "where an array belongs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string what;
    ASSERT_FALSE(matBytesSound(c.bytes, what));
    EXPECT_NE(what.find("EEGLAB dataset: "), std::string::npos) << what;
    EXPECT_NE(what.find(c.cause), std::string::npos) << what;
  }
}

}  // namespace
