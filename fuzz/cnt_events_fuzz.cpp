// cntEventEntries and annotationCodes on arbitrary bytes: the first byte is
// the table's type, the second the file's channels, the rest the table, as a
// Neuroscan CNT file of 512 frames at 128 Hz holds it.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "recordings/cnt_events.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  constexpr std::int64_t frames = 512;
  const std::string_view table(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<RecordingEvent> events;
  std::string cause;
  if (!cntEventEntries(table, data[0] % 5, data[1], 128, frames, events, cause)) {
    if (cause.empty() || !events.empty()) std::abort();
    return 0;
  }
  for (const RecordingEvent& event : events)
    if (event.frame < 0 || event.frame >= frames || event.duration < 0 || event.duration > frames ||
        event.description.empty() || event.description.size() > 5)
      std::abort();
  const std::size_t before = events.size();
  annotationCodes(events, false);
  if (events.size() != before) std::abort();
  for (const RecordingEvent& event : events)
    if (event.code < 1 || std::size_t(event.code) > before) std::abort();
  return 0;
}
