/*
 * Checks how NPY headers are parsed and how frames are read from arrays, on files in the test data
 * and on headers built in memory. For a file, readNpy first parses the header and goes on to the
 * frames only if that succeeded, because the layout it fills tells the frame reader what to read.
 * The values are compared as bit patterns with those of a text file holding the same frames. The
 * damaged headers go to parseNpyHeader alone, so their cases need no file.
 */
#include "series/npy_frames.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const std::string data = std::string(VESKAN_SOURCE_DIR) + "/series/tests/data/";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Read {
  NpyRead result;
  NpyLayout layout;
  std::vector<float> values;
  std::string cause;
};

// Reads frames first .. first + count - 1 (all with count -1) of a file.
Read readNpy(const std::string& path, std::int64_t first = 0, std::int64_t count = -1) {
  Read r;
  const std::string bytes = slurp(path);
  // The parser sees at most npyHeaderLimit bytes but is told the size of the whole file, which it
  // needs to judge whether the shape fits the data. For a shorter file substr simply gives all of
  // it.
  r.result = parseNpyHeader(std::string_view(bytes).substr(0, npyHeaderLimit), bytes.size(), r.layout, r.cause);
  if (r.result != NpyRead::ok) return r;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // A negative count means up to the end: with 5 frames and first = 2 it becomes 3. It can be
  // worked out only now, once the header has given the number of frames.
  r.result = readNpyFrames(file, r.layout, first, count < 0 ? r.layout.frames - first : count, r.values, r.cause);
  std::fclose(file);
  return r;
}

// Comparing floats with == would take -0 for 0; their bits differ.
std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  for (const float v : values) bits.push_back(std::bit_cast<std::uint32_t>(v));
  return bits;
}

// The frames of the text file numpy wrote beside the arrays, as floats.
std::vector<float> textFrames() {
  // Each word is rounded straight to float by strtof. Going through double first could round a tie
  // twice and miss the last bit.
  std::istringstream in(slurp(data + "npy-frames.asc"));
  std::vector<float> values;
  std::string word;
  while (in >> word) values.push_back(std::strtof(word.c_str(), nullptr));
  return values;
}

// Every order and byte order of both types gives the text file's floats, bit
// for bit: float64 values round as the text's numbers do (a tie, a denormal,
// -0 and the float maximum among them).
TEST(NpyFrames, EveryLayoutGivesTheTextFilesFloats) {
  const std::vector<float> expected = textFrames();
  // 5 frames of 3 channels, which also makes the range up to value 12 below valid.
  ASSERT_EQ(expected.size(), 15u);
  for (const char* name : {"f4-c-little", "f4-fortran-big", "f8-c-big", "f8-fortran-little"}) {
    SCOPED_TRACE(name);
    const Read all = readNpy(data + name + ".npy");
    ASSERT_EQ(all.result, NpyRead::ok) << all.cause;
    EXPECT_EQ(all.layout.frames, 5);
    EXPECT_EQ(all.layout.channels, 3);
    EXPECT_EQ(bitsOf(all.values), bitsOf(expected));
    // Frames 2 and 3 alone.
    const Read part = readNpy(data + name + ".npy", 2, 2);
    ASSERT_EQ(part.result, NpyRead::ok) << part.cause;
    // Frames 2 and 3 are the values 6 to 11, from 2 * 3 up to but not including 4 * 3.
    EXPECT_EQ(bitsOf(part.values), bitsOf(std::vector<float>(expected.begin() + 6, expected.begin() + 12)));
  }
}

TEST(NpyFrames, WhatIsRefusedSaysWhatWasFound) {
  struct Case {
    std::string file;
    NpyRead result;
    std::string cause;
  };
  // The first three fail on the header or the file's size, the last only while its values are
  // read, so its layout is good.
  const Case cases[] = {
      {"one-d.npy", NpyRead::unsupported, "an array of shape (4,), not 2-D (frames x channels)"},
      {"int16.npy", NpyRead::unsupported, "an array of 16-bit integer values ('<i2'), not float32 or float64"},
      {"truncated.npy", NpyRead::truncated, "the array of shape (5, 3) needs more data than the file's 55 bytes"},
      {"nan-in-frame-3.npy", NpyRead::notFinite,
       "the value of frame 3 (from 0), channel 1 is not a finite 32-bit float"},
  };
  for (const Case& c : cases) {
    const Read r = readNpy(data + c.file);
    EXPECT_EQ(r.result, c.result) << c.file;
    EXPECT_EQ(r.cause, c.cause) << c.file;
  }
  // The frames before the value that is no float are kept.
  const std::vector<float> text = textFrames();
  // Frame 3, channel 1 is value 3 * 3 + 1 = 10, so ten values come before it: three whole frames
  // and the first value of the fourth.
  EXPECT_EQ(bitsOf(readNpy(data + "nan-in-frame-3.npy").values), bitsOf(std::vector<float>(text.begin(), text.begin() + 10)));
}

// Headers written here: what numpy never writes but a damaged file may hold.
TEST(NpyFrames, DamagedHeadersAreRefused) {
  // Builds the magic, a version and the length, low byte first. Version 1 has two bytes for the
  // length and the later ones four, so a parser using the wrong width would start the dictionary
  // in the wrong place.
  auto header = [](int major, std::string dictionary) {
    std::string h = "\x93NUMPY" + std::string(1, char(major)) + std::string(1, '\0');
    const std::size_t n = dictionary.size();
    h += major == 1 ? std::string{char(n & 0xFF), char(n >> 8)}
                    : std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)};
    return h + dictionary;
  };
  const std::string good = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
  struct Case {
    std::string bytes;
    NpyRead result;
    std::string cause;
  };
  // The good cases bring just the data they declare: 2 * 3 * 4 = 24 bytes and 2 * 3 * 8 = 48. The
  // twenty-digit dimension fits no 64-bit integer. The one of 2^62 - 1 does, but times 3 channels
  // and 4 bytes it would wrap to -12, so the size check must not rely on the plain product.
  const Case cases[] = {
      {header(1, good) + std::string(24, '\0'), NpyRead::ok, ""},
      {header(3, "{\"shape\":(2,3),\"fortran_order\":True,\"descr\":\">f8\"}") + std::string(48, '\0'), NpyRead::ok, ""},
      {header(4, good), NpyRead::unsupported, "NPY format version 4.0, of which veskan reads 1.0 to 3.0"},
      {header(1, good).substr(0, 30), NpyRead::badHeader, "the file ends inside its NPY header"},
      {header(1, "['descr']"), NpyRead::badHeader, "the NPY header is not a dictionary"},
      {header(1, "{'descr': '<f4', 'shape': (2, 3)}"), NpyRead::badHeader, "the NPY header lacks its fortran_order"},
      {header(1, "{'descr': '<f4', 'fortran_order': 0, 'shape': (2, 3)}"), NpyRead::badHeader,
       "the NPY header's 'fortran_order' cannot be read"},
      {header(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (99999999999999999999, 3)}"), NpyRead::badHeader,
       "the NPY header's 'shape' cannot be read"},
      {header(1, "{'descr': [('a', '<f4')], 'fortran_order': False, 'shape': (2,)}"), NpyRead::unsupported,
       "an array of records (a structured type), not of float32 or float64 values"},
      {header(1, "{'descr': '<c8', 'fortran_order': False, 'shape': (2, 3)}"), NpyRead::unsupported,
       "an array of 64-bit complex values ('<c8'), not float32 or float64"},
      {header(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (4611686018427387903, 3)}"), NpyRead::truncated,
       "the array of shape (4611686018427387903, 3) needs more data than the file's 0 bytes"},
      {header(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 0)}"), NpyRead::unsupported,
       "an array of shape (2, 0), frames without channels"},
  };
  for (const Case& c : cases) {
    NpyLayout layout;
    std::string cause;
    // The string's own length is the file size here, so the zeros appended to a good header count
    // as its data.
    EXPECT_EQ(parseNpyHeader(c.bytes, c.bytes.size(), layout, cause), c.result) << c.bytes;
    EXPECT_EQ(cause, c.cause) << c.bytes;
  }
}

}  // namespace
