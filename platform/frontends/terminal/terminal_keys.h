#pragma once
// Host keys as curses reports them, turned into the program's KeyCodes.
// Kept free of curses so that the table can be tested without a terminal.
#include <string_view>

#include "platform/keyboard.h"

struct TerminalHostKey {
  // A function key is known by its curses/terminfo name ("KEY_F(10)", "kLFT5",
  // or one of our own names for sequences we bind, such as "M-1"); anything
  // else is a character.
  bool isFunctionKey = false;
  char32_t character = 0;
  std::string_view name;
};

// The KeyCode a host key stands for, or 0 when the program has no use for it.
KeyCode terminalTranslateKey(const TerminalHostKey& key);

// Escape sequences that terminals commonly send but terminfo entries often
// leave out, and the key name each one should be reported as.
struct TerminalExtraSequence {
  const char* sequence;
  const char* name;
};
extern const TerminalExtraSequence terminalExtraSequences[];
extern const int terminalExtraSequenceCount;
