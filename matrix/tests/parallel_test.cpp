// Thread placement of the matrix's jobs: pinned, every thread of a job holds
// a core of its own from the process's set, and each gets back the cores it
// had, the calling thread above all, also when the job throws.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "matrix/parallel.h"

namespace {

std::vector<int> ownCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int core = 0; core < CPU_SETSIZE; ++core)
    if (CPU_ISSET(core, &set)) cores.push_back(core);
  return cores;
}

struct Seen {
  std::thread::id thread;
  std::vector<int> cores;
};

// Runs `tasks` tasks on `threads`, each of the first ones waiting (a while at
// most) until that many threads have arrived, so that every thread of the
// team takes part; returns the cores each thread had inside the job.
std::vector<Seen> coresInsideAJob(MatrixThreads threads, int arrivals) {
  std::mutex mutex;
  std::vector<Seen> seen;
  std::atomic<int> arrived{0};
  matrixParallelFor(4 * arrivals, threads, 1, [&](int) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      bool known = false;
      for (const Seen& s : seen) known = known || s.thread == std::this_thread::get_id();
      if (known) return;
      seen.push_back({std::this_thread::get_id(), ownCores()});
    }
    ++arrived;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived < arrivals && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  });
  return seen;
}

TEST(MatrixPinning, EachThreadOfAJobHoldsACoreOfItsOwnAndTheCallerGetsItsCoresBack) {
  const std::vector<int> cores = ownCores();
  ASSERT_EQ(matrixCoresAllowed(), cores);
  if (cores.size() < 2) GTEST_SKIP() << "one core only: nothing to pin apart";
  const int threads = cores.size() >= 3 ? 3 : 2;
  for (int job = 0; job < 3; ++job) {
    const std::vector<Seen> seen = coresInsideAJob({threads, true}, threads);
    ASSERT_EQ(seen.size(), std::size_t(threads)) << "job " << job;
    std::vector<int> held;
    for (const Seen& s : seen) {
      ASSERT_EQ(s.cores.size(), 1u) << "job " << job;
      held.push_back(s.cores[0]);
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end()) << "two threads on one core";
    for (int core : held) EXPECT_NE(std::find(cores.begin(), cores.end(), core), cores.end()) << core;
    EXPECT_EQ(ownCores(), cores) << "job " << job;
  }
  // The workers leave the pinned team with the cores they had: unpinned,
  // the same number of threads runs where the system puts it (unless the
  // team fills a part of the machine given to the process, which pins it).
  if (!matrixPinsByDefault(threads)) {
    for (const Seen& s : coresInsideAJob(threads, threads)) EXPECT_EQ(s.cores, cores);
  }
}

// Given two of the machine's cores, a team of two holds one each without
// being asked; a team of one or of more than that, or the whole machine's,
// is not pinned.
TEST(MatrixPinning, ATeamThatFillsThePartOfTheMachineGivenIsPinned) {
  const std::vector<int> cores = ownCores();
  if (cores.size() < 3) GTEST_SKIP() << "fewer than three cores: no part of the machine to give";
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(cores[0], &two);
  CPU_SET(cores[1], &two);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const std::vector<int> given = ownCores();
  EXPECT_TRUE(matrixPinsByDefault(2));
  EXPECT_FALSE(matrixPinsByDefault(3));
  EXPECT_FALSE(matrixPinsByDefault(1));
  const std::vector<Seen> seen = coresInsideAJob(MatrixThreads(2), 2);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[0].cores.size(), 1u);
  ASSERT_EQ(seen[1].cores.size(), 1u);
  EXPECT_NE(seen[0].cores[0], seen[1].cores[0]);
  EXPECT_EQ(ownCores(), given);
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int core : cores) CPU_SET(core, &all);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  if (cores.size() < std::size_t(sysconf(_SC_NPROCESSORS_ONLN))) return;  // the process had a part already
  EXPECT_FALSE(matrixPinsByDefault(int(cores.size())));
}

TEST(MatrixPinning, TheCallerGetsItsCoresBackWhenTheJobThrows) {
  const std::vector<int> cores = ownCores();
  if (cores.size() < 2) GTEST_SKIP() << "one core only: nothing to pin apart";
  // A narrower set than the process's, so that giving back the process's
  // set would show.
  cpu_set_t narrower;
  CPU_ZERO(&narrower);
  CPU_SET(cores[0], &narrower);
  CPU_SET(cores[1], &narrower);
  ASSERT_EQ(sched_setaffinity(0, sizeof narrower, &narrower), 0);
  const std::vector<int> before = ownCores();
  std::atomic<int> pinnedCalls{0};
  EXPECT_THROW(matrixParallelFor(64, MatrixThreads(2, true), 1,
                                 [&](int i) {
                                   if (ownCores().size() == 1) ++pinnedCalls;
                                   if (i >= 32) throw std::runtime_error("stop");
                                 }),
               std::runtime_error);
  EXPECT_GT(pinnedCalls.load(), 0);
  EXPECT_EQ(ownCores(), before);
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int core : cores) CPU_SET(core, &all);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(MatrixPinning, MoreThreadsThanCoresRunUnpinned) {
  const std::vector<int> cores = ownCores();
  const int threads = int(cores.size()) + 1;
  std::atomic<int> calls{0}, pinned{0};
  matrixParallelFor(256, MatrixThreads(threads, true), 1, [&](int) {
    ++calls;
    if (ownCores() != cores) ++pinned;
  });
  EXPECT_EQ(calls.load(), 256);
  EXPECT_EQ(pinned.load(), 0);
  EXPECT_EQ(ownCores(), cores);
}

}  // namespace
