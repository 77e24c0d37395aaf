#include "platform/disk.h"

#include <string>

#include "platform/frontend.h"

std::FILE* fileOpenRead(std::string_view name) {
  // Reading may take a while: whatever the screen says now ("Reading...") must be seen.
  frontEndPresent();
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return std::fopen(path.c_str(), "r");
}
