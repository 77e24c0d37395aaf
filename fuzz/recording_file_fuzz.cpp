// recordingOpen and recordingRead on arbitrary bytes.  The first byte picks
// the name's suffix, since a BrainVision header names its data file beside it.
// Built for fuzzing, the signal library runs in a thread of this process
// rather than a process of its own, so that its faults are findings here.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "fuzz/harness.h"
#include "recordings/recording.h"
#include "recordings/recording_events.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* suffixes[] = {".edf", ".bdf", ".gdf", ".vhdr"};
  const std::string path = harnessDirectory() + "/recording" + suffixes[data[0] % 4];
  harnessWriteFile(path, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  Recording recording;
  std::string cause;
  if (recordingOpen(path, recording, cause) != RecordingStatus::ok) {
    if (recording.file || cause.empty()) std::abort();
    return 0;
  }
  if (recording.labels.empty() || recording.frameCount < 0 || !(recording.samplingRateHz > 0)) std::abort();
  std::vector<int> channels;
  for (std::size_t i = 0; i < recording.labels.size(); ++i) channels.push_back(static_cast<int>(i));
  const std::int64_t frames = std::min<std::int64_t>(recording.frameCount, 64);
  std::vector<float> out(static_cast<std::size_t>(frames) * channels.size());
  // What a read gives is finite microvolts, or a cause.
  for (const std::int64_t first : {std::int64_t{0}, recording.frameCount - frames}) {
    if (recordingRead(recording, first, frames, channels, out.data(), cause) != RecordingStatus::ok) {
      if (cause.empty()) std::abort();
      continue;
    }
    for (const float value : out)
      if (!std::isfinite(value)) std::abort();
  }
  // The event table comes back over the same exchange: in range, in time
  // order, with bounded words, or a cause.
  std::vector<RecordingEvent> events;
  if (recordingEvents(recording, events, cause) != RecordingStatus::ok) {
    if (cause.empty() || !events.empty()) std::abort();
    return 0;
  }
  for (std::size_t k = 0; k < events.size(); ++k) {
    const RecordingEvent& event = events[k];
    if (event.frame < 0 || event.frame >= recording.frameCount || event.duration < 0 ||
        event.description.size() > maxEventDescription || (k > 0 && events[k - 1].frame > event.frame))
      std::abort();
  }
  return 0;
}
