#pragma once
// The markers of recordings as CSV: batch mode's --events=OUT.csv and the
// command alone write them through here.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recordings/recording_events.h"

// notRecording: a file that is there is none of the recordings that carry
// events; cannotRead: a recording's events cannot be read; cannotWrite: the
// CSV cannot be written (systemError says why).  Each with cause, which leads
// with the file's name where it is about one.
enum class EventsResult : std::int16_t { done, notRecording, cannotRead, cannotWrite };

// The events of one recording and its sampling rate.
struct FileEvents {
  std::vector<RecordingEvent> events;
  double rate = 0;
};

// The events of each recording named, in order.
[[nodiscard]] EventsResult eventsRead(const std::vector<std::string>& recordings, std::vector<FileEvents>& all,
                                      std::string& cause);
// Whether the events of each recording named can be read.
[[nodiscard]] EventsResult eventsReadable(const std::vector<std::string>& recordings, std::string& cause);

// The events as CSV with a column for the file's place in the list, to an
// open stream, which the caller commits (and so learns of a failed write) or
// abandons.
void eventsCsvWrite(std::FILE* out, const std::vector<FileEvents>& all);

// One recording's events as a table on standard output, led by its name,
// count and rate.
[[nodiscard]] EventsResult eventsTablePrint(const std::string& recording, std::string& cause);
