// The photo reduced by K on the block lattice that all its tiles share.
//
// A reduced tile is the box reduction of tile x K photo pixels from its origin
// (column x step x K - margin, row x step x K - margin), K x K pixels to a
// block. Origins lie a multiple of K apart, so every tile cuts its blocks from
// one lattice: block (bx, by) averages the photo pixels from
// (bx x K - margin, by x K - margin), clamped to the photo, and tile (row,
// column) is the tile x tile window of blocks from (column x step, row x step).
// Reducing the lattice once instead of every tile on its own skips the
// overlap (2.6 times the photo with the engine's tile and step), and blocks
// that lie wholly beyond an edge are all alike, so one of them is reduced and
// the rest copied.
//
// Tiles run row by row, so the lattice is made as they first need it and
// kept in a ring of `tile` block rows: a tile row needs the rows of the one
// before it from `step` on, never further back.
#pragma once

#include <cstdint>

#include "ailayers/tile_grid.h"
#include "ailayers/utils_image.h"

class ReducedPhoto {
 public:
  // A tile, and the block rows and columns of the lattice that it is the
  // first to need.
  struct Claim {
    int32_t row, column;
    int32_t firstRow, endRow;
    int32_t firstColumn, endColumn;
  };

  ReducedPhoto() = default;
  ReducedPhoto(const ReducedPhoto&) = delete;
  ReducedPhoto& operator=(const ReducedPhoto&) = delete;
  ~ReducedPhoto() { ring.release(); }

  // The lattice of `grid` (factor 2 or more) over a width x height x channels
  // photo, which must outlive this object. False when memory ran out.
  bool allocate(const float* photo, int32_t width, int32_t height, int32_t channels, const TileGrid& grid);

  // Tiles must be claimed once each, in grid order, and each one prepared
  // (all its rows) before the next is claimed.
  Claim claim(int32_t row, int32_t column);

  // Rows [first, end) of a claimed tile's network input (tile x tile x
  // channels at `input`): reduces the lattice rows they need of the claim,
  // then copies them out. Two threads may share a tile by taking disjoint rows.
  void prepareRows(const Claim& claim, int32_t first, int32_t end, float* input);

 private:
  float* blockRow(int64_t row) const;
  void reduceRows(const Claim& claim, int32_t firstRow, int32_t endRow);
  void reduceRow(int64_t row, int32_t firstColumn, int32_t endColumn, float* out) const;
  void reduceClampedBlock(int64_t left, int64_t top, float* out) const;
  bool sameRows(int64_t a, int64_t b) const;
  bool sameColumns(int64_t a, int64_t b) const;

  const float* photo = nullptr;
  int32_t width = 0, height = 0, channels = 0;
  int32_t factor = 0, margin = 0, step = 0, tile = 0;
  image_template<float> ring;  // `tile` block rows of the whole lattice width
  // Claimed so far: every column of the rows before readyRows, and in the
  // rows [readyRows, bandEnd) of the current tile row the columns before readyColumns.
  int32_t readyRows = 0;
  int32_t bandEnd = 0;
  int32_t readyColumns = 0;
};
