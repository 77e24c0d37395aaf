#pragma once
// Reading the numbers of a frame data file one at a time, as "%f" reads them
// (optional sign, digits with an optional decimal point, optional exponent),
// from a large buffer instead of one formatted read per value.
//
// Where the reader differs from the C library's "%f" on purpose:
//   - a word that does not give a finite 32-bit float counts as a word that is
//     not a number: "nan", "inf", and numbers too large for a float ("1e99");
//   - numbers too small for a float are read as the float they round to, a
//     denormal or zero ("1e-50" gives 0), as "%f" stores them;
//   - hexadecimal numbers ("0x1A") are not numbers of this file format: the
//     "0" is read and the "x" ends the reading;
//   - a number of more than frameReaderCapacity characters is not read.
// Like "%f", an exponent marker without digits is taken up and ignored
// ("1e" and "1e+" give 1), and a number ends at the first character that
// cannot continue it ("12abc" gives 12, then "abc" is not a number).
#include <cstddef>
#include <cstdio>

inline constexpr std::size_t frameReaderCapacity = 1 << 16;

struct FrameReader {
  std::FILE* file = nullptr;
  std::size_t begin = 0, end = 0;  // unread bytes of buffer
  bool fileDone = false;           // no more bytes will come from the file
  // Line ends of the bytes dropped from the buffer, counted as they go, so that
  // a failure can name its line without the hot path counting anything.
  long long droppedLineEnds = 0;
  char lastDropped = 0;
  char buffer[frameReaderCapacity + 1];  // one more for the 0 byte after the data
};

void frameReaderStart(FrameReader& reader, std::FILE* file);
// True when a number was read into value.  False at the end of the file and
// at a word that is not a number; nothing after that is looked at.
bool frameReadValue(FrameReader& reader, float& value);
// True when nothing but white space is left; takes up that white space,
// which the next read would skip all the same.
bool frameReaderAtEnd(FrameReader& reader);
// The line (from 1) where reading stands: of the word that stopped it, or at
// the end of the file the last line (a final line end belongs to it).
long long frameReaderLine(const FrameReader& reader);
