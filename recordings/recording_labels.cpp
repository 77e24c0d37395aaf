/*
 * Lists a recording's data channel labels by opening the recording in full, and can add a line for
 * each channel left out over its unit.
 */
#include "recordings/recording.h"

bool recordingDataLabelsAndLeftOut(const std::string& path, std::vector<std::string>& labels, std::string& problem,
                                   std::vector<std::string>* leftOutForUnit) {
  Recording recording;
  if (recordingOpen(path, recording, problem) != RecordingStatus::ok) {
    if (problem.starts_with(path + ": ")) problem.erase(0, path.size() + 2);
    return false;
  }
  labels = recording.labels;
  for (std::size_t k = 0; leftOutForUnit && k < recording.otherLabels.size(); ++k) {
    // An empty unit marks a channel left out for another reason, such as a marker.
    if (recording.otherUnits[k].empty()) continue;
    leftOutForUnit->push_back(recording.otherLabels[k] + ": unit " + recording.otherUnits[k] +
                              ", not a voltage; the channel is left out");
  }
  return true;
}

bool recordingDataLabels(const std::string& path, std::vector<std::string>& labels, std::string& problem) {
  return recordingDataLabelsAndLeftOut(path, labels, problem, nullptr);
}
