// The names on a matrix figure's axes.
#include "output/matrix_figure.h"

#include <gtest/gtest.h>

namespace {

TEST(BaseFileName, DropsDriveDirectoryAndPadding) {
  struct Case {
    const char* name;
    const char* base;
  } cases[] = {
      {"D:ABC.ASC", "ABC.ASC"},       {"ABC.ASC", "ABC.ASC"},         {"ABC.ASC      ", "ABC.ASC"},
      {"C:\\DATA\\A.ASC", "A.ASC"},   {"C:\\DATA\\A.ASC   ", "A.ASC"}, {"DATA\\SUB\\X", "X"},
      {"examples/rest1.asc", "rest1.asc"}, {"C:/DATA\\B.ASC", "B.ASC"}, {"C:", ""}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(baseFileName(c.name), c.base) << '"' << c.name << '"';
}

}  // namespace
