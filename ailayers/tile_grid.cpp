// Geometry of the tiled prediction.
#include "ailayers/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Tiles needed along one side. The quotient is single precision on purpose:
// the grid must not change with the compiler's choice of precision.
int32_t tilesAlong(int32_t length, int32_t fullStep) {
  if (length <= 0) return 0;
  return static_cast<int32_t>(std::ceil(static_cast<float>(length) / static_cast<float>(fullStep)));
}

}  // namespace

bool makeTileGrid(int32_t width, int32_t height, int32_t tile, int32_t step, int32_t factor, TileGrid& grid) {
  if (tile < 1 || step < 1 || step > tile) return false;
  const int64_t k = std::max<int64_t>(1, std::llabs(static_cast<int64_t>(factor)));
  if (static_cast<int64_t>(tile) * k > std::numeric_limits<int32_t>::max()) return false;

  grid.tile = tile;
  grid.factor = static_cast<int32_t>(k);
  grid.restoreDetail = factor < 0;
  grid.fullTile = static_cast<int32_t>(tile * k);
  grid.fullStep = static_cast<int32_t>(step * k);
  grid.margin = (grid.fullTile - grid.fullStep) / 2;
  grid.rows = tilesAlong(height, grid.fullStep);
  grid.columns = tilesAlong(width, grid.fullStep);
  return true;
}
