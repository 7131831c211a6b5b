/*
 * Turns a photo-sized 3-channel float image into the 4-channel display image, either whole or for
 * a rectangle of it. When the sizes match, the pixels are copied with alpha 1; otherwise the area
 * reduction builds them. In both cases the floats written are then cleaned of NaN and infinities
 * by replaceNonFinite.
 */
#include "engine/display_reduction.h"

#include <cmath>
#include <cstddef>

#include "engine/area_reduction.h"

namespace {

// NaN and negative infinity become 0, and positive infinity becomes 1. Finite values are left as
// they are, even outside 0..1.
void replaceNonFinite(float* value, float* const end) {
  for (; value != end; ++value) {
    if (std::isfinite(*value)) continue;
    *value = (std::isnan(*value) || *value < 0.0f) ? 0.0f : 1.0f;
  }
}

// Covers all elementCount() floats from data, alpha included.
void replaceNonFinite(image_template<float>& image) { replaceNonFinite(image.data, image.data + image.elementCount()); }

// Same-size copy of a region, as ConvertImageFloatRGBtoRGBA writes it there.
void copyRegionRGBtoRGBA(const image_template<float>& source, image_template<float>& destination,
                         AreaSpan columnRange, AreaSpan rowRange) {
  for (int32_t y = rowRange.first; y < rowRange.end; ++y) {
    // Source and destination are the same size here, so one row start indexes both; only the
    // strides differ, 3 and 4.
    const std::size_t rowStart = std::size_t(y) * std::size_t(source.width);
    const float* in = source.data + (rowStart + std::size_t(columnRange.first)) * 3;
    float* out = destination.data + (rowStart + std::size_t(columnRange.first)) * 4;
    for (int32_t x = columnRange.first; x < columnRange.end; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 1.0f;
    }
  }
}

}  // namespace

bool ConvertImageFloatRGBtoRGBA(const image_template<float>& source, image_template<float>& destination) {
  if (source.empty() || destination.empty() || source.numChannels != 3 || destination.numChannels != 4) return false;
  if (source.width != destination.width || source.height != destination.height) return false;
  const std::size_t pixels = std::size_t(source.width) * source.height;
  const float* in = source.data;
  float* out = destination.data;
  for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 1.0f;
  }
  return true;
}

bool ResizeImageForDisplay34(const image_template<float>& source, image_template<float>& destination) {
  // Only the destination is checked here; the copy path checks the rest. Nothing is cleaned unless
  // the fill succeeded.
  if (destination.numChannels != 4) return false;
  const bool sameSize = source.width == destination.width && source.height == destination.height;
  const bool done = sameSize ? ConvertImageFloatRGBtoRGBA(source, destination) : areaReduceRGB(source, destination);
  if (done) replaceNonFinite(destination);
  return done;
}

bool ResizeImageForDisplay34Region(const image_template<float>& source, image_template<float>& destination,
                                   AreaSpan columnRange, AreaSpan rowRange) {
  if (destination.empty() || destination.numChannels != 4) return false;
  // The range must be non-empty and lie inside the destination. Example: [0, width) is the full
  // width, while [5, 5) is refused.
  if (columnRange.first < 0 || columnRange.end > destination.width || columnRange.first >= columnRange.end) return false;
  if (rowRange.first < 0 || rowRange.end > destination.height || rowRange.first >= rowRange.end) return false;
  const bool sameSize = source.width == destination.width && source.height == destination.height;
  if (sameSize) {
    if (source.empty() || source.numChannels != 3) return false;
    copyRegionRGBtoRGBA(source, destination, columnRange, rowRange);
  } else if (!areaReduceRGBRegion(source, destination, columnRange, rowRange)) {
    return false;
  }
  // Only the rectangle's pixels are cleaned, row by row, since the rest of the destination was not
  // written.
  for (int32_t y = rowRange.first; y < rowRange.end; ++y) {
    float* row = destination.data + std::size_t(y) * std::size_t(destination.width) * 4;
    replaceNonFinite(row + std::size_t(columnRange.first) * 4, row + std::size_t(columnRange.end) * 4);
  }
  return true;
}
