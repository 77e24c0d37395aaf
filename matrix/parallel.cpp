#include "matrix/parallel.h"

#include <oneapi/tbb/task_scheduler_observer.h>
#include <sched.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

namespace {

// Holds every thread that enters its arena, the workers and the thread that
// asked for the job alike, to the core of the arena slot it takes, and gives
// it back the cores it had when it leaves.  The slots of one arena are
// distinct at any moment, so no two threads of a job share a core.  A thread
// whose cores cannot be read or set runs where the system puts it.
class MatrixCorePinning final : public oneapi::tbb::task_scheduler_observer {
 public:
  MatrixCorePinning(oneapi::tbb::task_arena& arena, std::vector<int> cores)
      : oneapi::tbb::task_scheduler_observer(arena), cores_(std::move(cores)) {
    observe(true);
  }

  void on_scheduler_entry(bool) override {
    const int slot = oneapi::tbb::this_task_arena::current_thread_index();
    if (slot < 0 || std::size_t(slot) >= cores_.size()) return;
    cpu_set_t previous;
    CPU_ZERO(&previous);
    if (sched_getaffinity(0, sizeof previous, &previous) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cores_[std::size_t(slot)], &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      saved_.emplace_back(std::this_thread::get_id(), previous);
    } catch (...) {
      // Without a place to remember them the old cores are given back now.
      (void)sched_setaffinity(0, sizeof previous, &previous);
    }
  }

  void on_scheduler_exit(bool) override {
    const std::thread::id self = std::this_thread::get_id();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = saved_.begin(); it != saved_.end(); ++it)
      if (it->first == self) {
        (void)sched_setaffinity(0, sizeof it->second, &it->second);
        saved_.erase(it);
        return;
      }
  }

 private:
  const std::vector<int> cores_;
  std::mutex mutex_;
  std::vector<std::pair<std::thread::id, cpu_set_t>> saved_;
};

struct KeptArena {
  int threads = 0;
  bool pinned = false;
  oneapi::tbb::task_arena* arena = nullptr;
  MatrixCorePinning* pinning = nullptr;  // none when unpinned
};

}  // namespace

std::vector<int> matrixCoresAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int core = 0; core < CPU_SETSIZE; ++core)
    if (CPU_ISSET(core, &set)) cores.push_back(core);
  return cores;
}

bool matrixPinsByDefault(int threads) {
  if (threads < 2) return false;
  static const long online = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  const int allowed = CPU_COUNT(&set);
  return allowed == threads && online > 0 && allowed < online;
}

// The arenas and their observers are never freed: they must outlive every
// caller, including static ones.
oneapi::tbb::task_arena* matrixKeptArena(int threads, bool pinned) {
  static std::mutex mutex;
  // Held through a pointer that is never freed either, so that nothing is
  // torn down while a static caller may still run.
  static auto* const arenas = new std::vector<KeptArena>;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const KeptArena& kept : *arenas)
    if (kept.threads == threads && kept.pinned == pinned) return kept.arena;
  if (arenas->size() >= 16) return nullptr;
  auto* arena = new oneapi::tbb::task_arena(threads);
  MatrixCorePinning* pinning = nullptr;
  if (pinned) {
    // Cores taken from the set the process had when the team was made; with
    // fewer cores than threads the team runs unpinned.
    std::vector<int> cores = matrixCoresAllowed();
    if (cores.size() >= std::size_t(threads)) {
      cores.resize(std::size_t(threads));
      pinning = new MatrixCorePinning(*arena, std::move(cores));
    }
  }
  arenas->push_back({threads, pinned, arena, pinning});
  return arena;
}
