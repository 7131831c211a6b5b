// A reduced tile's network result, brought back to full size where it is kept.
//
// Of a tile's result enlarged by K only the kept block reaches the output, so
// only the kept block is enlarged, straight into the output. With detail
// restored each kept pixel becomes
//     enlarged(result) - (enlarged(low) - photo)
// in that order: the value the whole-tile steps give (imageNonDestructiveDownscale
// of the filled tile, then imageArrNonDestructiveUpsample of the result), bit
// for bit, without the tile-sized residue and enlargement buffers. The
// residue (enlarged(low) - photo) needs only the network's input, so rows of
// it can be written into the output while the network runs, leaving one
// enlargement and a subtraction for after.
#pragma once

#include <cstdint>

#include "ailayers/tile_grid.h"
#include "ailayers/utils_image.h"
#include "ailayers/utils_image_resize.h"

// What restoring the kept block of one tile reads and writes.
struct TileRestore {
  int32_t row = 0, column = 0;
  const float* low = nullptr;     // the network input: tile x tile x photo channels
  const float* result = nullptr;  // the network output: tile x tile x output.numChannels
  const float* photo = nullptr;   // output.width x output.height x photoChannels
  int32_t photoChannels = 0;
  image_template<float> output;   // the full-size output (shares the caller's array)
  int32_t residueRows = 0;        // rows [0, residueRows) of the kept block hold the residue (writeResidue)
};

// Scratch of one thread for restoring kept blocks of one grid.
class KeptBlockRestorer {
 public:
  KeptBlockRestorer() = default;
  KeptBlockRestorer(const KeptBlockRestorer&) = delete;
  KeptBlockRestorer& operator=(const KeptBlockRestorer&) = delete;
  ~KeptBlockRestorer() { lowRow.release(); }

  // False when memory ran out.
  bool allocate(const TileGrid& grid, int32_t photoChannels);

  // Both work on rows [firstRow, endRow) of the kept block of one tile (rows
  // counted from the block's top); two restorers may share a block by taking
  // disjoint rows.
  // The residue into the kept block, for an output of the photo's channel
  // count. Needs no network result.
  void writeResidue(const TileRestore& tile, int32_t firstRow, int32_t endRow);
  // The kept block's final values.
  void restore(const TileRestore& tile, int32_t firstRow, int32_t endRow);

 private:
  TileGrid grid;
  // Rows [firstRow, endRow) of the block as (block row, tile row, output,
  // photo): the tile row is the row within the whole enlarged tile.
  template <typename RowWork>
  void forEachRow(const TileRestore& tile, int32_t firstRow, int32_t endRow, const RowWork& work);

  BilinearWindow window;              // the kept columns of the enlargement
  image_template<float> lowRow;       // one row of enlarged(low), for results of another channel count
};
