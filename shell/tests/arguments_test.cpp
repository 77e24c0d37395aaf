/*
 * Checks how applyArguments lays command-line presets over the form's defaults: a short one is
 * padded with blanks to the width of the value it replaces, a longer one replaces it whole.
 */
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/form_layout.h"

namespace {

struct Preset {
  RunParameters parameters;
  explicit Preset(std::vector<const char*> arguments) {
    // Has to come first, since the default values supply the widths that the arguments are padded
    // to.
    setFormDefaults(parameters);
    // Stands in for argv[0], so the first listed argument fills the first field.
    arguments.insert(arguments.begin(), "veskan");
    applyArguments(static_cast<int>(arguments.size()), arguments.data(), parameters.values, formFieldCount);
  }
  const std::string& value(int i) const { return parameters.values[i]; }
};

TEST(Arguments, ShortArgumentsKeepTheWidthAndLongOnesWiden) {
  const std::string fifty(50, 'f');
  Preset p({"a.asc", fifty.c_str(), "12", "m", "3", "0.5"});
  // The field is 41 wide: 5 characters and 36 blanks.
  EXPECT_EQ(p.value(Field::inputFile1), "a.asc" + std::string(36, ' '));
  EXPECT_EQ(p.value(Field::inputFile2), fifty);
  EXPECT_EQ(p.value(Field::frames), "12  ");
  EXPECT_EQ(p.value(Field::montageFile), "m" + std::string(40, ' '));
  EXPECT_EQ(p.value(Field::palette), "3");
  EXPECT_EQ(p.value(Field::enhancement), "0.5  ");
  EXPECT_EQ(p.value(Field::polarity), "y");
}

TEST(Arguments, ASeventhArgumentIsIgnoredAndFewerLeaveTheRest) {
  // The "n" would land in polarity, the seventh field, which keeps its default "y".
  Preset seven({"1", "2", "3", "4", "5", "6", "n"});
  EXPECT_EQ(seven.value(Field::polarity), "y");
  EXPECT_EQ(seven.value(Field::enhancement), "6    ");

  Preset two({"x.asc", "y.asc"});
  EXPECT_EQ(two.value(Field::frames), "256 ");
  EXPECT_EQ(two.value(Field::palette), "1");

  Preset none({});
  EXPECT_EQ(none.value(Field::inputFile1), "*.asc" + std::string(36, ' '));
}

TEST(Arguments, AnEmptyArgumentBlanksTheValue) {
  Preset p({"", "", "99999"});
  EXPECT_EQ(p.value(Field::inputFile1), std::string(41, ' '));
  EXPECT_EQ(p.value(Field::frames), "99999") << "one longer than 4 replaces the value";
}

}  // namespace
