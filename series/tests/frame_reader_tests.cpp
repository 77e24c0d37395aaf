#include "series/frame_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<float> readAll(const std::string& text, std::size_t limit = 100) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  static FrameReader reader;
  frameReaderStart(reader, f);
  std::vector<float> values;
  float v;
  while (values.size() < limit && frameReadValue(reader, v)) values.push_back(v);
  std::fclose(f);
  return values;
}

// What the C library's "%f" reads from the same text, value by value until
// its first failure.
std::vector<float> readAllWithScanf(const std::string& text, std::size_t limit = 100) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<float> values;
  float v;
  while (values.size() < limit && std::fscanf(f, "%f", &v) == 1) values.push_back(v);
  std::fclose(f);
  return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

TEST(FrameReader, ReadsWhatScanfReads) {
  // Each token is followed by " 7" so that what it leaves behind shows too.
  const char* tokens[] = {"1.",    ".5",      "-0",      "+3e2",         "1e",          "1e+",
                          "1e-x",  "12abc",   "1e5x",    "4.e2",         "1E3",         "00012",
                          "1,5",   "-.e1",    ".",       "+",            "--1",         "e5",
                          "1e-40", "1.5e+3",  "0e999",   "3.4028235e38", "1.17549435e-38",
                          "0.000000000000000000000000000000000000000000001",
                          "123456789012345678901234567890", "0.1000000000000000055511151231257827",
                          "-7\t8\r\n9\v10\f11"};
  for (const char* token : tokens) {
    const std::string text = std::string(token) + " 7";
    SCOPED_TRACE(text);
    EXPECT_TRUE(sameBits(readAll(text), readAllWithScanf(text)));
  }
}

TEST(FrameReader, WordsThatAreNoFiniteFloatEndTheReading) {
  // "%f" would give NaN or infinity here; such a word is not a number of a frame.
  for (const char* token : {"nan", "inf", "-inf", "infinity", "1e99", "3.4028236e38", "-1e39", "abc",
                            "340282356779733661637539395458142568448", "0.0000000000001e52"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(readAll(std::string("5 ") + token + " 7"), std::vector<float>{5.0f});
  }
}

TEST(FrameReader, UnderflowReadsAsTheRoundedFloat) {
  EXPECT_EQ(readAll("1e-50 -1e-50 1e-9999999999 1000e-49 7"), (std::vector<float>{0.0f, -0.0f, 0.0f, 0.0f, 7.0f}));
  const std::string tiny = "0." + std::string(50, '0') + "1";
  EXPECT_EQ(readAll(tiny + " 7"), (std::vector<float>{0.0f, 7.0f}));
  EXPECT_TRUE(std::signbit(readAll("-1e-50")[0]));
}

TEST(FrameReader, RandomNumbersReadAsScanfReadsThem) {
  // Fixed and exponent notation with 1 to 12 significant digits, over many
  // decades: the exact short-cut and the general conversion both meet scanf.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  // Up to 1e38, so that every number fits a float and scanf never gives infinity.
  std::uniform_int_distribution<int> decade(-44, 37), digits(0, 11), style(0, 2);
  std::string text;
  char token[64];
  for (int i = 0; i < 20000; ++i) {
    const double v = mantissa(random) * std::pow(10.0, decade(random) / (style(random) == 0 ? 4 : 1));
    if (style(random) == 0)
      std::snprintf(token, sizeof token, "%.*e ", digits(random), v);
    else
      std::snprintf(token, sizeof token, "%.*f ", digits(random), std::fmod(v, 1e7));
    text += token;
  }
  const std::vector<float> ours = readAll(text, 30000), theirs = readAllWithScanf(text, 30000);
  ASSERT_EQ(ours.size(), 20000u);
  ASSERT_EQ(theirs.size(), 20000u);
  for (std::size_t i = 0; i < ours.size(); ++i)
    ASSERT_EQ(std::memcmp(&ours[i], &theirs[i], sizeof(float)), 0) << "value " << i << ": " << ours[i] << " vs " << theirs[i];
}

TEST(FrameReader, HexadecimalIsNotANumberOfTheFormat) {
  EXPECT_EQ(readAll("0x1A 7"), std::vector<float>{0.0f});
}

TEST(FrameReader, NumbersAcrossBufferRefills) {
  // Many numbers of varying length, so that tokens straddle the buffer's end.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += std::to_string(i % 997) + "." + std::to_string(i) + (i % 7 ? " " : "\n");
  EXPECT_TRUE(sameBits(readAll(text, 50000), readAllWithScanf(text, 50000)));
}

TEST(FrameReader, OverlongNumberIsNotRead) {
  const std::string digits(frameReaderCapacity + 10, '1');
  EXPECT_EQ(readAll("3 " + digits + " 7"), std::vector<float>{3.0f});
  // Just under the capacity is still one number.
  const std::string shorter = "0." + std::string(frameReaderCapacity - 100, '5');
  EXPECT_EQ(readAll(shorter + " 7"), (std::vector<float>{0.5555556f, 7.0f}));
}

TEST(FrameReader, EndOfFileEndsANumberAndTheReading) {
  EXPECT_EQ(readAll("1 2.5e1"), (std::vector<float>{1.0f, 25.0f}));
  EXPECT_EQ(readAll("   \n\t "), std::vector<float>{});
}

}  // namespace

namespace {
// The line where reading stops, as a plain count of the line ends before it
// gives it; across refills of the buffer (the file is several buffers long).
TEST(FrameReader, LineWhereReadingStopsCountsAcrossRefills) {
  std::string body;
  for (int i = 0; i < 40000; ++i) body += (i % 3 == 0 ? "1.5\n" : "2 ");
  const struct {
    std::string text;
    long long line;
  } cases[] = {
      {"", 1},
      {"1 2\n3 x 4", 2},
      {"1\n2\n3\n", 3},  // at the end a final line end belongs to the last line
      {"1\n2\n3\n\n", 4},
      {body + "x", 1 + 13334},
      {body + "\n\n7", 1 + 13334 + 2},
  };
  for (const auto& c : cases) {
    std::FILE* f = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
    if (c.text.empty()) f = std::fopen("/dev/null", "r");
    static FrameReader reader;
    frameReaderStart(reader, f);
    float v;
    while (frameReadValue(reader, v)) {
    }
    EXPECT_EQ(frameReaderLine(reader), c.line) << c.text.substr(0, 20) << " (" << c.text.size() << " bytes)";
    std::fclose(f);
  }
}
}  // namespace
