// The photo reduced by K on the block lattice of its tiles.
#include "ailayers/reduced_photo.h"

#include <algorithm>
#include <cstddef>

#include "ailayers/utils_image_resize.h"

bool ReducedPhoto::allocate(const float* source, int32_t photoWidth, int32_t photoHeight, int32_t photoChannels,
                            const TileGrid& grid) {
  photo = source;
  width = photoWidth;
  height = photoHeight;
  channels = photoChannels;
  factor = grid.factor;
  margin = grid.margin;
  step = grid.fullStep / grid.factor;
  tile = grid.tile;
  readyRows = bandEnd = readyColumns = 0;
  const int64_t latticeWidth = static_cast<int64_t>(std::max(grid.columns - 1, 0)) * step + tile;
  return latticeWidth <= INT32_MAX && ring.allocate(static_cast<int32_t>(latticeWidth), tile, channels);
}

ReducedPhoto::Claim ReducedPhoto::claim(int32_t row, int32_t column) {
  const int32_t top = row * step;
  if (top + tile != bandEnd) {  // a new tile row: the one before is complete
    readyRows = bandEnd;
    bandEnd = top + tile;
    readyColumns = 0;
  }
  const Claim claimed = {row, column, std::max(readyRows, top), bandEnd, readyColumns, column * step + tile};
  readyColumns = claimed.endColumn;
  return claimed;
}

void ReducedPhoto::prepareRows(const Claim& claim, int32_t first, int32_t end, float* input) {
  const int32_t top = claim.row * step;  // the lattice row of the tile's first row
  const int32_t firstNew = std::max(top + first, claim.firstRow);
  const int32_t endNew = std::min(top + end, claim.endRow);
  if (firstNew < endNew) reduceRows(claim, firstNew, endNew);

  const std::size_t tileRow = static_cast<std::size_t>(tile) * channels;
  const std::size_t offset = static_cast<std::size_t>(claim.column) * step * channels;
  for (int32_t j = first; j < end; ++j) std::copy_n(blockRow(top + j) + offset, tileRow, input + j * tileRow);
}

// Lattice rows [firstRow, endRow) over the claim's columns. A row beyond the
// photo's top or bottom edge repeats the one before it when that one was made
// here too.
void ReducedPhoto::reduceRows(const Claim& claim, int32_t firstRow, int32_t endRow) {
  const std::size_t length = static_cast<std::size_t>(claim.endColumn - claim.firstColumn) * channels;
  const std::size_t offset = static_cast<std::size_t>(claim.firstColumn) * channels;
  for (int32_t row = firstRow; row < endRow; ++row) {
    float* out = blockRow(row) + offset;
    if (row > firstRow && sameRows(row - 1, row))
      std::copy_n(blockRow(row - 1) + offset, length, out);
    else
      reduceRow(row, claim.firstColumn, claim.endColumn, out);
  }
}

float* ReducedPhoto::blockRow(int64_t row) const {
  return ring.data + static_cast<std::size_t>(row % tile) * ring.width * channels;
}

// One block row over columns [firstColumn, endColumn). Blocks inside the
// photo are averaged straight from it, a run at a time; blocks that reach
// past an edge are clamped pixel by pixel, or copied from the block before
// when both lie wholly beyond the same edge.
void ReducedPhoto::reduceRow(int64_t row, int32_t firstColumn, int32_t endColumn, float* out) const {
  const std::size_t photoRow = static_cast<std::size_t>(width) * channels;
  const int64_t top = row * factor - margin;
  // The block row's photo rows as a first row and a distance between rows (0
  // when all of them clamp to one edge row); null when only some of them do.
  const float* rows = nullptr;
  std::size_t rowStride = 0;
  if (top >= 0 && top + factor <= height) {
    rows = photo + static_cast<std::size_t>(top) * photoRow;
    rowStride = photoRow;
  } else if (top + factor - 1 <= 0) {
    rows = photo;
  } else if (top >= height - 1) {
    rows = photo + static_cast<std::size_t>(height - 1) * photoRow;
  }

  auto inside = [&](int64_t column) {
    const int64_t left = column * factor - margin;
    return left >= 0 && left + factor <= width;
  };
  for (int32_t column = firstColumn; column < endColumn;) {
    float* to = out + static_cast<std::size_t>(column - firstColumn) * channels;
    const int64_t left = static_cast<int64_t>(column) * factor - margin;
    if (rows != nullptr && inside(column)) {
      int32_t end = column + 1;
      while (end < endColumn && inside(end)) ++end;
      const std::size_t first = static_cast<std::size_t>(left) * channels;
      boxAverageBlocks(rows + first, rowStride, photoRow - first, end - column, factor, channels, to);
      column = end;
      continue;
    }
    if (column > firstColumn && sameColumns(column - 1, column))
      std::copy_n(to - channels, channels, to);
    else
      reduceClampedBlock(left, top, to);
    ++column;
  }
}

// The box average of the block from (left, top) with every pixel clamped to
// the photo, in the order of boxAverageBlocks (column by column).
void ReducedPhoto::reduceClampedBlock(int64_t left, int64_t top, float* out) const {
  const float scale = 1.0f / static_cast<float>(factor) / static_cast<float>(factor);
  for (int32_t c = 0; c < channels; ++c) {
    float sum = 0.0f;
    for (int32_t dx = 0; dx < factor; ++dx) {
      const int64_t x = std::clamp<int64_t>(left + dx, 0, width - 1);
      for (int32_t dy = 0; dy < factor; ++dy) {
        const int64_t y = std::clamp<int64_t>(top + dy, 0, height - 1);
        sum += photo[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * channels + c];
      }
    }
    out[c] = sum * scale;
  }
}

// Block rows (columns) that both lie wholly beyond the same edge of the photo
// repeat one photo row (column) and so hold the same values.
bool ReducedPhoto::sameRows(int64_t a, int64_t b) const {
  auto above = [&](int64_t row) { return row * factor - margin + factor - 1 <= 0; };
  auto below = [&](int64_t row) { return row * factor - margin >= height - 1; };
  return (above(a) && above(b)) || (below(a) && below(b));
}

bool ReducedPhoto::sameColumns(int64_t a, int64_t b) const {
  auto leftOf = [&](int64_t column) { return column * factor - margin + factor - 1 <= 0; };
  auto rightOf = [&](int64_t column) { return column * factor - margin >= width - 1; };
  return (leftOf(a) && leftOf(b)) || (rightOf(a) && rightOf(b));
}
