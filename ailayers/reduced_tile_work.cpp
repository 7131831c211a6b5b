// The working set of the float tiled prediction with reduced tiles.
#include "ailayers/reduced_tile_work.h"

#include <algorithm>

#include "ailayers/tile_copy.h"

ReducedTileWork::~ReducedTileWork() {
  stopTouching = true;
  job.wait();  // it uses the buffers
  for (image_template<float>& buffer : inputs) buffer.release();
  for (image_template<float>& buffer : results) buffer.release();
}

bool ReducedTileWork::allocate(const float* photo, int32_t width, int32_t height, int32_t channels,
                               const TileGrid& grid) {
  for (image_template<float>& buffer : inputs)
    if (!buffer.allocate(grid.tile, grid.tile, channels)) return false;
  return lattice.allocate(photo, width, height, channels, grid) && restorers[0].allocate(grid, channels) &&
         restorers[1].allocate(grid, channels);
}

void ReducedTileWork::startRestoring(const TileRestore& tile, const TileGrid& grid) {
  restoring = tile;
  restoreRows.reset(0, grid.keptHeight(tile.row, tile.output.height));
}

void ReducedTileWork::startPreparing(int64_t n, const TileGrid& grid) {
  preparing = lattice.claim(static_cast<int32_t>(n / grid.columns), static_cast<int32_t>(n % grid.columns));
  preparingInput = inputs[n % 3].data;
  prepareRows.reset(0, grid.tile);
}

const float* ReducedTileWork::keepResult(int64_t n, const float* result, int32_t outChannels,
                                         const TileGrid& grid) {
  image_template<float>& kept = results[n % 2];
  if (!kept.realloc(grid.tile, grid.tile, outChannels)) return nullptr;
  std::copy_n(result, kept.elementCount(), kept.data);
  return kept.data;
}

void ReducedTileWork::help(int slot) {
  restoreRows.take([&](int32_t first, int32_t end) { restorers[slot].restore(restoring, first, end); });
  prepareRows.take([&](int32_t first, int32_t end) { lattice.prepareRows(preparing, first, end, preparingInput); });
}

void ReducedTileWork::touchAhead(const TileGrid& grid, image_template<float> output, int64_t first, int64_t end) {
  constexpr int32_t kRows = 16;
  for (int64_t n = first; n < std::min(end, grid.count()); ++n)
    for (int32_t y = 0; y < grid.fullStep; y += kRows) {
      if (stopTouching.load(std::memory_order_relaxed)) return;
      touchKeptBlock(grid, static_cast<int32_t>(n / grid.columns), static_cast<int32_t>(n % grid.columns), output, y,
                     y + kRows);
    }
}

void ReducedTileWork::finishOnTwoThreads() {
  job.wait();
  runOnTwoThreads([this](int part) { help(part); });
}
