/*
 * Reads electrode position files of several text formats into one list of labelled x, y, z
 * positions, with x to the right ear, y to the nose and z to the vertex. The file name's extension
 * alone picks the parser; the content is not examined to choose one. Each parser cuts the text
 * into lines or blocks, skips what it cannot read, and hands candidates to a shared Collector,
 * which turns them into the common frame and drops unusable or repeated labels. The pieces passed
 * around are views into the text, so the text must outlive the parsing; the Collector copies the
 * labels it keeps.
 */
#include "layouts/positions.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unordered_set>

#include "platform/disk.h"

namespace {

// Radians in one degree: multiplying an angle in degrees by it readies it for sin and cos.
constexpr double degrees = std::numbers::pi / 180.0;

// ASCII only and independent of the locale, so the bytes of a UTF-8 label outside ASCII pass
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Either line ending character ends a line, so files with "\n", "\r" or "\r\n" all work. The pair
// "\r\n" yields an extra empty line: "a\r\nb" gives "a", "" and "b". Callers must therefore
// tolerate empty lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Unlike words(), this keeps empty fields, so later columns stay in place: "Fp1,,5" gives "Fp1",
// "" and "5". The result has at least one field, even for an empty line, so callers may read
// element 0 unchecked.
std::vector<std::string_view> fields(std::string_view line, char separator) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t end = line.find(separator);
    out.push_back(trimmed(line.substr(0, end)));
    if (end == std::string_view::npos) return out;
    line.remove_prefix(end + 1);
  }
}

// A finite number filling the whole word; coordinates beyond any head are noise.
std::optional<double> number(std::string_view word) {
  word = trimmed(word);
  // std::from_chars does not accept a leading plus sign, so it is taken off first.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The end check refuses a number with a tail, such as "12mm". The isfinite check is needed
  // because from_chars also reads "inf" and "nan".
  if (error != std::errc{} || end != word.data() + word.size() || !std::isfinite(value) || std::fabs(value) > 1e9) {
    return std::nullopt;
  }
  return value;
}

// A file's electrodes as they are found: the checks every format shares.
struct Collector {
  std::vector<ElectrodePosition> electrodes;
  // Lowercase forms of the labels already in electrodes, so "FP1" after "Fp1" counts as a repeat.
  std::unordered_set<std::string> seen;

  // Takes coordinates in any unit, since the map projection uses only their direction. Whatever
  // fails a check is dropped without a message, and so is everything after the electrode limit is
  // reached.
  void add(std::string_view label, double x, double y, double z) {
    label = trimmed(label);
    if (electrodes.size() >= maxPositionsElectrodes || !usableLabel(label) || isFiducial(label)) return;
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) return;
    if (std::hypot(x, y, z) < 1e-12) return;  // the centre itself has no direction
    // This comes after the other checks because it records the label: an entry with bad
    // coordinates must not block a later good one of the same name. Among good entries the first
    // wins.
    if (!seen.insert(lowered(label)).second) return;
    electrodes.push_back({std::string(label), x, y, z});
  }
  // Spherical angles as the amplifier files give them: theta from the vertex,
  // negative on the left, phi counter-clockwise from the right ear.
  void addSpherical(std::string_view label, double theta, double phi) {
    // Example: theta -90, phi -72 gives x = -cos(-72) = -0.31, y = -sin(-72) = 0.95 and z = 0, a
    // point at the front left.
    add(label, std::sin(theta * degrees) * std::cos(phi * degrees), std::sin(theta * degrees) * std::sin(phi * degrees),
        std::cos(theta * degrees));
  }
  // The plane polar form of the analysis toolbox files: theta in degrees from
  // the nose, positive to the right, radius 0.5 on the ear-nose circle.
  void addPolar(std::string_view label, double theta, double radius) {
    if (radius < 0 || radius > 1.5) return;
    // Radius 0.5 becomes a quarter turn from the vertex. With theta 90 that gives x = 1, y = 0, z
    // = 0, the right ear.
    const double fromVertex = radius * std::numbers::pi;
    add(label, std::sin(fromVertex) * std::sin(theta * degrees), std::sin(fromVertex) * std::cos(theta * degrees),
        std::cos(fromVertex));
  }
  // The toolbox's Cartesian frame: X to the nose, Y to the left ear.
  void addNoseLeftUp(std::string_view label, double x, double y, double z) { add(label, -y, x, z); }
};

// "Positions" then one x y z line an electrode (perhaps led by "label:"),
// "Labels" then the labels in the same order.
void parseElc(std::string_view text, Collector& out) {
  // Positions are held back until the whole text is read, because their labels may follow in a
  // later section.
  struct Entry {
    std::string label;
    double x, y, z;
  };
  std::vector<Entry> entries;
  std::vector<std::string_view> labels;
  enum { header, positions, labelList } part = header;
  for (std::string_view line : lines(text)) {
    line = trimmed(line);
    // The keyword ends at a space, tab or equals sign and is compared whole, so a line such as
    // "NumberPositions= 65" does not start the positions section.
    const std::string key = lowered(line.substr(0, line.find_first_of(" \t=")));
    if (key == "positions") {
      part = positions;
      continue;
    }
    if (key == "labels") {
      part = labelList;
      continue;
    }
    if (part == positions) {
      std::string label;
      if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        label = std::string(trimmed(line.substr(0, colon)));
        line.remove_prefix(colon + 1);
      }
      const auto w = words(line);
      if (w.size() != 3) continue;
      const auto x = number(w[0]), y = number(w[1]), z = number(w[2]);
      if (x && y && z && entries.size() < maxPositionsElectrodes) entries.push_back({label, *x, *y, *z});
    } else if (part == labelList) {
      for (std::string_view w : words(line)) {
        if (labels.size() < maxPositionsElectrodes) labels.push_back(w);
      }
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A label on the position's own line wins over the list. With neither, the label is empty and
    // the Collector refuses it.
    const std::string_view label = !entries[i].label.empty() ? std::string_view(entries[i].label)
                                   : i < labels.size()       ? labels[i]
                                                             : std::string_view();
    out.add(label, entries[i].x, entries[i].y, entries[i].z);
  }
}

// One "label x y z" line an electrode.
void parseSfp(std::string_view text, Collector& out) {
  for (std::string_view line : lines(text)) {
    const auto w = words(line);
    // Headshape lines have the same shape as electrode lines; without this test the first of them
    // would be taken for an electrode of that name.
    if (w.size() < 4 || lowered(w[0]) == "headshape") continue;
    const auto x = number(w[1]), y = number(w[2]), z = number(w[3]);
    if (x && y && z) out.add(w[0], *x, *y, *z);
  }
}

// "number theta radius label" lines.
void parseLocs(std::string_view text, Collector& out) {
  for (std::string_view line : lines(text)) {
    const auto w = words(line);
    if (w.size() < 4 || !number(w[0])) continue;
    const auto theta = number(w[1]), radius = number(w[2]);
    if (theta && radius) out.addPolar(w[3], *theta, *radius);
  }
}

// "number X Y Z label" in the toolbox frame, or "x y z label" with x to the
// right ear and y to the nose.
void parseXyz(std::string_view text, Collector& out) {
  for (std::string_view line : lines(text)) {
    const auto w = words(line);
    // The two forms are told apart by where the first non-numeric label can stand: "1 0.9 0.1 0.4
    // Fp1" is the numbered form and becomes x = -0.1, y = 0.9, z = 0.4. A label that is itself a
    // number fits neither form, and its line is skipped.
    if (w.size() >= 5 && number(w[0]) && !number(w[4])) {
      const auto x = number(w[1]), y = number(w[2]), z = number(w[3]);
      if (x && y && z) out.addNoseLeftUp(w[4], *x, *y, *z);
    } else if (w.size() == 4 && !number(w[3])) {
      const auto x = number(w[0]), y = number(w[1]), z = number(w[2]);
      if (x && y && z) out.add(w[3], *x, *y, *z);
    }
  }
}

// A header line naming the columns, then one line a channel.  The Cartesian
// columns win when a line has them, else theta and radius.
void parseCed(std::string_view text, Collector& out) {
  std::optional<std::size_t> label, theta, radius, x, y, z;
  bool haveHeader = false;
  for (std::string_view line : lines(text)) {
    if (trimmed(line).empty()) continue;
    // With tabs, an empty cell must keep its place or the columns after it would shift against the
    // header; words() would swallow it.
    const auto w = line.find('\t') != std::string_view::npos ? fields(line, '\t') : words(line);
    if (!haveHeader) {
      for (std::size_t i = 0; i < w.size(); ++i) {
        // Names are compared whole, so a column such as "sph_theta" is not mistaken for "theta".
        const std::string name = lowered(w[i]);
        if (name == "labels" || name == "label") label = i;
        if (name == "theta") theta = i;
        if (name == "radius") radius = i;
        if (name == "x") x = i;
        if (name == "y") y = i;
        if (name == "z") z = i;
      }
      haveHeader = true;
      // Without a label column no electrode can be named, so the result stays empty.
      if (!label) return;
      continue;
    }
    // Nothing when the header lacks the column, the line is too short, or the cell is not a
    // number; all three cases let the line fall back to the polar columns.
    auto at = [&](const std::optional<std::size_t>& column) -> std::optional<double> {
      if (!column || *column >= w.size()) return std::nullopt;
      return number(w[*column]);
    };
    if (*label >= w.size()) continue;
    if (const auto cx = at(x), cy = at(y), cz = at(z); cx && cy && cz) {
      out.addNoseLeftUp(w[*label], *cx, *cy, *cz);
    } else if (const auto t = at(theta), r = at(radius); t && r) {
      out.addPolar(w[*label], *t, *r);
    }
  }
}

// The text between <tag> and </tag> inside block, if any.
std::optional<std::string_view> element(std::string_view block, std::string_view tag) {
  std::string open = "<", close = "</";
  open.append(tag).append(">");
  close.append(tag).append(">");
  const std::size_t start = block.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = block.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return trimmed(block.substr(start + open.size(), end - start - open.size()));
}

// XML: one <Electrode> a position, with <Name>, <Theta>, <Phi> and <Radius>.
void parseBvef(std::string_view text, Collector& out) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = text.find("<Electrode>", from);
    if (start == std::string_view::npos) return;
    const std::size_t end = text.find("</Electrode>", start);
    if (end == std::string_view::npos) return;
    const std::string_view block = text.substr(start, end - start);
    // Moved on before the checks below, so that a block skipped with continue is not found again
    // without end.
    from = end + 1;
    const auto name = element(block, "Name");
    const auto theta = element(block, "Theta"), phi = element(block, "Phi");
    if (!name || !theta || !phi) continue;
    const auto t = number(*theta), p = number(*phi);
    // Radius 0 marks an electrode without a position. A missing or unreadable radius does not
    // exclude it, and any other value is ignored, as the angles alone give the direction.
    if (const auto radius = element(block, "Radius"); radius && number(*radius) == 0.0) continue;
    if (t && p) out.addSpherical(*name, *t, *p);
  }
}

// A header's [Channel Infos] name the channels (Ch1=Fp1,...), its [Coordinates]
// place them (Ch1=radius,theta,phi; radius 0: no position).
void parseVhdr(std::string_view text, Collector& out) {
  struct Channel {
    std::string label;
    std::optional<double> theta, phi;
  };
  // Indexed by channel number less one, so the names and the coordinates may come in either order.
  std::vector<Channel> channels;
  std::string section;
  // Finds the entry for a key such as "Ch12" (index 11), growing the table as needed. The pointer
  // holds only until the next call, which may move the entries. The upper limit keeps a huge
  // number from forcing a huge allocation.
  auto channelAt = [&](std::string_view key) -> Channel* {
    if (key.size() < 3 || lower(key[0]) != 'c' || lower(key[1]) != 'h') return nullptr;
    unsigned number = 0;
    const auto [end, error] = std::from_chars(key.data() + 2, key.data() + key.size(), number);
    if (error != std::errc{} || end != key.data() + key.size() || number < 1 || number > maxPositionsElectrodes) {
      return nullptr;
    }
    if (channels.size() < number) channels.resize(number);
    return &channels[number - 1];
  };
  for (std::string_view line : lines(text)) {
    line = trimmed(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      section = lowered(line);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    Channel* channel = channelAt(trimmed(line.substr(0, equals)));
    if (!channel) continue;
    // Split before the name is decoded: "A\1B,,0.5" first gives the name "A\1B", which then
    // becomes "A,B". Decoding first would cut the name at its own comma.
    const auto values = fields(line.substr(equals + 1), ',');
    if (section == "[channel infos]") {
      std::string label;
      // A comma inside a name is written \1.
      const std::string_view name = values[0];
      for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '1') {
          label.push_back(',');
          ++i;
        } else {
          label.push_back(name[i]);
        }
      }
      channel->label = label;
    } else if (section == "[coordinates]" && values.size() >= 3) {
      const auto radius = number(values[0]);
      // The angles stay unset, which makes the loop at the end pass this channel over.
      if (!radius || *radius == 0.0) continue;
      channel->theta = number(values[1]);
      channel->phi = number(values[2]);
    }
  }
  // Goes by channel number, not by line order, so of two channels with the same label the lower
  // number is kept.
  for (const Channel& channel : channels) {
    if (channel.theta && channel.phi) out.addSpherical(channel.label, *channel.theta, *channel.phi);
  }
}

}  // namespace

bool usableLabel(std::string_view label) {
  // The limit counts bytes, not characters.
  if (label.empty() || label.size() > 49) return false;
  for (const char c : label) {
    // Where char is signed, the bytes of a UTF-8 character are negative and would count as control
    // characters below without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return !sameLabel(label, "//LAYOUT");
}

// Folds case as lowered() does, so it agrees with the Collector's test for repeats.
bool sameLabel(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Landmarks of the head rather than electrodes. The whole label must match: "FidT9" is one, "T9"
// is not.
bool isFiducial(std::string_view label) {
  for (const std::string_view fiducial : {"Nasion", "LPA", "RPA", "FidNz", "FidT9", "FidT10"}) {
    if (sameLabel(label, fiducial)) return true;
  }
  return false;
}

std::optional<PositionsFormat> positionsFormatOfName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // The directory goes first, so a dot in "set.xyz/positions" is not taken for an extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string extension = lowered(name.substr(dot + 1));
  if (extension == "elc") return PositionsFormat::elc;
  if (extension == "sfp") return PositionsFormat::sfp;
  if (extension == "ced") return PositionsFormat::ced;
  if (extension == "locs") return PositionsFormat::locs;
  if (extension == "xyz") return PositionsFormat::xyz;
  if (extension == "bvef") return PositionsFormat::bvef;
  if (extension == "vhdr") return PositionsFormat::vhdr;
  return std::nullopt;
}

std::vector<ElectrodePosition> parsePositions(std::string_view text, PositionsFormat format) {
  Collector out;
  switch (format) {
    case PositionsFormat::elc: parseElc(text, out); break;
    case PositionsFormat::sfp: parseSfp(text, out); break;
    case PositionsFormat::ced: parseCed(text, out); break;
    case PositionsFormat::locs: parseLocs(text, out); break;
    case PositionsFormat::xyz: parseXyz(text, out); break;
    case PositionsFormat::bvef: parseBvef(text, out); break;
    case PositionsFormat::vhdr: parseVhdr(text, out); break;
  }
  // The move is written out because a member of a local object is not moved from implicitly on
  // return.
  return std::move(out.electrodes);
}

PositionsRead readPositionsFile(const std::string& path, std::vector<ElectrodePosition>& electrodes) {
  // Cleared before anything can fail, so a caller never sees electrodes of an earlier file after
  // an error.
  electrodes.clear();
  const auto format = positionsFormatOfName(path);
  if (!format) return PositionsRead::unknownFormat;
  int fd = -1, error = 0;
  switch (regularFileOpenRead(path, fd, error)) {
    case RegularOpen::opened: break;
    case RegularOpen::cannotOpen: return PositionsRead::cannotOpen;
    case RegularOpen::notRegular: return PositionsRead::notRegular;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has not failed; it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      if (got < 0) return PositionsRead::cannotOpen;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    // Checked after every piece rather than by the file's size beforehand, so the text never
    // exceeds the limit by more than one buffer, even if the file grows while it is read.
    if (text.size() > maxPositionsFileBytes) {
      close(fd);
      return PositionsRead::tooLarge;
    }
  }
  electrodes = parsePositions(text, *format);
  return electrodes.empty() ? PositionsRead::noPositions : PositionsRead::ok;
}
