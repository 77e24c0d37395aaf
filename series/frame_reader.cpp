#include "series/frame_reader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace {
// Line ends in [from, to): lines are long next to their line ends, so the
// library's memchr, which skips many bytes a step, does the counting.
long long lineEndsIn(const char* from, const char* to) {
  long long count = 0;
  while (from < to) {
    const void* found = std::memchr(from, '\n', std::size_t(to - from));
    if (!found) break;
    ++count;
    from = static_cast<const char*>(found) + 1;
  }
  return count;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves the unread bytes to the front and appends what the file has; false
// when nothing could be added.  The byte after the data is always 0, which
// no number continues with, so scanning needs no bounds checks.
bool refill(FrameReader& r) {
  if (r.fileDone) return false;
  if (r.begin > 0) {
    r.droppedLineEnds += lineEndsIn(r.buffer, r.buffer + r.begin);
    r.lastDropped = r.buffer[r.begin - 1];
    std::memmove(r.buffer, r.buffer + r.begin, r.end - r.begin);
    r.end -= r.begin;
    r.begin = 0;
  }
  if (r.end == frameReaderCapacity) return false;
  const std::size_t got = std::fread(r.buffer + r.end, 1, frameReaderCapacity - r.end, r.file);
  r.end += got;
  r.buffer[r.end] = '\0';
  if (got == 0) {
    r.fileDone = true;
    return false;
  }
  return true;
}

struct Token {
  std::size_t length = 0;        // characters taken up, a bare exponent marker included
  std::size_t numberStart = 0;   // after the sign
  std::size_t numberLength = 0;  // the characters that make the value
  bool negative = false;
  bool valid = false;
  // The value is digits x 10^exponent, exactly, while there are at most
  // maxExactDigits digits (leading zeros counted).
  std::uint64_t digits = 0;
  int digitCount = 0;
  long long exponent = 0;
};

constexpr int maxExactDigits = 19;  // below 10^19 the digits fit 64 bits

// The longest prefix that "%f" takes up, from s on; s ends with a 0 byte.
Token scan(const char* s) {
  Token t;
  const char* p = s;
  if (*p == '+' || *p == '-') t.negative = *p++ == '-';
  t.numberStart = std::size_t(p - s);
  const char* integerStart = p;
  while (isDigit(*p)) {
    t.digits = t.digits * 10 + std::uint64_t(*p++ - '0');  // wraps harmlessly past 19 digits
  }
  const long long integerDigits = p - integerStart;
  long long fractionDigits = 0;
  if (*p == '.') {
    const char* fractionStart = ++p;
    while (isDigit(*p)) t.digits = t.digits * 10 + std::uint64_t(*p++ - '0');
    fractionDigits = p - fractionStart;
  }
  if (integerDigits + fractionDigits == 0) {
    t.length = std::size_t(p - s);
    return t;
  }
  t.valid = true;
  t.digitCount = integerDigits + fractionDigits > maxExactDigits ? maxExactDigits + 1 : int(integerDigits + fractionDigits);
  t.exponent = -fractionDigits;
  t.numberLength = std::size_t(p - s) - t.numberStart;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool exponentNegative = false;
    if (*q == '+' || *q == '-') exponentNegative = *q++ == '-';
    long long value = 0;
    const char* digitsStart = q;
    for (; isDigit(*q); ++q)
      // Saturated: any exponent this large already decides overflow or underflow.
      if (value < 1000000) value = value * 10 + (*q - '0');
    if (q > digitsStart) {
      t.numberLength = std::size_t(q - s) - t.numberStart;
      t.exponent += exponentNegative ? -value : value;
    }
    p = q;
  }
  t.length = std::size_t(p - s);
  return t;
}

// Whether a number that no float holds is too large rather than too small:
// the power of ten of its first significant digit, exponent included, is
// not negative.
bool tooLarge(const char* number, std::size_t length) {
  std::size_t i = 0;
  long long integerDigits = 0, magnitude = 0;
  bool found = false;
  for (; i < length && isDigit(number[i]); ++i, ++integerDigits)
    if (!found && number[i] != '0') {
      found = true;
      magnitude = -integerDigits - 1;  // completed below, once the count is known
    }
  if (found) magnitude += integerDigits;
  if (i < length && number[i] == '.')
    for (long long m = (++i, 0); i < length && isDigit(number[i]); ++i, ++m)
      if (!found && number[i] != '0') {
        found = true;
        magnitude = -(m + 1);
      }
  if (!found) return false;
  if (i < length && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < length && number[i] == '-';
    if (i < length && (number[i] == '-' || number[i] == '+')) ++i;
    long long value = 0;
    for (; i < length && isDigit(number[i]); ++i)
      if (value < 1000000) value = value * 10 + (number[i] - '0');
    magnitude += negative ? -value : value;
  }
  return magnitude >= 0;
}

// Powers of ten that a float holds exactly (5^10 < 2^24).
constexpr float exactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The correctly rounded float of the token, as strtof gives it.
bool convert(const char* text, const Token& t, float& magnitude) {
  // Digits and a power of ten that are both exact floats: one IEEE
  // multiplication or division rounds correctly.  This is the common case
  // of a few decimals.
  if (t.digitCount <= maxExactDigits && t.digits < (std::uint64_t(1) << 24) && t.exponent >= -10 &&
      t.exponent <= 10) {
    const float m = float(t.digits);
    magnitude = t.exponent < 0 ? m / exactPowersOfTen[-t.exponent] : m * exactPowersOfTen[t.exponent];
    return true;
  }
  const char* number = text + t.numberStart;
  const std::from_chars_result result = std::from_chars(number, number + t.numberLength, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    if (tooLarge(number, t.numberLength)) return false;
    magnitude = 0.0f;  // too small: rounds to zero
    return true;
  }
  return result.ec == std::errc() && result.ptr == number + t.numberLength &&
         magnitude <= std::numeric_limits<float>::max();
}
}  // namespace

void frameReaderStart(FrameReader& reader, std::FILE* file) {
  reader.file = file;
  reader.begin = reader.end = 0;
  reader.buffer[0] = '\0';
  reader.fileDone = file == nullptr;
  reader.droppedLineEnds = 0;
  reader.lastDropped = 0;
}

bool frameReaderAtEnd(FrameReader& r) {
  for (;;) {
    while (isSpace(r.buffer[r.begin])) ++r.begin;
    if (r.begin < r.end) return false;
    if (!refill(r)) return true;
  }
}

long long frameReaderLine(const FrameReader& r) {
  long long line = 1 + r.droppedLineEnds + lineEndsIn(r.buffer, r.buffer + r.begin);
  const char last = r.begin > 0 ? r.buffer[r.begin - 1] : r.lastDropped;
  if (r.begin >= r.end && r.fileDone && last == '\n') --line;
  return line;
}

bool frameReadValue(FrameReader& r, float& value) {
  for (;;) {
    while (isSpace(r.buffer[r.begin])) ++r.begin;
    if (r.begin < r.end) break;
    if (!refill(r)) return false;
  }
  Token t;
  for (;;) {
    t = scan(r.buffer + r.begin);
    // A token that runs up to the end of the data may go on in the file.
    if (r.begin + t.length < r.end || r.fileDone) break;
    if (!refill(r)) {
      // A number that fills the whole buffer may go on beyond it: not read.
      if (!r.fileDone) return false;
      t = scan(r.buffer + r.begin);
      break;
    }
  }
  if (!t.valid) return false;
  float magnitude;
  if (!convert(r.buffer + r.begin, t, magnitude)) return false;
  value = t.negative ? -magnitude : magnitude;
  r.begin += t.length;
  return true;
}
