#pragma once
// The matrix folder's one way of spreading work over the cores.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "matrix/matrix_threads.h"

// Making a thread team costs more than a small matrix takes, so each team
// size asked for keeps its arena for the life of the process, a pinned one
// apart from an unpinned one (null once sixteen have one: the caller then
// makes a team of its own, unpinned).
oneapi::tbb::task_arena* matrixKeptArena(int threads, bool pinned = false);

// The cores the calling thread may run on, in ascending order (empty when
// the system does not say).
std::vector<int> matrixCoresAllowed();

// Whether a team of `threads` is pinned although not asked to be: when the
// process has been given a part of the machine's cores (taskset, a cpuset)
// and the team fills exactly that part.  Those cores are then the job's
// own, and a system that packs runnable threads onto few cores would
// otherwise stack a short job's threads on one of them.
bool matrixPinsByDefault(int threads);

// Runs body(i) for i = 0 .. count - 1 on up to `threads` threads (all cores
// for a count of 0 or less).  The library's scheduler hands out the work in
// pieces, so a thread that the system has put aside holds up only its own
// piece.
template <class Body>
void matrixParallelFor(int count, MatrixThreads threads, std::size_t grain, const Body& body) {
  if (count <= 0) return;
  // No more than the cores the process may use: the scheduler gives no more
  // workers than that, and says so on standard error when asked.  More
  // threads than cores still run unpinned, as asked.
  const int cores = oneapi::tbb::info::default_concurrency();
  const bool pinned = threads.pinned && threads.count <= cores;
  const int team = threads.count > 0 ? std::min(threads.count, cores) : threads.pinned ? cores : 0;
  if (team == 1 || std::size_t(count) <= grain) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  const auto run = [&] {
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<int>(0, count, grain),
                              [&](const oneapi::tbb::blocked_range<int>& range) {
                                for (int i = range.begin(); i < range.end(); ++i) body(i);
                              });
  };
  if (team <= 0) {
    const int all = oneapi::tbb::info::default_concurrency();
    if (matrixPinsByDefault(all))
      if (oneapi::tbb::task_arena* arena = matrixKeptArena(all, true)) {
        arena->execute(run);
        return;
      }
    run();
    return;
  }
  if (oneapi::tbb::task_arena* arena =
          matrixKeptArena(team, pinned || (threads.count <= cores && matrixPinsByDefault(team)))) {
    arena->execute(run);
    return;
  }
  oneapi::tbb::task_arena arena(team);
  arena.execute(run);
}
