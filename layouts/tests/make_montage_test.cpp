#include "layouts/make_montage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "montage/montage_file.h"

namespace {

struct Made {
  MakeMontageResult result;
  std::string text, messages;
};

Made make(const MakeMontageRequest& request, const RecordingLabels& recording = {}) {
  Made made;
  made.result = makeMontage(request, recording, made.text, made.messages);
  return made;
}

// The montage reader's view of a made file.
Montage readBack(const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / ("veskan-made-" + std::to_string(getpid()) + ".loc");
  std::ofstream(path) << text;
  Montage montage;
  int systemError = 0;
  std::string cause;
  EXPECT_EQ(readMontage(path.string(), montage, systemError, cause), MontageRead::ok) << cause;
  std::filesystem::remove(path);
  return montage;
}

std::vector<std::string> labelsAfter(const std::string& text, std::size_t count) {
  std::istringstream in(text.substr(text.find("\nLABELS\n") + 8));
  std::vector<std::string> labels(count);
  for (std::string& label : labels) in >> label;
  return labels;
}

TEST(MakeMontage, EveryBuiltinLayoutReadsBackAsMade) {
  for (const char* name : {"standard_1020", "biosemi16", "biosemi64", "biosemi256", "GSN-HydroCel-32", "GSN-HydroCel-256"}) {
    SCOPED_TRACE(name);
    const Made made = make({name, std::nullopt, 0, std::nullopt, std::nullopt});
    ASSERT_EQ(made.result, MakeMontageResult::made) << made.messages;
    EXPECT_EQ(made.messages, "");
    const Montage montage = readBack(made.text);
    EXPECT_EQ(montage.gridColumns, montage.gridRows);
    EXPECT_EQ(montage.referenceCell, -1);
    // Each channel's node as the comment header lists it.
    std::istringstream header(made.text.substr(made.text.find("moved\n") + 6));
    for (int c = 0; c < montage.channelCount; ++c) {
      int channel = -1, node = -1, row = -1, column = -1;
      std::string label;
      header >> channel >> label >> node >> row >> column;
      header.ignore(1000, '\n');
      ASSERT_EQ(channel, c);
      EXPECT_EQ(montage.assignment[static_cast<std::size_t>(c)], node) << label;
      EXPECT_EQ(node, row * montage.gridColumns + column);
    }
  }
}

// Every built-in layout's montage, byte for byte as it was made before the
// search learnt to shift the grid finely (FNV-1a of the whole text): a change
// to the search must not move an electrode of a layout that placed.
TEST(MakeMontage, EveryBuiltinLayoutIsMadeAsBefore) {
  const std::pair<const char*, std::uint64_t> expected[] = {
      {"standard_1020", 0x7a29573b688edb5bu},    {"biosemi16", 0x0fd9a951328af183u},
      {"biosemi32", 0xe089f347be6a60adu},        {"biosemi64", 0x466389f4e18a6b60u},
      {"biosemi128", 0xe39dd37010f076a3u},       {"biosemi256", 0x03a9b986cf525705u},
      {"GSN-HydroCel-32", 0x26e9eb30125ad8d6u},  {"GSN-HydroCel-64_1.0", 0x29396f5e3b4859f3u},
      {"GSN-HydroCel-128", 0x16699bdbd45cb9aeu}, {"GSN-HydroCel-256", 0xa0e15f514c0b3a34u},
  };
  for (const auto& [name, hash] : expected) {
    SCOPED_TRACE(name);
    const Made made = make({name, std::nullopt, 0, std::nullopt, std::nullopt});
    ASSERT_EQ(made.result, MakeMontageResult::made) << made.messages;
    std::uint64_t h = 0xcbf29ce484222325u;
    // Up to the positions, which came later and move nothing.
    for (const char c : made.text.substr(0, made.text.find("POSITIONS\n")))
      h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    EXPECT_EQ(h, hash);
  }
}

TEST(MakeMontage, ChannelsAreMatchedWithoutRegardToCaseAndTheUnknownExcluded) {
  const Made made = make({"biosemi32", std::string("fp1, CZ,Nowhere,Oz,cz,Fp2"), 0, std::string("Pz"), std::nullopt});
  ASSERT_EQ(made.result, MakeMontageResult::made);
  EXPECT_EQ(made.messages, "veskan: Nowhere: no position in biosemi32; the channel is excluded\n");
  const Montage montage = readBack(made.text);
  ASSERT_EQ(montage.channelCount, 6);
  EXPECT_EQ(montage.electrodeCount, 5);  // four electrodes and the reference
  EXPECT_GE(montage.referenceCell, 0);
  EXPECT_LT(montage.assignment[2], 0);
  EXPECT_EQ(montage.assignment[1], montage.assignment[4]);
  EXPECT_NE(montage.assignment[0], montage.assignment[5]);
  EXPECT_EQ(labelsAfter(made.text, 6), (std::vector<std::string>{"fp1", "CZ", "Nowhere", "Oz", "cz", "Fp2"}));
  // The positions as projected, before placing moved them onto nodes: Fp1
  // front left, Fp2 its mirror, Cz the vertex, Oz and the reference Pz behind.
  ASSERT_EQ(montage.positions.size(), 6u);
  const auto& p = montage.positions;
  EXPECT_LT(p[0].x, -0.2);
  EXPECT_GT(p[0].y, 1.1);
  EXPECT_NEAR(p[5].x, -p[0].x, 1e-6);
  EXPECT_NEAR(p[5].y, p[0].y, 1e-6);
  EXPECT_NEAR(std::hypot(p[1].x, p[1].y), 0, 1e-6);
  EXPECT_EQ(p[1].x, p[4].x);
  EXPECT_LT(p[3].y, -1.1);
  ASSERT_TRUE(montage.referencePosition);
  EXPECT_NEAR(montage.referencePosition->x, 0, 1e-6);
  EXPECT_LT(montage.referencePosition->y, -0.4);
}

TEST(MakeMontage, TheReferenceIsNoChannel) {
  const Made made = make({"biosemi16", std::nullopt, 0, std::string("cz"), std::nullopt});
  ASSERT_EQ(made.result, MakeMontageResult::made);
  const Montage montage = readBack(made.text);
  EXPECT_EQ(montage.channelCount, 15);
  EXPECT_EQ(montage.electrodeCount, 16);
  const auto labels = labelsAfter(made.text, 15);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Cz"), 0);
  EXPECT_NE(made.text.find("\n    ref  Cz "), std::string::npos);
  const Made asChannel = make({"biosemi16", std::string("Fz,Cz,Pz,C3,C4"), 0, std::string("Cz"), std::nullopt});
  ASSERT_EQ(asChannel.result, MakeMontageResult::made);
  EXPECT_EQ(readBack(asChannel.text).assignment[1], -1);
  EXPECT_EQ(asChannel.messages, "veskan: Cz: the reference electrode; the channel is excluded\n");
}

TEST(MakeMontage, FailuresSayWhatIsWrong) {
  struct Case {
    MakeMontageRequest request;
    std::string message;
  };
  const std::string data = std::string(VESKAN_SOURCE_DIR) + "/layouts/tests/data/";
  const Case cases[] = {
      {{"biosemi17", std::nullopt, 0, std::nullopt, std::nullopt}, "veskan: biosemi17: neither a built-in layout"},
      {{data + "none.sfp", std::nullopt, 0, std::nullopt, std::nullopt}, "veskan: " + data + "none.sfp: cannot read the file"},
      {{"biosemi64", std::nullopt, 0, std::string("Q9"), std::nullopt}, "veskan: Q9: no such electrode in biosemi64"},
      {{"biosemi64", std::string("Q1,Q2"), 0, std::nullopt, std::nullopt}, "veskan: Q1: no position"},
      {{"biosemi64", std::string("Fz,,Cz"), 0, std::nullopt, std::nullopt}, "veskan: Fz,,Cz: the label '' is not 1 to 49"},
      {{"biosemi64", std::string("Fz,\"Cz\""), 0, std::nullopt, std::nullopt}, "veskan: Fz,\"Cz\": the label '\"Cz\"' is not"},
      {{"biosemi64", std::nullopt, 6, std::nullopt, std::nullopt}, "veskan: biosemi64: no 6 x 6 grid gives every electrode"},
  };
  for (const Case& c : cases) {
    std::string text = "untouched", messages;
    EXPECT_EQ(makeMontage(c.request, {}, text, messages), MakeMontageResult::failed) << c.message;
    EXPECT_EQ(messages.substr(0, c.message.size()), c.message);
    EXPECT_EQ(text, "");
  }
}

// The labels of one system's banks asked for in another: the few that happen
// to match are placed, the rest excluded, and the layout they belong to is named
// first.
TEST(MakeMontage, LabelsOfAnotherLayoutAreMatchedAndThatLayoutNamed) {
  std::string channels;
  for (const char bank : std::string("ABCDEFGH")) {
    for (int i = 1; i <= 16; ++i) channels += std::string(1, bank) + std::to_string(i) + ",";
  }
  channels += "EXG1,EXG2,EXG3,EXG4,EXG5,EXG6,EXG7,EXG8,GSR1,GSR2,Erg1";
  const Made made = make({"standard_1020", channels, 0, std::nullopt, std::nullopt});
  ASSERT_EQ(made.result, MakeMontageResult::made) << made.messages;
  EXPECT_EQ(made.messages.substr(0, made.messages.find('\n') + 1),
            "veskan: biosemi256 names 128 of these 139 channels, standard_1020 18\n");
  EXPECT_EQ(std::count(made.messages.begin(), made.messages.end(), '\n'), 1 + 139 - 18);
  const Montage montage = readBack(made.text);
  ASSERT_EQ(montage.channelCount, 139);
  std::vector<std::string> placed;
  const auto labels = labelsAfter(made.text, 139);
  for (std::size_t c = 0; c < labels.size(); ++c) {
    if (montage.assignment[c] >= 0) placed.push_back(labels[c]);
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"A1", "A2", "C1", "C2", "C3", "C4", "C5", "C6", "F1", "F2", "F3", "F4",
                                              "F5", "F6", "F7", "F8", "F9", "F10"}));
  // Given the layout they belong to, the 128 bank channels are placed (the
  // first half of each of its strips) and only the 11 others excluded.
  const Made own = make({"biosemi256", channels, 0, std::nullopt, std::nullopt});
  ASSERT_EQ(own.result, MakeMontageResult::made) << own.messages;
  EXPECT_EQ(std::count(own.messages.begin(), own.messages.end(), '\n'), 11);
  EXPECT_EQ(readBack(own.text).electrodeCount, 128);
  // No other layout names more: nothing to say.
  EXPECT_EQ(make({"biosemi128", std::string("A1,A2,B3,Cz"), 0, std::nullopt, std::nullopt}).messages,
            "veskan: Cz: no position in biosemi128; the channel is excluded\n");
  // When no grid works, the message shows the way out.
  const Made refused = make({"biosemi64", std::nullopt, 6, std::nullopt, std::nullopt});
  EXPECT_NE(refused.messages.find("; pick the channels to place with --channels=LABEL,LABEL,...\n"), std::string::npos);
}

TEST(MakeMontage, ARecordingGivesTheChannelsThroughTheCaller) {
  const std::string file = std::string(VESKAN_SOURCE_DIR) + "/recordings/tests/data/plain.edf";
  const RecordingLabels recording = [&](const std::string& path, std::vector<std::string>& labels, std::string&) {
    EXPECT_EQ(path, file);
    labels = {"Fz", "Cz", "Pz", "C3", "C4"};
    return true;
  };
  const Made made = make({"biosemi32", file, 0, std::nullopt, std::nullopt}, recording);
  ASSERT_EQ(made.result, MakeMontageResult::made);
  EXPECT_EQ(readBack(made.text).channelCount, 5);
  const Made refused = make({"biosemi32", file, 0, std::nullopt, std::nullopt},
                            [](const std::string&, std::vector<std::string>&, std::string& problem) {
                              problem = "not a recording";
                              return false;
                            });
  EXPECT_EQ(refused.result, MakeMontageResult::failed);
  EXPECT_EQ(refused.messages, "veskan: " + file + ": not a recording\n");
}

// Labels with a type before the electrode's name, as EDF files often have
// them: placed by their last word, said once, and kept whole in LABELS.
TEST(MakeMontage, LabelsWithATypeArePlacedByTheirLastWord) {
  const Made made = make({"standard_1020", std::string("EEG Fp1, EEG Cz,Fp2,EEG Xy"), 0, std::nullopt, std::nullopt});
  ASSERT_EQ(made.result, MakeMontageResult::made) << made.messages;
  EXPECT_EQ(made.messages,
            "veskan: EEG Fp1 taken as Fp1, and 1 more labels by their last word\n"
            "veskan: EEG Xy: no position in standard_1020; the channel is excluded\n");
  EXPECT_NE(made.text.find("\nLABELS\n\"EEG Fp1\" \"EEG Cz\" Fp2 \"EEG Xy\"\n"), std::string::npos) << made.text;
  const Montage montage = readBack(made.text);
  EXPECT_EQ(montage.labels, (std::vector<std::string>{"EEG Fp1", "EEG Cz", "Fp2", "EEG Xy"}));
  EXPECT_GE(montage.assignment[1], 0);
  EXPECT_LT(montage.assignment[3], 0);
  // One that has no blank is matched only as it stands.
  const Made one = make({"standard_1020", std::string("Fp1,EEG Fp2,Cz"), 0, std::nullopt, std::nullopt});
  EXPECT_EQ(one.messages, "veskan: EEG Fp2 taken as Fp2\n");
}

// A file of labels: one a line or separated by commas, blank lines skipped;
// a file that is neither labels nor a recording says so.
TEST(MakeMontage, AFileOfLabelsGivesTheChannels) {
  const auto dir = std::filesystem::temp_directory_path() / ("veskan-labels-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> labels;  // empty: refused with problem
    std::string problem;
  } cases[] = {
      {"lines.txt", "Fp1\r\nFp2\n\n  Cz  \n", {"Fp1", "Fp2", "Cz"}, ""},
      {"commas.txt", "Fp1, Fp2,EEG Cz\nPz", {"Fp1", "Fp2", "EEG Cz", "Pz"}, ""},
      {"binary.dat", std::string("Fp1\0\x01", 5), {}, "neither a recording (EDF, BDF, GDF, BrainVision .vhdr) nor"},
      {"control.txt", "Fp1\nF\x01p2\n", {}, "line 2: the label"},
      {"empty.txt", "\n \n", {}, "empty.txt: no label in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name, std::ios::binary) << c.text;
    const Made made = make({"standard_1020", (dir / c.name).string(), 0, std::nullopt, std::nullopt});
    if (c.labels.empty()) {
      EXPECT_EQ(made.result, MakeMontageResult::failed);
      EXPECT_NE(made.messages.find(c.problem), std::string::npos) << made.messages;
    } else {
      ASSERT_EQ(made.result, MakeMontageResult::made) << made.messages;
      EXPECT_EQ(readBack(made.text).labels, c.labels);
    }
  }
  std::filesystem::remove_all(dir);
}

// The program itself: status, standard output and standard error.
struct CommandRun {
  int status;
  std::string out, err;
};

CommandRun runVeskan(const std::string& arguments) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string out = (dir / ("veskan-mm-out-" + std::to_string(getpid()))).string();
  const std::string err = (dir / ("veskan-mm-err-" + std::to_string(getpid()))).string();
  const int raw = std::system((std::string(VESKAN_BINARY_DIR) + "/veskan " + arguments + " >" + out + " 2>" + err).c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::filesystem::remove(path);
    return s.str();
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

TEST(MakeMontageCommand, StatusAndOutput) {
  const std::string data = std::string(VESKAN_SOURCE_DIR) + "/layouts/tests/data/";
  const CommandRun made = runVeskan("--make-montage=" + data + "four.bvef --reference=Cz");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const Montage montage = readBack(made.out);
  EXPECT_EQ(montage.channelCount, 3);
  EXPECT_GE(montage.referenceCell, 0);

  const CommandRun grid = runVeskan("--make-montage=standard_1020 --channels=Fz,Cz,Pz,C3,C4 --grid=9");
  EXPECT_EQ(grid.status, 0) << grid.err;
  EXPECT_EQ(readBack(grid.out).gridColumns, 9);

  // --output: the same text in the file, nothing on standard output; a
  // failure leaves no file and no temporary behind.
  const auto dir = std::filesystem::temp_directory_path() / ("veskan-mm-dir-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "made.loc").string();
  const CommandRun toFile = runVeskan("--make-montage=standard_1020 --channels=Fz,Cz,Pz,C3,C4 --grid=9 --output=" + file);
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  std::stringstream written;
  written << std::ifstream(file).rdbuf();
  EXPECT_EQ(written.str(), grid.out);
  std::filesystem::remove(file);
  const CommandRun failed = runVeskan("--make-montage=biosemi64 --grid=5 --output=" + file);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  const CommandRun nowhere = runVeskan("--make-montage=biosemi16 --output=" + (dir / "no" / "x.loc").string());
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, "veskan: " + (dir / "no" / "x.loc").string() +
                             ": cannot write the montage: No such file or directory\n");
  std::filesystem::remove_all(dir);

  struct Case {
    const char* arguments;
    int status;
    const char* message;
  };
  const Case failures[] = {
      {"--make-montage=biosemi64 --grid=5", 1, "veskan: biosemi64: no 5 x 5 grid"},
      {"--make-montage=nothing", 1, "veskan: nothing: neither a built-in layout"},
      {"--make-montage=biosemi64 --grid=1", 2, "veskan: --grid needs a number"},
      {"--grid=9", 2, "veskan: --channels, --grid, --reference and --output go with --make-montage"},
      {"--output=x.loc", 2, "veskan: --channels, --grid, --reference and --output go with --make-montage"},
      {"--make-montage=biosemi16 --output=", 2, "veskan: --output needs a file name"},
      {"--make-montage=", 2, "veskan: --make-montage needs"},
  };
  for (const Case& c : failures) {
    const CommandRun run = runVeskan(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message) << c.arguments;
  }
}

// A FIFO as the position file or the channels is refused before it is
// opened, where an open would wait for a writer.
TEST(MakeMontageCommand, AFifoAsThePositionFileOrTheChannelsIsRefusedWithoutWaiting) {
  const auto dir = std::filesystem::temp_directory_path() / ("veskan-mm-fifo-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo.elc").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const CommandRun run = runVeskan("--make-montage=" + fifo + " --output=" + (dir / "out.loc").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "veskan: " + fifo + ": cannot read the file: not a regular file\n");
  // Named as --channels it is a file meant, not a one-label list.
  const CommandRun channels = runVeskan("--make-montage=standard_1020 --channels=" + fifo);
  EXPECT_EQ(channels.status, 1);
  EXPECT_EQ(channels.out, "");
  EXPECT_EQ(channels.err, "veskan: " + fifo + ": cannot read the file: not a regular file\n");
  std::filesystem::remove_all(dir);
}

// --output is checked as batch mode checks its outputs: a device, a FIFO or
// an input (the position file, the recording, the files its header names) is
// never replaced; a symbolic link is replaced itself, its target never.
TEST(MakeMontageCommand, OutputsAreNeverDevicesFifosOrInputs) {
  const auto dir = std::filesystem::temp_directory_path() / ("veskan-mm-kinds-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string data = std::string(VESKAN_SOURCE_DIR) + "/layouts/tests/data/";
  const std::string recordings = std::string(VESKAN_SOURCE_DIR) + "/recordings/tests/data/";
  std::filesystem::copy_file(data + "four.elc", dir / "p.elc");
  for (const char* name : {"plain.vhdr", "plain.eeg", "plain.vmrk"})
    std::filesystem::copy_file(recordings + name, dir / name);
  ASSERT_EQ(mkfifo((dir / "fifo.loc").c_str(), 0600), 0);
  const bool device = mknod((dir / "full.loc").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  const std::string d = dir.string() + "/";
  const std::string labels = " --channels=Fz,Cz,Pz,C3,C4 --grid=9";
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  std::vector<Case> cases = {
      {"--make-montage=standard_1020" + labels + " --output=" + d + "fifo.loc", 1,
       "veskan: " + d + "fifo.loc: cannot write the montage: not a regular file\n"},
      {"--make-montage=" + d + "p.elc --output=" + d + "p.elc", 2,
       "veskan: " + d + "p.elc: --output names the same file as the position file " + d +
           "p.elc, which is never replaced\n"},
      {"--make-montage=standard_1020 --channels=" + d + "plain.vhdr --output=" + d + "plain.vhdr", 2,
       "veskan: " + d + "plain.vhdr: --output names the same file as the recording " + d +
           "plain.vhdr, which is never replaced\n"},
      {"--make-montage=standard_1020 --channels=" + d + "plain.vhdr --output=" + d + "plain.vmrk", 2,
       "veskan: " + d + "plain.vmrk: --output names the same file as the recording's file " + d +
           "plain.vmrk, which is never replaced\n"},
  };
  if (device)
    cases.push_back({"--make-montage=standard_1020" + labels + " --output=" + d + "full.loc", 1,
                     "veskan: " + d + "full.loc: cannot write the montage: not a regular file\n"});
  const auto before = [&] {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      files.emplace_back(e.path().filename().string(), e.is_regular_file() ? e.file_size() : 0);
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto untouched = before();
  for (const Case& c : cases) {
    const CommandRun run = runVeskan(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(before(), untouched) << c.arguments;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.loc"));
  if (device) {
    EXPECT_TRUE(std::filesystem::is_character_file(dir / "full.loc"));
  }

  // Through a link: the link becomes the montage, the file it named stays as it was.
  std::ofstream(dir / "target.loc") << "kept";
  std::filesystem::create_symlink(dir / "target.loc", dir / "link.loc");
  const CommandRun linked = runVeskan("--make-montage=standard_1020" + labels + " --output=" + d + "link.loc");
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.loc"));
  std::stringstream target;
  target << std::ifstream(dir / "target.loc").rdbuf();
  EXPECT_EQ(target.str(), "kept");
  std::filesystem::remove_all(dir);
}

}  // namespace
