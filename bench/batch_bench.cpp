// A large batch run as a user starts it: two frame files of 20,000 frames of
// 64 channels, the whole matrix to .npy.  Reports the time, the peak memory
// of the run and what the inputs and the output take, side by side.
//
// usage: batch_bench [VESKAN [FRAMES]]   (default: the veskan beside this program, 20000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;

// Writes a montage and two frame files into a temporary directory, runs the program on them as a
// child process, and prints its time and peak memory beside the sizes of its input and output. The
// directory is removed at the end, and the exit status is 0 only if the child's was.
int main(int argc, char** argv) {
  const std::string veskan = argc > 1 ? argv[1] : (fs::path(argv[0]).parent_path() / ".." / "veskan").string();
  const int frames = argc > 2 ? std::atoi(argv[2]) : 20000;
  constexpr int channels = 64;
  const fs::path dir = fs::temp_directory_path() / ("veskan_batch_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);

  {
    std::FILE* m = std::fopen((dir / "m.loc").c_str(), "w");
    std::fprintf(m, "//LAYOUT\nCHANNELS %d\nFORMAT 8 x 8\nASSIGN", channels);
    for (int c = 0; c < channels; ++c) std::fprintf(m, " #%d", c);
    std::fputc('\n', m);
    std::fclose(m);
    // The fixed seed gives each run the same input, so that times can be compared.
    std::mt19937 random(7);
    std::normal_distribution<float> value(0, 10);
    for (const char* name : {"a.asc", "b.asc"}) {
      std::FILE* f = std::fopen((dir / name).c_str(), "w");
      for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) std::fprintf(f, c + 1 < channels ? "%.3f " : "%.3f\n", double(value(random)));
      std::fclose(f);
    }
  }

  // The clock starts after the input is written, so only the child's run is measured.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    chdir(dir.c_str());
    const std::string framesText = std::to_string(frames);
    execl(veskan.c_str(), veskan.c_str(), "--batch", "--values=out.npy", "a.asc", "b.asc", framesText.c_str(), "m.loc",
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without flushing output buffers copied from the
    // parent.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  // Counts only children already waited for, so it must come after waitpid. Linux gives ru_maxrss
  // in KiB, hence the single division by 1024 below.
  getrusage(RUSAGE_CHILDREN, &usage);

  const double mb = 1024.0 * 1024.0;
  const double inputs = double(fs::file_size(dir / "a.asc") + fs::file_size(dir / "b.asc")) / mb;
  // Four bytes a float: 2 * 20000 * 64 * 4 bytes are about 9.8 MB, against about 1526 MB for the
  // whole matrix.
  const double maps = 2.0 * frames * channels * 4 / mb;
  const double output = fs::exists(dir / "out.npy") ? double(fs::file_size(dir / "out.npy")) / mb : 0;
  std::printf("batch run %d x %d frames, %d channels: status %d\n", frames, frames, channels,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::printf("  time          %8.2f s  (%.1f million pairs a second)\n", seconds,
              double(frames) * frames / seconds / 1e6);
  std::printf("  peak memory   %8.1f MB\n", double(usage.ru_maxrss) / 1024.0);
  std::printf("  input maps    %8.1f MB  (both files as floats; text %.1f MB)\n", maps, inputs);
  std::printf("  output .npy   %8.1f MB  (peak memory / output = %.4f)\n", output,
              output > 0 ? double(usage.ru_maxrss) / 1024.0 / output : 0);
  fs::remove_all(dir);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
