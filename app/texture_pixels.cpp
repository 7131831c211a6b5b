#include "app/texture_pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint8_t textureByte(float component) {
  // NaN fails the first comparison and becomes 0.
  component = component > 0.0f ? component : 0.0f;
  component = component < 1.0f ? component : 1.0f;
  return uint8_t(int32_t(component * 255.0f));
}

std::vector<uint8_t> convertToRgba8(const float* rgbaPixels, std::size_t pixelCount) {
  std::vector<uint8_t> bytes(pixelCount * 4);
  uint8_t* out = bytes.data();
  const std::size_t count = bytes.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // A display copy holds up to 36 million values and a slider drag converts
  // one every frame: sixteen at a time, with textureByte's rules (maxps
  // answers its second operand, 0, for NaN; truncation as cvttps does).
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f);
  auto toInts = [&](const float* values) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(values), zero), one);
    return _mm_cvttps_epi32(_mm_mul_ps(clamped, scale));
  };
  for (; i + 16 <= count; i += 16) {
    const float* values = rgbaPixels + i;
    const __m128i low = _mm_packs_epi32(toInts(values), toInts(values + 4));
    const __m128i high = _mm_packs_epi32(toInts(values + 8), toInts(values + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < count; ++i) out[i] = textureByte(rgbaPixels[i]);
  return bytes;
}
