#pragma once
// The markers of a recording: BrainVision's marker file, EDF+ and BDF+
// annotations, the codes of a BDF file's Status channel, GDF's event table and
// a Neuroscan CNT file's, each an onset, a duration, a code and its words.
//
// Codes are those MNE-Python gives the same file, so that a condition named by
// its code here is the same condition there: the Status channel's values (low
// 16 bits, an event where the value rises, as mne.find_events); annotations
// numbered 1, 2, ... by their sorted descriptions and BrainVision markers by
// their names ("Stimulus/S  1" is 1, "Response/R255" 1255, "New Segment/"
// 99999, any other from 10001 on), as mne.events_from_annotations; markers
// whose description begins with "bad" or "edge" are left out, as there; CNT
// entries are annotations of their stimulus types.  GDF codes are the table's
// own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recordings/recording.h"

struct RecordingEvent {
  std::int64_t frame = 0;     // the onset, frames from the recording's first
  std::int64_t duration = 0;  // frames; 0 for a moment
  std::int32_t code = 0;
  std::string description;  // the recording's words, or the code's meaning; may be empty
};

// The most events one recording may hold, and the longest description kept.
constexpr std::size_t maxRecordingEvents = std::size_t{1} << 20;
constexpr std::size_t maxEventDescription = 255;

// The events of an open recording in time order, within its frames.  A
// recording without markers has none; a failure names the file and what is
// wrong.  The library's table comes back from its process as plain numbers.
[[nodiscard]] RecordingStatus recordingEvents(Recording& recording, std::vector<RecordingEvent>& events,
                                              std::string& cause);

// Opens the named recording and reads its events and sampling rate.
[[nodiscard]] RecordingStatus recordingEventsOfFile(const std::string& path, std::vector<RecordingEvent>& events,
                                                    double& samplingRateHz, std::string& cause);

// True when the recording is a BDF file with a Status channel, where its codes come from.
[[nodiscard]] bool recordingHasStatusChannel(const Recording& recording);

// A BrainVision marker file's markers as MNE reads them: onset (its 1-based
// position less one), duration in points and "Type/Description"; codes are
// not given here.  False with the line at fault.
[[nodiscard]] bool brainVisionMarkers(std::string_view text, std::vector<RecordingEvent>& events, std::string& cause);

// Gives each event its code from its description, as mne.events_from_annotations
// does, and drops those it leaves out ("bad..." and "edge...").
void annotationCodes(std::vector<RecordingEvent>& events, bool brainVision);
