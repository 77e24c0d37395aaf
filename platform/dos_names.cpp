#include "platform/dos_names.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Bytes above 127 were legal in DOS names too, but host names are UTF-8 and the
// screen shows code page 437: such a name could not be shown, so it gets an alias.
bool isNameCharacter(char c) {
  if (isLetterOrDigit(c)) return true;
  constexpr std::string_view specials = "!#$%&'()-@^_`{}~";
  return specials.find(c) != std::string_view::npos;
}

// One part of an alias: legal characters upper-cased, blanks and dots dropped,
// anything else (one UTF-8 sequence counting as one character) an underscore.
std::string aliasPart(std::string_view text) {
  std::string part;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isNameCharacter(c))
      part += upper(c);
    else if (c == ' ' || c == '.')
      continue;
    else if (byte >= 0x80 && byte < 0xC0)
      continue;  // a continuation byte: its sequence already gave its underscore
    else
      part += '_';
  }
  return part;
}

std::string trimTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}
}  // namespace

std::string dosUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool dosIsShortName(std::string_view hostName) {
  const std::size_t dot = hostName.find('.');
  const std::string_view base = hostName.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : hostName.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  return std::all_of(base.begin(), base.end(), isNameCharacter) &&
         std::all_of(extension.begin(), extension.end(), isNameCharacter);
}

std::string dosAliasName(std::string_view hostName, int number) {
  if (number < 1) return {};
  std::string suffix(1, '~');
  suffix += std::to_string(number);
  if (suffix.size() > 7) return {};

  // The dots that hide a host file say nothing about its name.
  while (!hostName.empty() && hostName.front() == '.') hostName.remove_prefix(1);
  const std::size_t dot = hostName.rfind('.');
  std::string base = aliasPart(hostName.substr(0, dot));
  std::string extension = dot == std::string_view::npos ? std::string{} : aliasPart(hostName.substr(dot + 1));
  if (base.empty()) base.push_back('_');
  if (extension.size() > 3) extension.resize(3);

  base.resize(std::min(base.size(), 8 - suffix.size()));
  std::string alias = base + suffix;
  if (!extension.empty()) {
    alias += '.';
    alias += extension;
  }
  return alias;
}

std::vector<std::string> dosShortNames(const std::vector<std::string>& hostNames) {
  return dosShortNames(hostNames, {});
}

std::vector<std::string> dosShortNames(const std::vector<std::string>& hostNames,
                                       const std::unordered_map<std::string, std::string>& earlierAliases) {
  std::vector<std::size_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::string> upperNames;
  upperNames.reserve(hostNames.size());
  for (const std::string& name : hostNames) upperNames.push_back(dosUpperCase(name));
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (upperNames[a] != upperNames[b]) return upperNames[a] < upperNames[b];
    return hostNames[a] < hostNames[b];
  });

  std::vector<std::string> names(hostNames.size());
  std::unordered_set<std::string> taken;
  // Real 8.3 names first, so that an alias never takes the name a file really has.
  for (std::size_t i : order)
    if (dosIsShortName(hostNames[i]) && taken.insert(upperNames[i]).second) names[i] = upperNames[i];
  if (!earlierAliases.empty())
    for (std::size_t i : order) {
      if (!names[i].empty()) continue;
      const auto earlier = earlierAliases.find(hostNames[i]);
      if (earlier != earlierAliases.end() && taken.insert(earlier->second).second) names[i] = earlier->second;
    }

  // Many long names share their first six characters; remembering the last number
  // given to each stem keeps a large directory from costing a quadratic search.
  std::unordered_map<std::string, int> nextNumber;
  for (std::size_t i : order) {
    if (!names[i].empty()) continue;
    const std::string stem = dosAliasName(hostNames[i], 1);
    int& number = nextNumber[stem];
    if (number < 1) number = 1;
    for (;; ++number) {
      std::string alias = dosAliasName(hostNames[i], number);
      if (alias.empty()) break;  // out of numbers: the entry stays nameless
      if (taken.insert(alias).second) {
        names[i] = std::move(alias);
        ++number;
        break;
      }
    }
  }
  return names;
}

std::string dosPatternForm(std::string_view pattern) {
  std::string form(11, ' ');
  if (pattern == "." || pattern == "..") {
    std::copy(pattern.begin(), pattern.end(), form.begin());
    return form;
  }
  std::size_t i = 0;
  auto fill = [&](std::size_t from, std::size_t to) {
    std::size_t at = from;
    while (i < pattern.size() && pattern[i] != '.') {
      const char c = pattern[i++];
      if (c == '*') {
        while (at < to) form[at++] = '?';
      } else if (at < to) {
        form[at++] = upper(c);
      }
    }
  };
  fill(0, 8);
  if (i < pattern.size()) {
    ++i;  // the dot
    fill(8, 11);
  }
  return form;
}

bool dosHasWildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool dosNameMatches(std::string_view pattern, std::string_view dosName) {
  const std::string want = dosPatternForm(pattern);
  const std::string have = dosPatternForm(dosName);
  if (have[0] == ' ') return false;  // an empty name matches nothing, not even "*.*"
  for (std::size_t k = 0; k < want.size(); ++k)
    if (want[k] != '?' && want[k] != have[k]) return false;
  return true;
}

DosPath dosParsePath(std::string_view path) {
  DosPath parsed;
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = upper(path[0]);
    parsed.drive = letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : -1;
    path.remove_prefix(2);
  }
  parsed.absolute = !path.empty() && (path.front() == '\\' || path.front() == '/');
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    std::string component = trimTrailingBlanks(path.substr(start, end - start));
    if (!component.empty()) parsed.components.push_back(std::move(component));
    start = end + 1;
  }
  return parsed;
}

DosDotResult dosResolveDots(std::size_t baseDepth, const std::vector<std::string>& components) {
  DosDotResult result;
  result.kept = baseDepth;
  for (const std::string& name : components) {
    if (name == ".") continue;
    if (name == "..") {
      if (!result.names.empty())
        result.names.pop_back();
      else if (result.kept > 0)
        --result.kept;
      continue;
    }
    result.names.push_back(name);
  }
  return result;
}
