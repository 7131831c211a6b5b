// Moving pixels between a photo and its tiles.
//
// A tile is filled from the photo around a given origin; positions outside
// the photo repeat the nearest edge pixel. After the network, only the kept
// block of the tile goes back into the full-size output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ailayers/tile_grid.h"
#include "ailayers/utils_image.h"

// Tile pixel (k, j) := all channels of photo pixel (clamp(x0 + k), clamp(y0 + j)).
// The photo has the tile's channel count.
void fillTileFromPhoto(const float* photo, int32_t width, int32_t height, int64_t x0, int64_t y0,
                       image_template<float> tile);

// As fillTileFromPhoto for an RGB byte photo (3 bytes per pixel): channels
// 0..2 get byte x inputScale, any further tile channels 0.
void fillTileFromBytes(const unsigned char* photo, int32_t width, int32_t height, int64_t x0, int64_t y0,
                       float inputScale, image_template<float> tile);

// Copies the kept block of tile (row, column) from `tileResult` (fullTile x
// fullTile pixels of output.numChannels) into `output`, clipped to its size.
template <typename T>
void copyKeptBlock(const T* tileResult, const TileGrid& grid, int32_t row, int32_t column, image_template<T> output) {
  const std::size_t channels = static_cast<std::size_t>(output.numChannels);
  const int64_t left = grid.keptLeft(column);
  const int64_t top = grid.keptTop(row);
  const int64_t blockWidth = grid.keptWidth(column, output.width);
  const int64_t blockHeight = grid.keptHeight(row, output.height);
  if (blockWidth <= 0 || blockHeight <= 0) return;

  const std::size_t rowLength = static_cast<std::size_t>(blockWidth) * channels;
  for (int64_t y = 0; y < blockHeight; ++y) {
    const std::size_t from =
        (static_cast<std::size_t>(grid.margin + y) * grid.fullTile + static_cast<std::size_t>(grid.margin)) * channels;
    const std::size_t to = (static_cast<std::size_t>(top + y) * output.width + static_cast<std::size_t>(left)) * channels;
    std::memcpy(output.data + to, tileResult + from, rowLength * sizeof(T));
  }
}
