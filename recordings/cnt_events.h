#pragma once
// The event table of a continuous Neuroscan CNT file, read as MNE-Python
// reads it (mne.io.read_raw_cnt, then mne.events_from_annotations): each entry
// an annotation whose description is its stimulus type, the codes 1, 2, ...
// by the sorted descriptions ("10" before "2"), the onset the entry's offset
// taken to a sample and one before it, the duration its latency in seconds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recordings/recording_events.h"

// The entries of a table of type 1 (8 bytes each) or 2 and 3 (19 bytes,
// packed) in `table`, the bytes after its 9-byte head, of a file of
// `channels` channels of 16-bit samples at `rate`: the events within frames
// 0 .. frames - 1 in the order of the table, without their codes.  False with
// why when the table is of another type, is no whole number of entries or
// holds more than maxRecordingEvents.
[[nodiscard]] bool cntEventEntries(std::string_view table, int type, int channels, double rate, std::int64_t frames,
                                   std::vector<RecordingEvent>& events, std::string& cause);

// The events of the CNT file at path, coded as MNE codes them; a failure's
// cause names the file.
[[nodiscard]] RecordingStatus cntEvents(const std::string& path, double rate, std::int64_t frames,
                                        std::vector<RecordingEvent>& events, std::string& cause);
