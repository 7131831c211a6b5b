/*
 * Splits a range of rows into at most eight equal bands and runs them in parallel, with band 0 on
 * the calling thread.
 */
#include "engine/row_bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kMostBands = 8;
constexpr int32_t kRowsPerBandAtLeast = 64;  // below this a thread costs more than it saves

}  // namespace

void forRowBands(int32_t rows, const std::function<void(int32_t first, int32_t end)>& work) {
  if (rows <= 0) return;
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // For example, 200 rows on 16 processors gives min(16, 8, 200/64 + 1 = 4) = 4 bands of 50 rows.
  const int32_t bands = int32_t(std::min({processors, kMostBands, unsigned(rows / kRowsPerBandAtLeast) + 1}));
  const int32_t share = (rows + bands - 1) / bands;

  std::vector<std::thread> threads;
  for (int32_t first = share; first < rows; first += share) {  // band 0 stays on this thread
    const int32_t end = std::min(first + share, rows);
    try {
      threads.emplace_back(work, first, end);
    } catch (const std::system_error&) {
      work(first, end);
    }
  }
  work(0, std::min(share, rows));
  // Joining after band 0 keeps the call blocking until every band is done.
  for (std::thread& thread : threads) thread.join();
}
