// Recordings as they are found on a disk rather than as a converter writes
// them: headers renamed or sharing a data file, labels with a type before
// them, and the files of a recording that are not its header.
#include <gtest/gtest.h>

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

}  // namespace
