#include "engine/display_reduction.h"

#include <cmath>
#include <cstddef>

#include "engine/area_reduction.h"

namespace {

void replaceNonFinite(image_template<float>& image) {
  float* value = image.data;
  float* const end = image.data + image.elementCount();
  for (; value != end; ++value) {
    if (std::isfinite(*value)) continue;
    *value = (std::isnan(*value) || *value < 0.0f) ? 0.0f : 1.0f;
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
  if (destination.numChannels != 4) return false;
  const bool sameSize = source.width == destination.width && source.height == destination.height;
  const bool done = sameSize ? ConvertImageFloatRGBtoRGBA(source, destination) : areaReduceRGB(source, destination);
  if (done) replaceNonFinite(destination);
  return done;
}
