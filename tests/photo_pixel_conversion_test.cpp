// The pixel conversions between FreeImage bitmaps and the float images:
// loading (copyAsFloatRgb) against FreeImage's own float conversion, saving
// (the output bitmaps) against a plain per-sample reference, on random data
// large enough to be split into bands across threads.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/float_rgb_rows.h"
#include "engine/output_bitmap.h"

namespace {

// Checks the conversions between FreeImage bitmaps and float images in both directions on 301x517
// random data. copyAsFloatRgb must match FreeImage_ConvertToRGBF bit for bit once the rows are
// flipped. The output bitmaps must equal a per-sample truncate-and-clamp reference, with alpha
// forced opaque when it is not kept. rgbaForSaving must widen 3 or 4 channels to RGBA with
// negatives raised to zero. Each test frees its own bitmaps and images.
constexpr unsigned kWidth = 301;   // odd: no row is a multiple of a vector
constexpr unsigned kHeight = 517;  // several bands of rows

// Fills each line's pixel bytes (FreeImage_GetLine excludes padding) from a seeded generator, so
// the same seed always gives the same bitmap.
FIBITMAP* randomBitmap(FREE_IMAGE_TYPE type, unsigned bitsPerPixel, unsigned seed) {
  FIBITMAP* bitmap = FreeImage_AllocateT(type, int(kWidth), int(kHeight), int(bitsPerPixel));
  std::mt19937 generator(seed);
  for (unsigned row = 0; row < kHeight; ++row) {
    BYTE* bytes = FreeImage_GetScanLine(bitmap, int(row));
    for (unsigned i = 0; i < FreeImage_GetLine(bitmap); ++i) bytes[i] = BYTE(generator());
  }
  // An 8-bit bitmap's bytes are palette indices, so with a random palette the loaded values depend
  // on the lookup being done.
  if (bitsPerPixel == 8 && type == FIT_BITMAP) {  // a random palette
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (int i = 0; i < 256; ++i) palette[i] = {BYTE(generator()), BYTE(generator()), BYTE(generator()), 0};
  }
  return bitmap;
}

// The reference of loading: FreeImage_ConvertToRGBF, rows flipped to top first.
std::vector<float> freeImageFloats(FIBITMAP* bitmap) {
  FIBITMAP* converted = FreeImage_ConvertToRGBF(bitmap);
  std::vector<float> values(size_t(kWidth) * kHeight * 3);
  for (unsigned row = 0; row < kHeight; ++row) {
    std::memcpy(&values[size_t(row) * kWidth * 3], FreeImage_GetScanLine(converted, int(kHeight - 1 - row)),
                kWidth * 3 * sizeof(float));
  }
  FreeImage_Unload(converted);
  return values;
}

TEST(PhotoPixelConversionTest, LoadingGivesFreeImagesFloatValuesExactly) {
  struct Case {
    const char* name;
    FREE_IMAGE_TYPE type;
    unsigned bits;
  };
  const Case cases[] = {{"24-bit", FIT_BITMAP, 24}, {"32-bit", FIT_BITMAP, 32}, {"palette", FIT_BITMAP, 8},
                        {"16-bit RGB", FIT_RGB16, 48}, {"16-bit grey", FIT_UINT16, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FIBITMAP* bitmap = randomBitmap(c.type, c.bits, 5);
    image_template<float> image;
    ASSERT_TRUE(image.allocate(int32_t(kWidth), int32_t(kHeight), 3));
    ASSERT_TRUE(copyAsFloatRgb(bitmap, image));
    const std::vector<float> expected = freeImageFloats(bitmap);
    // memcmp demands identical bits, not just values that compare equal.
    EXPECT_EQ(std::memcmp(image.data, expected.data(), expected.size() * sizeof(float)), 0);
    image.release();
    FreeImage_Unload(bitmap);
  }
}

TEST(PhotoPixelConversionTest, LoadingRefusesAnImageOfAnotherSize) {
  FIBITMAP* bitmap = randomBitmap(FIT_BITMAP, 24, 1);
  image_template<float> image;
  // One row short of the bitmap, so copyAsFloatRgb must detect the size mismatch and return false.
  ASSERT_TRUE(image.allocate(int32_t(kWidth), int32_t(kHeight) - 1, 3));
  EXPECT_FALSE(copyAsFloatRgb(bitmap, image));
  image.release();
  FreeImage_Unload(bitmap);
}

//-----------------------------------------------------------------------------
// Saving
//-----------------------------------------------------------------------------

// Random results with the values that need care: NaN, negatives, above 1,
// exact ends and values just below a step.
std::vector<float> randomResult(unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(-0.2f, 1.2f);
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f, 1.0f, 0.5f, 254.999f / 255.0f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  std::vector<float> values(size_t(kWidth) * kHeight * 4);
  // About one value in 16 comes from the special list; the rest are uniform in -0.2..1.2, so both
  // the low and the high clamp are hit.
  for (float& v : values) v = (generator() % 16 == 0) ? special[generator() % 8] : value(generator);
  return values;
}

// trunc(v x top) within 0..top; NaN gives 0.
unsigned reference(float v, double top) {
  // This covers -0, -infinity and every negative.
  if (std::isnan(v) || v <= 0.0f) return 0;
  const double scaled = double(float(v * float(top)));  // the product is taken in float, as the engine does
  // For example, 0.5 x 255 = 127.5 truncates to 127, 254.999/255 gives 254, and 1.0 or infinity
  // reach top and are clamped to it.
  return scaled >= top ? unsigned(top) : unsigned(scaled);
}

TEST(PhotoPixelConversionTest, OutputSamplesAreTruncatedAndClamped) {
  const std::vector<float> result = randomResult(9);
  struct Case {
    const char* name;
    unsigned bits;  // 24, 32, 48 or 64
    bool alpha;
  };
  const Case cases[] = {{"24-bit", 24, false}, {"32-bit, opaque", 32, false}, {"32-bit, alpha", 32, true},
                        {"16-bit RGB", 48, false}, {"16-bit RGBA", 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool sixteen = c.bits >= 48;
    FIBITMAP* bitmap = sixteen ? sixteenBitOutputBitmap(result.data(), kWidth, kHeight, c.alpha)
                               : eightBitOutputBitmap(result.data(), kWidth, kHeight, c.bits, c.alpha);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(FreeImage_GetBPP(bitmap), c.bits);
    // For example, 24/8 = 3, 32/8 = 4, 48/16 = 3 and 64/16 = 4.
    const unsigned samples = c.bits / (sixteen ? 16 : 8);
    int mismatches = 0;
    for (unsigned y = 0; y < kHeight; ++y) {
      const BYTE* row = FreeImage_GetScanLine(bitmap, int(kHeight - 1 - y));
      for (unsigned x = 0; x < kWidth; ++x) {
        const float* in = &result[(size_t(y) * kWidth + x) * 4];
        for (unsigned s = 0; s < samples; ++s) {
          unsigned got, expected;
          if (sixteen) {
            // 16-bit bitmaps are read as R, G, B(, A) in index order, without the byte-order
            // mapping used for 8-bit bitmaps.
            got = reinterpret_cast<const WORD*>(row)[x * samples + s];
            expected = reference(in[s], 65535.0);
          } else {
            // Memory order B, G, R (, A) for FreeImage's standard bitmaps.
            const unsigned channels[] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
            const unsigned channel = channels[s];
            got = row[x * samples + channel];
            // Without alpha, the fourth byte of a 32-bit pixel must be 255 whatever the result's
            // fourth value holds.
            expected = (s == 3 && !c.alpha) ? 255 : reference(in[s], 255.0);
          }
          // Only the first five mismatches are printed, but the count covers all of them and the
          // EXPECT below fails on any.
          if (got != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "x " << x << " y " << y << " sample " << s << ": " << got << " for " << in[s]
                          << ", not " << expected;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    FreeImage_Unload(bitmap);
  }
}

TEST(PhotoPixelConversionTest, ResultForSavingIsRgbaWithoutNegativesOnEveryBand) {
  struct Case {
    int32_t channels;
    bool redAsOne;
  };
  for (const Case& c : {Case{3, false}, Case{4, false}, Case{3, true}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels" + (c.redAsOne ? ", red as one" : ""));
    image_template<float> image;
    ASSERT_TRUE(image.allocate(int32_t(kWidth), int32_t(kHeight), c.channels));
    std::mt19937 generator(17);
    std::uniform_real_distribution<float> values(-0.5f, 1.5f);
    for (std::size_t i = 0; i < image.elementCount(); ++i) image.data[i] = values(generator);
    // Filled with -7 first, because no expected value is negative, so a sample that rgbaForSaving
    // leaves unwritten cannot pass.
    std::vector<float> rgba(std::size_t(kWidth) * kHeight * 4, -7.0f);
    rgbaForSaving(image, rgba.data(), c.redAsOne);

    int mismatches = 0;
    for (std::size_t pixel = 0; pixel < std::size_t(kWidth) * kHeight; ++pixel) {
      const float* in = image.data + pixel * std::size_t(c.channels);
      // Red becomes 1 when redAsOne is set. Colours are raised to 0 but not capped at 1. Alpha is
      // always 1, even for a 4-channel input.
      const float expected[4] = {c.redAsOne ? 1.0f : std::max(in[0], 0.0f), std::max(in[1], 0.0f),
                                 std::max(in[2], 0.0f), 1.0f};
      for (int s = 0; s < 4; ++s) {
        if (rgba[pixel * 4 + std::size_t(s)] != expected[s] && ++mismatches <= 5)
          ADD_FAILURE() << "pixel " << pixel << " sample " << s << ": " << rgba[pixel * 4 + std::size_t(s)];
      }
    }
    EXPECT_EQ(mismatches, 0);
    image.release();
  }
}

}  // namespace
