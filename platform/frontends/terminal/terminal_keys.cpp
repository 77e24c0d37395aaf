#include "platform/frontends/terminal/terminal_keys.h"

#include "platform/cp437.h"

namespace {
struct NamedKey {
  std::string_view name;
  KeyCode code;
};

// Every function key the program knows, under each name a terminal may give it.
// Keypad keys without Num Lock (A1, A3, C1, C3) and the find/select keys some
// terminals send for Home and End count as the keys they stand for.  Alt+digit
// stands in for F1..F10 where the terminal itself takes the function keys.
constexpr NamedKey namedKeys[] = {
    {"KEY_F(1)", Key::f1},     {"KEY_F(2)", Key::f2},        {"KEY_F(3)", Key::f3},
    {"KEY_F(4)", Key::f4},     {"KEY_F(5)", Key::f5},        {"KEY_F(6)", Key::f6},
    {"KEY_F(7)", Key::f7},     {"KEY_F(8)", Key::f8},        {"KEY_F(9)", Key::f9},
    {"KEY_F(10)", Key::f10},   {"KEY_F(11)", Key::f11},      {"KEY_F(12)", Key::f12},
    {"M-1", Key::f1},          {"M-2", Key::f2},             {"M-3", Key::f3},
    {"M-4", Key::f4},          {"M-5", Key::f5},             {"M-6", Key::f6},
    {"M-7", Key::f7},          {"M-8", Key::f8},             {"M-9", Key::f9},
    {"M-0", Key::f10},         {"KEY_HOME", Key::home},      {"KEY_A1", Key::home},
    {"KEY_FIND", Key::home},   {"KEY_UP", Key::up},          {"KEY_PPAGE", Key::pageUp},
    {"KEY_A3", Key::pageUp},   {"KEY_LEFT", Key::left},      {"KEY_RIGHT", Key::right},
    {"KEY_END", Key::end},     {"KEY_C1", Key::end},         {"KEY_SELECT", Key::end},
    {"KEY_DOWN", Key::down},   {"KEY_NPAGE", Key::pageDown}, {"KEY_C3", Key::pageDown},
    {"KEY_IC", Key::ins},      {"KEY_DC", Key::del},         {"KEY_BACKSPACE", Key::backspace},
    {"KEY_ENTER", Key::enter}, {"kLFT5", Key::ctrlLeft},     {"kRIT5", Key::ctrlRight},
    {"kUP5", Key::ctrlUp},     {"kDN5", Key::ctrlDown},
};
}  // namespace

const TerminalExtraSequence terminalExtraSequences[] = {
    // Ctrl+arrows: xterm style, then rxvt style.
    {"\033[1;5D", "kLFT5"}, {"\033[1;5C", "kRIT5"}, {"\033[1;5A", "kUP5"}, {"\033[1;5B", "kDN5"},
    {"\033Od", "kLFT5"}, {"\033Oc", "kRIT5"}, {"\033Oa", "kUP5"}, {"\033Ob", "kDN5"},
    // Alt+digit, sent as Esc and the digit.
    {"\0331", "M-1"}, {"\0332", "M-2"}, {"\0333", "M-3"}, {"\0334", "M-4"}, {"\0335", "M-5"},
    {"\0336", "M-6"}, {"\0337", "M-7"}, {"\0338", "M-8"}, {"\0339", "M-9"}, {"\0330", "M-0"},
    // Keys whose sequence differs between a terminal and the entry TERM names.
    {"\033[H", "KEY_HOME"}, {"\033OH", "KEY_HOME"}, {"\033[1~", "KEY_HOME"}, {"\033[7~", "KEY_HOME"},
    {"\033[F", "KEY_END"}, {"\033OF", "KEY_END"}, {"\033[4~", "KEY_END"}, {"\033[8~", "KEY_END"},
    {"\033OP", "KEY_F(1)"}, {"\033OQ", "KEY_F(2)"}, {"\033OR", "KEY_F(3)"}, {"\033OS", "KEY_F(4)"},
    {"\033[11~", "KEY_F(1)"}, {"\033[12~", "KEY_F(2)"}, {"\033[13~", "KEY_F(3)"}, {"\033[14~", "KEY_F(4)"},
    {"\033[15~", "KEY_F(5)"}, {"\033[17~", "KEY_F(6)"}, {"\033[18~", "KEY_F(7)"}, {"\033[19~", "KEY_F(8)"},
    {"\033[20~", "KEY_F(9)"}, {"\033[21~", "KEY_F(10)"}, {"\033[23~", "KEY_F(11)"}, {"\033[24~", "KEY_F(12)"},
    {"\033[2~", "KEY_IC"}, {"\033[3~", "KEY_DC"}, {"\033[5~", "KEY_PPAGE"}, {"\033[6~", "KEY_NPAGE"},
};
const int terminalExtraSequenceCount = sizeof terminalExtraSequences / sizeof terminalExtraSequences[0];

KeyCode terminalTranslateKey(const TerminalHostKey& key) {
  if (key.isFunctionKey) {
    for (const NamedKey& named : namedKeys)
      if (named.name == key.name) return named.code;
    return 0;
  }
  const char32_t c = key.character;
  switch (c) {
    case 8:
    case 127:
      return Key::backspace;
    case 10:
    case 13:
      return Key::enter;
    case 9:
      return Key::tab;
    case 27:
      return Key::esc;
    case 11:
      return Key::ctrlK;
    case 21:
      return Key::ctrlU;
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x7E) return static_cast<KeyCode>(c);
  // A character beyond ASCII arrives as the code page byte a PC keyboard would
  // have given for it; the
  // other control characters (all but Ctrl+K and Ctrl+U above) mean nothing here.
  if (c >= 0xA0) {
    const int byte = unicodeToCp437(c);
    if (byte >= 0x80) return static_cast<KeyCode>(byte);
  }
  return 0;
}
