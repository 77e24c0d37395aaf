#pragma once
// The signal library takes a BrainVision recording's samples from the
// header's own name with the data file's extension, whatever the header's
// DataFile= says.  Where the two differ (a header renamed or copied, or one
// of several headers of one data file), the library is shown a folder of
// links in which they agree: the header under the data file's name, the data
// and the markers under the names the header gives them.
#include <string>

struct LibraryView {
  std::string folder;  // the folder of links; "" when none is needed
  std::string header;  // the path the library is to open
};

// view.header is the header itself when its name and DataFile= agree, or
// when the header names no data file its checks let through.
[[nodiscard]] bool libraryViewMake(const std::string& header, LibraryView& view, std::string& what);
// Removes the folder of links, once the library has no more use for it.
void libraryViewRemove(LibraryView& view);
