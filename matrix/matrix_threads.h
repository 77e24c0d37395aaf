#pragma once
// The threads a matrix job runs on, as every caller passes them down.

// count <= 0 means one thread for each core the process may use.  pinned
// holds each of the job's threads to a core of its own while the job runs:
// a system that packs runnable threads onto few cores can otherwise leave
// the helpers of so short a job waiting behind the calling thread.  Pinning
// never changes a result, and a job runs unpinned where the process may not
// use enough cores or the system refuses.
struct MatrixThreads {
  int count = 0;
  bool pinned = false;
  // From a bare count, as most callers have only that.
  constexpr MatrixThreads(int threadCount = 0, bool pinThreads = false) : count(threadCount), pinned(pinThreads) {}
};
