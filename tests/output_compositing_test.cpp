// Output compositing: the linear blend and the difference view on ten
// workers, the display reduction, and the outputs handed to saving, each
// against a plain reference written here on random data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/blend_workers.h"
#include "engine/difference_view.h"
#include "engine/display_reduction.h"
#include "engine/linear_blend.h"
#include "engine/photo_creator.h"
#include "tests/support/engine_fixture.h"

namespace {

// Wraps the vector's storage without copying it, so the image is valid only while the vector lives
// and is not resized.
image_template<float> view(std::vector<float>& values, int32_t width, int32_t height, int32_t channels) {
  image_template<float> image;
  image.width = width;
  image.height = height;
  image.numChannels = channels;
  image.data = values.data();
  return image;
}

std::vector<unsigned char> randomMask(std::size_t pixels, unsigned seed) {
  // Seeded, so each seed gives the same mask on every run and failures repeat.
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<unsigned char> mask(pixels);
  for (unsigned char& m : mask) m = static_cast<unsigned char>(value(generator));
  return mask;
}

// Reference box edges: destination index i ends at (n - 1)(i + 1) / (m - 1)
// kept within 1..n and starts where i - 1 ended (reductions only).
std::vector<std::pair<long, long>> referenceBoxes(long n, long m) {
  std::vector<std::pair<long, long>> boxes;
  long start = 0;
  for (long i = 0; i < m; ++i) {
    // For n = 6 and m = 3 the ends are 5·1/2 = 2, 5·2/2 = 5 and 5·3/2 = 7 clamped to 6, giving
    // boxes [0, 2), [2, 5), [5, 6). With m = n the ends are i + 1, one source index per box. m = 1
    // takes the whole range and avoids dividing by zero.
    const long end = m == 1 ? n : std::clamp((n - 1) * (i + 1) / (m - 1), 1L, n);
    boxes.emplace_back(start, end);
    start = end;
  }
  return boxes;
}

//-----------------------------------------------------------------------------
// Linear blend
//-----------------------------------------------------------------------------

TEST(LinearBlendTest, MatchesThePlainFormulaOnRandomData) {
  enum class Mask { None, Random, Half, Zero };
  struct Case {
    const char* label;
    int32_t width, height, topChannels, baseChannels, destinationChannels;
    Mask mask;
    float strength;
  };
  const Case cases[] = {
      {"strength 1, painted mask", 97, 61, 3, 3, 3, Mask::Random, 1.0f},
      {"strength 0 gives the photo, clamped", 64, 33, 3, 3, 3, Mask::Random, 0.0f},
      {"mask 128", 40, 40, 3, 3, 3, Mask::Half, 1.0f},
      {"erased mask", 40, 41, 3, 3, 3, Mask::Zero, 1.3f},
      {"strength 2 without mask", 123, 7, 3, 3, 3, Mask::None, 2.0f},
      {"result with alpha", 50, 30, 4, 3, 3, Mask::Random, 0.8f},
      {"RGBA destination", 50, 30, 3, 4, 4, Mask::Random, 1.5f},
      {"one pixel", 1, 1, 3, 3, 3, Mask::Random, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t pixels = std::size_t(c.width) * c.height;
    std::vector<float> top = randomValues(c.width, c.height, c.topChannels, 1, 0.0f, 1.0f);
    // The base spans -0.3..1.3 so that the clamp in the expected value matters.
    std::vector<float> base = randomValues(c.width, c.height, c.baseChannels, 2, -0.3f, 1.3f);
    std::vector<unsigned char> mask = randomMask(pixels, 3);
    // Half sets every mask byte to 128, a weight of 128/255 ≈ 0.502 times the strength.
    if (c.mask == Mask::Half) std::fill(mask.begin(), mask.end(), 128);
    if (c.mask == Mask::Zero) std::fill(mask.begin(), mask.end(), 0);
    // None passes a null mask, which the expected value below treats as full weight everywhere.
    const unsigned char* maskData = c.mask == Mask::None ? nullptr : mask.data();
    // The NaN fill makes any value the blend leaves unwritten fail ASSERT_NEAR, since comparisons
    // with NaN are false.
    std::vector<float> destination(pixels * c.destinationChannels, std::numeric_limits<float>::quiet_NaN());

    auto destinationImage = view(destination, c.width, c.height, c.destinationChannels);
    ASSERT_TRUE(ElementThreadLinearBlendRun(view(top, c.width, c.height, c.topChannels),
                                            view(base, c.width, c.height, c.baseChannels), destinationImage,
                                            maskData, c.strength));

    for (std::size_t i = 0; i < pixels; ++i) {
      // The top image's weight is strength × mask / 255; strength 1.5 and mask 51 give 0.3.
      // Strengths above 1 push past the top image, and the clamp below limits the result.
      double e = maskData ? c.strength * mask[i] / 255.0 : c.strength;
      // A four-channel top scales the weight by its own alpha.
      if (c.topChannels == 4) e *= top[i * 4 + 3];
      for (int ch = 0; ch < 3; ++ch) {
        const double expected =
            std::clamp(top[i * c.topChannels + ch] * e + base[i * c.baseChannels + ch] * (1.0 - e), 0.0, 1.0);
        ASSERT_NEAR(destination[i * c.destinationChannels + ch], expected, 1e-6) << "pixel " << i;
      }
      if (c.destinationChannels == 4) {
        // A four-channel destination gets alpha exactly 1, whatever the inputs hold.
        ASSERT_EQ(destination[i * 4 + 3], 1.0f);
      }
    }
  }
}

TEST(LinearBlendTest, BlendsInPlaceOverThePhoto) {
  std::vector<float> result = randomValues(30, 20, 3, 4);
  std::vector<float> photo = randomValues(30, 20, 3, 5);
  const std::vector<float> original = photo;
  auto photoImage = view(photo, 30, 20, 3);
  // The base and the destination are the same image; the expected values use the copy taken before
  // the blend.
  ASSERT_TRUE(ElementThreadLinearBlendRun(view(result, 30, 20, 3), photoImage, photoImage, nullptr, 0.25f));
  for (std::size_t i = 0; i < photo.size(); ++i)
    ASSERT_NEAR(photo[i], result[i] * 0.25 + original[i] * 0.75, 1e-6) << "at " << i;
}

TEST(LinearBlendTest, RefusesImagesThatDoNotMatch) {
  std::vector<float> a = randomValues(10, 10, 3, 6), b = randomValues(10, 9, 3, 7), c(10 * 10 * 2);
  auto destination = view(a, 10, 10, 3);
  // A height mismatch, two channels and an empty image are each refused with false.
  EXPECT_FALSE(ElementThreadLinearBlendRun(view(b, 10, 9, 3), destination, destination, nullptr, 1.0f));
  EXPECT_FALSE(ElementThreadLinearBlendRun(view(c, 10, 10, 2), destination, destination, nullptr, 1.0f));
  EXPECT_FALSE(ElementThreadLinearBlendRun(image_template<float>{}, destination, destination, nullptr, 1.0f));
}

TEST(BlendWorkersTest, TenWorkersSplitTheWorkInOrder) {
  struct Case {
    uint64_t count;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
  };
  // Each worker k takes ceil(count / 10) items starting at k times that size. With 11 items each
  // range holds 2, so worker 5 gets [10, 11) and the last four get empty ranges at 11. With 95
  // items each range holds 10 and the last holds 5; with 0 items every range is empty.
  const Case cases[] = {
      {11, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 11}, {11, 11}, {11, 11}, {11, 11}, {11, 11}}},
      {10, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
      {3, {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}},
      {0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {95, {{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 50}, {50, 60}, {60, 70}, {70, 80}, {80, 90}, {90, 95}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The expected list holds one pair per worker.
    for (int32_t k = 0; k < kBlendWorkers; ++k) {
      const WorkerRange range = blendWorkerRange(k, c.count);
      EXPECT_EQ(range.first, c.ranges[k].first) << "worker " << k;
      EXPECT_EQ(range.end, c.ranges[k].second) << "worker " << k;
    }
  }
}

//-----------------------------------------------------------------------------
// Difference view
//-----------------------------------------------------------------------------

// Plain reference of one display pixel of the difference view.
std::vector<float> referenceDifferenceView(const std::vector<float>& photo, const std::vector<float>& result,
                                           int resultChannels, const std::vector<unsigned char>& mask, int width,
                                           int height, int displayWidth, int displayHeight, float strength) {
  // Uses the same box rule as the display reduction; each display pixel averages its box of photo
  // and result.
  const auto rowBoxes = referenceBoxes(height, displayHeight);
  const auto columnBoxes = referenceBoxes(width, displayWidth);
  std::vector<float> display;
  for (int y = 0; y < displayHeight; ++y) {
    for (int x = 0; x < displayWidth; ++x) {
      const auto [y0, y1] = rowBoxes[y];
      const auto [x0, x1] = columnBoxes[x];
      double p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
      for (long yy = y0; yy < y1; ++yy)
        for (long xx = x0; xx < x1; ++xx)
          for (int c = 0; c < 3; ++c) {
            p[c] += photo[(yy * width + xx) * 3 + c];
            n[c] += result[(yy * width + xx) * resultChannels + c];
          }
      const double count = double(y1 - y0) * double(x1 - x0);
      for (int c = 0; c < 3; ++c) {
        p[c] /= count;
        n[c] /= count;
      }
      // The mask and the alpha are read from the box's top-left source pixel only, not averaged.
      const double m = mask[y0 * width + x0] / 255.0;
      double a = strength, d = 1.0;
      // A result alpha at or below 0.5 hides the difference (a = 0) and dims red to 30 % of the
      // photo.
      if (resultChannels == 4 && result[(y0 * width + x0) * 4 + 3] <= 0.5) {
        a = 0.0;
        d = 0.3;
      }
      display.push_back(float(p[0] * d));
      // Green shows the red and green differences summed, multiplied by ten, the strength and the
      // mask, plus the photo's green where the mask is off. Differences 0.02 and 0.03 with m = 1
      // and strength 1 give 0.5.
      display.push_back(float(std::clamp((std::fabs(n[0] - p[0]) + std::fabs(n[1] - p[1])) * 10 * a * m +
                                             p[1] * (1 - m), 0.0, 1.0)));
      // Blue does the same with the blue difference alone, and every value is clamped to 0..1.
      display.push_back(float(std::clamp(std::fabs(n[2] - p[2]) * 10 * a * m + p[2] * (1 - m), 0.0, 1.0)));
      display.push_back(1.0f);
    }
  }
  return display;
}

TEST(DifferenceViewTest, MatchesThePlainReferenceOnRandomData) {
  struct Case {
    const char* label;
    int32_t width, height, displayWidth, displayHeight, resultChannels;
    bool erasedMask;
    float strength;
  };
  // 203 × 131 into 71 × 45 gives unequal boxes; 1000 × 12 reduces to only three display rows.
  const Case cases[] = {
      {"display at photo size", 64, 48, 64, 48, 3, false, 1.0f},
      {"reduced display", 203, 131, 71, 45, 3, false, 1.5f},
      {"fewer display rows than workers", 1000, 12, 300, 3, 3, false, 0.7f},
      {"result with alpha", 90, 60, 45, 30, 4, false, 1.0f},
      {"erased mask", 120, 80, 50, 33, 3, true, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t pixels = std::size_t(c.width) * c.height;
    const std::vector<float> photo = randomValues(c.width, c.height, 3, 21);
    std::vector<float> result = randomValues(c.width, c.height, c.resultChannels, 22);
    std::vector<unsigned char> mask = randomMask(pixels, 23);
    if (c.erasedMask) std::fill(mask.begin(), mask.end(), 0);
    std::vector<float> display(std::size_t(c.displayWidth) * c.displayHeight * 4,
                               std::numeric_limits<float>::quiet_NaN());

    // Nothing is returned to check; the NaN fill of the display catches any pixel left unwritten.
    ElementThreadBrushBlendResizeRun(display.data(), c.displayWidth, c.displayHeight, photo.data(), c.width,
                                     c.height, result.data(), c.resultChannels, mask.data(), c.strength);

    const std::vector<float> expected = referenceDifferenceView(photo, result, c.resultChannels, mask, c.width,
                                                                c.height, c.displayWidth, c.displayHeight, c.strength);
    ASSERT_EQ(display.size(), expected.size());
    for (std::size_t i = 0; i < display.size(); ++i) ASSERT_NEAR(display[i], expected[i], 1e-5) << "at " << i;
  }
}

TEST(DifferenceViewTest, ErasedMaskShowsThePhoto) {
  const std::vector<float> photo = randomValues(37, 29, 3, 31);
  std::vector<float> result = randomValues(37, 29, 3, 32);
  const std::vector<unsigned char> mask(37 * 29, 0);
  std::vector<float> display(37 * 29 * 4);
  // At photo size each box is one pixel, and a zero mask removes the difference terms. With three
  // result channels the display is then exactly the photo, so ASSERT_EQ is used.
  ElementThreadBrushBlendResizeRun(display.data(), 37, 29, photo.data(), 37, 29, result.data(), 3, mask.data(), 1.0f);
  for (std::size_t p = 0; p < 37 * 29; ++p) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(display[p * 4 + c], photo[p * 3 + c]) << "pixel " << p;
    ASSERT_EQ(display[p * 4 + 3], 1.0f);
  }
}

//-----------------------------------------------------------------------------
// Display reduction
//-----------------------------------------------------------------------------

TEST(DisplayReductionTest, CopiesOrAveragesBoxesLikeThePlainReference) {
  struct Size {
    int32_t width, height, displayWidth, displayHeight;
  };
  // The sizes give a plain copy, a general reduction, a reduction by a single column and row with
  // nearly all boxes of one pixel, everything into one pixel, and unequal boxes in both
  // directions.
  for (const Size s : {Size{64, 48, 64, 48}, Size{641, 480, 300, 224}, Size{3001, 20, 3000, 19}, Size{5, 4, 1, 1},
                       Size{9, 300, 2, 7}}) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " to " << s.displayWidth << "x"
                                      << s.displayHeight);
    // Values span -0.2..1.2 and the expected average has no clamp, so the reduction must not clamp
    // either.
    std::vector<float> source = randomValues(s.width, s.height, 3, 41, -0.2f, 1.2f);
    std::vector<float> display(std::size_t(s.displayWidth) * s.displayHeight * 4);
    auto displayImage = view(display, s.displayWidth, s.displayHeight, 4);
    ASSERT_TRUE(ResizeImageForDisplay34(view(source, s.width, s.height, 3), displayImage));

    const auto rowBoxes = referenceBoxes(s.height, s.displayHeight);
    const auto columnBoxes = referenceBoxes(s.width, s.displayWidth);
    for (int y = 0; y < s.displayHeight; ++y) {
      for (int x = 0; x < s.displayWidth; ++x) {
        const float* out = &display[(std::size_t(y) * s.displayWidth + x) * 4];
        for (int c = 0; c < 3; ++c) {
          double sum = 0;
          for (long yy = rowBoxes[y].first; yy < rowBoxes[y].second; ++yy)
            for (long xx = columnBoxes[x].first; xx < columnBoxes[x].second; ++xx)
              sum += source[(yy * s.width + xx) * 3 + c];
          const double count = double(rowBoxes[y].second - rowBoxes[y].first) *
                               double(columnBoxes[x].second - columnBoxes[x].first);
          ASSERT_NEAR(out[c], sum / count, 1e-6) << "at " << x << "," << y;
        }
        // Alpha is written as exactly 1 for every display pixel.
        ASSERT_EQ(out[3], 1.0f);
      }
    }
  }
}

TEST(DisplayReductionTest, NonFiniteValuesAreShownAsZeroOrOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* label;
    int32_t displayWidth, displayHeight;
  };
  for (const Case c : {Case{"copy", 6, 2}, Case{"reduction", 3, 1}}) {
    SCOPED_TRACE(c.label);
    // The reduction's boxes are columns [0, 2), [2, 5) and [5, 6) of both rows.
    std::vector<float> source;
    // Each value fills all three channels of one pixel, row by row; the first row is NaN, 0.1,
    // 0.2, +inf, 0.3, -inf.
    for (float v : {nan, 0.1f, 0.2f, inf, 0.3f, -inf, 0.1f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f})
      for (int ch = 0; ch < 3; ++ch) source.push_back(v);
    std::vector<float> display(std::size_t(c.displayWidth) * c.displayHeight * 4);
    auto displayImage = view(display, c.displayWidth, c.displayHeight, 4);
    ASSERT_TRUE(ResizeImageForDisplay34(view(source, 6, 2, 3), displayImage));
    for (float v : display) EXPECT_TRUE(std::isfinite(v));
    if (c.displayWidth == 6) {
      // Only red is checked, at four floats per display pixel.
      EXPECT_EQ(display[0 * 4], 0.0f);  // NaN
      EXPECT_FLOAT_EQ(display[1 * 4], 0.1f);
      EXPECT_EQ(display[3 * 4], 1.0f);  // +inf
      EXPECT_EQ(display[5 * 4], 0.0f);  // -inf
    } else {
      EXPECT_EQ(display[0 * 4], 0.0f);  // a box holding NaN
      // Box [2, 5) holds 0.2, +inf and 0.3 in the first row and 0.2, 0.3 and 0.4 in the second;
      // the +inf makes it show as 1.
      EXPECT_EQ(display[1 * 4], 1.0f);  // a box holding +inf among finite values
      // Box [5, 6) holds -inf and 0.6, which shows as 0.
      EXPECT_EQ(display[2 * 4], 0.0f);  // a box holding -inf
    }
  }
}

TEST(DisplayReductionTest, RefusesShapesItCannotFill) {
  std::vector<float> source = randomValues(8, 8, 3, 51), wrong(8 * 8 * 3), rgba(8 * 8 * 4);
  auto threeChannels = view(wrong, 8, 8, 3);
  // A three-channel display is refused even though the sizes match.
  EXPECT_FALSE(ResizeImageForDisplay34(view(source, 8, 8, 3), threeChannels));
  auto fourChannels = view(rgba, 8, 8, 4);
  // A source that already has four channels is refused by the RGB to RGBA conversion.
  EXPECT_FALSE(ConvertImageFloatRGBtoRGBA(view(rgba, 8, 8, 4), fourChannels));
  image_template<float> none;
  // A default image with no size or data is refused.
  EXPECT_FALSE(ResizeImageForDisplay34(view(source, 8, 8, 3), none));
}

//-----------------------------------------------------------------------------
// Outputs for saving
//-----------------------------------------------------------------------------

class SavedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useEngineSandbox();
    // The photo stays within 0.02..0.98, away from 0 and 1.
    photo = randomValues(kWidth, kHeight, 3, 61, 0.02f, 0.98f);
    ASSERT_TRUE(engine.LoadTexture(photo.data(), kWidth, kHeight, 3));
  }
  static constexpr int32_t kWidth = 70;
  static constexpr int32_t kHeight = 50;
  static constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;
  RazizIveduve engine{true};
  std::vector<float> photo;
  // Four floats per pixel, the layout in which every saved output below is read.
  std::vector<float> saved = std::vector<float>(kPixels * 4);
};

// Standard soft-light blending of layer b over photo p.
double softLight(double p, double b) {
  // At b = 0.5 both branches give p, so 0.5 is the neutral layer value; below 0.5 the layer
  // darkens and above it lightens.
  return b <= 0.5 ? 2 * p * b + p * p * (1 - 2 * b) : 2 * p * (1 - b) + std::sqrt(p) * (2 * b - 1);
}

TEST_F(SavedOutputTest, SoftLightLayerTurnsThePhotoIntoTheOutput) {
  // Where the output equals the photo the layer is neutral.
  std::copy(photo.begin(), photo.end(), engine.output_image.data);
  // With the photo written as the output, every colour channel of the layer comes out as exactly
  // 0.5.
  ASSERT_TRUE(engine.GetOutputImageMasked(saved.data(), false));
  for (std::size_t i = 0; i < kPixels; ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(saved[i * 4 + c], 0.5f);
    ASSERT_EQ(saved[i * 4 + 3], 1.0f);
  }

  // Elsewhere, laying the layer over the photo gives the output back, unless
  // the layer had to be limited to 0..1.
  const std::vector<float> output = randomValues(kWidth, kHeight, 3, 62);
  std::copy(output.begin(), output.end(), engine.output_image.data);
  ASSERT_TRUE(engine.GetOutputImageMasked(saved.data(), false));
  int32_t reproduced = 0;
  for (std::size_t i = 0; i < kPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double p = photo[i * 3 + c], r = output[i * 3 + c], b = saved[i * 4 + c];
      ASSERT_GE(b, 0.0);
      ASSERT_LE(b, 1.0);
      // Within 0.005 of the photo the layer is still exactly 0.5, so small differences give the
      // neutral value.
      if (std::fabs(r - p) <= 0.005) {
        ASSERT_EQ(b, 0.5);
      } else if (b > 0.0 && b < 1.0) {
        // Where the layer stayed strictly inside 0..1, soft light of the photo with it gives the
        // output back within 1e-4, and the layer lies above 0.5 just when the output is brighter
        // than the photo.
        ASSERT_NEAR(softLight(p, b), r, 1e-4) << "p " << p << " r " << r;
        ASSERT_EQ(b > 0.5, r > p);
        ++reproduced;
      }
    }
  }
  // With three values per pixel, more than kPixels means more than a third of all values were
  // reproduced.
  EXPECT_GT(reproduced, int32_t(kPixels));  // most values are reachable

  // With true the output no longer matters: every pixel becomes 0.5, 0.5, 0, 1.
  ASSERT_TRUE(engine.GetOutputImageMasked(saved.data(), true));
  for (std::size_t i = 0; i < kPixels; ++i) {
    ASSERT_EQ(saved[i * 4 + 0], 0.5f);
    ASSERT_EQ(saved[i * 4 + 1], 0.5f);
    ASSERT_EQ(saved[i * 4 + 2], 0.0f);
    ASSERT_EQ(saved[i * 4 + 3], 1.0f);
  }
}

TEST_F(SavedOutputTest, PlainOutputHasAlphaOneAndNoNegativeColours) {
  // Values span -0.5..1.5: negatives are raised to 0, and values above 1 are kept as they are.
  std::vector<float> output = randomValues(kWidth, kHeight, 3, 63, -0.5f, 1.5f);
  std::copy(output.begin(), output.end(), engine.output_image.data);
  for (bool redAsOne : {false, true}) {
    SCOPED_TRACE(redAsOne);
    ASSERT_TRUE(engine.GetOutputImageNonMasked(saved.data(), redAsOne));
    for (std::size_t i = 0; i < kPixels; ++i) {
      // With redAsOne true, red is replaced by 1 in every pixel.
      ASSERT_EQ(saved[i * 4 + 0], redAsOne ? 1.0f : std::max(0.0f, output[i * 3 + 0]));
      ASSERT_EQ(saved[i * 4 + 1], std::max(0.0f, output[i * 3 + 1]));
      ASSERT_EQ(saved[i * 4 + 2], std::max(0.0f, output[i * 3 + 2]));
      ASSERT_EQ(saved[i * 4 + 3], 1.0f);
    }
  }
}

TEST_F(SavedOutputTest, NothingWithoutAPhoto) {
  // Clears the loaded photo; each getter must then return false.
  engine.ClearImageData();
  EXPECT_FALSE(engine.GetOutputImageNonMasked(saved.data(), false));
  EXPECT_FALSE(engine.GetOutputImageMasked(saved.data(), false));
  float* destination = nullptr;
  EXPECT_FALSE(engine.GetOutputImage(destination, nullptr, true));
  // The destination pointer, passed by reference, is left null.
  EXPECT_EQ(destination, nullptr);
}

}  // namespace
