// Blur and filter templates (recursive blur, bilateral filter, median filters)
// against plain C++ implementations of the algorithms they state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "NNInference/NNKernelLibrary.h"
#include "tests/support/kernel_harness.h"

namespace {

// Only the channel counts and the source size are filled; every other KernelShape field keeps its
// default. Input and output channel counts are equal because each test here gives the output
// buffer the size of the input.
KernelShape mapShape(int width, int height, int channels) {
  KernelShape shape;
  shape.inputChannels = shape.outputChannels = channels;
  shape.sourceWidth = width;
  shape.sourceHeight = height;
  return shape;
}

// ---------------------------------------------------------------------------
// Recursive blur

// One line of `count` values `stride` apart: forward, then backward over the
// forward result, each step limited to `threshold` around the value it reads.
void referenceBlurLine(std::vector<double>& line, double k, double threshold) {
  auto step = [&](double& s, double& value) {
    const double in = value;
    // The blend in·k + s·(1 − k) is clamped to [in − threshold, in + threshold], and both the
    // state and the element take the result. For example, with k 0.3, threshold 0.05, s 0 and in
    // 1, the blend 0.3 is raised to 0.95.
    s = std::min(std::max(in * k + s * (1 - k), in - threshold), in + threshold);
    value = s;
  };
  // Seeding the state with the first value makes the first forward step return that value
  // unchanged. The backward pass starts with the state left by the forward pass, which equals the
  // last element, so that element is also unchanged by its backward step: in·k + in·(1 − k) = in.
  double s = line[0];
  for (size_t i = 0; i < line.size(); ++i) step(s, line[i]);
  // Writing i-- > 0 runs i from size − 1 down to 0 without the unsigned index wrapping below zero.
  for (size_t i = line.size(); i-- > 0;) step(s, line[i]);
}

std::vector<float> referenceBlur(const std::vector<float>& in, int width, int height, int channels, bool horizontal,
                                 double k, double threshold) {
  // Every element is written, because the (line, channel) pairs together cover every row or column
  // of every channel.
  std::vector<float> out(in.size());
  // A horizontal pass blurs each of the height rows along width values. A vertical pass blurs each
  // of the width columns along height values.
  const int lines = horizontal ? height : width, length = horizontal ? width : height;
  for (int l = 0; l < lines; ++l) {
    for (int c = 0; c < channels; ++c) {
      // In the interleaved layout, element (x, y, c) sits at (x + y·width)·channels + c. For a
      // row, l is y and i is x; for a column, l is x and i is y.
      auto index = [&](int i) { return ((horizontal ? i + l * width : l + i * width) * channels) + c; };
      // The line is worked in double and is only rounded to float when it is stored back.
      std::vector<double> line(length);
      for (int i = 0; i < length; ++i) line[i] = in[index(i)];
      referenceBlurLine(line, k, threshold);
      for (int i = 0; i < length; ++i) out[index(i)] = float(line[i]);
    }
  }
  return out;
}

TEST(RecursiveBlurKernels, BothPassesMatchReference) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  constexpr int kWidth = 13, kHeight = 7;
  struct Case {
    int channels;
    float k, threshold;
  };
  // A large threshold never limits; 0.05 limits most steps on random data.
  const Case cases[] = {{3, 0.3f, 10.0f}, {4, 0.3f, 0.05f}, {3, 1.2f, 0.05f}, {1, 0.8f, 10.0f}};
  // Six specialisations, one per direction and channel count, go into one program and are told
  // apart by name, e.g. "h3" and "v3".
  std::vector<std::string> texts;
  for (int channels : {1, 3, 4}) {
    const std::string suffix = std::to_string(channels);
    texts.push_back(specialiseKernel(kernel_iir_blur_horizontal, mapShape(kWidth, kHeight, channels), "h" + suffix));
    texts.push_back(specialiseKernel(kernel_iir_blur_vertical, mapShape(kWidth, kHeight, channels), "v" + suffix));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels) + " k " + std::to_string(c.k) + " threshold " +
                 std::to_string(c.threshold));
    const std::string suffix = std::to_string(c.channels);
    const auto in = randomValues(size_t(kWidth) * kHeight * c.channels, 0, 1, unsigned(c.channels * 10 + c.k * 10));
    const auto rows = referenceBlur(in, kWidth, kHeight, c.channels, true, c.k, c.threshold);
    // Both passes are expected to give the vertical reference run over the horizontal reference's
    // output, the same order in which the kernels run below.
    const auto both = referenceBlur(rows, kWidth, kHeight, c.channels, false, c.k, c.threshold);

    // As the engine runs them: rows into the output, then columns in place.
    DeviceBuffer input(in), output(in.size(), NAN);
    // There is one work item per row (kHeight items). The arguments give the input and output
    // channel counts and the row length kWidth, then k and threshold.
    ASSERT_EQ(runKernel(program.kernel("h" + suffix), {kHeight},
                        {input, output, c.channels, c.channels, kWidth, c.k, c.threshold}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), rows, {1e-5f}));
    // There is one work item per column, and the vertical pass reads and writes the same buffer.
    // Its check therefore depends on the horizontal result already being in output.
    ASSERT_EQ(runKernel(program.kernel("v" + suffix), {kWidth},
                        {output, output, c.channels, c.channels, kHeight, c.k, c.threshold}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), both, {1e-5f}));
  }
}

// ---------------------------------------------------------------------------
// Bilateral filter

std::vector<float> referenceBilateral(const std::vector<float>& in, int width, int height, int channels, float sigma,
                                      float invEdgeThreshold, float untouched) {
  // Pixels start at untouched, and only channels 0 .. 2 are overwritten. In a four-channel map,
  // channel 3 therefore keeps its starting value.
  std::vector<float> out(in.size(), untouched);
  // The window half-width is twice sigma, truncated, capped at 50 and never negative. Sigma 1.5
  // gives 3 (a 7×7 window), 0.8 gives 1, 3.0 gives 6 and 0 gives 0.
  const int halo = std::max(0, int(std::min(50.0f, 2 * sigma)));
  // Coordinates outside the image are clamped, so border pixels repeat.
  auto at = [&](int x, int y, int c) {
    return double(in[(std::clamp(x, 0, width - 1) + std::clamp(y, 0, height - 1) * width) * channels + c]);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0}, weights = 0;
      for (int dy = -halo; dy <= halo; ++dy) {
        for (int dx = -halo; dx <= halo; ++dx) {
          double d = 0;
          // The colour distance is the sum of absolute differences over the first three channels
          // between the neighbour and the centre pixel.
          for (int c = 0; c < 3; ++c) d += std::fabs(at(x + dx, y + dy, c) - at(x, y, c));
          // With a half-width of 0 the spatial term is fixed at 1, which avoids dividing by a zero
          // sigma.
          const double spatial = halo > 0 ? std::exp(-(dx * dx + dy * dy) * 0.5 / (double(sigma) * sigma)) : 1.0;
          // For example, a distance of 0.5 with invEdgeThreshold 4 gives exp(−0.5·0.25·4) =
          // exp(−0.5) ≈ 0.61. The centre term has distance 0 and spatial weight 1, so weights is
          // at least 1 and the division below never divides by zero.
          const double weight = spatial * std::exp(-0.5 * d * d * invEdgeThreshold);
          for (int c = 0; c < 3; ++c) sum[c] += weight * at(x + dx, y + dy, c);
          weights += weight;
        }
      }
      for (int c = 0; c < 3; ++c) out[(x + y * width) * channels + c] = float(sum[c] / weights);
    }
  }
  return out;
}

TEST(BilateralFilterKernel, MatchesReferenceAndLeavesFurtherChannels) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  constexpr int kWidth = 11, kHeight = 8;
  struct Case {
    int channels;
    float sigma, invEdgeThreshold;
  };
  // sigma 0 leaves a one-pixel window: the image itself.
  const Case cases[] = {{3, 1.5f, 0.25f}, {4, 0.8f, 4.0f}, {3, 3.0f, 50.0f}, {4, 0.0f, 1.0f}};
  KernelProgram program({specialiseKernel(kernel_bilateral_filter, mapShape(kWidth, kHeight, 3), "bilateral3"),
                         specialiseKernel(kernel_bilateral_filter, mapShape(kWidth, kHeight, 4), "bilateral4")});
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels) + " sigma " + std::to_string(c.sigma));
    const auto in = randomValues(size_t(kWidth) * kHeight * c.channels, 0, 1, unsigned(c.sigma * 10));
    const auto expected = referenceBilateral(in, kWidth, kHeight, c.channels, c.sigma, c.invEdgeThreshold, -5.0f);
    // The reference and the device buffer both start at −5, so the unwritten fourth channel
    // compares equal.
    DeviceBuffer input(in), output(in.size(), -5.0f);
    // The global size is the image size, one work item per pixel. The arguments give the channel
    // counts, width, height, sigma and invEdgeThreshold.
    ASSERT_EQ(runKernel(program.kernel("bilateral" + std::to_string(c.channels)), {kWidth, kHeight},
                        {input, output, c.channels, c.channels, kWidth, kHeight, c.sigma, c.invEdgeThreshold}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {1e-5f}));
    // With sigma 0 the window is the pixel alone, so channels 0 .. 2 must also equal the input
    // directly. Here i % 4 is the channel, because the sigma-0 case has four channels.
    if (c.sigma == 0.0f) {
      const std::vector<float> result = output.read();
      for (size_t i = 0; i < in.size(); ++i) {
        if (i % 4 != 3) {
          EXPECT_NEAR(result[i], in[i], 1e-6f) << i;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Median filters

constexpr int kBins = 256;
// Outputs are bin / 255; the fast-math build may divide through the
// reciprocal, a last-bit difference far below the 1/255 between bins.
constexpr float kBinTolerance = 1e-6f;

int quantise(float v) { return int(std::clamp(v * float(kBins - 1), 0.0f, float(kBins - 1))); }

// The first bin b of the admitted range [low, high] around the centre's bin
// at which the count of window values in low .. b reaches half the values
// in the range. The window is (2r + 1)^2 with edge pixels repeated.
float referenceMedian(const std::vector<float>& in, int width, int height, int channels, int x, int y, int c,
                      int radius, float threshold) {
  auto at = [&](int px, int py) {
    return in[(std::clamp(px, 0, width - 1) + std::clamp(py, 0, height - 1) * width) * channels + c];
  };
  // This is the histogram of the channel's window. Repeated edges can count one pixel several
  // times: radius 5 on a 4×3 image still counts 121 values.
  std::vector<int> counts(kBins, 0);
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) counts[quantise(at(x + dx, y + dy))]++;
  }
  const int centre = quantise(at(x, y));
  // The admitted range is the centre bin ± threshold, truncated and clipped to the bins. Centre
  // 100 with threshold 25.6 gives 74 .. 125, and threshold 256 admits all 256 bins.
  const int low = std::clamp(int(float(centre) - threshold), 0, kBins - 1);
  const int high = std::clamp(int(float(centre) + threshold), 0, kBins - 1);
  // For any threshold of 0 or more, the centre's own bin is in the range, so size is at least 1.
  int size = 0;
  for (int b = low; b <= high; ++b) size += counts[b];
  int running = 0;
  for (int b = low; b <= high; ++b) {
    running += counts[b];
    // Because size / 2 rounds down, with 9 admitted values the bin returned is the first whose
    // running count reaches 4, the bin of the fourth smallest value. With 49 values it is the bin
    // of the 24th smallest.
    if (running >= size / 2) return float(b) / float(kBins - 1);
  }
  // This point is reached only if running stays below size / 2 over the whole range. ADD_FAILURE
  // records that without stopping the test.
  ADD_FAILURE() << "no median bin";
  return NAN;
}

// The radius stays a float because that is how it is passed to the kernel; the reference truncates
// it to int.
struct MedianCase {
  int width, height, channels;
  float radius, threshold;
};

TEST(MedianFilterKernel, MatchesReferenceHistogramMedian) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const MedianCase cases[] = {
      {13, 6, 3, 1.0f, 25.6f},   // a tenth of the range admitted
      {13, 6, 3, 3.0f, 256.0f},  // everything admitted: the plain (lower) median
      {17, 5, 4, 2.0f, 40.5f},   // four channels, all filtered
      {9, 7, 1, 1.7f, 12.0f},    // the radius is truncated
      {4, 3, 3, 5.0f, 256.0f},   // window wider than the image
      {20, 4, 1, 2.0f, 3.0f},    // narrow range: often a few values only
  };
  // There is one specialisation per case, since each case's width, height and channel count go
  // into specialiseKernel. They are named median0 .. median5.
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    texts.push_back(specialiseKernel(kernel_median_filter,
                                     mapShape(cases[i].width, cases[i].height, cases[i].channels),
                                     "median" + std::to_string(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const MedianCase& c = cases[i];
    SCOPED_TRACE(i);
    // Values a little outside 0 .. 1 exercise the clamping of the bins.
    const auto in = randomValues(size_t(c.width) * c.height * c.channels, -0.1f, 1.1f, 500 + unsigned(i));
    std::vector<float> expected;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (int ch = 0; ch < c.channels; ++ch) {
          // Expected values are appended x-fastest with channels innermost, the same interleaved
          // layout as the input.
          expected.push_back(referenceMedian(in, c.width, c.height, c.channels, x, y, ch, int(c.radius), c.threshold));
        }
      }
    }
    DeviceBuffer input(in), output(in.size(), NAN);
    // There is one work item per row. Radius and threshold are passed as floats, e.g. radius 1.7
    // for the case whose reference uses 1.
    ASSERT_EQ(runKernel(program.kernel("median" + std::to_string(i)), {size_t(c.height)},
                        {input, output, c.channels, c.channels, c.width, c.radius, c.threshold}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {kBinTolerance}));
  }
}

TEST(MedianFilterKernel, ThresholdZeroGivesTheCentresQuantisedValue) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  constexpr int kWidth = 10, kHeight = 6;
  KernelProgram program({specialiseKernel(kernel_median_filter, mapShape(kWidth, kHeight, 3), "median")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  const auto in = randomValues(size_t(kWidth) * kHeight * 3, 0, 1, 600);
  std::vector<float> expected;
  // With threshold 0 the range is just the centre's bin, which holds at least the centre pixel, so
  // the result is that bin whatever the radius. The expected map is therefore each input quantised
  // and divided by 255.
  for (float v : in) expected.push_back(float(quantise(v)) / 255.0f);
  DeviceBuffer input(in), output(in.size(), NAN);
  // The last two arguments are radius 2 and threshold 0.
  ASSERT_EQ(runKernel(program.kernel("median"), {kHeight}, {input, output, 3, 3, kWidth, 2.0f, 0.0f}), CL_SUCCESS);
  EXPECT_TRUE(valuesMatch(output.read(), expected, {kBinTolerance}));
}

// Luma median on channel 0; channels 1 and 2 copied; a fourth channel of the
// destination is not written.
TEST(MedianLumaFilterKernel, FiltersChannelZeroAndCopiesChroma) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const MedianCase cases[] = {{13, 6, 3, 2.0f, 30.0f}, {11, 5, 4, 1.0f, 256.0f}};
  KernelProgram program({specialiseKernel(kernel_median_luma_filter, mapShape(13, 6, 3), "luma0"),
                         specialiseKernel(kernel_median_luma_filter, mapShape(11, 5, 4), "luma1")});
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const MedianCase& c = cases[i];
    SCOPED_TRACE(i);
    const auto in = randomValues(size_t(c.width) * c.height * c.channels, 0, 1, 700 + unsigned(i));
    // Expected starts at −3, the same fill as the device output. In the four-channel case channel
    // 3 must keep that value; in the three-channel case every element is overwritten below.
    std::vector<float> expected(in.size(), -3.0f);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // p is the index of the pixel's channel 0.
        const size_t p = (size_t(x) + size_t(y) * c.width) * c.channels;
        expected[p] = referenceMedian(in, c.width, c.height, c.channels, x, y, 0, int(c.radius), c.threshold);
        expected[p + 1] = in[p + 1];
        expected[p + 2] = in[p + 2];
      }
    }
    DeviceBuffer input(in), output(in.size(), -3.0f);
    ASSERT_EQ(runKernel(program.kernel("luma" + std::to_string(i)), {size_t(c.height)},
                        {input, output, c.channels, c.channels, c.width, c.radius, c.threshold}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {kBinTolerance}));
  }
}

}  // namespace
