// Recordings as they are found on a disk rather than as a converter writes
// them: headers renamed or sharing a data file, labels with a type before
// them, and the files of a recording that are not its header.
#include <gtest/gtest.h>

#include <algorithm>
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

// A file that is a part of a recording, or a recording of a format that is
// not read, is named with what to give instead, never "not one complete
// frame"; a text frame file is read whatever its name.
TEST_F(FoundRecording, TheWrongFileOfARecordingIsNamed) {
  const fs::path dir = freshFolder("parts");
  for (const char* part : {"plain.vhdr", "plain.eeg", "plain.vmrk"}) fs::copy_file(data / part, dir / part);
  fs::copy_file(data / "plain.eeg", dir / "alone.eeg");
  fs::copy_file(fs::path(VESKAN_SOURCE_DIR) / "examples/rest1.asc", dir / "text.eeg");
  // EGI simple binary: version 4, 2020-01-01 10:00:00, 250 Hz, 3 channels, 16 bits.
  std::string egi;
  for (const int field : {0, 4, 2020, 1, 1, 10, 0, 0, 0, 0, 250, 3, 1, 16, 0, 100, 0})
    egi += {static_cast<char>(field >> 8), static_cast<char>(field & 0xff)};
  std::ofstream(dir / "egi.raw", std::ios::binary) << egi << std::string(600, '\x01');
  std::ofstream(dir / "old.set", std::ios::binary) << "MATLAB 5.0 MAT-file, Platform: GLNXA64" << std::string(200, '\0');
  std::ofstream(dir / "new.set", std::ios::binary) << "MATLAB 7.3 MAT-file, Platform: GLNXA64" << std::string(200, '\0');
  for (const char* part : {"samples.set", "samples.fdt", "plain.set"}) fs::copy_file(data / part, dir / part);
  fs::copy_file(data / "samples.fdt", dir / "alone.fdt");
  std::ofstream(dir / "scan.cnt", std::ios::binary) << std::string("Version 3.0\0", 12) << std::string(900, '\0');
  const std::string montage = (fs::path(VESKAN_SOURCE_DIR) / "examples/1020.loc").string();
  const struct {
    const char* file;
    std::string cause;  // empty: read as frames
  } cases[] = {
      {"plain.eeg", "the samples of a BrainVision recording, which is read through its header: give plain.vhdr"},
      {"plain.vmrk", "the markers of a BrainVision recording, which is read through its header: give plain.vhdr"},
      {"alone.eeg", "the samples of a BrainVision recording, which is read through its header: give the recording's .vhdr"},
      {"egi.raw", "an EGI simple binary file (.raw), which veskan does not read: export it to EDF or BrainVision"},
      {"old.set", "EEGLAB dataset: the MATLAB header's byte-order mark (bytes 126-127) is neither IM nor MI"},
      {"new.set", "EEGLAB dataset: a MATLAB 7.3 file (HDF5), which veskan does not read: save it from EEGLAB as a "
                  "version 6 or 7 MATLAB file"},
      {"samples.fdt", "the samples of an EEGLAB dataset, which is read through its .set: give samples.set"},
      {"alone.fdt", "the samples of an EEGLAB dataset, which is read through its .set: give the dataset's .set"},
      {"scan.cnt", "Neuroscan CNT header: the number of channels (bytes 370-371) is 0"},
      {"v4.cnt", "a Neuroscan CNT file, which veskan does not read"},
      {"v4.eeg", "a Neuroscan file (CNT, EEG or AVG), which veskan does not read"},
      {"text.eeg", ""},
      {"plain.cnt", ""},
      {"plain.set", ""},
      {"samples.set", ""},
  };
  std::ofstream(dir / "v4.cnt", std::ios::binary) << "Version 4.3" << std::string(900, '\0');
  fs::copy_file(dir / "v4.cnt", dir / "v4.eeg");
  fs::copy_file(data / "plain.cnt", dir / "plain.cnt");
  std::ofstream(dir / "m3.loc") << "//LAYOUT CHANNELS 3 FORMAT 3 by 3 ASSIGN #0 #4 #8\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const bool three = std::string(c.file).ends_with(".cnt") || std::string(c.file).ends_with(".set");
    const ProgramRun r = run(c.file, batchValues(dir, dir / c.file, "v.csv", three ? (dir / "m3.loc").string() : montage));
    if (c.cause.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("veskan: " + (dir / c.file).string() + ": ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(": ERROR: Reading error: " + c.cause), std::string::npos) << r.err;
  }
  fs::remove_all(dir);
}

}  // namespace
