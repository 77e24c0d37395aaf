#include "microstates/microstates_files.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

bool separator(char c) { return c == ',' || c == ';' || c == '\t' || c == ' '; }

// The fields of one line (empty fields between separators are skipped).
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !separator(line[j])) ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The lines of the text without their ends, blank ones dropped, with their numbers.
std::vector<std::pair<int, std::string_view>> lines(std::string_view text) {
  std::vector<std::pair<int, std::string_view>> out;
  int number = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool blank = true;
    for (char c : line) blank = blank && separator(c);
    if (!blank) out.emplace_back(number, line);
    i = j + 1;
  }
  return out;
}

bool readDouble(std::string_view field, double& value) {
  const char* end = field.data() + field.size();
  const auto [at, error] = std::from_chars(field.data(), end, value);
  return error == std::errc() && at == end && std::isfinite(value);
}

}  // namespace

MicrostatesFileResult microstatesTemplatesParse(MicrostatesTemplates& templates, std::string_view text,
                                                std::string& cause) {
  templates = MicrostatesTemplates{};
  const auto all = lines(text);
  if (all.empty()) {
    cause = "the templates file is empty";
    return MicrostatesFileResult::bad;
  }
  const std::vector<std::string_view> header = fields(all[0].second);
  if (header.size() < 2 || header.size() > std::size_t(microstatesMaxChannels)) {
    cause = "the templates file's first line must name from 2 to " + std::to_string(microstatesMaxChannels) +
            " channels, not " + std::to_string(header.size());
    return MicrostatesFileResult::bad;
  }
  std::set<std::string> seen;
  for (std::string_view label : header) {
    // A label is text of one line: a control character in it could not be
    // written back as it was read.
    for (char c : label)
      if ((unsigned char)c < 0x20 || c == 0x7f) {
        cause = "the templates file's first line holds a control character in a channel label";
        return MicrostatesFileResult::bad;
      }
    std::string folded(label);
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (!seen.insert(folded).second) {
      cause = "the templates file names channel " + std::string(label) + " twice";
      return MicrostatesFileResult::bad;
    }
    templates.labels.emplace_back(label);
  }
  if (all.size() - 1 > std::size_t(microstatesMaxClusters)) {
    cause = "the templates file holds more than " + std::to_string(microstatesMaxClusters) + " classes";
    return MicrostatesFileResult::bad;
  }
  for (std::size_t r = 1; r < all.size(); ++r) {
    const std::vector<std::string_view> row = fields(all[r].second);
    if (row.size() != header.size()) {
      cause = "line " + std::to_string(all[r].first) + " of the templates file has " + std::to_string(row.size()) +
              " values for " + std::to_string(header.size()) + " channels";
      return MicrostatesFileResult::bad;
    }
    for (std::string_view f : row) {
      double v = 0;
      if (!readDouble(f, v)) {
        cause = "line " + std::to_string(all[r].first) + " of the templates file holds \"" + std::string(f) +
                "\", which is not a finite number";
        return MicrostatesFileResult::bad;
      }
      templates.maps.push_back(v);
    }
    ++templates.clusters;
  }
  if (templates.clusters < 2) {
    cause = "the templates file must hold at least 2 classes, not " + std::to_string(templates.clusters);
    return MicrostatesFileResult::bad;
  }
  return MicrostatesFileResult::ok;
}

// Labels match as a montage's match a recording's: without regard to case.
static bool sameLabel(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

MicrostatesFileResult microstatesTemplatesMatch(std::vector<double>& maps, const MicrostatesTemplates& templates,
                                                const std::vector<std::string>& channelLabels, std::string& cause) {
  maps.clear();
  std::vector<std::size_t> column;
  for (const std::string& label : channelLabels) {
    std::size_t at = 0;
    while (at < templates.labels.size() && !sameLabel(templates.labels[at], label)) ++at;
    if (at == templates.labels.size()) {
      cause = "the templates have no channel " + label;
      return MicrostatesFileResult::bad;
    }
    column.push_back(at);
  }
  const std::size_t width = templates.labels.size();
  for (int k = 0; k < templates.clusters; ++k)
    for (std::size_t c : column) maps.push_back(templates.maps[std::size_t(k) * width + c]);
  return MicrostatesFileResult::ok;
}

MicrostatesFileResult microstatesInitParse(std::vector<std::vector<int>>& rows, std::string_view text,
                                           std::string& cause) {
  rows.clear();
  for (const auto& [number, line] : lines(text)) {
    if (rows.size() == std::size_t(microstatesMaxRestarts)) {
      cause = "the starting frames file holds more than " + std::to_string(microstatesMaxRestarts) + " restarts";
      return MicrostatesFileResult::bad;
    }
    const std::vector<std::string_view> row = fields(line);
    if (row.size() > std::size_t(microstatesMaxClusters)) {
      cause = "line " + std::to_string(number) + " of the starting frames file has more than " +
              std::to_string(microstatesMaxClusters) + " frames";
      return MicrostatesFileResult::bad;
    }
    std::vector<int> frames;
    for (std::string_view f : row) {
      int v = 0;
      const auto [at, error] = std::from_chars(f.data(), f.data() + f.size(), v);
      if (error != std::errc() || at != f.data() + f.size() || v < 0) {
        cause = "line " + std::to_string(number) + " of the starting frames file holds \"" + std::string(f) +
                "\", which is not a frame index";
        return MicrostatesFileResult::bad;
      }
      frames.push_back(v);
    }
    if (!rows.empty() && frames.size() != rows.front().size()) {
      cause = "line " + std::to_string(number) + " of the starting frames file has " + std::to_string(frames.size()) +
              " frames, the first line " + std::to_string(rows.front().size());
      return MicrostatesFileResult::bad;
    }
    rows.push_back(std::move(frames));
  }
  if (rows.empty()) {
    cause = "the starting frames file is empty";
    return MicrostatesFileResult::bad;
  }
  return MicrostatesFileResult::ok;
}

std::string microstatesTemplatesText(const std::vector<std::string>& labels, const double* maps, int clusters) {
  std::string text;
  for (std::size_t c = 0; c < labels.size(); ++c) text += (c ? "," : "") + labels[c];
  text += '\n';
  char number[40];
  for (int k = 0; k < clusters; ++k) {
    for (std::size_t c = 0; c < labels.size(); ++c) {
      std::snprintf(number, sizeof number, "%.17g", maps[std::size_t(k) * labels.size() + c]);
      text += (c ? "," : "");
      text += number;
    }
    text += '\n';
  }
  return text;
}
