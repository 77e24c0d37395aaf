#include "output/file_kind.h"

#include <cerrno>
#include <cstring>

#include <cstddef>

bool nameEndsWith(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

const char* pageWriteReason(PageWrite result, int systemError) {
  if (result == PageWrite::noMemory) return std::strerror(ENOMEM);
  return std::strerror(systemError != 0 ? systemError : EIO);
}
