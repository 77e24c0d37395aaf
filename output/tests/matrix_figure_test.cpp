// The names on a matrix figure's axes.
#include "output/matrix_figure.h"

#include <gtest/gtest.h>

namespace {

TEST(BaseFileName, DropsDriveDirectoryAndPaddingButKeepsBlanksInTheName) {
  struct Case {
    const char* name;
    const char* base;
  } cases[] = {
      {"D:ABC.ASC", "ABC.ASC"},       {"ABC.ASC", "ABC.ASC"},         {"ABC.ASC      ", "ABC.ASC"},
      {"C:\\DATA\\A.ASC", "A.ASC"},   {"C:\\DATA\\A.ASC   ", "A.ASC"}, {"DATA\\SUB\\X", "X"},
      {"examples/rest1.asc", "rest1.asc"}, {"C:/DATA\\B.ASC", "B.ASC"}, {"C:", ""}, {"", ""},
      // Blanks inside a name are kept, only the padding goes.
      {"data/rest 1 eyes closed.edf  ", "rest 1 eyes closed.edf"}, {"my data/a b.asc", "a b.asc"},
  };
  for (const Case& c : cases) EXPECT_EQ(baseFileName(c.name), c.base) << '"' << c.name << '"';
}

}  // namespace
