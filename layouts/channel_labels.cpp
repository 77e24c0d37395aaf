#include "layouts/channel_labels.h"

#include "layouts/positions.h"

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool channelLabelUsable(std::string_view label) {
  if (label.empty() || label.size() > 49 || label.front() == ' ' || label.back() == ' ') return false;
  for (const char c : label) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"') return false;
  }
  return !sameLabel(label, "//LAYOUT");
}

bool parseChannelLabels(std::string_view text, bool lines, std::vector<std::string>& labels, std::string& problem) {
  labels.clear();
  std::size_t line = 1;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find_first_of(lines ? ",\n" : ",", at);
    const std::string_view label = trimmed(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (!(lines && label.empty())) {
      if (!channelLabelUsable(label)) {
        problem = (lines ? "line " + std::to_string(line) + ": " : std::string()) + "the label '" +
                  std::string(label.substr(0, 60)) + "' is not 1 to 49 characters of text without quotes";
        labels.clear();
        return false;
      }
      labels.emplace_back(label);
    }
    if (end == std::string_view::npos) break;
    if (text[end] == '\n') ++line;
    at = end + 1;
  }
  if (labels.empty()) {
    problem = "no label in it";
    return false;
  }
  return true;
}

std::string_view labelLastWord(std::string_view label) {
  const std::size_t blank = label.find_last_of(' ');
  return blank == std::string_view::npos ? label : label.substr(blank + 1);
}
