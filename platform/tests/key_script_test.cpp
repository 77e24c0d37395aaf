/*
 * Key names are turned into codes, and whole scripts into lists of steps, without any front end
 * running. A step holds either the codes of keys that arrive together or a dump request. A script
 * with an error yields no steps at all, just the text at fault.
 */
#include "platform/key_script.h"

#include <gtest/gtest.h>

namespace {
// Leaves out the dumps and keeps one inner list per step, so that a group can be told from keys
// typed singly.
std::vector<std::vector<KeyCode>> keySteps(const KeyScript& s) {
  std::vector<std::vector<KeyCode>> out;
  for (const ScriptStep& step : s.steps)
    if (step.kind == ScriptStep::keys) out.push_back(step.codes);
  return out;
}
}  // namespace

// Keys with a character have its code, and the others a scan code in the high byte over a zero low
// byte. Ctrl with a letter gives its place in the alphabet, so Ctrl+K is 11. Case matters: esc and
// Ctrl+k are unknown.
TEST(KeyNames, NamesAndCharacters) {
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"Esc", 27},        {"Enter", 13},       {"Bksp", 8},          {"Tab", 9},          {"Space", 32},
      {"Home", 0x4700},   {"End", 0x4F00},     {"PgUp", 0x4900},     {"PgDn", 0x5100},    {"Up", 0x4800},
      {"Down", 0x5000},   {"Left", 0x4B00},    {"Right", 0x4D00},    {"Ins", 0x5200},     {"Del", 0x5300},
      {"F1", 0x3B00},     {"F2", 0x3C00},      {"F10", 0x4400},      {"F12", 0x8600},     {"Ctrl+Left", 0x7300},
      {"Ctrl+Right", 0x7400}, {"Ctrl+Up", 0x8D00}, {"Ctrl+Down", 0x9100}, {"Plus", '+'},   {"Minus", '-'},
      {"Ctrl+K", 11},     {"Ctrl+U", 21},      {"a", 'a'},           {"~", '~'},          {"7", '7'},
  };
  for (const auto& c : cases) {
    const auto code = keyCodeFromName(c.name);
    ASSERT_TRUE(code.has_value()) << c.name;
    EXPECT_EQ(*code, c.code) << c.name;
  }
  for (const char* bad : {"esc", "F13", "ab", "", "Ctrl+x", "Ctrl+k"}) EXPECT_FALSE(keyCodeFromName(bad)) << bad;
}

TEST(KeyScript, TokensRepeatsTextAndGroups) {
  const KeyScript s = parseKeyScript("Enter  Right*3 \"a \\\"b\\\\\" {Up Down*2} dump dump:form Esc");
  ASSERT_TRUE(s.error.empty()) << s.error;
  const std::vector<std::vector<KeyCode>> expected = {
      {13}, {0x4D00}, {0x4D00}, {0x4D00}, {'a'}, {' '}, {'"'}, {'b'}, {'\\'}, {0x4800, 0x5000, 0x5000}, {27}};
  EXPECT_EQ(keySteps(s), expected);
  // Enter makes 1 step, Right*3 makes 3, the quoted text 5, the group 1, the dumps 2 and Esc 1: 13
  // in all, with the dumps at 10 and 11.
  ASSERT_EQ(s.steps.size(), 13u);
  EXPECT_EQ(s.steps[10].kind, ScriptStep::dump);
  EXPECT_EQ(s.steps[10].dumpName, "");
  EXPECT_EQ(s.steps[11].dumpName, "form");
}

TEST(KeyScript, UnknownTokensAreNamed) {
  for (const char* bad : {"Enter Foo", "\"open", "{Up", "Up}", "dump:", "dump:../x", "Right*x1", "{dump}"}) {
    const KeyScript s = parseKeyScript(bad);
    EXPECT_FALSE(s.error.empty()) << bad;
    // The valid Enter before Foo is dropped as well, so half a script can never be played.
    EXPECT_TRUE(s.steps.empty()) << bad;
  }
  EXPECT_EQ(parseKeyScript("Enter Foo").error, "Foo");
}

// A few kilobytes of repeats once asked for gigabytes of steps.
TEST(KeyScript, ScriptsOfMoreKeysThanAnySessionFail) {
  std::string atLimit;
  for (std::size_t k = 0; k < keyScriptMaxKeys / 100000; ++k) atLimit += "a*100000 ";
  const KeyScript full = parseKeyScript(atLimit);
  EXPECT_TRUE(full.error.empty());
  EXPECT_EQ(full.steps.size(), keyScriptMaxKeys);
  // The limit counts keys, not steps: {Up*2} is a single step but two keys too many, and putting
  // everything in one group does not get round it.
  for (const std::string& beyond : {atLimit + "b", atLimit + "\"xy\"", atLimit + "{Up*2}", "{" + atLimit + "Up}"}) {
    const KeyScript s = parseKeyScript(beyond);
    EXPECT_FALSE(s.error.empty()) << beyond.substr(atLimit.size());
    EXPECT_TRUE(s.steps.empty());
  }
  std::string huge;
  for (int k = 0; k < 450; ++k) huge += "a*100000 ";
  // 450 repeats would ask for 45 million keys; the repeat that passes the limit is the one
  // reported.
  EXPECT_EQ(parseKeyScript(huge).error, "a*100000");
}
