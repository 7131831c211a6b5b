// Enlarging a reduced tile's result where it is kept, with the photo's detail.
#include "ailayers/tile_restore.h"

#include <algorithm>
#include <cstddef>

namespace {

// out = out - (low - photo) over the channels both have: the residue
// (enlarged low minus photo) taken off a result with another channel count.
void takeOffResidue(float* out, int32_t outChannels, const float* low, const float* photo, int32_t photoChannels,
                    int32_t pixels) {
  // Only the channels both buffers have are changed; with 4 result channels and 3 photo channels,
  // the fourth result channel keeps the plain enlarged value, while each pointer still advances by
  // its own stride.
  const int32_t shared = std::min(outChannels, photoChannels);
  for (int32_t p = 0; p < pixels; ++p, out += outChannels, low += photoChannels, photo += photoChannels)
    for (int32_t k = 0; k < shared; ++k) out[k] = out[k] - (low[k] - photo[k]);
}

}  // namespace

bool KeptBlockRestorer::allocate(const TileGrid& tileGrid, int32_t photoChannels) {
  grid = tileGrid;
  // lowRow holds one kept-block-wide row of enlarged(low); only restore's branch for a result with
  // a different channel count uses it.
  return window.init(grid.tile, grid.tile, grid.fullTile, grid.fullTile, grid.margin, grid.fullStep) &&
         lowRow.allocate(grid.fullStep, 1, photoChannels);
}

template <typename RowWork>
void KeptBlockRestorer::forEachRow(const TileRestore& tile, int32_t firstRow, int32_t endRow, const RowWork& work) {
  const image_template<float>& output = tile.output;
  // Clips to the photo: with height 1000, fullStep 256 and tile row 3, keptTop is 768, so only
  // block rows below 232 are visited.
  endRow = std::min(endRow, grid.keptHeight(tile.row, output.height));
  const std::size_t left = static_cast<std::size_t>(grid.keptLeft(tile.column));
  for (int32_t i = firstRow; i < endRow; ++i) {
    // The tile row is margin + i because the kept block starts one margin into the enlarged tile.
    const std::size_t photoPixel = static_cast<std::size_t>(grid.keptTop(tile.row) + i) * output.width + left;
    work(i, grid.margin + i, output.data + photoPixel * output.numChannels,
         tile.photo + photoPixel * tile.photoChannels);
  }
}

void KeptBlockRestorer::writeResidue(const TileRestore& tile, int32_t firstRow, int32_t endRow) {
  const int32_t blockWidth = grid.keptWidth(tile.column, tile.output.width);
  forEachRow(tile, firstRow, endRow, [&](int32_t, int32_t tileRow, float* out, const float* photo) {
    window.rowMinus(tile.low, photo, tile.photoChannels, tileRow, blockWidth, out);
  });
}

void KeptBlockRestorer::restore(const TileRestore& tile, int32_t firstRow, int32_t endRow) {
  const int32_t outChannels = tile.output.numChannels;
  const int32_t blockWidth = grid.keptWidth(tile.column, tile.output.width);
  forEachRow(tile, firstRow, endRow, [&](int32_t blockRow, int32_t tileRow, float* out, const float* photo) {
    if (!grid.restoreDetail) {
      window.row(tile.result, outChannels, tileRow, blockWidth, out);
    } else if (blockRow < tile.residueRows) {
      window.rowMinus(tile.result, out, outChannels, tileRow, blockWidth, out);
    } else if (outChannels == tile.photoChannels) {
      window.restoredRow(tile.result, tile.low, photo, outChannels, tileRow, blockWidth, out);
    } else {
      // When the channel counts differ, the result and low are enlarged separately and the residue
      // is taken off per shared channel.
      window.row(tile.result, outChannels, tileRow, blockWidth, out);
      window.row(tile.low, tile.photoChannels, tileRow, blockWidth, lowRow.data);
      takeOffResidue(out, outChannels, lowRow.data, photo, tile.photoChannels, blockWidth);
    }
  });
}
