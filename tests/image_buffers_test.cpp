// Image buffers (allocation, reuse, release) and the resampling functions,
// checked on hand-worked cases and against plain loops on random data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ailayers/utils_image.h"
#include "ailayers/utils_image_resize.h"

namespace {

using FloatImage = image_template<float>;

// Releases the buffer at the end of a test; a copy of `image` may still be handed around by value.
struct ScopedImage {
  // The wrapped buffer; copies taken from it share its array, so they must not outlive the
  // wrapper, whose destructor frees that array.
  FloatImage image;
  ScopedImage() = default;
  // Adopts a buffer returned by value, such as the result of imageArrNonDestructiveUpsample, so
  // that the test frees it when the wrapper goes out of scope.
  explicit ScopedImage(FloatImage adopted) : image(adopted) {}
  // Copying is removed because two wrappers would release the same array twice: a FloatImage copy
  // shares its data pointer, as the CopiesShareTheArray test below checks.
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  // This also runs on buffers that a test leaves empty with a null data pointer, as after a
  // refused reduction or a residue of the wrong size.
  ~ScopedImage() { image.release(); }
};

// Each seed gives the same sequence on every run, so a failure can be reproduced. The tests
// advance the seed for each case so that the cases differ.
std::vector<float> randomValues(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  // The range reaches below 0 and above 1, so negative and over-range samples pass through every
  // sum and weight.
  std::uniform_real_distribution<float> value(-0.5f, 1.5f);
  std::vector<float> values(count);
  for (float& v : values) v = value(generator);
  return values;
}

// A size mismatch fails the test and returns from this helper only, before anything is copied. The
// caller carries on afterwards.
void fill(FloatImage& image, const std::vector<float>& values) {
  ASSERT_EQ(values.size(), image.elementCount());
  std::copy(values.begin(), values.end(), image.data);
}

// Copies only the elementCount elements of the shape, never the spare pixel that capacity counts,
// so the vector's size is width times height times channels.
std::vector<float> pixels(const FloatImage& image) { return {image.data, image.data + image.elementCount()}; }

// The library is built without fused multiply-add; where the compiler may
// fuse in this file's plain loops, allow for the last bits.
#ifdef __FP_FAST_FMAF
constexpr float kReferenceTolerance = 1e-6f;
#else
// A zero tolerance demands bit-identical floats. Each reference loop below must therefore add and
// multiply in the same order as the library does.
constexpr float kReferenceTolerance = 0.0f;
#endif

// Reports at most five differing elements, so that a wrong image does not flood the log. The test
// names the case through `what`.
void expectMatches(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance,
                   const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < actual.size() && mismatches < 5; ++i) {
    // The comparison is written as a negation, so a NaN on either side counts as a mismatch. A
    // plain greater-than test would let it pass.
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
      ADD_FAILURE() << what << ": element " << i << " is " << actual[i] << ", expected " << expected[i];
      ++mismatches;
    }
  }
}

// ---------------------------------------------------------------------------
// Reference resampling: plain loops, one output value at a time
// ---------------------------------------------------------------------------

std::vector<float> referenceBoxReduce(const std::vector<float>& source, int width, int height, int channels,
                                      int factor) {
  // Integer division drops the leftover columns and rows. For example, a 5x5 image reduced by 2
  // gives 2x2, and column 4 and row 4 are never read.
  const int outWidth = width / factor, outHeight = height / factor;
  // The scale is computed as (1/f)/f rather than 1/(f*f). For f = 7 the two floats differ, and
  // with zero tolerance the reduction test would then fail.
  const float scale = 1.0f / static_cast<float>(factor) / static_cast<float>(factor);
  std::vector<float> out(static_cast<std::size_t>(outWidth) * outHeight * channels);
  for (int y = 0; y < outHeight; ++y)
    for (int x = 0; x < outWidth; ++x)
      for (int c = 0; c < channels; ++c) {
        float sum = 0.0f;
        // The order of the sum, dx outside and dy inside, is part of what must match exactly. Each
        // output reads source row f*y+dy and column f*x+dx.
        for (int dx = 0; dx < factor; ++dx)
          for (int dy = 0; dy < factor; ++dy)
            sum += source[(static_cast<std::size_t>(factor * y + dy) * width + factor * x + dx) * channels + c];
        // The sum is multiplied by the precomputed scale, not divided by f*f, for the same
        // bit-exactness.
        out[(static_cast<std::size_t>(y) * outWidth + x) * channels + c] = sum * scale;
      }
  return out;
}

std::vector<float> referenceBilinear(const std::vector<float>& source, int width, int height, int outWidth,
                                     int outHeight, int channels) {
  std::vector<float> out(static_cast<std::size_t>(outWidth) * outHeight * channels);
  // These are the ratios of source size to output size. Doubling 16x12 to 32x24 gives rx = ry =
  // 0.5.
  const float ry = static_cast<float>(height) / static_cast<float>(outHeight);
  const float rx = static_cast<float>(width) / static_cast<float>(outWidth);
  auto src = [&](int row, int column, int k) {
    return source[(static_cast<std::size_t>(row) * width + column) * channels + k];
  };
  for (int y = 0; y < outHeight; ++y) {
    // The fixed -0.25 offset places the first output row a quarter pixel above row 0. With ry =
    // 0.5, y = 0 gives sy = -0.25.
    float sy = y * ry - 0.25f;
    // Clamping y0 to 0 without clamping sy leaves fy negative at the top edge, so the rows
    // extrapolate. For sy = -0.25, fy = -0.25, which weights row 0 by 1.25 and row 1 by -0.25.
    // That gives -0.25 in the "rows 0 and 1" case.
    int y0 = std::max(0, static_cast<int>(std::floor(sy)));
    float fy = sy - y0;
    // Past the last row both indices clamp to height-1. The two weights then fall on one row and
    // sum to 1, as in the 1.0 at the end of that case.
    int r0 = std::min(y0, height - 1), r1 = std::min(y0 + 1, height - 1);
    for (int x = 0; x < outWidth; ++x) {
      float sx = x * rx - 0.25f;
      // Columns are handled differently from rows: xf is not clamped, so fx stays in [0,1). For sx
      // = -0.25, xf = -1 and fx = 0.75.
      int xf = static_cast<int>(std::floor(sx));
      float fx = sx - xf;
      // Both column indices clamp to 0 when xf = -1, so the value is column 0 itself: 2 in the
      // "columns 2 and 10" case. For x = 1, sx = 0.25 gives 2*0.75 + 10*0.25 = 4.
      int c0 = std::min(std::max(xf, 0), width - 1), c1 = std::min(xf + 1, width - 1);
      // The four products keep the library's order of factors and terms, which the exact
      // comparison needs.
      for (int k = 0; k < channels; ++k)
        out[(static_cast<std::size_t>(y) * outWidth + x) * channels + k] =
            src(r0, c0, k) * (1 - fy) * (1 - fx) + src(r0, c1, k) * (1 - fy) * fx + src(r1, c0, k) * fy * (1 - fx) +
            src(r1, c1, k) * fy * fx;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

TEST(ImageBuffer, EmptyShapeStillHoldsTheSparePixel) {
  ScopedImage buffer;
  // Even a 0x0 shape must succeed and return a non-null array.
  ASSERT_TRUE(buffer.image.allocate(0, 0, 3));
  EXPECT_NE(buffer.image.data, nullptr);
  EXPECT_EQ(buffer.image.width, 0);
  EXPECT_EQ(buffer.image.height, 0);
  EXPECT_EQ(buffer.image.numChannels, 3);
  // Capacity is 3 although the shape holds no element. The 3 is the one spare pixel of three
  // channels.
  EXPECT_EQ(buffer.image.capacity(), 3u);
  std::fill(buffer.image.data, buffer.image.data + 3, 1.0f);  // the three elements are ours to write
}

TEST(ImageBuffer, FailedAllocationLeavesTheBufferEmpty) {
  struct Case {
    int32_t width, height, channels;
    const char* why;
  };
  // 2^20 * 2^20 * 2^22 is exactly 2^62 floats. INT32_MAX cubed is about 2^93, beyond 64 bits. The
  // last two cases pass the count checks but no allocator can serve them: 2^60 floats is 2^62
  // bytes.
  const Case cases[] = {
      {1 << 20, 1 << 20, 1 << 22, "2^62 floats and more are refused"},
      {INT32_MAX, INT32_MAX, INT32_MAX, "count overflows 64 bits"},
      {-1, 10, 3, "negative width"},
      {10, -4, 3, "negative height"},
      {10, 10, -3, "negative channels"},
      // (Sanitizer builds: test.sh lets their allocators fail like the
      // plain one, allocator_may_return_null=1.)
      {1 << 20, 1 << 20, (1 << 22) - 1, "just below 2^62 floats: too large for new[]"},
      {1 << 20, 1 << 20, 1 << 20, "2^60 floats: no such memory"},
  };
  for (const Case& c : cases) {
    FloatImage buffer;
    // Each case starts from a live 4x4x3 buffer. This shows that a failed allocate drops the old
    // array and zeroes the shape rather than keeping the previous image.
    ASSERT_TRUE(buffer.allocate(4, 4, 3));
    EXPECT_FALSE(buffer.allocate(c.width, c.height, c.channels)) << c.why;
    EXPECT_EQ(buffer.data, nullptr) << c.why;
    EXPECT_EQ(buffer.width, 0) << c.why;
    EXPECT_EQ(buffer.height, 0) << c.why;
    EXPECT_EQ(buffer.numChannels, 0) << c.why;
  }
  // With one-byte elements, the same overflowing count must still be refused.
  image_template<unsigned char> bytes;
  EXPECT_FALSE(bytes.allocate(INT32_MAX, INT32_MAX, INT32_MAX));
  EXPECT_EQ(bytes.data, nullptr);
}

TEST(ImageBuffer, ReallocKeepsAMatchingBufferAndReplacesAnyOther) {
  image_template<unsigned char> buffer;
  // The 7s written next let the following same-shape realloc show that it kept both the pointer
  // and the contents.
  ASSERT_TRUE(buffer.realloc(3, 2, 4));  // empty: allocates
  std::memset(buffer.data, 7, buffer.capacity());
  unsigned char* before = buffer.data;

  ASSERT_TRUE(buffer.realloc(3, 2, 4));
  EXPECT_EQ(buffer.data, before);
  EXPECT_EQ(std::vector<unsigned char>(buffer.data, buffer.data + buffer.capacity()),
            std::vector<unsigned char>(buffer.capacity(), 7));

  // 2x3x4 holds the same 24 elements as 3x2x4, and 3x2x3 differs only in channels. Every one must
  // end with exactly the requested shape and an array.
  const int32_t otherShapes[][3] = {{2, 3, 4}, {3, 2, 3}, {4, 4, 4}};
  for (const auto& shape : otherShapes) {
    ASSERT_TRUE(buffer.realloc(shape[0], shape[1], shape[2]));
    EXPECT_EQ(buffer.width, shape[0]);
    EXPECT_EQ(buffer.height, shape[1]);
    EXPECT_EQ(buffer.numChannels, shape[2]);
    EXPECT_NE(buffer.data, nullptr);
  }
  // After release the pointer is null and all three dimensions are 0, so their sum is 0.
  buffer.release();
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.width + buffer.height + buffer.numChannels, 0);
}

TEST(ImageBuffer, CopiesShareTheArray) {
  ScopedImage owner;
  ASSERT_TRUE(owner.image.allocate(2, 2, 1));
  // The copy is shallow: it shares the pointer, a write through it shows in the owner, and only
  // the owner releases.
  FloatImage copy = owner.image;
  copy.data[3] = 42.0f;
  EXPECT_EQ(owner.image.data[3], 42.0f);
  EXPECT_EQ(copy.data, owner.image.data);
}

// ---------------------------------------------------------------------------
// Resampling: hand-worked cases
// ---------------------------------------------------------------------------

TEST(Resampling, ReductionIgnoresTheLeftoverColumnAndRow) {
  ScopedImage source;
  ASSERT_TRUE(source.image.allocate(5, 5, 1));
  // The value at (x, y) is y*5+x, and the edge column and row hold 1000. Any read of them would
  // push an average far above 18.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) source.image.data[y * 5 + x] = (x == 4 || y == 4) ? 1000.0f : float(y * 5 + x);

  ScopedImage reduced;
  imageDownscale(source.image, 2, reduced.image);
  ASSERT_EQ(reduced.image.width, 2);
  ASSERT_EQ(reduced.image.height, 2);
  ASSERT_EQ(reduced.image.numChannels, 1);
  // The blocks are {0,1,5,6}/4 = 3, {2,3,7,8}/4 = 5, {10,11,15,16}/4 = 13 and {12,13,17,18}/4 =
  // 15.
  EXPECT_EQ(pixels(reduced.image), (std::vector<float>{3.0f, 5.0f, 13.0f, 15.0f}));
}

TEST(Resampling, ReductionWithoutAUsableFactorLeavesTheDestinationEmpty) {
  ScopedImage source;
  ASSERT_TRUE(source.image.allocate(4, 4, 3));
  for (int factor : {0, -2}) {
    ScopedImage reduced;
    ASSERT_TRUE(reduced.image.allocate(2, 2, 3));
    // The destination was allocated beforehand. A factor of 0 or below must release it, not leave
    // the old 2x2 image in place.
    imageDownscale(source.image, factor, reduced.image);
    EXPECT_EQ(reduced.image.data, nullptr) << factor;
  }
}

TEST(Resampling, EnlargementOfHandWorkedImages) {
  struct Case {
    const char* what;
    int width, height, outWidth, outHeight;
    std::vector<float> source, expected;
  };
  // A single source pixel repeats because both clamped rows and both clamped columns read it, so
  // even the 1.25 and -0.25 weights give 0.7.
  const Case cases[] = {
      {"single pixel repeats", 1, 1, 3, 3, {0.7f}, std::vector<float>(9, 0.7f)},
      // Rows extrapolate above the first row: 1.25 * 0 - 0.25 * 1.
      {"rows 0 and 1", 1, 2, 1, 4, {0.0f, 1.0f}, {-0.25f, 0.25f, 0.75f, 1.0f}},
      // Columns left of the first one take both samples from column 0.
      {"columns 2 and 10", 2, 1, 4, 1, {2.0f, 10.0f}, {2.0f, 4.0f, 8.0f, 10.0f}},
  };
  for (const Case& c : cases) {
    // The output is prefilled with -1 so that an element the function never wrote shows as a
    // mismatch.
    std::vector<float> out(c.expected.size(), -1.0f);
    imageUpscaleBilinear(c.source.data(), out.data(), c.width, c.height, c.outWidth, c.outHeight, 1);
    // Here the tolerance is 1e-6 because decimals such as 0.7 and 0.25 products are not exact in
    // float.
    expectMatches(out, c.expected, 1e-6f, c.what);
  }
}

TEST(Resampling, EnlargementToNoRowsWritesNothing) {
  const float source[3] = {1.0f, 2.0f, 3.0f};
  std::vector<float> out(6, -1.0f);
  // Zero output rows must write nothing. The six elements have room for a 2x1x3 row, so a stray
  // write would change one of the -1 values.
  imageUpscaleBilinear(source, out.data(), 1, 1, 2, 0, 3);
  EXPECT_EQ(out, std::vector<float>(6, -1.0f));
}

// ---------------------------------------------------------------------------
// Resampling against the reference on random data
// ---------------------------------------------------------------------------

struct Shape {
  int width, height, channels;
};

TEST(ResamplingReference, ReductionMatches) {
  // Odd sizes leave leftover rows and columns for most factors, and 2 or 5 channels test strides
  // other than RGB and RGBA.
  const Shape shapes[] = {{37, 29, 1}, {64, 48, 3}, {83, 41, 3}, {50, 50, 4}, {33, 17, 2}, {30, 22, 5}};
  unsigned seed = 1;
  for (const Shape& shape : shapes)
    for (int factor : {1, 2, 3, 4, 7, 8}) {  // 7: (1 / f) / f differs from 1 / (f * f)
      // A view without the spare pixel, like a back-end's output array: a read past the last pixel shows up.
      std::vector<float> values =
          randomValues(static_cast<std::size_t>(shape.width) * shape.height * shape.channels, seed++);
      // This view borrows the vector's memory. It has no ScopedImage, because releasing it would
      // free memory the vector owns.
      const FloatImage source{shape.width, shape.height, shape.channels, values.data()};
      ScopedImage reduced;
      imageDownscale(source, factor, reduced.image);
      // For example, 37x29 reduced by 7 gives 5x4.
      ASSERT_EQ(reduced.image.width, shape.width / factor);
      ASSERT_EQ(reduced.image.height, shape.height / factor);
      expectMatches(pixels(reduced.image),
                    referenceBoxReduce(values, shape.width, shape.height, shape.channels, factor), kReferenceTolerance,
                    "reduce " + std::to_string(shape.width) + "x" + std::to_string(shape.height) + "x" +
                        std::to_string(shape.channels) + " by " + std::to_string(factor));
    }
}

TEST(ResamplingReference, BilinearMatches) {
  struct Case {
    Shape source;
    int outWidth, outHeight;
  };
  // The function is checked for shrinking too: 40x30 to 13x11, and 3x1 to 1x7, which shrinks the
  // width while enlarging the height.
  const Case cases[] = {
      {{16, 12, 3}, 32, 24}, {{16, 12, 3}, 64, 48}, {{13, 7, 3}, 104, 56}, {{10, 9, 1}, 37, 23},
      {{7, 5, 4}, 29, 31},   {{9, 6, 2}, 18, 12},   {{12, 8, 5}, 24, 16},  {{40, 30, 3}, 13, 11},  // shrinking too
      {{1, 1, 3}, 5, 4},     {{3, 1, 4}, 1, 7},
  };
  unsigned seed = 100;
  for (const Case& c : cases) {
    const Shape& s = c.source;
    const std::vector<float> source = randomValues(static_cast<std::size_t>(s.width) * s.height * s.channels, seed++);
    std::vector<float> out(static_cast<std::size_t>(c.outWidth) * c.outHeight * s.channels);
    imageUpscaleBilinear(source.data(), out.data(), s.width, s.height, c.outWidth, c.outHeight, s.channels);
    expectMatches(out, referenceBilinear(source, s.width, s.height, c.outWidth, c.outHeight, s.channels),
                  kReferenceTolerance,
                  std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.channels) +
                      " to " + std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight));
  }
}

TEST(ResamplingReference, NonDestructivePairMatches) {
  const Shape shapes[] = {{32, 24, 3}, {21, 14, 1}, {24, 16, 4}, {18, 12, 5}};
  unsigned seed = 200;
  for (const Shape& shape : shapes)
    for (int factor : {2, 3}) {
      // The residue is the enlarged low image minus the source, and it is as large as the source.
      ScopedImage source, low, residue;
      ASSERT_TRUE(source.image.allocate(shape.width, shape.height, shape.channels));
      const std::vector<float> values = randomValues(source.image.elementCount(), seed++);
      fill(source.image, values);
      imageNonDestructiveDownscale(source.image, factor, low.image, residue.image);
      ASSERT_NE(residue.image.data, nullptr);

      // For 21x14 with factor 2 this gives a 10x7 low image, which enlarges back only to 20x14.
      const int lowWidth = shape.width / factor, lowHeight = shape.height / factor;
      const std::vector<float> expectedLow = referenceBoxReduce(values, shape.width, shape.height, shape.channels,
                                                                factor);
      // The residue is enlarged to the full source size, not to lowWidth*factor. Only the exact
      // multiples get a residue the same size as the later upsample.
      std::vector<float> expectedResidue =
          referenceBilinear(expectedLow, lowWidth, lowHeight, shape.width, shape.height, shape.channels);
      // The sign is enlarged minus source, so restoring subtracts the residue.
      for (std::size_t i = 0; i < values.size(); ++i) expectedResidue[i] -= values[i];
      expectMatches(pixels(low.image), expectedLow, kReferenceTolerance, "low");
      expectMatches(pixels(residue.image), expectedResidue, kReferenceTolerance, "residue");

      // Enlarging a changed low image: bilinear of it, minus the residue.
      std::vector<float> changedLow = pixels(low.image);
      // This is an arbitrary edit of the low image. The result must still be bilinear of the edit
      // minus the original residue.
      for (float& v : changedLow) v = v * 0.5f + 0.1f;
      fill(low.image, changedLow);
      ScopedImage result(imageArrNonDestructiveUpsample(low.image, residue.image, factor));
      std::vector<float> expectedResult = referenceBilinear(changedLow, lowWidth, lowHeight, lowWidth * factor,
                                                            lowHeight * factor, shape.channels);
      const std::vector<float> residueValues = pixels(residue.image);
      // Sizes match for 32x24, 24x16 and 18x12 by 2 and for 18x12 by 3. 32x24 by 3 enlarges to
      // 30x24 and is refused, and 21x14 is refused by either factor.
      if (lowWidth * factor == shape.width && lowHeight * factor == shape.height) {
        for (std::size_t i = 0; i < expectedResult.size(); ++i) expectedResult[i] -= residueValues[i];
        expectMatches(pixels(result.image), expectedResult, kReferenceTolerance, "result");
      } else {
        EXPECT_EQ(result.image.data, nullptr) << "a residue of another size is refused";
      }
    }
}

// ---------------------------------------------------------------------------
// Parts of an image
// ---------------------------------------------------------------------------

TEST(ResamplingReference, BoxAveragesOfARunMatch) {
  // A run of blocks from any column of the photo's last rows (the array ends
  // there, so a read past it would show under a sanitizer), or with the first
  // of them repeated (row distance 0, as beyond a photo's edge).
  const Shape shapes[] = {{41, 9, 3}, {37, 8, 1}, {30, 8, 4}, {25, 6, 5}};
  unsigned seed = 700;
  for (const Shape& shape : shapes)
    for (int factor : {2, 3})
      for (int firstColumn : {0, 1, 5})
        for (bool repeatRow : {false, true}) {
          const std::vector<float> photo =
              randomValues(static_cast<std::size_t>(shape.width) * shape.height * shape.channels, seed++);
          const std::size_t photoRow = static_cast<std::size_t>(shape.width) * shape.channels;
          // This is the start of the last `factor` rows, so the run reads right up to the end of
          // the array.
          const std::size_t top = (shape.height - factor) * photoRow;
          const std::size_t first = static_cast<std::size_t>(firstColumn) * shape.channels;
          // For example, width 41 from column 5 by factor 3 gives a run 36 wide with 12 blocks.
          const int runWidth = shape.width - firstColumn, blocks = runWidth / factor;

          std::vector<float> rows;  // the run's rows as an image of their own
          for (int y = 0; y < factor; ++y) {
            // A repeated row reads the top row every time, matching the row distance of 0 passed
            // to boxAverageBlocks.
            const std::size_t row = top + (repeatRow ? 0 : y * photoRow);
            rows.insert(rows.end(), photo.begin() + row + first, photo.begin() + row + photoRow);
          }
          // The output has one element more than the blocks fill, holding -7 as a sentinel for a
          // write past the run.
          std::vector<float> out(static_cast<std::size_t>(blocks) * shape.channels + 1, -7.0f);
          // The third argument is the count of elements from the run's start to the end of its row
          // in the photo.
          boxAverageBlocks(photo.data() + top + first, repeatRow ? 0 : photoRow, photoRow - first, blocks, factor,
                           shape.channels, out.data());
          // The copied rows form a runWidth x factor image, so reducing by factor gives exactly
          // one output row of `blocks` pixels.
          std::vector<float> expected = referenceBoxReduce(rows, runWidth, factor, shape.channels, factor);
          expected.push_back(-7.0f);  // nothing written past the run
          expectMatches(out, expected, kReferenceTolerance,
                        std::to_string(shape.channels) + " channels by " + std::to_string(factor) + " from column " +
                            std::to_string(firstColumn) + (repeatRow ? ", one row repeated" : ""));
        }
}

TEST(ResamplingReference, WindowRowsMatchTheWholeEnlargement) {
  struct Case {
    Shape source;
    int outWidth, outHeight;
    int firstColumn, columns;
  };
  const Case cases[] = {
      {{16, 12, 3}, 32, 24, 0, 32},  {{16, 12, 3}, 64, 48, 13, 30}, {{13, 7, 3}, 39, 21, 10, 19},
      {{10, 9, 1}, 40, 36, 5, 30},   {{7, 5, 4}, 28, 20, 27, 1},    {{9, 6, 2}, 36, 24, 9, 18},
      {{12, 8, 5}, 24, 16, 3, 12},   {{20, 20, 3}, 160, 160, 40, 80},
  };
  unsigned seed = 800;
  for (const Case& c : cases) {
    const Shape& s = c.source;
    const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                             std::to_string(s.channels) + " columns " + std::to_string(c.firstColumn) + "+" +
                             std::to_string(c.columns);
    const std::size_t count = static_cast<std::size_t>(s.width) * s.height * s.channels;
    // The result and low images have the source's size, and the photo has the destination's size,
    // as during restoration.
    const std::vector<float> result = randomValues(count, seed++), low = randomValues(count, seed++);
    const std::vector<float> photo = randomValues(static_cast<std::size_t>(c.outWidth) * c.outHeight * s.channels,
                                                  seed++);
    const std::vector<float> enlarged = referenceBilinear(result, s.width, s.height, c.outWidth, c.outHeight,
                                                          s.channels);
    const std::vector<float> enlargedLow = referenceBilinear(low, s.width, s.height, c.outWidth, c.outHeight,
                                                             s.channels);
    BilinearWindow window;
    ASSERT_TRUE(window.init(s.width, s.height, c.outWidth, c.outHeight, c.firstColumn, c.columns)) << what;
    // The window is checked both whole and over its left part rounded up, for example 30 then 15,
    // or 1 then 1.
    for (int count : {c.columns, (c.columns + 1) / 2})  // the whole window, and its left part
      for (int y = 0; y < c.outHeight; ++y) {
        // The window's columns sit at firstColumn within each full destination row. Here the photo
        // and the reference enlargement are indexed that way, while the outputs start at 0.
        const std::size_t from = (static_cast<std::size_t>(y) * c.outWidth + c.firstColumn) * s.channels;
        const std::size_t length = static_cast<std::size_t>(count) * s.channels;
        // The plain row; the result with the residue (enlarged low minus
        // photo) taken off in one pass, and in two (the second in place).
        std::vector<float> row(length + 1, -7.0f), restored(length + 1, -7.0f), twoSteps(length + 1, -7.0f);
        window.row(result.data(), s.channels, y, count, row.data());
        // The one-pass form gives enlarged result minus (enlarged low minus photo) for each
        // element.
        window.restoredRow(result.data(), low.data(), photo.data() + from, s.channels, y, count, restored.data());
        // The first step writes the enlarged low image minus the photo. This is the residue of
        // these columns.
        window.rowMinus(low.data(), photo.data() + from, s.channels, y, count, twoSteps.data());
        // Input and output are the same buffer here, so rowMinus must read each element before it
        // overwrites it.
        window.rowMinus(result.data(), twoSteps.data(), s.channels, y, count, twoSteps.data());

        std::vector<float> expected(enlarged.begin() + from, enlarged.begin() + from + length);
        std::vector<float> expectedRestored(length);
        // The grouping follows the library's: the residue is formed first, then taken from the
        // enlarged result. With zero tolerance, (a - b) + c could differ in the last bit.
        for (std::size_t i = 0; i < length; ++i)
          expectedRestored[i] = enlarged[from + i] - (enlargedLow[from + i] - photo[from + i]);
        expected.push_back(-7.0f);  // nothing written past the count
        expectedRestored.push_back(-7.0f);
        expectMatches(row, expected, kReferenceTolerance, what + " row " + std::to_string(y));
        expectMatches(restored, expectedRestored, kReferenceTolerance, what + " restored row " + std::to_string(y));
        expectMatches(twoSteps, expectedRestored, kReferenceTolerance, what + " two steps, row " + std::to_string(y));
      }
  }
  BilinearWindow window;
  EXPECT_FALSE(window.init(8, 8, 16, 16, 10, 7)) << "a window past the destination's width";
  EXPECT_FALSE(window.init(0, 8, 16, 16, 0, 16)) << "an empty source";
}

// ---------------------------------------------------------------------------
// The non-destructive pair
// ---------------------------------------------------------------------------

TEST(NonDestructivePair, UnchangedLowImageRestoresTheSource) {
  unsigned seed = 300;
  for (int factor : {2, 4, 8})
    for (int channels : {1, 3, 4}) {
      // Sizes are exact multiples of the factor, so the low image enlarges back to the source size
      // and the residue is accepted.
      const int width = 12 * factor, height = 7 * factor;
      ScopedImage source, low, residue;
      ASSERT_TRUE(source.image.allocate(width, height, channels));
      const std::vector<float> values = randomValues(source.image.elementCount(), seed++);
      fill(source.image, values);
      imageNonDestructiveDownscale(source.image, factor, low.image, residue.image);

      ScopedImage restored(imageArrNonDestructiveUpsample(low.image, residue.image, factor));
      ASSERT_EQ(restored.image.width, width);
      ASSERT_EQ(restored.image.height, height);
      // Restoration computes enlarged minus (enlarged minus source), which rounds, so exact
      // equality is not expected.
      expectMatches(pixels(restored.image), values, 1e-6f, "factor " + std::to_string(factor));

      // A uniform change of the low image reaches every pixel, detail intact
      // (the weights, extrapolating ones included, sum to 1).
      for (float* v = low.image.data; v != low.image.data + low.image.elementCount(); ++v) *v += 0.125f;
      // Each bilinear weight set sums to 1, the edge set 1.25 and -0.25 included, so +0.125 on
      // every low pixel raises each enlarged value by 0.125. The residue is unchanged.
      ScopedImage brighter(imageArrNonDestructiveUpsample(low.image, residue.image, factor));
      std::vector<float> shifted = values;
      for (float& v : shifted) v += 0.125f;
      expectMatches(pixels(brighter.image), shifted, 2e-6f, "shifted, factor " + std::to_string(factor));
    }
}

TEST(NonDestructivePair, EmptyResidueGivesThePlainEnlargement) {
  ScopedImage low;
  ASSERT_TRUE(low.image.allocate(9, 6, 3));
  fill(low.image, randomValues(low.image.elementCount(), 400));
  // An empty residue, with null data, must give the enlargement alone, bit for bit.
  ScopedImage result(imageArrNonDestructiveUpsample(low.image, FloatImage{}, 4));
  ASSERT_EQ(result.image.width, 36);
  ASSERT_EQ(result.image.height, 24);
  std::vector<float> plain(result.image.elementCount());
  imageUpscaleBilinear(low.image.data, plain.data(), 9, 6, 36, 24, 3);
  EXPECT_EQ(pixels(result.image), plain);
}

TEST(NonDestructivePair, ResidueChannelsBeyondTheSharedOnesAreLeftAlone) {
  struct Case {
    int lowChannels, residueChannels;
  };
  // {4,3} leaves the fourth channel unadjusted, {3,4} must skip the residue's fourth channel while
  // stepping by its stride of 4, and {1,3} adjusts channel 0 only.
  for (const Case c : {Case{4, 3}, Case{3, 4}, Case{1, 3}}) {
    ScopedImage low, residue;
    ASSERT_TRUE(low.image.allocate(5, 4, c.lowChannels));
    ASSERT_TRUE(residue.image.allocate(10, 8, c.residueChannels));
    fill(low.image, randomValues(low.image.elementCount(), 500));
    fill(residue.image, randomValues(residue.image.elementCount(), 501));

    ScopedImage result(imageArrNonDestructiveUpsample(low.image, residue.image, 2));
    ASSERT_EQ(result.image.numChannels, c.lowChannels);
    std::vector<float> plain(result.image.elementCount());
    imageUpscaleBilinear(low.image.data, plain.data(), 5, 4, 10, 8, c.lowChannels);
    for (int p = 0; p < 10 * 8; ++p)
      for (int k = 0; k < c.lowChannels; ++k) {
        const float upscaled = plain[p * c.lowChannels + k];
        // Channels the residue lacks keep the plain enlarged value. The comparison is exact, so
        // the subtraction must be a single float subtraction.
        const float expected = k < c.residueChannels ? upscaled - residue.image.data[p * c.residueChannels + k]
                                                     : upscaled;
        ASSERT_EQ(result.image.data[p * c.lowChannels + k], expected)
            << c.lowChannels << "/" << c.residueChannels << " pixel " << p << " channel " << k;
      }
  }
}

TEST(NonDestructivePair, ResidueOfAnotherSizeGivesAnEmptyResult) {
  ScopedImage low, residue;
  ASSERT_TRUE(low.image.allocate(4, 4, 3));
  ASSERT_TRUE(residue.image.allocate(8, 7, 3));
  fill(low.image, randomValues(low.image.elementCount(), 600));
  // Low 4x4 by 2 expects an 8x8 residue, so 8x7 is refused with a null array and a width of 0.
  ScopedImage result(imageArrNonDestructiveUpsample(low.image, residue.image, 2));
  EXPECT_EQ(result.image.data, nullptr);
  EXPECT_EQ(result.image.width, 0);
}

}  // namespace
