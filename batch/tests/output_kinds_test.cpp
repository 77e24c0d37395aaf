// Every writer takes its outputs through batch mode's checks: --legend never
// turns a device or a FIFO into a file, and the files a recording's header
// names are inputs that no output replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "batch/tests/batch_run.h"

namespace {
using namespace batchrun;

TEST(OutputKinds, TheLegendIsNeverWrittenOverADeviceOrAFifo) {
  const fs::path dir = freshDirectory("OutputKindsLegend");
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  std::vector<std::string> names = {"fifo.png"};
  if (mknod((dir / "full.png").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) names.push_back("full.png");
  for (const std::string& name : names) {
    const Result r = run(dir, {"--legend=" + name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veskan: " + name + ": cannot write: not a regular file\n");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.png"));
  if (names.size() > 1) {
    EXPECT_TRUE(fs::is_character_file(dir / "full.png"));
  }
  EXPECT_EQ(run(dir, {"--legend=new.png"}).status, 0);
  EXPECT_TRUE(fs::is_regular_file(dir / "new.png"));
}

// A header whose DataFile= and MarkerFile= name r.npy and r.csv: a run that
// reads it never writes its values over them.
TEST(OutputKinds, TheFilesAHeaderNamesAreInputs) {
  const fs::path dir = freshDirectory("OutputKindsHeader");
  const std::string data = VESKAN_SOURCE_DIR "/recordings/tests/data/";
  std::string header = readAll(data + "plain.vhdr");
  for (const auto& [key, name] : {std::pair{"DataFile=", "r.npy"}, {"MarkerFile=", "r.csv"}}) {
    const std::size_t at = header.find(key);
    ASSERT_NE(at, std::string::npos);
    header.replace(at, header.find('\n', at) - at, std::string(key) + name);
  }
  writeFile(dir / "r.vhdr", header);
  fs::copy_file(data + "plain.eeg", dir / "r.npy");
  fs::copy_file(data + "plain.vmrk", dir / "r.csv");
  writeFile(dir / "L.loc", "three channels\n//LAYOUT\nCHANNELS 3\nFORMAT 3 x 3\nASSIGN #0 #4 #8\n");
  const std::string samples = readAll(dir / "r.npy"), markers = readAll(dir / "r.csv");
  ASSERT_EQ(run(dir, {"--batch", "--values=m.csv", "r.vhdr", "r.vhdr", "10", "L.loc"}).status, 0);
  for (const char* output : {"r.npy", "r.csv"}) {
    const Result r = run(dir, {"--batch", std::string("--values=") + output, "r.vhdr", "r.vhdr", "10", "L.loc"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veskan: " + std::string(output) +
                         ": --values names the same file as the recording's data or marker file '" +
                         fs::canonical(dir / output).string() + "', which is never replaced\n");
  }
  EXPECT_EQ(readAll(dir / "r.npy"), samples);
  EXPECT_EQ(readAll(dir / "r.csv"), markers);
}

}  // namespace
