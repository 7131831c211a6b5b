// Ten short-lived worker threads for one blend.
//
// Both blends of the compositing split their image into ten disjoint parts,
// run one thread per part and join them all before returning.
#pragma once

#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

inline constexpr int32_t kBlendWorkers = 10;

// Part `worker` (0..9) of `count` items: [k * h, min((k + 1) * h, count))
// with h = (count + 9) / 10; empty for the last workers of small counts.
struct WorkerRange {
  uint64_t first = 0;
  uint64_t end = 0;
};
WorkerRange blendWorkerRange(int32_t worker, uint64_t count);

// Starts workers[k].run() for all ten, then joins them in order. When a
// thread cannot be started, the ones already running are joined first and a
// std::system_error "thread constructor failed" follows.
template <typename Worker>
void runBlendWorkers(Worker (&workers)[kBlendWorkers]) {
  int32_t started = 0;
  try {
    for (; started < kBlendWorkers; ++started) workers[started].run();
  } catch (...) {
    for (int32_t k = 0; k < started; ++k) workers[k].thread->join();
    try {
      throw;
    } catch (const std::system_error& error) {
      throw std::system_error(error.code(), "thread constructor failed");
    }
  }
  for (Worker& worker : workers) worker.thread->join();
}
