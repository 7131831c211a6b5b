// The working set of the float tiled prediction with reduced tiles.
#include "ailayers/reduced_tile_work.h"

#include <algorithm>

// Sets residueStopped before waiting so the job abandons the residue early, then finishes on this
// thread, with restorer 0, the restore it left. The buffers are released only after the job is
// done, because it may still be reading them.
ReducedTileWork::~ReducedTileWork() {
  residueStopped = true;
  job.wait();
  restoreRows.take([&](int32_t first, int32_t end) { restorers[0].restore(restoring, first, end); });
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

void ReducedTileWork::startPreparing(int64_t n, const TileGrid& grid) {
  // Tile n counts in grid order, for example with 5 columns tile 7 is row 1, column 2.
  preparing = lattice.claim(static_cast<int32_t>(n / grid.columns), static_cast<int32_t>(n % grid.columns));
  // Three inputs rotate so that the inputs of tiles n - 1, n and n + 1 never share a buffer.
  preparingInput = inputs[n % 3].data;
  prepareRows.reset(0, grid.tile);
}

void ReducedTileWork::startResidue(const TileRestore& tile, const TileGrid& grid) {
  residueOf = tile;
  residueRows.reset(0, grid.keptHeight(tile.row, tile.output.height));
}

void ReducedTileWork::startRestoring(const TileRestore& tile, const TileGrid& grid) {
  restoring = tile;
  restoreRows.reset(0, grid.keptHeight(tile.row, tile.output.height));
}

const float* ReducedTileWork::keepResult(int64_t n, const float* result, int32_t outChannels,
                                         const TileGrid& grid) {
  // Two copies alternate because tile n - 1's result may still be under restore while tile n's is
  // kept.
  image_template<float>& kept = results[n % 2];
  if (!kept.realloc(grid.tile, grid.tile, outChannels)) return nullptr;
  std::copy_n(result, kept.elementCount(), kept.data);
  return kept.data;
}

void ReducedTileWork::help(int slot) {
  prepareRows.take([&](int32_t first, int32_t end) { lattice.prepareRows(preparing, first, end, preparingInput); });
  restoreRows.take([&](int32_t first, int32_t end) { restorers[slot].restore(restoring, first, end); });
  // Once the flag is set, the residue rows not yet taken stay untaken.
  residueRows.take([&](int32_t first, int32_t end) { restorers[slot].writeResidue(residueOf, first, end); },
                   [&] { return !residueStopped.load(std::memory_order_relaxed); });
}

void ReducedTileWork::finishOnTwoThreads() {
  // The earlier job must end before both threads take rows together.
  job.wait();
  runOnTwoThreads([this](int part) { help(part); });
}
