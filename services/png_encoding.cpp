#include "services/png_encoding.h"

#include <lodepng.h>

namespace {

unsigned char toByte(float value) {
  const float scaled = value * 255.0f + 0.5f;
  // Clamp before converting: a float outside the int range (or NaN) has no
  // defined conversion.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<unsigned char>(scaled);  // truncates
}

}  // namespace

std::vector<unsigned char> toRgb8(const float* rgb, uint32_t width, uint32_t height) {
  const std::size_t count = std::size_t(width) * height * 3;
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = toByte(rgb[i]);
  return bytes;
}

unsigned encodePngRgb8(std::vector<unsigned char>& png, const std::vector<unsigned char>& rgb, uint32_t width,
                       uint32_t height) {
  return lodepng::encode(png, rgb, width, height, LCT_RGB, 8);
}
