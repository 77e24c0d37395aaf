// Recordings as they are found on a disk rather than as a converter writes
// them: headers renamed or sharing a data file, labels with a type before
// them, and the files of a recording that are not its header.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using FoundRecording = ProgramTest;

const fs::path data = fs::path(VESKAN_SOURCE_DIR) / "recordings/tests/data";

std::string replaced(std::string text, const std::string& old, const std::string& now) {
  const std::size_t at = text.find(old);
  EXPECT_NE(at, std::string::npos) << old;
  return at == std::string::npos ? text : text.replace(at, old.size(), now);
}

// A fresh folder for one test, with the temporary folder of its runs in it.
fs::path freshFolder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-found-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  return dir;
}

ProgramStart batchValues(const fs::path& dir, const fs::path& file, const std::string& values,
                         const std::string& montage) {
  ProgramStart start;
  start.arguments = {"--batch", "--values=" + (dir / values).string(), file.string(), file.string(), "all", montage};
  start.environment = {"TMPDIR=" + (dir / "tmp").string()};
  return start;
}

// The header's DataFile= and MarkerFile= say where the samples and markers
// are, whatever the header is called; a name with a folder is refused, and so
// is a data file that is not there.
TEST_F(FoundRecording, BrainVisionHeadersFindTheFilesTheyName) {
  const fs::path dir = freshFolder("brainvision");
  const std::string header = readAll(data / "plain.vhdr");
  fs::copy_file(data / "plain.eeg", dir / "plain.eeg");
  fs::copy_file(data / "plain.vmrk", dir / "plain.vmrk");
  fs::copy_file(data / "plain.vmrk", dir / "second.vmrk");
  fs::copy_file(data / "plain.eeg", dir / "samples.dat");
  std::ofstream(dir / "plain.vhdr", std::ios::binary) << header;
  const std::string montage = (dir / "m.loc").string();
  std::ofstream(montage) << "//LAYOUT CHANNELS 3 FORMAT 3 by 3 ASSIGN #0 #4 #8\n";
  const ProgramRun beside = run("beside", batchValues(dir, dir / "plain.vhdr", "plain.csv", montage));
  ASSERT_EQ(beside.status, 0) << beside.err;
  const std::string expected = readAll(dir / "plain.csv");
  ASSERT_FALSE(expected.empty());

  const struct {
    const char* name;
    std::string header;
    std::string cause;  // empty: the values of plain.vhdr
  } cases[] = {
      {"renamed.vhdr", header, ""},
      {"second.vhdr", replaced(header, "MarkerFile=plain.vmrk", "MarkerFile=second.vmrk"), ""},
      {"other.vhdr", replaced(header, "DataFile=plain.eeg", "DataFile=samples.dat"), ""},
      {"nomarkers.vhdr", replaced(header, "MarkerFile=plain.vmrk", "MarkerFile=gone.vmrk"), ""},
      {"passwd.vhdr", replaced(header, "DataFile=plain.eeg", "DataFile=../../../etc/passwd"),
       "BrainVision header: DataFile '../../../etc/passwd' is not a file name beside the header"},
      {"markers.vhdr", replaced(header, "MarkerFile=plain.vmrk", "MarkerFile=../plain.vmrk"),
       "BrainVision header: MarkerFile '../plain.vmrk' is not a file name beside the header"},
      {"gone.vhdr", replaced(header, "DataFile=plain.eeg", "DataFile=gone.eeg"),
       "BrainVision header: DataFile names gone.eeg beside it, which is not there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name, std::ios::binary) << c.header;
    const std::string values = std::string(c.name) + ".csv";
    const ProgramRun r = run(c.name, batchValues(dir, dir / c.name, values, montage));
    if (c.cause.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(readAll(dir / values), expected);
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    }
    // The links the signal library was shown are gone with the run.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  }
  fs::remove_all(dir);
}

ProgramStart command(const fs::path& dir, std::vector<std::string> arguments) {
  ProgramStart start;
  start.arguments = std::move(arguments);
  start.environment = {"TMPDIR=" + (dir / "tmp").string()};
  return start;
}

// EDF labels with their type before the electrode ("EEG Fp1"): a montage is
// made for them by their last word, keeps them whole in its LABELS (quoted),
// and the run reads the recording through it as it reads the same recording
// labelled "Fp1".  A file of labels, or labels with blanks, give the same.
TEST_F(FoundRecording, LabelsWithATypeMakeAMontageThatReadsTheRecording) {
  const fs::path dir = freshFolder("typed");
  std::string typed = readAll(data / "plain.edf");  // Fp1 Cz O2 Temp, 16 bytes a label from byte 256
  for (const auto& [k, label] : {std::pair{0, "EEG Fp1"}, {1, "EEG Cz"}, {2, "EEG O2"}})
    typed.replace(256 + 16 * std::size_t(k), 16, std::string(label) + std::string(16 - std::strlen(label), ' '));
  std::ofstream(dir / "typed.edf", std::ios::binary) << typed;
  std::ofstream(dir / "labels.txt") << "EEG Fp1\nEEG Cz, EEG O2\n";
  const std::string plainEdf = (data / "plain.edf").string(), typedEdf = (dir / "typed.edf").string();
  const struct {
    const char* name;
    std::string channels;
    std::string said;
  } montages[] = {
      {"plain.loc", plainEdf, ""},
      {"typed.loc", typedEdf, "EEG Fp1 taken as Fp1, and 2 more labels by their last word"},
      {"file.loc", (dir / "labels.txt").string(), "EEG Fp1 taken as Fp1, and 2 more labels by their last word"},
      {"listed.loc", "EEG Fp1,EEG Cz,EEG O2", "EEG Fp1 taken as Fp1, and 2 more labels by their last word"},
  };
  for (const auto& m : montages) {
    SCOPED_TRACE(m.name);
    const ProgramRun r = run(m.name, command(dir, {"--make-montage=standard_1020", "--channels=" + m.channels,
                                                   "--output=" + (dir / m.name).string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(m.said), std::string::npos) << r.err;
  }
  EXPECT_NE(readAll(dir / "typed.loc").find("LABELS\n\"EEG Fp1\" \"EEG Cz\" \"EEG O2\"\n"), std::string::npos);
  EXPECT_EQ(readAll(dir / "file.loc"), readAll(dir / "typed.loc"));
  EXPECT_EQ(readAll(dir / "listed.loc"), readAll(dir / "typed.loc"));

  const ProgramRun plain = run("plainrun", batchValues(dir, data / "plain.edf", "plain.csv", (dir / "plain.loc").string()));
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* montage : {"typed.loc", "file.loc"}) {
    SCOPED_TRACE(montage);
    const ProgramRun r = run(std::string("run") + montage, batchValues(dir, dir / "typed.edf", "typed.csv",
                                                                        (dir / montage).string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir / "typed.csv"), readAll(dir / "plain.csv"));
  }
  fs::remove_all(dir);
}

}  // namespace
