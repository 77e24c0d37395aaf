#include "matrix/parallel.h"

#include <mutex>
#include <utility>
#include <vector>

// The arenas are never freed: they must outlive every caller, including
// static ones.
oneapi::tbb::task_arena* matrixKeptArena(int threads) {
  static std::mutex mutex;
  // Held through a pointer that is never freed either, so that nothing is
  // torn down while a static caller may still run.
  static auto* const arenas = new std::vector<std::pair<int, oneapi::tbb::task_arena*>>;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [size, arena] : *arenas)
    if (size == threads) return arena;
  if (arenas->size() >= 16) return nullptr;
  auto* arena = new oneapi::tbb::task_arena(threads);
  arenas->emplace_back(threads, arena);
  return arena;
}
