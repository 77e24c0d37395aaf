#pragma once
// The headless key script: what a user types, written down.
//   Esc Enter F10 Ctrl+Left ...  key names        a   a printable character
//   "text"  types each character (\" and \\ inside)
//   KEY*N   repeats a key       {Right Right Left}  keys typed faster than read
//   dump    writes the screen as NNN.txt/.png       dump:NAME  as NAME.txt/.png
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

// The KeyCode of a key name ("Esc", "F10", "Ctrl+Up", "x"), or nothing.
std::optional<KeyCode> keyCodeFromName(std::string_view name);

struct ScriptStep {
  enum Kind { keys, dump } kind = keys;
  std::vector<KeyCode> codes;  // keys: one key, or a brace group arriving together
  std::string dumpName;        // dump: empty for the numbered dump
};

struct KeyScript {
  std::vector<ScriptStep> steps;
  std::string error;  // the first token that could not be read
};

// More keys than any session types: a script asking for more (a few thousand
// "x*100000" are only a few kilobytes) fails at the token that went beyond.
inline constexpr std::size_t keyScriptMaxKeys = 1000000;

KeyScript parseKeyScript(std::string_view text);

// The largest key script file read: far more than any session types.
inline constexpr std::size_t keyScriptMaxFileBytes = std::size_t{1} << 20;

enum class KeyScriptFile { ok, cannotOpen, notRegular, tooLarge };
// Reads a key script file: a regular file (never a directory, FIFO or
// device, which are not even opened to wait on) of at most
// keyScriptMaxFileBytes.  Otherwise cause says why not.
[[nodiscard]] KeyScriptFile keyScriptReadFile(const std::string& path, std::string& text, std::string& cause);
