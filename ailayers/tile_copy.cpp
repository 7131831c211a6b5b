// Moving pixels between a photo and its tiles.
//
// Tiles are filled row by row: the part of a row inside the photo is one
// memcpy, and only the columns beyond the photo's edges repeat an edge pixel.
#include "ailayers/tile_copy.h"

#include <algorithm>

namespace {

// One tile row splits into columns left of the photo, inside it, and right of it.
struct RowSpans {
  int32_t leftEnd;    // tile columns [0, leftEnd) lie left of the photo
  int32_t insideEnd;  // [leftEnd, insideEnd) inside, [insideEnd, side) right of it
};

RowSpans rowSpans(int32_t width, int32_t side, int64_t x0) {
  const int64_t leftEnd = std::clamp<int64_t>(-x0, 0, side);
  const int64_t insideEnd = std::clamp<int64_t>(static_cast<int64_t>(width) - x0, leftEnd, side);
  return {static_cast<int32_t>(leftEnd), static_cast<int32_t>(insideEnd)};
}

int64_t clampRow(int64_t y, int32_t height) { return std::clamp<int64_t>(y, 0, height - 1); }

void repeatPixel(const float* pixel, float* to, int32_t count, std::size_t channels) {
  for (int32_t k = 0; k < count; ++k, to += channels) std::copy_n(pixel, channels, to);
}

void fillBytePixel(const unsigned char* rgb, float inputScale, float* to, std::size_t channels) {
  for (std::size_t c = 0; c < 3; ++c) to[c] = static_cast<float>(rgb[c]) * inputScale;
  std::fill(to + 3, to + channels, 0.0f);
}

}  // namespace

void fillTileFromPhoto(const float* photo, int32_t width, int32_t height, int64_t x0, int64_t y0,
                       image_template<float> tile) {
  if (width <= 0 || height <= 0 || tile.data == nullptr) return;
  const std::size_t channels = static_cast<std::size_t>(tile.numChannels);
  const std::size_t photoRow = static_cast<std::size_t>(width) * channels;
  const std::size_t tileRow = static_cast<std::size_t>(tile.width) * channels;
  const RowSpans spans = rowSpans(width, tile.width, x0);
  const std::size_t insideLength = static_cast<std::size_t>(spans.insideEnd - spans.leftEnd) * channels;

  for (int32_t j = 0; j < tile.height; ++j) {
    const float* source = photo + static_cast<std::size_t>(clampRow(y0 + j, height)) * photoRow;
    float* to = tile.data + static_cast<std::size_t>(j) * tileRow;
    repeatPixel(source, to, spans.leftEnd, channels);
    if (insideLength > 0) {
      const std::size_t firstInside = static_cast<std::size_t>(x0 + spans.leftEnd) * channels;
      std::memcpy(to + spans.leftEnd * channels, source + firstInside, insideLength * sizeof(float));
    }
    repeatPixel(source + photoRow - channels, to + spans.insideEnd * channels, tile.width - spans.insideEnd,
                channels);
  }
}

void fillTileFromBytes(const unsigned char* photo, int32_t width, int32_t height, int64_t x0, int64_t y0,
                       float inputScale, image_template<float> tile) {
  if (width <= 0 || height <= 0 || tile.data == nullptr || tile.numChannels < 3) return;
  const std::size_t channels = static_cast<std::size_t>(tile.numChannels);
  const std::size_t photoRow = static_cast<std::size_t>(width) * 3;
  float* to = tile.data;
  for (int32_t j = 0; j < tile.height; ++j) {
    const unsigned char* source = photo + static_cast<std::size_t>(clampRow(y0 + j, height)) * photoRow;
    for (int32_t k = 0; k < tile.width; ++k, to += channels) {
      const int64_t x = std::clamp<int64_t>(x0 + k, 0, width - 1);
      fillBytePixel(source + x * 3, inputScale, to, channels);
    }
  }
}
