// Damaged recordings through the program as a user runs it: each is a reading
// error with one line of cause on standard error and status 1, however the
// signal library fares with it, and nothing of the library's own is printed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "shell/tests/program_run.h"

namespace {

using namespace programrun;
using RecordingFault = ProgramTest;

const fs::path data = fs::path(VESKAN_SOURCE_DIR) / "recordings/tests/data";

std::string withLine(const fs::path& from, const std::string& old, const std::string& now) {
  std::string text = readAll(from);
  const std::size_t at = text.find(old);
  EXPECT_NE(at, std::string::npos) << old;
  return at == std::string::npos ? text : text.replace(at, old.size(), now);
}

// A BrainVision recording in a directory of its own: the fixture's header with
// one change, its data under the header's name and its markers.
fs::path brainVision(const fs::path& dir, const std::string& name, const std::string& old, const std::string& now) {
  fs::create_directories(dir / name);
  std::ofstream(dir / name / (name + ".vhdr"), std::ios::binary) << withLine(data / "plain.vhdr", old, now);
  fs::copy_file(data / "plain.eeg", dir / name / (name + ".eeg"), fs::copy_options::overwrite_existing);
  fs::copy_file(data / "plain.vmrk", dir / name / "plain.vmrk", fs::copy_options::overwrite_existing);
  return dir / name / (name + ".vhdr");
}

fs::path edf(const fs::path& dir, const std::string& name, std::size_t at, const std::string& field) {
  std::string bytes = readAll(data / "plain.edf");
  std::ofstream(dir / name, std::ios::binary) << bytes.replace(at, field.size(), field);
  return dir / name;
}

fs::path cntCut(const fs::path& dir) {
  const std::string bytes = readAll(data / "plain.cnt");
  std::ofstream(dir / "cut.cnt", std::ios::binary) << bytes.substr(0, bytes.size() - 9);
  return dir / "cut.cnt";
}

TEST_F(RecordingFault, DamagedRecordingsAreReadingErrorsWithOneLineOfCause) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-recording-fault-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "m.loc") << "//LAYOUT CHANNELS 3 FORMAT 3 by 3 ASSIGN #0 #4 #8\n";
  const fs::path fifoMarkers = brainVision(dir, "fifo", "", "");
  fs::remove(dir / "fifo" / "plain.vmrk");
  ASSERT_EQ(mkfifo((dir / "fifo" / "plain.vmrk").c_str(), 0600), 0);
  const struct {
    const char* what;
    fs::path file;
    std::string cause;
  } cases[] = {
      // The library wrote past its channel table for this one, in the program's own process.
      {"no channel lines", brainVision(dir, "nochan", "[Channel Infos]", "[Other Infos]"),
       "BrainVision header: there is no [Channel Infos] section"},
      // So did one whose data file's name had no extension.
      {"a data file elsewhere", brainVision(dir, "passwd", "DataFile=plain.eeg", "DataFile=../../../../../../../etc/passwd"),
       "BrainVision header: DataFile '../../../../../../../etc/passwd' is not a file name beside the header"},
      {"markers from a FIFO", fifoMarkers, "its marker file plain.vmrk is not a regular file"},
      {"a digital range of nothing", edf(dir, "digital.edf", 256 + 4 * 120 + 8, "32767   "), "channel Cz: "},
      {"a damaged signal count", edf(dir, "signals.edf", 252, "4x  "), "EDF header: the number of signals"},
      {"a damaged header size", edf(dir, "size.edf", 184, "12x0    "), "EDF header: the header size"},
      // The library allocated the length of an event table beyond the file's end.
      {"a CNT file without its event table", cntCut(dir), "Neuroscan CNT header: the file ends inside the head"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramStart start;
    start.arguments = {"--batch", "--values=" + (dir / "o.npy").string(), c.file.string(), c.file.string(), "10",
                       (dir / "m.loc").string()};
    const ProgramRun r = run("fault" + std::to_string(++n), start);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("veskan: ")) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "o.npy"));
  }
  // On the form: the message, and the cause on standard error only.
  const std::string nochan = (dir / "nochan" / "nochan.vhdr").string();
  const ProgramRun r = run("form", "Enter F10 dump:after x Esc y", nochan + " " + nochan + " 10 " + (dir / "m.loc").string());
  EXPECT_EQ(r.dump("after").message(), "ERROR: Reading error, press any key...");
  EXPECT_NE(r.err.find("[Channel Infos]"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  fs::remove_all(dir);
}

// The process that reads a recording for the program ends with it, however
// the program ends: here by SIGTERM in the middle of a long reading.
TEST_F(RecordingFault, NoReadingProcessOutlivesTheProgram) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-recording-end-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // 200000 data records of 50 frames, a sparse file of 80 MB read whole.
  std::string edf = readAll(data / "plain.edf").substr(0, 256 * 5);
  edf.replace(236, 8, "200000  ");
  std::ofstream(dir / "long.edf", std::ios::binary) << edf;
  fs::resize_file(dir / "long.edf", edf.size() + 200000 * 400);
  std::ofstream(dir / "m.loc") << "//LAYOUT CHANNELS 3 FORMAT 3 by 3 ASSIGN #0 #4 #8\n";
  const std::string file = (dir / "long.edf").string(), values = "--values=" + (dir / "o.npy").string(),
                    montage = (dir / "m.loc").string();
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(VESKAN_BINARY_DIR "/veskan", "veskan", "--batch", values.c_str(), file.c_str(), file.c_str(), "all",
          montage.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The reading process, once the program has started it.
  pid_t reader = 0;
  const fs::path children = "/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/children";
  for (int i = 0; i < 5000 && reader == 0; ++i) {
    std::ifstream(children) >> reader;
    if (reader == 0) usleep(1000);
  }
  ASSERT_GT(reader, 0) << "the program started no reading process";
  // Settled in: the library has the recording open.
  const auto reading = [&] {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(reader) + "/fd", error))
      if (fs::read_symlink(fd.path(), error) == dir / "long.edf") return true;
    return false;
  };
  for (int i = 0; i < 5000 && !reading(); ++i) usleep(1000);
  // Stopped, it stands for a reader held up inside the library: it cannot
  // notice that the program has gone, so only the kernel can end it.
  kill(reader, SIGSTOP);
  kill(program, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Gone, or at most a zombie about to be reaped by its new parent.
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(reader) + "/stat");
    std::string pid, name, state;
    gone = !(stat >> pid >> name >> state) || state == "Z";
    if (!gone) usleep(1000);
  }
  EXPECT_TRUE(gone) << "the reading process " << reader << " outlived the program";
  if (!gone) kill(reader, SIGKILL);
  fs::remove_all(dir);
}

// Channels left out for a unit that is no voltage are each said, with the unit.
TEST_F(RecordingFault, ChannelsOfAnotherUnitAreNamedWithTheirUnit) {
  const fs::path dir = fs::temp_directory_path() / ("veskan-recording-units-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // F3 and Oz stay, so that a montage is made.
  std::ofstream(dir / "plain.vhdr", std::ios::binary) << withLine(data / "plain.vhdr", "Ch2=F4,,0.2,uV", "Ch2=CP5,,0.2,BS");
  fs::copy_file(data / "plain.eeg", dir / "plain.eeg");
  const ProgramRun r = run("units", "", "--make-montage=standard_1020 --channels=" + (dir / "plain.vhdr").string());
  EXPECT_NE(r.err.find("veskan: CP5: unit BS, not a voltage; the channel is left out\n"), std::string::npos) << r.err;
  fs::remove_all(dir);
}

}  // namespace
