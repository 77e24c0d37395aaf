/*
 * Lays command-line arguments over preset strings in place, keeping a value's width wherever the
 * argument fits.
 */
#include "shell/arguments.h"

#include <string_view>

void applyArguments(int argumentCount, const char* const* arguments, std::string* values,
                    std::int16_t valueCount) {
  for (int i = 1; i < argumentCount && i < valueCount; ++i) {
    if (arguments[i] == nullptr) break;
    const std::string_view argument = arguments[i];
    std::string& value = values[i - 1];
    if (argument.size() <= value.size()) {
      value.replace(0, argument.size(), argument);
      // Blanks what the argument left: "xy" over "abcdef" is "xycdef" before this line and "xy"
      // with four blanks after it.
      value.replace(argument.size(), std::string::npos, value.size() - argument.size(), ' ');
    } else {
      value = argument;
    }
  }
}
