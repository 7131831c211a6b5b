// Geometry of the tiled prediction.
//
// A photo is covered by a grid of square tiles, each `tile` network pixels
// cut from tile x K photo pixels (K = the reduction factor). Tiles advance by
// step x K photo pixels and overlap by twice the margin; of each tile only the
// step x K block one margin in from its top-left corner is kept, so every
// photo pixel comes from exactly one tile, with a margin of context around it.
#pragma once

#include <algorithm>
#include <cstdint>

struct TileGrid {
  int32_t tile = 0;            // network tile side
  int32_t factor = 1;          // reduction K (1: the network sees photo pixels)
  bool restoreDetail = false;  // put back the detail the reduction loses
  int32_t fullTile = 0;        // tile x K: photo pixels per tile side
  int32_t fullStep = 0;        // step x K: side of the kept block
  int32_t margin = 0;          // (fullTile - fullStep) / 2
  int32_t rows = 0;
  int32_t columns = 0;

  int64_t count() const { return static_cast<int64_t>(rows) * columns; }
  // Photo position of a tile's top-left pixel (negative: left of or above the photo).
  int64_t originX(int32_t column) const { return static_cast<int64_t>(column) * fullStep - margin; }
  int64_t originY(int32_t row) const { return static_cast<int64_t>(row) * fullStep - margin; }
  // Photo position of a tile's kept block, and its size clipped to the photo.
  int64_t keptLeft(int32_t column) const { return static_cast<int64_t>(column) * fullStep; }
  int64_t keptTop(int32_t row) const { return static_cast<int64_t>(row) * fullStep; }
  int32_t keptWidth(int32_t column, int32_t photoWidth) const { return keptSize(keptLeft(column), photoWidth); }
  int32_t keptHeight(int32_t row, int32_t photoHeight) const { return keptSize(keptTop(row), photoHeight); }
  int32_t keptSize(int64_t start, int32_t photoSize) const {
    return static_cast<int32_t>(std::clamp<int64_t>(photoSize - start, 0, fullStep));
  }
};

// The grid over a width x height photo for a network tile side, a step and a
// signed factor (K = |factor|, at least 1; negative restores detail). Returns
// false when tile or step is below 1, the step exceeds the tile, or a tile
// side in photo pixels does not fit in 32 bits.
bool makeTileGrid(int32_t width, int32_t height, int32_t tile, int32_t step, int32_t factor, TileGrid& grid);
