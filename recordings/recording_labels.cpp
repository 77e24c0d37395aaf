#include "recordings/recording.h"

bool recordingDataLabels(const std::string& path, std::vector<std::string>& labels, std::string& problem) {
  Recording recording;
  if (recordingOpen(path, recording, problem) != RecordingStatus::ok) {
    if (problem.starts_with(path + ": ")) problem.erase(0, path.size() + 2);
    return false;
  }
  labels = recording.labels;
  return true;
}
