/*
 * Turns float results into the buffers and FreeImage bitmaps used for saving. rgbaForSaving copies
 * any 3-or-more-channel image into RGBA floats with alpha 1. The two bitmap builders read
 * four-float pixels and flip rows, because FreeImage stores the bottom row first. Each builder
 * hands disjoint row bands to forRowBands, so bands never write the same output.
 */
#include "engine/output_bitmap.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/row_bands.h"

namespace {

// trunc(v x top) within 0..top, NaN as 0; written without branches on the
// value so that the loops below vectorise.
inline float scaledWithin(float v, float top) {
  // A NaN fails the comparison with 0 and becomes 0. Examples for top 255: 1.2 gives 306 and then
  // 255, and 0.5 gives 127.5, which the caller's cast truncates to 127.
  float scaled = v * top;
  scaled = scaled > 0.0f ? scaled : 0.0f;
  return scaled < top ? scaled : top;
}

// The four samples of one result pixel as bytes, R in the lowest byte of the
// word (then G, B, A), by scaledWithin(v, 255).
inline uint32_t eightBitSamples(const float* in) {
#if defined(__SSE2__)
  // max(NaN, 0) gives the second operand, 0, as scaledWithin does.
  const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(in), _mm_set1_ps(255.0f));
  const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  // The saturating packs 32→16 and then 16→8 bits leave R, G, B, A in the low four bytes. Values
  // are already within 0..255, so saturation changes nothing.
  const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(clamped), _mm_setzero_si128());
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
#else
  return uint32_t(scaledWithin(in[0], 255.0f)) | uint32_t(scaledWithin(in[1], 255.0f)) << 8 |
         uint32_t(scaledWithin(in[2], 255.0f)) << 16 | uint32_t(scaledWithin(in[3], 255.0f)) << 24;
#endif
}

// Bitmap row i (FreeImage counts from the bottom) takes result row height-1-i.
const float* resultRowFor(const float* pixels, int bitmapRow, unsigned width, unsigned height) {
  // With height 4, bitmap row 0 reads result row 3, starting at 3 × width × 4 floats.
  return pixels + size_t(height - 1 - unsigned(bitmapRow)) * width * 4;
}

}  // namespace

void rgbaForSaving(const image_template<float>& image, float* destination, bool redAsOne) {
  const std::size_t width = std::size_t(image.width);
  const int32_t channels = image.numChannels;
  forRowBands(image.height, [&](int32_t first, int32_t end) {
    const float* in = image.data + std::size_t(first) * width * std::size_t(channels);
    float* out = destination + std::size_t(first) * width * 4;
    // The loop is bounded by the output pointer. The input steps by its own channel count, so a
    // fourth input channel is skipped and alpha is always written as 1.
    const float* const last = destination + std::size_t(end) * width * 4;
    for (; out < last; in += channels, out += 4) {
      const float red = redAsOne ? 1.0f : in[0];
      // Only negatives are clamped: values above 1 pass through unchanged.
      out[0] = red < 0.0f ? 0.0f : red;
      out[1] = in[1] < 0.0f ? 0.0f : in[1];
      out[2] = in[2] < 0.0f ? 0.0f : in[2];
      out[3] = 1.0f;
    }
  });
}

FIBITMAP* eightBitOutputBitmap(const float* pixels, unsigned width, unsigned height, unsigned bitsPerPixel,
                               bool alphaFromResult) {
  FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), int(bitsPerPixel));
  if (bitmap == nullptr) return nullptr;
  // 24 bits give a 3-byte step, and 32 bits give a 4-byte step with room for alpha.
  const unsigned step = bitsPerPixel / 8;
  forRowBands(int32_t(height), [&](int32_t first, int32_t end) {
    for (int row = first; row < end; ++row) {
      const float* in = resultRowFor(pixels, row, width, height);
      BYTE* out = FreeImage_GetScanLine(bitmap, row);
      for (unsigned x = 0; x < width; ++x, in += 4, out += step) {
        const uint32_t samples = eightBitSamples(in);
        // The FI_RGBA_* indices place each channel where FreeImage expects it for the platform's
        // byte order.
        out[FI_RGBA_RED] = BYTE(samples);
        out[FI_RGBA_GREEN] = BYTE(samples >> 8);
        out[FI_RGBA_BLUE] = BYTE(samples >> 16);
        if (step == 4) out[FI_RGBA_ALPHA] = alphaFromResult ? BYTE(samples >> 24) : 255;
      }
    }
  });
  return bitmap;
}

FIBITMAP* sixteenBitOutputBitmap(const float* pixels, unsigned width, unsigned height, bool withAlpha) {
  // The 16-bit types store WORD samples in R, G, B(, A) order, so each sample goes straight to
  // out[c].
  FIBITMAP* bitmap = FreeImage_AllocateT(withAlpha ? FIT_RGBA16 : FIT_RGB16, int(width), int(height));
  if (bitmap == nullptr) return nullptr;
  const unsigned samples = withAlpha ? 4 : 3;
  forRowBands(int32_t(height), [&](int32_t first, int32_t end) {
    for (int row = first; row < end; ++row) {
      const float* in = resultRowFor(pixels, row, width, height);
      auto* out = reinterpret_cast<WORD*>(FreeImage_GetScanLine(bitmap, row));
      for (unsigned x = 0; x < width; ++x, in += 4, out += samples) {
        // 0.5 becomes trunc(32767.5) = 32767.
        for (unsigned c = 0; c < samples; ++c) out[c] = WORD(scaledWithin(in[c], 65535.0f));
      }
    }
  });
  return bitmap;
}
