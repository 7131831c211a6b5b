/*
 * Gives each blend worker its share of the items, rounded up.
 */
#include "engine/blend_workers.h"

#include <algorithm>

WorkerRange blendWorkerRange(int32_t worker, uint64_t count) {
  const uint64_t share = (count + kBlendWorkers - 1) / kBlendWorkers;
  // Clamping empties late shares: count 25 gives share 3, so worker 9 starts at 27, clamped to 25.
  const uint64_t first = std::min(uint64_t(worker) * share, count);
  const uint64_t end = std::min(first + share, count);
  return {first, end};
}
