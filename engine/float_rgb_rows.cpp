/*
 * Fills a float RGB image from a FreeImage bitmap, reading FreeImage's bottom-up scanlines so that
 * row 0 of the image is the top. Plain 8-bit RGB or RGBA bitmaps are converted through a 256-entry
 * table in row bands. Every other bitmap goes through FreeImage_ConvertToRGBF, and its rows are
 * copied.
 */
#include "engine/float_rgb_rows.h"

#include <FreeImage.h>

#include <array>
#include <cstring>

#include "engine/row_bands.h"

namespace {

// 24 or 32 bits of R, G, B (and alpha). FreeImage_GetColorType would say
// the same but scans every pixel's alpha to say it.
bool isEightBitRgb(FIBITMAP* bitmap) {
  const unsigned bits = FreeImage_GetBPP(bitmap);
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
  // A bitmap whose profile is flagged CMYK takes FreeImage's conversion even at 32 bits, because
  // its four bytes are not R, G, B and alpha.
  const bool cmyk = profile != nullptr && (profile->flags & FIICC_COLOR_IS_CMYK) != 0;
  return FreeImage_GetImageType(bitmap) == FIT_BITMAP && (bits == 24 || bits == 32) && !cmyk;
}

// The same values FreeImage_ConvertToRGBF computes (v / 255.0f), by table.
const std::array<float, 256>& unitTable() {
  // Built once, on first use. Example: 128 maps to 128 / 255, about 0.502.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> values{};
    for (int v = 0; v < 256; ++v) values[v] = float(v) / 255.0f;
    return values;
  }();
  return table;
}

void copyEightBitRgb(FIBITMAP* bitmap, image_template<float>& image) {
  const std::array<float, 256>& unit = unitTable();
  const int32_t width = image.width, height = image.height;
  // 3 or 4 bytes a pixel; the alpha byte, if present, is skipped.
  const unsigned step = FreeImage_GetBPP(bitmap) / 8;
  // Each band writes only its own rows, so two bands never touch the same floats.
  forRowBands(height, [&](int32_t first, int32_t end) {
    for (int32_t row = first; row < end; ++row) {
      const BYTE* in = FreeImage_GetScanLine(bitmap, height - 1 - row);  // bottom row first
      float* out = image.data + size_t(row) * width * 3;
      for (int32_t x = 0; x < width; ++x, in += step, out += 3) {
        // The FI_RGBA_ macros give each channel's byte position in FreeImage's pixel order.
        out[0] = unit[in[FI_RGBA_RED]];
        out[1] = unit[in[FI_RGBA_GREEN]];
        out[2] = unit[in[FI_RGBA_BLUE]];
      }
    }
  });
}

bool copyThroughFreeImage(FIBITMAP* bitmap, image_template<float>& image) {
  FIBITMAP* converted = FreeImage_ConvertToRGBF(bitmap);
  if (converted == nullptr) return false;
  const int32_t width = image.width, height = image.height;
  // An RGBF scanline holds width x 3 floats, the same as one image row.
  const size_t rowBytes = size_t(width) * 3 * sizeof(float);
  forRowBands(height, [&](int32_t first, int32_t end) {
    for (int32_t row = first; row < end; ++row)
      std::memcpy(image.data + size_t(row) * width * 3, FreeImage_GetScanLine(converted, height - 1 - row), rowBytes);
  });
  FreeImage_Unload(converted);
  return true;
}

}  // namespace

bool copyAsFloatRgb(FIBITMAP* bitmap, image_template<float>& image) {
  // Refuses a null or pixel-less bitmap, and an image that is not already allocated with 3
  // channels at the bitmap's size.
  if (bitmap == nullptr || !FreeImage_HasPixels(bitmap) || image.data == nullptr || image.numChannels != 3 ||
      int64_t(FreeImage_GetWidth(bitmap)) != image.width || int64_t(FreeImage_GetHeight(bitmap)) != image.height)
    return false;
  if (isEightBitRgb(bitmap)) {
    copyEightBitRgb(bitmap, image);
    return true;
  }
  return copyThroughFreeImage(bitmap, image);
}
