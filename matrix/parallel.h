#pragma once
// The matrix folder's one way of spreading work over the cores.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>

// Making a thread team costs more than a small matrix takes, so each team
// size asked for keeps its arena for the life of the process (null once
// sixteen sizes have one: the caller then makes a team of its own).
oneapi::tbb::task_arena* matrixKeptArena(int threads);

// Runs body(i) for i = 0 .. count - 1 on up to `threads` threads (all cores
// for 0 or less).  The library's scheduler hands out the work in pieces, so
// a thread that the system has put aside holds up only its own piece.
template <class Body>
void matrixParallelFor(int count, int threads, std::size_t grain, const Body& body) {
  if (count <= 0) return;
  if (threads == 1 || std::size_t(count) <= grain) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  const auto run = [&] {
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<int>(0, count, grain),
                              [&](const oneapi::tbb::blocked_range<int>& range) {
                                for (int i = range.begin(); i < range.end(); ++i) body(i);
                              });
  };
  if (threads <= 0) {
    run();
    return;
  }
  if (oneapi::tbb::task_arena* arena = matrixKeptArena(threads)) {
    arena->execute(run);
    return;
  }
  oneapi::tbb::task_arena arena(threads);
  arena.execute(run);
}
