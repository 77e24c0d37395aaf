/*
 * Runs the two number readers over tables of field texts. They skip blanks and tabs in front, take
 * the number that follows and ignore the rest; text without a number gives 0, while a number
 * outside the type's range gives nullopt, so a caller can tell the two apart.
 */
#include "shell/field_numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>

namespace {

TEST(FieldNumbers, Integers) {
  struct Case {
    const char* text;
    std::optional<std::int16_t> value;
  };
  const Case cases[] = {
      {"256 ", 256},      {" \t 12x", 12},    {"abc", 0},          {"", 0},
      {"-5", -5},         {"+7", 7},          {"- 5", 0},          {"1 2", 1},
      {"\n5", 0},         {"0000000000123", 123},
      {"32767", 32767},   {"-32768", -32768}, {"32768", std::nullopt}, {"-32769", std::nullopt},
      {"99999", std::nullopt}, {"123456789012345678901234567890", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readFieldInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(FieldNumbers, Reals) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Values are compared exactly. Too small also counts as out of range: 1e-50 gives nullopt, while
  // "0.000" is a real 0.
  const Case cases[] = {
      {"1.000", 1.0f},      {"  \t2.5e1x", 25.0f}, {".5", 0.5f},     {"5.", 5.0f},
      {".", 0.0f},          {"-0.25", -0.25f},     {"+3", 3.0f},     {"1e", 1.0f},
      {"1e+", 1.0f},        {"2E-1", 0.2f},        {"0.000", 0.0f},  {"", 0.0f},
      {"inf", 0.0f},        {"nan", 0.0f},         {"-inf", 0.0f},   {"0x10", 0.0f},
      {"1.5.3", 1.5f},      {"3.4028235e38", FLT_MAX},
      {"1e39", std::nullopt}, {"1e-50", std::nullopt}, {"1e99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readFieldReal(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
