/*
 * Checks how host keys become program key codes, by running single keys through
 * terminalTranslateKey and comparing the result. A key comes in as either a character or a key
 * name, and the two helpers build these two forms so that the tables stay short. The tests cover
 * keys that must map, keys that must give 0, characters outside ASCII, and the table of extra key
 * sequences, each name of which must be one the translation knows.
 */
#include "platform/frontends/terminal/terminal_keys.h"

#include <gtest/gtest.h>

namespace {
TerminalHostKey named(std::string_view name) { return TerminalHostKey{true, 0, name}; }
TerminalHostKey character(char32_t c) { return TerminalHostKey{false, c, {}}; }

struct KeyCase {
  TerminalHostKey key;
  KeyCode expected;
};

TEST(TerminalKeys, EveryProgramKeyHasAHostKey) {
  // Several host keys may lead to one program key: 8, 127 and KEY_BACKSPACE all give backspace,
  // and M-1 to M-0 stand in for function keys.
  const KeyCase cases[] = {
      {character(8), Key::backspace},       {character(127), Key::backspace},   {named("KEY_BACKSPACE"), Key::backspace},
      {character(10), Key::enter},          {character(13), Key::enter},        {named("KEY_ENTER"), Key::enter},
      {character(9), Key::tab},             {character(27), Key::esc},          {character('+'), Key::plus},
      {character('-'), Key::minus},         {character(' '), 0x20},             {character('~'), 0x7E},
      {character('y'), 'y'},                {named("KEY_F(1)"), Key::f1},       {named("KEY_F(2)"), Key::f2},
      {named("KEY_F(10)"), Key::f10},       {named("KEY_F(12)"), Key::f12},     {named("M-1"), Key::f1},
      {named("M-2"), Key::f2},              {named("M-0"), Key::f10},           {named("KEY_HOME"), Key::home},
      {named("KEY_UP"), Key::up},           {named("KEY_PPAGE"), Key::pageUp},  {named("KEY_LEFT"), Key::left},
      {named("KEY_RIGHT"), Key::right},     {named("KEY_END"), Key::end},       {named("KEY_DOWN"), Key::down},
      {named("KEY_NPAGE"), Key::pageDown},  {named("KEY_IC"), Key::ins},        {named("KEY_DC"), Key::del},
      {named("kLFT5"), Key::ctrlLeft},      {named("kRIT5"), Key::ctrlRight},   {named("kUP5"), Key::ctrlUp},
      {named("kDN5"), Key::ctrlDown},       {character(11), Key::ctrlK},        {character(21), Key::ctrlU},
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(terminalTranslateKey(c.key), c.expected)
        << (c.key.isFunctionKey ? std::string(c.key.name) : std::to_string(c.key.character));
}

// Many of these are near misses of accepted keys: 11 and 21 map but 12, 20 and 22 do not,
// KEY_F(12) maps but KEY_F(13) does not, kLFT5 maps but kLFT3 does not.
TEST(TerminalKeys, KeysWithoutMeaningAreDropped) {
  // 0 would be read as the start of an extended key, so nothing may become 0x00 or a stray code.
  const TerminalHostKey keys[] = {character(0),        character(1),         character(0x1F),
                                  character(12),       character(20),        character(22),
                                  character(0x80),     character(0x2603),    named("KEY_MOUSE"),
                                  named("KEY_F(13)"),  named("kLFT3"),       named("")};
  for (const TerminalHostKey& key : keys) EXPECT_EQ(terminalTranslateKey(key), 0);
}

TEST(TerminalKeys, CharactersBeyondAsciiArriveAsTheirCodePageByte) {
  EXPECT_EQ(terminalTranslateKey(character(U'\u00FC')), 0x81);  // u with diaeresis
  EXPECT_EQ(terminalTranslateKey(character(U'\u00E9')), 0x82);
}

TEST(TerminalKeys, EveryBoundSequenceNamesAKnownKey) {
  // A name added to the sequence table but not to the translation would give 0 here, and the key
  // would be dropped.
  for (int i = 0; i < terminalExtraSequenceCount; ++i)
    EXPECT_NE(terminalTranslateKey(named(terminalExtraSequences[i].name)), 0) << terminalExtraSequences[i].name;
}
}  // namespace
