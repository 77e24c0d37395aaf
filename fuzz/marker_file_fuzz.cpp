// brainVisionMarkers and annotationCodes on arbitrary text: a BrainVision
// marker file as the reader takes it, its markers then numbered as MNE numbers them.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "recordings/recording_events.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<RecordingEvent> events;
  std::string cause;
  if (!brainVisionMarkers(text, events, cause)) {
    if (cause.empty()) std::abort();
    return 0;
  }
  for (const RecordingEvent& event : events)
    if (event.frame < 0 || event.duration < 0 || event.description.size() > maxEventDescription) std::abort();
  const std::size_t before = events.size();
  annotationCodes(events, true);
  if (events.size() > before) std::abort();
  for (const RecordingEvent& event : events)
    if (event.code < 0) std::abort();
  return 0;
}
