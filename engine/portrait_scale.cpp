#include "engine/portrait_scale.h"

#include <cmath>

namespace {

constexpr int32_t kLargestFactor = 25;

}  // namespace

int32_t portraitLevel(float faceSizeEstimate) {
  const double estimate = faceSizeEstimate;
  if (estimate > 0.25) return 1;
  if (estimate > 0.14) return 2;
  if (estimate > 0.001) return 3;
  return 1;
}

int32_t downscaleFactor(int32_t width, int32_t height, int32_t level, int32_t base, float scalePercent) {
  if (level < 1 || level > 3) return 1;
  const float halfPerimeter = static_cast<float>((int64_t(width) + int64_t(height)) / 2);
  const float divisor = static_cast<float>(level * 1000 * base) / scalePercent;
  const float factor = halfPerimeter / divisor;
  // Compared as a float first: a zero or odd divisor must not reach the
  // conversion to int with a value it cannot hold.
  if (!(factor >= 2.0f)) return 1;
  if (factor >= float(kLargestFactor)) return kLargestFactor;
  return static_cast<int32_t>(std::trunc(factor));
}
