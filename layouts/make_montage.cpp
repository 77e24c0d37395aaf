#include "layouts/make_montage.h"

#include <cstdio>
#include <filesystem>

#include "layouts/builtin_layouts.h"
#include "layouts/map_check.h"
#include "layouts/placement.h"
#include "montage/montage.h"
#include "platform/console.h"

namespace {

std::string trimmedCopy(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// A name as one word of the comment header, so that it can never be taken
// for the word that starts the layout.
std::string oneWord(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = '_';
  }
  return s;
}

void say(std::string& messages, const std::string& what, const std::string& problem) {
  messages += "veskan: " + what + ": " + problem + "\n";
}

bool loadLayout(const std::string& name, std::vector<ElectrodePosition>& electrodes, std::string& messages) {
  for (const BuiltinLayout& layout : builtinLayouts()) {
    if (!sameLabel(layout.name, name)) continue;
    for (const BuiltinElectrode& e : layout.electrodes) electrodes.push_back({e.label, e.x, e.y, e.z});
    return true;
  }
  switch (readPositionsFile(name, electrodes)) {
    case PositionsRead::ok: return true;
    case PositionsRead::cannotOpen: say(messages, name, "cannot read the file"); break;
    case PositionsRead::unknownFormat:
      say(messages, name,
          "neither a built-in layout (" + builtinLayoutNames() +
              ") nor a position file (.elc, .sfp, .ced, .locs, .xyz, .bvef, .vhdr)");
      break;
    case PositionsRead::tooLarge: say(messages, name, "too large for a position file"); break;
    case PositionsRead::noPositions: say(messages, name, "holds no electrode positions"); break;
  }
  return false;
}

bool channelLabels(const std::string& source, const RecordingLabels& recordingLabels, std::vector<std::string>& labels,
                   std::string& messages) {
  std::error_code error;
  if (recordingLabels && std::filesystem::is_regular_file(source, error)) {
    std::string problem;
    if (!recordingLabels(source, labels, problem)) {
      say(messages, source, problem);
      return false;
    }
    return true;
  }
  std::string_view rest = source;
  for (;;) {
    const std::size_t comma = rest.find(',');
    labels.push_back(trimmedCopy(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (const std::string& label : labels) {
    if (!usableLabel(label)) {
      say(messages, source, "the label '" + label + "' is not one word of 1 to 49 characters");
      return false;
    }
  }
  return true;
}

std::optional<std::size_t> electrodeOf(const std::vector<ElectrodePosition>& electrodes, std::string_view label) {
  for (std::size_t i = 0; i < electrodes.size(); ++i) {
    if (sameLabel(electrodes[i].label, label)) return i;
  }
  return std::nullopt;
}

std::string fixed(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string leftPadded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

std::string builtinLayoutNames() {
  std::string names;
  for (const BuiltinLayout& layout : builtinLayouts()) {
    if (!names.empty()) names += ", ";
    names += layout.name;
  }
  return names;
}

MakeMontageResult makeMontage(const MakeMontageRequest& request, const RecordingLabels& recordingLabels,
                              std::string& text, std::string& messages) {
  text.clear();
  std::vector<ElectrodePosition> electrodes;
  if (!loadLayout(request.positions, electrodes, messages)) return MakeMontageResult::failed;

  std::optional<std::size_t> reference;
  if (request.reference) {
    reference = electrodeOf(electrodes, *request.reference);
    if (!reference) {
      say(messages, *request.reference, "no such electrode in " + request.positions);
      return MakeMontageResult::failed;
    }
  }

  std::vector<std::string> labels;
  if (request.channels) {
    if (!channelLabels(*request.channels, recordingLabels, labels, messages)) return MakeMontageResult::failed;
  } else {
    for (std::size_t i = 0; i < electrodes.size(); ++i) {
      if (i != reference) labels.push_back(electrodes[i].label);
    }
  }
  if (labels.empty() || labels.size() > 32767) {
    say(messages, request.channels.value_or(request.positions), "a montage holds 1 to 32767 channels");
    return MakeMontageResult::failed;
  }

  // The electrodes on the grid: those of the channels, then the reference.
  std::vector<std::optional<std::size_t>> channelElectrode;
  std::vector<std::size_t> placed;
  std::vector<int> placeOf(electrodes.size(), -1);
  auto place = [&](std::size_t e) {
    if (placeOf[e] < 0) {
      placeOf[e] = static_cast<int>(placed.size());
      placed.push_back(e);
    }
  };
  for (const std::string& label : labels) {
    auto e = electrodeOf(electrodes, label);
    if (!e) {
      say(messages, label, "no position in " + request.positions + "; the channel is excluded");
    } else if (e == reference) {
      say(messages, label, "the reference electrode; the channel is excluded");
      e.reset();
    } else {
      place(*e);
    }
    channelElectrode.push_back(e);
  }
  if (placed.empty()) {
    say(messages, request.positions, "no channel has a position");
    return MakeMontageResult::failed;
  }
  const std::size_t channelElectrodes = placed.size();
  if (reference) place(*reference);

  std::vector<PlanePoint> points;
  for (const std::size_t e : placed) points.push_back(projectPosition(electrodes[e]));
  const auto placement = placeOnGrid(points, request.gridSide);
  if (!placement) {
    say(messages, request.positions,
        request.gridSide ? "no " + std::to_string(request.gridSide) + " x " + std::to_string(request.gridSide) +
                               " grid gives every electrode a node of its own within a node spacing, in order, "
                               "with a map without holes"
                         : "no grid up to " + std::to_string(maxGridSide) + " x " + std::to_string(maxGridSide) +
                               " gives every electrode a node of its own within a node spacing, in order, "
                               "with a map without holes");
    return MakeMontageResult::failed;
  }
  const int side = placement->gridSide;

  Montage montage;
  montage.channelCount = static_cast<std::int16_t>(labels.size());
  montage.electrodeCount = static_cast<std::int16_t>(placed.size());
  montage.referenceCell = reference ? static_cast<std::int16_t>(placement->nodes[placeOf[*reference]]) : -1;
  montage.gridColumns = montage.gridRows = static_cast<std::int16_t>(side);
  for (const auto& e : channelElectrode) {
    montage.assignment.push_back(e ? static_cast<std::int16_t>(placement->nodes[placeOf[*e]]) : -1);
  }
  montageFindUsedChannels(montage);
  if (checkMapShape(montage, headOutlineOf(*placement, points)) != MapShape::whole) {
    say(messages, request.positions, "the map of this montage would have holes");
    return MakeMontageResult::failed;
  }

  std::size_t excluded = 0;
  for (const auto& e : channelElectrode) excluded += e ? 0 : 1;
  text += "Montage made by veskan from " + oneWord(request.positions) + ": " + std::to_string(labels.size()) +
          " channels, " + std::to_string(excluded) + " of them excluded, " + std::to_string(channelElectrodes) +
          " electrodes" + (reference ? " and the reference" : "") + " on a grid of " + std::to_string(side) +
          " x " + std::to_string(side) + " nodes.\n";
  text += "Nodes are numbered row by row from the top left; row 0 is at the nose, column 0 on the\n"
          "left. moved: how far placing the electrode on its node moved it, in node spacings.\n\n";
  text += "channel  label     node  row  column  moved\n";
  auto line = [&](const std::string& first, const std::string& label, std::optional<std::size_t> e) {
    text += padded(first, 7) + "  " + leftPadded(oneWord(label), 8);
    if (!e) {
      text += "  excluded\n";
      return;
    }
    const int node = placement->nodes[placeOf[*e]];
    for (const auto& [value, width] : {std::pair{std::to_string(node), 5}, {std::to_string(node / side), 4},
                                        {std::to_string(node % side), 7},
                                        {fixed(movedBy(*placement, points[placeOf[*e]], node)), 6}}) {
      text.push_back(' ');
      text.append(padded(value, static_cast<std::size_t>(width)));
    }
    text.push_back('\n');
  };
  for (std::size_t c = 0; c < labels.size(); ++c) line(std::to_string(c), labels[c], channelElectrode[c]);
  if (reference) line("ref", electrodes[*reference].label, reference);

  text += "\n//LAYOUT\n";
  text += "CHANNELS " + std::to_string(montage.channelCount) + "\n";
  text += "ELECTRODES " + std::to_string(montage.electrodeCount) + "\n";
  if (reference) text += "REFERENCE #" + std::to_string(montage.referenceCell) + "\n";
  text += "FORMAT " + std::to_string(side) + " by " + std::to_string(side) + "\n";
  text += "ASSIGN\n";
  for (std::size_t c = 0; c < labels.size(); ++c) {
    const int node = montage.assignment[c];
    if (node >= 0) {
      text.push_back('#');
      text += std::to_string(node);
    } else {
      text.push_back('I');
    }
    text += (c + 1) % 10 == 0 || c + 1 == labels.size() ? "\n" : " ";
  }
  text += "LABELS\n";
  for (std::size_t c = 0; c < labels.size(); ++c) {
    text += labels[c];
    text += (c + 1) % 10 == 0 || c + 1 == labels.size() ? "\n" : " ";
  }
  return MakeMontageResult::made;
}

int runMakeMontage(const MakeMontageRequest& request, const RecordingLabels& recordingLabels) {
  std::string text, messages;
  const MakeMontageResult result = makeMontage(request, recordingLabels, text, messages);
  std::fputs(messages.c_str(), stderr);
  if (result != MakeMontageResult::made) return 1;
  // A standard output closed at the start is /dev/null by now: the montage
  // would vanish without a word.
  if (consoleStandardOutputClosedAtStart() || std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0) {
    std::fputs("veskan: standard output: cannot write the montage\n", stderr);
    return 1;
  }
  return 0;
}
