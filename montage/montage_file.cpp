#include "montage/montage_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk.h"

// The file is a stream of white-space separated words; after the keyword
// "//LAYOUT" the keywords CHANNELS, ELECTRODES, REFERENCE, FORMAT and ASSIGN
// carry the values and every other word is skipped.  Right after the
// assignment may follow the channels' LABELS and their POSITIONS.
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
  long long line = 1;      // of the next character, for the causes of failures
  long long taken = 0;     // from the file; beyond montageFileMaxBytes it ends
  bool tooLong = false;

  int get() {
    int c;
    if (!pushedBack.empty()) {
      c = static_cast<unsigned char>(pushedBack.back());
      pushedBack.pop_back();
    } else {
      c = std::fgetc(file);
      if (c != EOF && ++taken > montageFileMaxBytes) {
        tooLong = true;
        c = EOF;
      }
    }
    if (c == '\n') ++line;
    return c;
  }
  void unget(int c) {
    if (c == '\n') --line;
    if (c != EOF) pushedBack.push_back(static_cast<char>(c));
  }
};

// What a failure says: the line, and what was expected or found there.
struct Cause {
  std::string* text;
  MontageRead operator()(const CharSource& source, const std::string& what,
                         MontageRead result = MontageRead::bad) const {
    return at(source.line, what, result);
  }
  MontageRead at(long long line, const std::string& what, MontageRead result = MontageRead::bad) const {
    if (text) *text = "line " + std::to_string(line) + ": " + what;
    return result;
  }
  // Failures of the whole file rather than of a place in it.
  MontageRead whole(const std::string& what) const {
    if (text) *text = what;
    return MontageRead::bad;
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

// Which keywords have been read so far.
struct Layout {
  bool haveChannels = false, haveElectrodes = false, haveReference = false, haveFormat = false, haveAssign = false;
  // Where the count was given, for a count the assignment cannot use.
  long long channelsLine = 1;
};

// One reader a keyword, each taking the values after it; ok to read on.
using KeywordReader = MontageRead (*)(CharSource& source, Montage& montage, Layout& layout, const Cause& bad);

MontageRead readChannels(CharSource& source, Montage& montage, Layout& layout, const Cause& bad) {
  std::int16_t count = montage.channelCount;
  if (scanInteger(source, count) == Scan::overflow) return bad(source, "CHANNELS: the number is beyond 32767");
  // The assignment already read has its length; a different count would
  // leave it out of step with every frame.
  if (layout.haveAssign && count != montage.channelCount) {
    return bad(source, "CHANNELS " + std::to_string(count) + " after an ASSIGN list of " +
                           std::to_string(montage.channelCount) + " channels");
  }
  montage.channelCount = count;
  layout.channelsLine = source.line;
  if (!layout.haveElectrodes) montage.electrodeCount = count;
  layout.haveChannels = true;
  return MontageRead::ok;
}

MontageRead readElectrodes(CharSource& source, Montage& montage, Layout& layout, const Cause& bad) {
  if (scanInteger(source, montage.electrodeCount) == Scan::overflow)
    return bad(source, "ELECTRODES: the number is beyond 32767");
  layout.haveElectrodes = true;
  return MontageRead::ok;
}

MontageRead readReference(CharSource& source, Montage& montage, Layout& layout, const Cause& bad) {
  Word word;
  if (!readWord(source, word)) return bad(source, "the file ends after REFERENCE");
  const auto node = word.node.result();
  if (!node) return bad(source, "REFERENCE: the node '" + word.head + "' is beyond 16 bits");
  montage.referenceCell = *node;
  layout.haveReference = true;
  return MontageRead::ok;
}

MontageRead readFormat(CharSource& source, Montage& montage, Layout& layout, const Cause& bad) {
  const Scan columns = scanInteger(source, montage.gridColumns);
  if (columns == Scan::overflow) return bad(source, "FORMAT: the number of columns is beyond 32767");
  if (columns == Scan::number) {
    Word skipped;
    if (readWord(source, skipped) && scanInteger(source, montage.gridRows) == Scan::overflow)
      return bad(source, "FORMAT: the number of rows is beyond 32767");
  }
  layout.haveFormat = true;
  return MontageRead::ok;
}

MontageRead readAssign(CharSource& source, Montage& montage, Layout& layout, const Cause& bad) {
  if (!layout.haveChannels) return bad(source, "ASSIGN before CHANNELS");
  if (montage.channelCount < 1)
    return bad.at(layout.channelsLine, "CHANNELS " + std::to_string(montage.channelCount) + ": fewer than 1 channel");
  try {
    montage.assignment.assign(static_cast<std::size_t>(montage.channelCount), -1);
  } catch (const std::bad_alloc&) {
    montage.assignment.clear();
    return bad(source, "no memory for the channel assignment", MontageRead::noMemory);
  }
  Word word;
  for (std::size_t channel = 0; channel < montage.assignment.size(); ++channel) {
    std::int16_t& entry = montage.assignment[channel];
    const auto which = [channel] { return "ASSIGN: channel " + std::to_string(channel + 1); };
    if (!readWord(source, word)) {
      return bad(source, "the file ends inside ASSIGN, at channel " + std::to_string(channel + 1) + " of " +
                             std::to_string(montage.assignment.size()));
    }
    if (word.first() == '#') {
      const auto node = word.node.result();
      if (!node) return bad(source, which() + ": the node '" + word.head + "' is beyond 16 bits");
      entry = *node;
    } else if (word.first() != 'I') {
      return bad(source, which() + ": '" + word.head + "' is neither #node nor I (excluded)");
    }
  }
  layout.haveAssign = true;
  return MontageRead::ok;
}

constexpr struct {
  std::string_view keyword;
  KeywordReader read;
} keywordReaders[] = {
    {"CHANNELS", readChannels}, {"ELECTRODES", readElectrodes}, {"REFERENCE", readReference},
    {"FORMAT", readFormat},     {"ASSIGN", readAssign},
};

// One word read whole up to longest characters; false when it is longer
// (out then holds its first characters) or the file ends before it (out empty).
bool readWhole(CharSource& source, std::string& out, std::size_t longest) {
  out.clear();
  int c = skipSpace(source);
  for (; c != EOF && !isSpace(c); c = source.get()) {
    if (out.size() == longest) return false;
    out.push_back(static_cast<char>(c));
  }
  return !out.empty();
}

// The optional LABELS list after the assignment: one word a channel, or a
// label with blanks in double quotes on one line.
MontageRead readLabels(CharSource& source, Montage& montage, const Cause& bad) {
  constexpr std::size_t longestLabel = 64;
  std::string label;
  for (std::int16_t i = 0; i < montage.channelCount; ++i) {
    const std::string which = "LABELS: the label of channel " + std::to_string(i + 1);
    int c = skipSpace(source);
    if (c == '"') {
      label.clear();
      for (c = source.get(); c != '"'; c = source.get()) {
        if (c == EOF || c == '\n' || c == '\r') {
          montage.labels.clear();
          return bad(source, which + " has no closing quote on its line");
        }
        if (label.size() == longestLabel) {
          montage.labels.clear();
          return bad(source, which + " is longer than 64 characters");
        }
        label.push_back(static_cast<char>(c));
      }
      c = source.get();
      if (label.empty() || (c != EOF && !isSpace(c))) {
        montage.labels.clear();
        return bad(source, which + (label.empty() ? " is empty" : " goes on after its closing quote"));
      }
      montage.labels.push_back(label);
      continue;
    }
    source.unget(c);
    if (!readWhole(source, label, longestLabel)) {
      montage.labels.clear();
      if (label.empty()) {
        return bad(source, "LABELS: the file ends after " + std::to_string(i) + " of " +
                               std::to_string(montage.channelCount) + " labels");
      }
      return bad(source, which + " is longer than 64 characters");
    }
    montage.labels.push_back(label);
  }
  return MontageRead::ok;
}

// A coordinate of POSITIONS: a decimal number that is the whole word.
std::optional<double> coordinate(const std::string& word) {
  double value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// One position of POSITIONS, or none for the word I (a channel without one).
MontageRead readPosition(CharSource& source, const std::string& which, bool mayLack,
                         std::optional<MontagePosition>& position, const Cause& bad) {
  constexpr std::size_t longestNumber = 32;
  std::string word;
  MontagePosition p;
  for (int axis = 0; axis < 2; ++axis) {
    if (!readWhole(source, word, longestNumber)) {
      if (word.empty()) return bad(source, "the file ends inside POSITIONS, at " + which);
      return bad(source, "POSITIONS: " + which + ": '" + word + "...' is no number");
    }
    if (axis == 0 && mayLack && (word == "I" || word == "i")) {
      position.reset();
      return MontageRead::ok;
    }
    const auto value = coordinate(word);
    if (!value) return bad(source, "POSITIONS: " + which + ": '" + word + "' is no number" + (mayLack ? " nor I" : ""));
    (axis == 0 ? p.x : p.y) = *value;
  }
  if (!(std::hypot(p.x, p.y) <= montagePositionLimit))
    return bad(source, "POSITIONS: " + which + " lies more than pi from the vertex");
  position = p;
  return MontageRead::ok;
}

// The optional POSITIONS list: x and y of each channel in channel order (I
// for an excluded one), then the reference's when the layout names one.
MontageRead readPositions(CharSource& source, Montage& montage, bool haveReference, const Cause& bad) {
  std::vector<MontagePosition> positions;
  positions.reserve(montage.assignment.size());
  std::optional<MontagePosition> position;
  for (std::size_t channel = 0; channel < montage.assignment.size(); ++channel) {
    const std::string which = "channel " + std::to_string(channel + 1);
    if (const MontageRead read = readPosition(source, which, true, position, bad); read != MontageRead::ok)
      return read;
    if (!position && montage.assignment[channel] >= 0)
      return bad(source, "POSITIONS: " + which + " is in use and has no position");
    positions.push_back(position.value_or(MontagePosition{}));
  }
  if (haveReference) {
    if (const MontageRead read = readPosition(source, "the reference", false, position, bad); read != MontageRead::ok)
      return read;
    montage.referencePosition = position;
  }
  montage.positions = std::move(positions);
  return MontageRead::ok;
}

// LABELS and POSITIONS after the assignment, each at most once and in
// either order.  A reader without them ignores these words, as every word
// after the layout.
MontageRead readAfterAssign(CharSource& source, Montage& montage, const Layout& layout, const Cause& bad) {
  bool labels = false, positions = false;
  Word word;
  while (readWord(source, word)) {
    MontageRead read = MontageRead::ok;
    if (!labels && word.is("LABELS")) {
      labels = true;
      read = readLabels(source, montage, bad);
    } else if (!positions && word.is("POSITIONS")) {
      positions = true;
      try {
        read = readPositions(source, montage, layout.haveReference, bad);
      } catch (const std::bad_alloc&) {
        read = bad(source, "no memory for the positions", MontageRead::noMemory);
      }
    } else {
      break;
    }
    if (read != MontageRead::ok) return read;
  }
  return MontageRead::ok;
}

// What the rest of the program needs of a layout that reads well.
MontageRead checkLayout(const Montage& montage, const Layout& layout, const Cause& bad) {
  if (montage.electrodeCount - (layout.haveReference ? 1 : 0) > montage.channelCount) {
    return bad.whole("ELECTRODES " + std::to_string(montage.electrodeCount) +
                     (layout.haveReference ? " less the reference" : "") + " are more than CHANNELS " +
                     std::to_string(montage.channelCount));
  }
  const std::string grid = std::to_string(montage.gridColumns) + " x " + std::to_string(montage.gridRows);
  if (montage.gridColumns < 2 || montage.gridRows < 2) return bad.whole("FORMAT " + grid + ": the grid is below 2 x 2");
  const int nodes = montage.gridColumns * montage.gridRows;
  if (nodes > maxGridNodes) {
    return bad.whole("FORMAT " + grid + ": more than " + std::to_string(maxGridNodes) + " nodes");
  }
  if (montage.referenceCell != -1 && (montage.referenceCell < 0 || montage.referenceCell >= nodes)) {
    return bad.whole("REFERENCE #" + std::to_string(montage.referenceCell) + " is outside the grid of " + grid);
  }
  bool anyUsed = false;
  for (std::size_t channel = 0; channel < montage.assignment.size(); ++channel) {
    const std::int16_t node = montage.assignment[channel];
    if (node >= nodes) {
      return bad.whole("ASSIGN: the node #" + std::to_string(node) + " of channel " + std::to_string(channel + 1) +
                       " is outside the grid of " + grid);
    }
    if (node >= 0) anyUsed = true;
  }
  if (!anyUsed) return bad.whole("ASSIGN: no channel in use");
  return MontageRead::ok;
}

MontageRead readLayout(CharSource& source, Montage& montage, const Cause& bad) {
  Word word;
  do {
    if (!readWord(source, word)) return bad.whole("no //LAYOUT keyword");
  } while (!word.is("//LAYOUT"));

  Layout layout;
  while (!(layout.haveChannels && layout.haveFormat && layout.haveAssign)) {
    if (!readWord(source, word)) {
      return bad(source, std::string("the file ends before ") +
                             (!layout.haveChannels ? "CHANNELS" : !layout.haveFormat ? "FORMAT" : "ASSIGN"));
    }
    for (const auto& reader : keywordReaders) {
      if (!word.is(reader.keyword)) continue;
      if (const MontageRead read = reader.read(source, montage, layout, bad); read != MontageRead::ok) return read;
      break;
    }
  }
  if (const MontageRead read = readAfterAssign(source, montage, layout, bad); read != MontageRead::ok) return read;
  return checkLayout(montage, layout, bad);
}

}  // namespace

MontageRead readMontage(std::string_view name, Montage& montage, int& systemError, std::string& text) {
  montage.referenceCell = -1;
  text.clear();
  std::string* const cause = &text;
  errno = 0;
  const File file(fileOpenRead(name));
  systemError = file ? 0 : errno;
  if (!file) {
    text = "cannot open the file";
    return MontageRead::cannotOpen;
  }
  // A file longer than any montage is refused by its size, before a word of
  // it is read; one that grows while it is read ends at the bound.
  const std::string tooLong = "the file is longer than " + std::to_string(montageFileMaxBytes >> 20) +
                              " MiB, more than any montage";
  struct stat status {};
  if (fstat(fileno(file.get()), &status) == 0 && status.st_size > montageFileMaxBytes)
    return Cause{cause}.whole(tooLong);
  CharSource source{file.get(), {}};
  auto result = readLayout(source, montage, Cause{cause});
  if (source.tooLong) result = Cause{cause}.whole(tooLong);
  if (result == MontageRead::ok) montageFindUsedChannels(montage);
  return result;
}

std::string montageLabelWord(const std::string& label) {
  for (const char c : label)
    if (isSpace(static_cast<unsigned char>(c))) return '"' + label + '"';
  return label;
}
