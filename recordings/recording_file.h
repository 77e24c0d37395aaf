#pragma once
// What the reader keeps of an open recording, shared by the parts of the
// reader that talk to the library's process; nothing outside recordings/
// looks inside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recordings/library_child.h"
#include "recordings/library_view.h"

struct RecordingFileChannel {
  std::uint32_t index;  // in the library's channel table
  double toMicrovolt;   // factor from the channel's physical unit
};

struct RecordingFile {
  LibraryChild child;
  LibraryView view;  // where the library finds a BrainVision recording's files
  std::string path;
  std::vector<RecordingFileChannel> data;  // the data channels, in file order
  std::vector<std::string> labels;
  std::size_t blockSamples = 0;  // samples per data record of every channel the library returns
  std::size_t frameStep = 1;     // library samples per frame (channels of other rates raise the record's rate)
  std::size_t framesPerBlock = 0;
  std::int64_t blocks = 0;
  double libraryRate = 0;  // the rate of the library's data records, samples a second
};
