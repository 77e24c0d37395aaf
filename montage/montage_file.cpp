#include "montage/montage_file.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/disk.h"

// The file is a stream of white-space separated words; after the keyword
// "//LAYOUT" the keywords CHANNELS, ELECTRODES, REFERENCE, FORMAT and ASSIGN
// carry the values and every other word is skipped.
//
// Beyond the bare format the reader rejects every montage the rest of the
// program could not use: counts beyond 16 bits or below 1 channel, grids below
// 2 x 2 or beyond the renderer's buffers, nodes outside the grid, no channel in
// use, an assignment whose length no longer matches the channel count.

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Characters come from the file with a few of them pushed back, so that a
// number that turns out not to be one leaves its characters for the next word.
struct CharSource {
  std::FILE* file;
  std::string pushedBack;  // used from its back

  int get() {
    if (!pushedBack.empty()) {
      const int c = static_cast<unsigned char>(pushedBack.back());
      pushedBack.pop_back();
      return c;
    }
    return std::fgetc(file);
  }
  void unget(int c) {
    if (c != EOF) pushedBack.push_back(static_cast<char>(c));
  }
};

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int skipSpace(CharSource& source) {
  int c = source.get();
  while (isSpace(c)) c = source.get();
  return c;
}

// A node number: the word without its first character, read as an optional sign
// and decimal digits up to the first other character; 0 without digits.
struct NodeNumber {
  int state = 0;  // 0 before the sign, 1 in the digits, 2 done
  bool negative = false;
  int value = 0;  // kept negative while reading, so that -32768 fits
  bool overflow = false;

  void feed(char c) {
    if (state == 0 && (c == '+' || c == '-')) {
      negative = c == '-';
      state = 1;
      return;
    }
    if (state < 2 && c >= '0' && c <= '9') {
      state = 1;
      if (!overflow) {
        value = value * 10 - (c - '0');
        if (value < INT16_MIN) overflow = true;
      }
      return;
    }
    state = 2;
  }
  std::optional<std::int16_t> result() const {
    if (overflow || (!negative && value < -INT16_MAX)) return std::nullopt;
    return static_cast<std::int16_t>(negative ? value : -value);
  }
};

// One word, read whole whatever its length.  Only its first characters are
// kept: enough to tell a keyword, and the node number is gathered on the way.
struct Word {
  static constexpr std::size_t keptLength = 16;
  std::string head;
  std::size_t length = 0;
  NodeNumber node;

  char first() const { return head.empty() ? '\0' : head.front(); }
  bool is(std::string_view keyword) const {
    if (length != keyword.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
      const char c = head[i];
      const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      if (upper != keyword[i]) return false;
    }
    return true;
  }
};

// False when the file ends before a word.
bool readWord(CharSource& source, Word& word) {
  word = Word{};
  int c = skipSpace(source);
  if (c == EOF) return false;
  for (; c != EOF && !isSpace(c); c = source.get()) {
    const char character = static_cast<char>(c);
    if (word.length < Word::keptLength) word.head.push_back(character);
    if (word.length > 0) word.node.feed(character);
    ++word.length;
  }
  return true;
}

bool isDigitIn(int c, int base) {
  if (c >= '0' && c <= '9') return c - '0' < base;
  if (base == 16) return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return false;
}

int digitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

enum class Scan { number, none, overflow };

// An integer as the conversion "%i" reads it: white space, an optional sign,
// then hexadecimal digits after 0x, octal digits after a leading 0, or decimal
// digits.  Without digits nothing is consumed.
Scan scanInteger(CharSource& source, std::int16_t& out) {
  int c = skipSpace(source);
  std::string consumed;  // in reading order, for the way back
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    consumed.push_back(static_cast<char>(c));
    c = source.get();
  }
  int base = 10;
  if (c == '0') {
    const int next = source.get();
    if (next == 'x' || next == 'X') {
      const int afterPrefix = source.get();
      if (isDigitIn(afterPrefix, 16)) {
        base = 16;
        c = afterPrefix;
      } else {
        // "0x" without a hexadecimal digit: the 0 is the number.
        source.unget(afterPrefix);
        source.unget(next);
        base = 8;
      }
    } else {
      source.unget(next);
      base = 8;
    }
  }
  if (!isDigitIn(c, base)) {
    source.unget(c);
    for (auto it = consumed.rbegin(); it != consumed.rend(); ++it) source.unget(static_cast<unsigned char>(*it));
    return Scan::none;
  }
  long value = 0;
  bool overflow = false;
  for (; isDigitIn(c, base); c = source.get()) {
    if (!overflow) {
      value = value * base + digitValue(c);
      if (value > 32768) overflow = true;
    }
  }
  source.unget(c);
  if (negative) value = -value;
  if (overflow || value < INT16_MIN || value > INT16_MAX) return Scan::overflow;
  out = static_cast<std::int16_t>(value);
  return Scan::number;
}

MontageRead readLayout(CharSource& source, Montage& montage) {
  bool haveChannels = false, haveElectrodes = false, haveReference = false, haveFormat = false,
       haveAssign = false;

  Word word;
  do {
    if (!readWord(source, word)) return MontageRead::bad;
  } while (!word.is("//LAYOUT"));

  while (!(haveChannels && haveFormat && haveAssign)) {
    if (!readWord(source, word)) return MontageRead::bad;
    if (word.is("CHANNELS")) {
      std::int16_t count = montage.channelCount;
      if (scanInteger(source, count) == Scan::overflow) return MontageRead::bad;
      // The assignment already read has its length; a different count would
      // leave it out of step with every frame.
      if (haveAssign && count != montage.channelCount) return MontageRead::bad;
      montage.channelCount = count;
      if (!haveElectrodes) montage.electrodeCount = count;
      haveChannels = true;
    } else if (word.is("ELECTRODES")) {
      if (scanInteger(source, montage.electrodeCount) == Scan::overflow) return MontageRead::bad;
      haveElectrodes = true;
    } else if (word.is("REFERENCE")) {
      if (!readWord(source, word)) return MontageRead::bad;
      const auto node = word.node.result();
      if (!node) return MontageRead::bad;
      montage.referenceCell = *node;
      haveReference = true;
    } else if (word.is("FORMAT")) {
      const Scan columns = scanInteger(source, montage.gridColumns);
      if (columns == Scan::overflow) return MontageRead::bad;
      if (columns == Scan::number) {
        Word skipped;
        if (readWord(source, skipped) && scanInteger(source, montage.gridRows) == Scan::overflow) {
          return MontageRead::bad;
        }
      }
      haveFormat = true;
    } else if (word.is("ASSIGN")) {
      if (!haveChannels || montage.channelCount < 1) return MontageRead::bad;
      try {
        montage.assignment.assign(static_cast<std::size_t>(montage.channelCount), -1);
      } catch (const std::bad_alloc&) {
        montage.assignment.clear();
        return MontageRead::noMemory;
      }
      for (std::int16_t& entry : montage.assignment) {
        if (!readWord(source, word)) return MontageRead::bad;
        if (word.first() == '#') {
          const auto node = word.node.result();
          if (!node) return MontageRead::bad;
          entry = *node;
        } else if (word.first() != 'I') {
          return MontageRead::bad;
        }
      }
      haveAssign = true;
    }
  }

  // An optional LABELS list after the assignment: one word a channel.  A
  // reader without it ignores these words, as every word after the layout.
  if (readWord(source, word) && word.is("LABELS")) {
    constexpr std::size_t longestLabel = 64;
    for (std::int16_t i = 0; i < montage.channelCount; ++i) {
      std::string label;
      int c = skipSpace(source);
      for (; c != EOF && !isSpace(c); c = source.get()) {
        if (label.size() == longestLabel) return MontageRead::bad;
        label.push_back(static_cast<char>(c));
      }
      if (label.empty()) {
        montage.labels.clear();
        return MontageRead::bad;  // fewer labels than channels
      }
      montage.labels.push_back(std::move(label));
    }
  }

  if (montage.electrodeCount - (haveReference ? 1 : 0) > montage.channelCount) return MontageRead::bad;

  if (montage.gridColumns < 2 || montage.gridRows < 2) return MontageRead::bad;
  const int nodes = montage.gridColumns * montage.gridRows;
  if (nodes > maxGridNodes) return MontageRead::bad;
  if (montage.referenceCell != -1 && (montage.referenceCell < 0 || montage.referenceCell >= nodes)) {
    return MontageRead::bad;
  }
  bool anyUsed = false;
  for (const std::int16_t node : montage.assignment) {
    if (node >= nodes) return MontageRead::bad;
    if (node >= 0) anyUsed = true;
  }
  if (!anyUsed) return MontageRead::bad;
  return MontageRead::ok;
}

}  // namespace

MontageRead readMontage(std::string_view name, Montage& montage) {
  montage.referenceCell = -1;
  const File file(fileOpenRead(name));
  if (!file) return MontageRead::cannotOpen;
  CharSource source{file.get(), {}};
  const auto result = readLayout(source, montage);
  if (result == MontageRead::ok) montageFindUsedChannels(montage);
  return result;
}
