#include "engine/output_bitmap.h"

#include <cstddef>

#include "engine/row_bands.h"

namespace {

// trunc(v x top) within 0..top, NaN as 0; written without branches on the
// value so that the loops below vectorise.
inline float scaledWithin(float v, float top) {
  float scaled = v * top;
  scaled = scaled > 0.0f ? scaled : 0.0f;
  return scaled < top ? scaled : top;
}

// Bitmap row i (FreeImage counts from the bottom) takes result row height-1-i.
const float* resultRowFor(const float* pixels, int bitmapRow, unsigned width, unsigned height) {
  return pixels + size_t(height - 1 - unsigned(bitmapRow)) * width * 4;
}

}  // namespace

FIBITMAP* eightBitOutputBitmap(const float* pixels, unsigned width, unsigned height, unsigned bitsPerPixel,
                               bool alphaFromResult) {
  FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), int(bitsPerPixel));
  if (bitmap == nullptr) return nullptr;
  const unsigned step = bitsPerPixel / 8;
  forRowBands(int32_t(height), [&](int32_t first, int32_t end) {
    for (int row = first; row < end; ++row) {
      const float* in = resultRowFor(pixels, row, width, height);
      BYTE* out = FreeImage_GetScanLine(bitmap, row);
      for (unsigned x = 0; x < width; ++x, in += 4, out += step) {
        out[FI_RGBA_RED] = BYTE(scaledWithin(in[0], 255.0f));
        out[FI_RGBA_GREEN] = BYTE(scaledWithin(in[1], 255.0f));
        out[FI_RGBA_BLUE] = BYTE(scaledWithin(in[2], 255.0f));
        if (step == 4) out[FI_RGBA_ALPHA] = alphaFromResult ? BYTE(scaledWithin(in[3], 255.0f)) : 255;
      }
    }
  });
  return bitmap;
}

FIBITMAP* sixteenBitOutputBitmap(const float* pixels, unsigned width, unsigned height, bool withAlpha) {
  FIBITMAP* bitmap = FreeImage_AllocateT(withAlpha ? FIT_RGBA16 : FIT_RGB16, int(width), int(height));
  if (bitmap == nullptr) return nullptr;
  const unsigned samples = withAlpha ? 4 : 3;
  forRowBands(int32_t(height), [&](int32_t first, int32_t end) {
    for (int row = first; row < end; ++row) {
      const float* in = resultRowFor(pixels, row, width, height);
      auto* out = reinterpret_cast<WORD*>(FreeImage_GetScanLine(bitmap, row));
      for (unsigned x = 0; x < width; ++x, in += 4, out += samples) {
        for (unsigned c = 0; c < samples; ++c) out[c] = WORD(scaledWithin(in[c], 65535.0f));
      }
    }
  });
  return bitmap;
}
