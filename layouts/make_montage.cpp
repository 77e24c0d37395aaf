#include "layouts/make_montage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>

#include "layouts/builtin_layouts.h"
#include "layouts/channel_labels.h"
#include "layouts/map_check.h"
#include "layouts/placement.h"
#include "montage/montage.h"
#include "montage/montage_file.h"
#include "output/atomic_file.h"
#include "output/output_checks.h"
#include "platform/console.h"
#include "recordings/recording.h"

namespace {

// A name as one word of the comment header, so that it can never be taken
// for the word that starts the layout.
std::string oneWord(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = '_';
  }
  return s;
}

// A file of labels, which is text of at most channelLabelsMaxBytes.
bool readChannelLabelsFile(const std::string& path, std::string& text, std::string& problem) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    problem = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  text.resize(channelLabelsMaxBytes + 1);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) problem = "cannot read the file";
  else if (text.size() > channelLabelsMaxBytes)
    problem = "neither a recording nor a file of labels of at most 1 MiB";
  else if (text.find('\0') != std::string::npos)
    problem = "neither a recording (EDF, BDF, GDF, BrainVision .vhdr) nor a file of labels";
  else return true;
  return false;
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
    case PositionsRead::notRegular: say(messages, name, "cannot read the file: not a regular file"); break;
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

// --channels: a recording, a file of labels, or the labels themselves.
bool channelLabels(const std::string& source, const RecordingLabels& recordingLabels, std::vector<std::string>& labels,
                   std::string& messages) {
  std::error_code error;
  std::string problem;
  if (std::filesystem::is_regular_file(source, error)) {
    if (recordingLabels && recordingLooksLike(source)) {
      if (recordingLabels(source, labels, problem)) return true;
      say(messages, source, problem);
      return false;
    }
    std::string text;
    if (!readChannelLabelsFile(source, text, problem) || !parseChannelLabels(text, true, labels, problem)) {
      say(messages, source, problem);
      return false;
    }
    return true;
  }
  // A FIFO, device or folder by that name is a file the user meant, not a
  // label list: it is refused as every reader refuses it, never opened.
  if (std::filesystem::exists(std::filesystem::symlink_status(source, error))) {
    say(messages, source, "cannot read the file: not a regular file");
    return false;
  }
  if (!parseChannelLabels(source, false, labels, problem)) {
    say(messages, source, problem);
    return false;
  }
  return true;
}

// The electrode of a label: the one of its name, or else, for a label with
// a type before its name ("EEG Fp1"), the one its last word names.
std::optional<std::size_t> electrodeOf(const std::vector<ElectrodePosition>& electrodes, std::string_view label) {
  for (std::size_t i = 0; i < electrodes.size(); ++i) {
    if (sameLabel(electrodes[i].label, label)) return i;
  }
  const std::string_view last = labelLastWord(label);
  if (last.size() == label.size()) return std::nullopt;
  for (std::size_t i = 0; i < electrodes.size(); ++i) {
    if (sameLabel(electrodes[i].label, last)) return i;
  }
  return std::nullopt;
}

std::string fixed(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Radians to a micro-radian, far finer than any electrode is placed.
std::string coordinateText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return std::string_view(buffer) == "-0.000000" ? "0.000000" : buffer;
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

namespace {

// What placing decided: every channel's electrode, where each electrode went
// and the montage that results.  The report and the layout text are made from it.
struct MontagePlan {
  std::vector<ElectrodePosition> electrodes;
  std::optional<std::size_t> reference;
  std::vector<std::string> labels;                          // the channels in frame order
  std::vector<std::optional<std::size_t>> channelElectrode;  // none: the channel is excluded
  std::vector<std::size_t> placed;                          // on the grid: the channels' electrodes, then the reference
  std::vector<int> placeOf;                                 // electrode -> index in placed, or -1
  std::size_t channelElectrodes = 0;
  std::vector<PlanePoint> points;                           // of placed
  GridPlacement placement;
  Montage montage;
};

std::size_t labelsNamed(std::span<const BuiltinElectrode> layout, const std::vector<std::string>& labels) {
  std::size_t named = 0;
  for (const std::string& label : labels) {
    for (const BuiltinElectrode& e : layout) {
      if (sameLabel(e.label, label) || sameLabel(e.label, labelLastWord(label))) {
        ++named;
        break;
      }
    }
  }
  return named;
}

// Labels of another system (the banks of one layout asked for in another)
// match only by chance: the built-in layout that names most of them, when it
// names more than the one asked for.
void sayBetterLayout(const MontagePlan& plan, const std::string& positions, std::string& messages) {
  std::size_t named = 0;
  for (const std::string& label : plan.labels) named += electrodeOf(plan.electrodes, label) ? 1 : 0;
  const BuiltinLayout* best = nullptr;
  std::size_t bestNamed = named;
  for (const BuiltinLayout& layout : builtinLayouts()) {
    if (sameLabel(layout.name, positions)) continue;
    const std::size_t n = labelsNamed(layout.electrodes, plan.labels);
    if (n > bestNamed) {
      best = &layout;
      bestNamed = n;
    }
  }
  if (!best) return;
  messages += "veskan: " + std::string(best->name) + " names " + std::to_string(bestNamed) + " of these " +
              std::to_string(plan.labels.size()) + " channels, " + oneWord(positions) + " " + std::to_string(named) +
              "\n";
}

// The channels and their electrodes; false (said) when there is nothing to place.
bool chooseElectrodes(const MakeMontageRequest& request, const RecordingLabels& recordingLabels, MontagePlan& plan,
                      std::string& messages) {
  if (!loadLayout(request.positions, plan.electrodes, messages)) return false;
  if (request.reference) {
    plan.reference = electrodeOf(plan.electrodes, *request.reference);
    if (!plan.reference) {
      say(messages, *request.reference, "no such electrode in " + request.positions);
      return false;
    }
  }
  if (request.channels) {
    if (!channelLabels(*request.channels, recordingLabels, plan.labels, messages)) return false;
  } else {
    for (std::size_t i = 0; i < plan.electrodes.size(); ++i) {
      if (i != plan.reference) plan.labels.push_back(plan.electrodes[i].label);
    }
  }
  if (plan.labels.empty() || plan.labels.size() > 32767) {
    say(messages, request.channels.value_or(request.positions), "a montage holds 1 to 32767 channels");
    return false;
  }
  if (request.channels) sayBetterLayout(plan, request.positions, messages);

  plan.placeOf.assign(plan.electrodes.size(), -1);
  auto place = [&](std::size_t e) {
    if (plan.placeOf[e] < 0) {
      plan.placeOf[e] = static_cast<int>(plan.placed.size());
      plan.placed.push_back(e);
    }
  };
  for (const std::string& excluded : request.exclude) {
    if (std::none_of(plan.labels.begin(), plan.labels.end(),
                     [&](const std::string& label) { return sameLabel(label, excluded); })) {
      say(messages, "--exclude=" + excluded, "there is no channel " + excluded + " to leave out");
      return false;
    }
  }
  std::string firstByLastWord;
  std::size_t byLastWord = 0;
  for (const std::string& label : plan.labels) {
    auto e = electrodeOf(plan.electrodes, label);
    if (e && !sameLabel(plan.electrodes[*e].label, label) && byLastWord++ == 0)
      firstByLastWord = label + " taken as " + plan.electrodes[*e].label;
  }
  if (byLastWord > 0)
    messages += "veskan: " + firstByLastWord +
                (byLastWord > 1 ? ", and " + std::to_string(byLastWord - 1) + " more labels by their last word" : "") +
                "\n";
  for (const std::string& label : plan.labels) {
    auto e = electrodeOf(plan.electrodes, label);
    const bool leftOut = std::any_of(request.exclude.begin(), request.exclude.end(),
                                     [&](const std::string& excluded) { return sameLabel(label, excluded); });
    if (leftOut) {
      say(messages, label, "left out by --exclude; the channel is excluded");
      e.reset();
    } else if (!e) {
      say(messages, label, "no position in " + request.positions + "; the channel is excluded");
    } else if (e == plan.reference) {
      say(messages, label, "the reference electrode; the channel is excluded");
      e.reset();
    } else {
      place(*e);
    }
    plan.channelElectrode.push_back(e);
  }
  if (plan.placed.empty()) {
    say(messages, request.positions, "no channel has a position");
    return false;
  }
  plan.channelElectrodes = plan.placed.size();
  if (plan.reference) place(*plan.reference);
  return true;
}

// The electrodes on the grid and the montage; false (said) when no grid works.
bool placeElectrodes(const MakeMontageRequest& request, MontagePlan& plan, std::string& messages) {
  for (const std::size_t e : plan.placed) plan.points.push_back(projectPosition(plan.electrodes[e]));
  const auto placement = placeOnGrid(plan.points, request.gridSide);
  if (!placement) {
    const std::string rules =
        " gives every electrode a node of its own within a node spacing, in order, with a map without holes";
    const std::string grid = request.gridSide ? "no " + std::to_string(request.gridSide) + " x " +
                                                    std::to_string(request.gridSide) + " grid"
                                              : "no grid up to " + std::to_string(maxGridSide) + " x " +
                                                    std::to_string(maxGridSide);
    say(messages, request.positions,
        grid + rules + "; pick the channels to place with --channels=LABEL,LABEL,...");
    return false;
  }
  plan.placement = *placement;
  const int side = plan.placement.gridSide;
  Montage& montage = plan.montage;
  montage.channelCount = static_cast<std::int16_t>(plan.labels.size());
  montage.electrodeCount = static_cast<std::int16_t>(plan.placed.size());
  montage.referenceCell =
      plan.reference ? static_cast<std::int16_t>(plan.placement.nodes[plan.placeOf[*plan.reference]]) : -1;
  montage.gridColumns = montage.gridRows = static_cast<std::int16_t>(side);
  for (const auto& e : plan.channelElectrode) {
    montage.assignment.push_back(e ? static_cast<std::int16_t>(plan.placement.nodes[plan.placeOf[*e]]) : -1);
  }
  montageFindUsedChannels(montage);
  if (checkMapShape(montage, headOutlineOf(plan.placement, plan.points)) != MapShape::whole) {
    say(messages, request.positions, "the map of this montage would have holes");
    return false;
  }
  return true;
}

// The comment header: where each channel went.
std::string placementReport(const MontagePlan& plan, const std::string& positions) {
  const int side = plan.placement.gridSide;
  std::size_t excluded = 0;
  for (const auto& e : plan.channelElectrode) excluded += e ? 0 : 1;
  std::string text = "Montage made by veskan from " + oneWord(positions) + ": " + std::to_string(plan.labels.size()) +
                     " channels, " + std::to_string(excluded) + " of them excluded, " +
                     std::to_string(plan.channelElectrodes) + " electrodes" +
                     (plan.reference ? " and the reference" : "") + " on a grid of " + std::to_string(side) + " x " +
                     std::to_string(side) + " nodes.\n";
  text += "Nodes are numbered row by row from the top left; row 0 is at the nose, column 0 on the\n"
          "left. moved: how far placing the electrode on its node moved it, in node spacings.\n\n";
  text += "channel  label     node  row  column  moved\n";
  auto line = [&](const std::string& first, const std::string& label, std::optional<std::size_t> e) {
    text += padded(first, 7) + "  " + leftPadded(oneWord(label), 8);
    if (!e) {
      text += "  excluded\n";
      return;
    }
    const int node = plan.placement.nodes[plan.placeOf[*e]];
    for (const auto& [value, width] :
         {std::pair{std::to_string(node), 5}, {std::to_string(node / side), 4}, {std::to_string(node % side), 7},
          {fixed(movedBy(plan.placement, plan.points[plan.placeOf[*e]], node)), 6}}) {
      text.push_back(' ');
      text.append(padded(value, static_cast<std::size_t>(width)));
    }
    text.push_back('\n');
  };
  for (std::size_t c = 0; c < plan.labels.size(); ++c) line(std::to_string(c), plan.labels[c], plan.channelElectrode[c]);
  if (plan.reference) line("ref", plan.electrodes[*plan.reference].label, plan.reference);
  return text;
}

// The montage the reader takes, from //LAYOUT on, ten words a line.
std::string layoutSection(const MontagePlan& plan) {
  const Montage& montage = plan.montage;
  const std::size_t channels = plan.labels.size();
  std::string text = "//LAYOUT\n";
  text += "CHANNELS " + std::to_string(montage.channelCount) + "\n";
  text += "ELECTRODES " + std::to_string(montage.electrodeCount) + "\n";
  if (plan.reference) text += "REFERENCE #" + std::to_string(montage.referenceCell) + "\n";
  text += "FORMAT " + std::to_string(montage.gridColumns) + " by " + std::to_string(montage.gridRows) + "\n";
  text += "ASSIGN\n";
  auto separator = [&](std::size_t c) { return (c + 1) % 10 == 0 || c + 1 == channels ? "\n" : " "; };
  for (std::size_t c = 0; c < channels; ++c) {
    const int node = montage.assignment[c];
    if (node >= 0) {
      text.push_back('#');
      text += std::to_string(node);
    } else {
      text.push_back('I');
    }
    text += separator(c);
  }
  text += "LABELS\n";
  for (std::size_t c = 0; c < channels; ++c) text += montageLabelWord(plan.labels[c]) + separator(c);
  // Where the electrodes lie before placing moved them onto nodes, for the
  // maps drawn at the electrodes: five channels a line, the reference last.
  auto position = [&](std::size_t e) {
    const PlanePoint& p = plan.points[static_cast<std::size_t>(plan.placeOf[e])];
    return coordinateText(p.x) + " " + coordinateText(p.y);
  };
  text += "POSITIONS\n";
  for (std::size_t c = 0; c < channels; ++c) {
    const auto& e = plan.channelElectrode[c];
    text += (e ? position(*e) : std::string("I")) + ((c + 1) % 5 == 0 || c + 1 == channels ? "\n" : "  ");
  }
  if (plan.reference) text += position(*plan.reference) + "\n";
  return text;
}

}  // namespace

MakeMontageResult makeMontage(const MakeMontageRequest& request, const RecordingLabels& recordingLabels,
                              std::string& text, std::string& messages) {
  text.clear();
  MontagePlan plan;
  if (!chooseElectrodes(request, recordingLabels, plan, messages) || !placeElectrodes(request, plan, messages))
    return MakeMontageResult::failed;
  text = placementReport(plan, request.positions) + "\n" + layoutSection(plan);
  return MakeMontageResult::made;
}

namespace {

// The output as every output is checked, before anything is read: the
// position file and the recording the channels come from (with the files a
// header names) are inputs, never replaced.  0 when it may be written, else
// the status.
int checkMontageOutput(const MakeMontageRequest& request) {
  std::vector<std::string> inputs;
  std::vector<std::string> what;
  const bool builtin = std::any_of(builtinLayouts().begin(), builtinLayouts().end(),
                                   [&](const BuiltinLayout& layout) { return sameLabel(layout.name, request.positions); });
  if (!builtin) {
    inputs.push_back(request.positions);
    what.push_back("the position file");
  }
  std::error_code error;
  if (request.channels && std::filesystem::is_regular_file(*request.channels, error)) {
    for (const std::string& file : recordingFilesRead(*request.channels)) {
      inputs.push_back(file);
      what.push_back(file == *request.channels ? "the recording" : "the recording's file");
    }
  }
  const OutputCheckResult checked = outputFileCheck(*request.output, inputs);
  switch (checked.check) {
    case OutputCheck::writable: return 0;
    case OutputCheck::isAnInput:
      std::fprintf(stderr, "veskan: %s: --output names the same file as %s %s, which is never replaced\n",
                   request.output->c_str(), what[checked.input].c_str(), inputs[checked.input].c_str());
      return 2;
    default:
      std::fprintf(stderr, "veskan: %s: cannot write the montage: %s\n", request.output->c_str(),
                   outputCheckWords(checked).c_str());
      return 1;
  }
}

}  // namespace

int runMakeMontage(const MakeMontageRequest& request, const RecordingLabels& recordingLabels) {
  if (request.output)
    if (const int refused = checkMontageOutput(request); refused != 0) return refused;
  std::string text, messages;
  const MakeMontageResult result = makeMontage(request, recordingLabels, text, messages);
  std::fputs(messages.c_str(), stderr);
  if (result != MakeMontageResult::made) return 1;
  if (!request.output) {
    // A standard output closed at the start is /dev/null by now: the montage
    // would vanish without a word.
    if (consoleStandardOutputClosedAtStart() || std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      std::fputs("veskan: standard output: cannot write the montage\n", stderr);
      return 1;
    }
    return 0;
  }
  AtomicFile file;
  if (atomicFileOpen(file, *request.output) != AtomicFileResult::done) {
    std::fprintf(stderr, "veskan: %s: cannot write the montage: %s\n", request.output->c_str(), std::strerror(file.error));
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), file.file);  // a short write is kept in the stream and fails the commit
  if (atomicFileCommit(file) != AtomicFileResult::done) {
    std::fprintf(stderr, "veskan: %s: cannot write the montage: %s\n", request.output->c_str(),
                 std::strerror(file.error ? file.error : EIO));
    return 1;
  }
  return 0;
}
