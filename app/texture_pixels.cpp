#include "app/texture_pixels.h"

uint8_t textureByte(float component) {
  // Written so that NaN fails both comparisons and lands on 0.
  if (!(component > 0.0f)) return 0;
  if (!(component < 1.0f)) return 255;
  return uint8_t(component * 255.0f);
}

std::vector<uint8_t> convertToRgba8(const float* rgbaPixels, std::size_t pixelCount) {
  std::vector<uint8_t> bytes(pixelCount * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = textureByte(rgbaPixels[i]);
  return bytes;
}
