#include "viewer/frame_reader.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves the unread bytes to the front and appends what the file has; false
// when nothing could be added.
bool refill(FrameReader& r) {
  if (r.fileDone) return false;
  if (r.begin > 0) {
    std::memmove(r.buffer, r.buffer + r.begin, r.end - r.begin);
    r.end -= r.begin;
    r.begin = 0;
  }
  if (r.end == frameReaderCapacity) return false;
  const std::size_t got = std::fread(r.buffer + r.end, 1, frameReaderCapacity - r.end, r.file);
  if (got == 0) {
    r.fileDone = true;
    return false;
  }
  r.end += got;
  return true;
}

struct Token {
  std::size_t length = 0;          // characters taken up, exponent marker included
  std::size_t numberLength = 0;    // characters that make the value (sign excluded)
  bool negative = false;
  bool valid = false;
  bool complete = false;           // the token ended before the buffered bytes did
  long long magnitude = 0;         // power of ten of the first significant digit
  bool zero = true;                // no significant digit at all
};

// The longest prefix that "%f" takes up, scanned over s[0, n).
Token scan(const char* s, std::size_t n, bool moreMayCome) {
  Token t;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < n ? s[k] : '\0'; };
  const auto finish = [&](std::size_t k) {
    t.length = k;
    t.complete = k < n || !moreMayCome;
    return t;
  };
  if (at(i) == '+' || at(i) == '-') t.negative = at(i++) == '-';
  const std::size_t numberStart = i;
  long long integerDigits = 0, leadingZeros = 0, fractionZeros = 0;
  while (isDigit(at(i))) {
    if (t.zero && at(i) == '0') ++leadingZeros;
    else t.zero = false;
    ++integerDigits;
    ++i;
  }
  long long fractionDigits = 0;
  if (at(i) == '.') {
    ++i;
    while (isDigit(at(i))) {
      if (t.zero && at(i) == '0') ++fractionZeros;
      else t.zero = false;
      ++fractionDigits;
      ++i;
    }
  }
  if (integerDigits + fractionDigits == 0) return finish(i);
  t.valid = true;
  t.magnitude = integerDigits > leadingZeros ? integerDigits - leadingZeros - 1 : -(fractionZeros + 1);
  t.numberLength = i - numberStart;
  if (at(i) == 'e' || at(i) == 'E') {
    std::size_t k = i + 1;
    bool exponentNegative = false;
    if (at(k) == '+' || at(k) == '-') exponentNegative = at(k++) == '-';
    long long exponent = 0;
    const std::size_t digitsStart = k;
    while (isDigit(at(k))) {
      // Saturated: any exponent this large already decides overflow or underflow.
      if (exponent < 1000000) exponent = exponent * 10 + (at(k) - '0');
      ++k;
    }
    if (k > digitsStart) {
      t.numberLength = k - numberStart;
      t.magnitude += exponentNegative ? -exponent : exponent;
    }
    i = k;
  }
  return finish(i);
}
}  // namespace

void frameReaderStart(FrameReader& reader, std::FILE* file) {
  reader.file = file;
  reader.begin = reader.end = 0;
  reader.fileDone = file == nullptr;
}

bool frameReadValue(FrameReader& r, float& value) {
  for (;;) {
    while (r.begin < r.end && isSpace(r.buffer[r.begin])) ++r.begin;
    if (r.begin < r.end) break;
    if (!refill(r)) return false;
  }
  Token t;
  for (;;) {
    t = scan(r.buffer + r.begin, r.end - r.begin, !r.fileDone);
    if (t.complete) break;
    if (!refill(r)) {
      // A number that fills the whole buffer may go on beyond it: not read.
      if (!r.fileDone) return false;
      t = scan(r.buffer + r.begin, r.end - r.begin, false);
      break;
    }
  }
  if (!t.valid) return false;
  const char* number = r.buffer + r.begin + (r.buffer[r.begin] == '+' || r.buffer[r.begin] == '-' ? 1 : 0);
  float magnitude = 0.0f;
  const std::from_chars_result result = std::from_chars(number, number + t.numberLength, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    if (t.zero || t.magnitude >= 0) return false;  // too large for a float
    magnitude = 0.0f;                              // too small: rounds to zero
  } else if (result.ec != std::errc() || result.ptr != number + t.numberLength ||
             !(magnitude <= std::numeric_limits<float>::max())) {
    return false;
  }
  value = t.negative ? -magnitude : magnitude;
  r.begin += t.length;
  return true;
}
