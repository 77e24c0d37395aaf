/*
 * Parses a key script into steps and, separately, reads a script's text from disk. The parser goes
 * through the text once, taking a quoted text or a blank-separated token at a time. Outside braces
 * each key becomes a step of its own, inside braces all keys gather in one step, and a dump token
 * becomes a step with a name. The first bad token ends parsing, leaving no steps and the token in
 * error. The reader likewise hands over the whole text or none, with the reason in cause.
 */
#include "platform/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cctype>
#include <charconv>

namespace {
struct NamedKey {
  std::string_view name;
  KeyCode code;
};

constexpr NamedKey namedKeys[] = {
    {"Esc", Key::esc},          {"Enter", Key::enter},         {"Bksp", Key::backspace},   {"Tab", Key::tab},
    {"Space", ' '},             {"Home", Key::home},           {"End", Key::end},          {"PgUp", Key::pageUp},
    {"PgDn", Key::pageDown},    {"Up", Key::up},               {"Down", Key::down},        {"Left", Key::left},
    {"Right", Key::right},      {"Ins", Key::ins},             {"Del", Key::del},          {"F1", Key::f1},
    {"F2", Key::f2},            {"F3", Key::f3},               {"F4", Key::f4},            {"F5", Key::f5},
    {"F6", Key::f6},            {"F7", Key::f7},               {"F8", Key::f8},            {"F9", Key::f9},
    {"F10", Key::f10},          {"F11", Key::f11},             {"F12", Key::f12},          {"Ctrl+Left", Key::ctrlLeft},
    {"Ctrl+Right", Key::ctrlRight}, {"Ctrl+Up", Key::ctrlUp}, {"Ctrl+Down", Key::ctrlDown}, {"Plus", Key::plus},
    {"Minus", Key::minus},      {"Ctrl+K", Key::ctrlK},        {"Ctrl+U", Key::ctrlU},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits "NAME*N" into the name and the repeat count; false for a bad count.
bool splitRepeat(std::string_view token, std::string_view& name, int& repeat) {
  repeat = 1;
  name = token;
  // The last star counts, so "**3" is the star key three times.
  const auto star = token.rfind('*');
  // A star at either end leaves the token whole: "*" is the star key, while "F1*" later matches no
  // name.
  if (star == std::string_view::npos || star == 0 || star + 1 == token.size()) return true;
  const std::string_view digits = token.substr(star + 1);
  int n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A count too large for int also ends here; the unsplit token then fails the name lookup.
  if (ec != std::errc() || end != digits.data() + digits.size()) return true;  // a literal '*' key, say
  // from_chars accepts a minus sign, hence the lower bound. A count of 0 is allowed and adds no
  // keys.
  if (n < 0 || n > 100000) return false;
  name = token.substr(0, star);
  repeat = n;
  return true;
}
}  // namespace

// Names must match exactly, including case. Any other single printable character stands for
// itself, except the blank, which separates tokens and so needs the name "Space".
std::optional<KeyCode> keyCodeFromName(std::string_view name) {
  for (const NamedKey& k : namedKeys)
    if (k.name == name) return k.code;
  if (name.size() == 1 && name[0] >= 0x21 && name[0] <= 0x7E) return static_cast<KeyCode>(name[0]);
  return std::nullopt;
}

KeyScript parseKeyScript(std::string_view text) {
  KeyScript script;
  // Points into the last element of script.steps, so no step may be added while it is set:
  // reallocation would leave it dangling. Nested braces and dumps inside a group are refused, and
  // addKeys then appends to the group instead.
  std::vector<KeyCode>* group = nullptr;  // inside braces
  std::size_t keys = 0;
  std::size_t i = 0;
  auto fail = [&](std::string_view token) {
    script.steps.clear();
    script.error = std::string(token);
    return script;
  };
  auto addKeys = [&](const std::vector<KeyCode>& codes) {
    if (group) {
      group->insert(group->end(), codes.begin(), codes.end());
    } else {
      // "ab" thus gives two steps of one key, but { "ab" } one step of two.
      for (KeyCode c : codes) script.steps.push_back(ScriptStep{ScriptStep::keys, {c}, {}});
    }
  };
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      // A quoted text types its characters one after another.
      std::vector<KeyCode> codes;
      std::size_t j = i + 1;
      bool closed = false;
      while (j < text.size()) {
        char c = text[j];
        // A backslash escapes only a quote or another backslash; before anything else it is typed
        // as itself.
        if (c == '\\' && j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\\')) {
          c = text[j + 1];
          j += 2;
        } else if (c == '"') {
          closed = true;
          ++j;
          break;
        } else {
          ++j;
        }
        const auto byte = static_cast<unsigned char>(c);
        // Line breaks and tabs fail too. j has already moved on, so the reported token includes
        // the offending byte.
        if (byte < 0x20 || byte > 0x7E) return fail(text.substr(i, j - i));
        codes.push_back(byte);
      }
      if (!closed) return fail(text.substr(i));
      keys += codes.size();
      if (keys > keyScriptMaxKeys) return fail(text.substr(i, j - i));
      addKeys(codes);
      i = j;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !isBlank(text[j])) ++j;
    std::string_view token = text.substr(i, j - i);
    i = j;
    // Quotes are recognised only at the start of a token, so a quoted text needs a blank after the
    // opening brace.
    if (token == "{" || (token.size() > 1 && token.front() == '{')) {
      if (group) return fail(token);
      script.steps.push_back(ScriptStep{ScriptStep::keys, {}, {}});
      group = &script.steps.back().codes;
      token.remove_prefix(1);
      if (token.empty()) continue;
    }
    bool closesGroup = false;
    if (token.size() > 1 && token.back() == '}') {
      // Closing waits until the key is added, so that in "{F1}" F1 still lands in the group.
      closesGroup = true;
      token.remove_suffix(1);
    } else if (token == "}") {
      // "{}" also gets here, its opening brace already taken, and leaves a step without keys.
      if (!group) return fail(token);
      group = nullptr;
      continue;
    }
    if (token == "dump" || token.starts_with("dump:")) {
      if (group) return fail(token);
      std::string name(token.size() > 5 ? token.substr(5) : std::string_view{});
      // The name must be a single path component. Plain "dump" gives an empty name, but "dump:"
      // with nothing after it fails.
      if (token.size() == 5 || name.find('/') != std::string::npos || name == "." || name == "..")
        return fail(token);
      script.steps.push_back(ScriptStep{ScriptStep::dump, {}, name});
    } else {
      std::string_view name;
      int repeat = 1;
      if (!splitRepeat(token, name, repeat)) return fail(token);
      const auto code = keyCodeFromName(name);
      if (!code) return fail(token);
      keys += static_cast<std::size_t>(repeat);
      // The total covers the whole script and is checked before the vector is built, so repeats
      // cannot pile up memory beyond the limit.
      if (keys > keyScriptMaxKeys) return fail(token);
      addKeys(std::vector<KeyCode>(static_cast<std::size_t>(repeat), *code));
    }
    if (closesGroup) {
      if (!group) return fail(token);
      group = nullptr;
    }
  }
  if (group) return fail("{");
  return script;
}

// text is emptied first, whatever happens later; cause is written only on failure.
KeyScriptFile keyScriptReadFile(const std::string& path, std::string& text, std::string& cause) {
  text.clear();
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    cause = std::strerror(errno);
    return KeyScriptFile::cannotOpen;
  }
  if (!S_ISREG(status.st_mode)) {
    cause = "not a regular file";
    return KeyScriptFile::notRegular;
  }
  // Without waiting, should it have been swapped for a FIFO meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    cause = std::strerror(errno);
    return KeyScriptFile::cannotOpen;
  }
  KeyScriptFile result = KeyScriptFile::ok;
  // Checks the descriptor that will be read, since the path may name another file than it did at
  // the stat above.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    cause = "not a regular file";
    result = KeyScriptFile::notRegular;
  }
  char buffer[65536];
  while (result == KeyScriptFile::ok) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data came; it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      cause = std::strerror(errno);
      result = KeyScriptFile::cannotOpen;
    } else if (got == 0) {
      break;
    } else if (text.size() + static_cast<std::size_t>(got) > keyScriptMaxFileBytes) {
      // The limit applies to bytes actually read, so a file that grows meanwhile is still stopped;
      // one of exactly the limit passes.
      cause = "larger than " + std::to_string(keyScriptMaxFileBytes >> 20) + " MiB";
      result = KeyScriptFile::tooLarge;
    } else {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  // A failure midway must not leave part of a script behind.
  if (result != KeyScriptFile::ok) text.clear();
  return result;
}
