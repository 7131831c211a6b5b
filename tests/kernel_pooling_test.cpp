// Pooling, resizing and group-normalisation templates against plain C++
// references, on even and odd map sizes and both channel paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "NNInference/NNKernelLibrary.h"
#include "tests/support/kernel_harness.h"

namespace {

// A feature map in the engine's interleaved layout.
struct Map {
  int width = 0, height = 0, channels = 0;
  std::vector<float> values;

  Map(int w, int h, int c) : width(w), height(h), channels(c), values(size_t(w) * h * c) {}
  // The index (x + y·width)·channels + c is computed in size_t. Callers keep x, y and c in range;
  // references that reach past an edge clamp first.
  float& at(int x, int y, int c) { return values[(size_t(x) + size_t(y) * width) * channels + c]; }
  float at(int x, int y, int c) const { return values[(size_t(x) + size_t(y) * width) * channels + c]; }
};

// Values are drawn in −1 .. 1 from the given seed.
Map randomMap(int width, int height, int channels, unsigned seed) {
  Map map(width, height, channels);
  map.values = randomValues(map.values.size(), -1, 1, seed);
  return map;
}

// Output channels equal input channels because every kernel used with this shape keeps the channel
// count. The output size is worked out by each test.
KernelShape sourceShape(const Map& source) {
  KernelShape shape;
  shape.inputChannels = source.channels;
  shape.outputChannels = source.channels;
  shape.sourceWidth = source.width;
  shape.sourceHeight = source.height;
  return shape;
}

// One output channel value from the source map.
using PoolReference = std::function<float(const Map& source, int x, int y, int c)>;

struct ResizeCase {
  const char* label;
  // Points at the library's template string variable; it is dereferenced when specialising.
  const char* const* text;
  // The same ratio is used for height, with integer division, so a 9×7 source at 1/2 gives a 4×3
  // output.
  int widthNumerator, widthDenominator;  // output size = source size * n / d
  PoolReference reference;
  // Tolerance is 0 where the output copies a source value (max pooling, nearest upsampling), and
  // 1e-6 where values are averaged.
  float tolerance;
};

int clampTo(int v, int size) { return std::clamp(v, 0, size - 1); }

TEST(PoolingKernels, MatchReferenceOnEvenAndOddSizes) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const ResizeCase cases[] = {
      {"max pooling", &kernel_max_pooling, 1, 2,
       [](const Map& s, int x, int y, int c) {
         // Takes the 2×2 block starting at (2x, 2y). On odd sizes the last column and row are
         // never read: a 9×7 source gives a 4×3 output that reads columns 0 .. 7 and rows 0 .. 5.
         return std::max(std::max(s.at(2 * x, 2 * y, c), s.at(2 * x + 1, 2 * y, c)),
                         std::max(s.at(2 * x, 2 * y + 1, c), s.at(2 * x + 1, 2 * y + 1, c)));
       },
       0.0f},
      {"average pooling", &kernel_average_pooling, 1, 2,
       [](const Map& s, int x, int y, int c) {
         return (s.at(2 * x, 2 * y, c) + s.at(2 * x + 1, 2 * y, c) + s.at(2 * x, 2 * y + 1, c) +
                 s.at(2 * x + 1, 2 * y + 1, c)) * 0.25f;
       },
       1e-6f},
      {"average pooling stride 1", &kernel_average_pooling_strides1, 1, 1,
       [](const Map& s, int x, int y, int c) {
         // The output keeps the source size. The right and bottom neighbours are clamped to the
         // last column and row, so the bottom-right output averages four copies of one pixel.
         const int x1 = std::min(x + 1, s.width - 1), y1 = std::min(y + 1, s.height - 1);
         return (s.at(x, y, c) + s.at(x1, y, c) + s.at(x, y1, c) + s.at(x1, y1, c)) * 0.25f;
       },
       1e-6f},
      {"average pooling 3x3 stride 1", &kernel_average_pooling_3x3strides1, 1, 1,
       [](const Map& s, int x, int y, int c) {
         float sum = 0;
         for (int dy = -1; dy <= 1; ++dy) {
           // Both directions are clamped at both edges, so a corner pixel counts itself four times
           // out of nine.
           for (int dx = -1; dx <= 1; ++dx) sum += s.at(clampTo(x + dx, s.width), clampTo(y + dy, s.height), c);
         }
         return sum * 0.11111111f;
       },
       1e-6f},
      {"upsampling", &kernel_upsampling2d, 2, 1, [](const Map& s, int x, int y, int c) { return s.at(x / 2, y / 2, c); },
       0.0f},
      {"bilinear upsampling", &kernel_upsamplingbilinear2d, 2, 1,
       [](const Map& s, int x, int y, int c) {
         // Even outputs lean to the previous source pixel, odd ones to the next.
         const int x1 = x / 2, y1 = y / 2;
         // At the edges the clamp pairs a column with itself. Output x = 0 uses column 0 twice,
         // and on a width-3 source x = 5 uses column 2 twice.
         const int x2 = clampTo(x % 2 ? x1 + 1 : x1 - 1, s.width), y2 = clampTo(y % 2 ? y1 + 1 : y1 - 1, s.height);
         // The weights 9, 3, 3 and 1 sum to 16, scaled by 0.0625. The nearer pixel in both
         // directions counts 9/16 and the far diagonal 1/16.
         return (9 * s.at(x1, y1, c) + 3 * s.at(x1, y2, c) + 3 * s.at(x2, y1, c) + s.at(x2, y2, c)) * 0.0625f;
       },
       1e-6f},
  };
  struct Size {
    int width, height, channels;
  };
  // Three sizes: even with three channels, odd with eight channels, and a small odd one with a
  // single channel.
  const Size sizes[] = {{8, 6, 3}, {9, 7, 8}, {5, 3, 1}};

  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (size_t j = 0; j < std::size(sizes); ++j) {
      const Map source(sizes[j].width, sizes[j].height, sizes[j].channels);
      // The names k<i·10 + j> stay unique only while there are fewer than ten sizes.
      texts.push_back(specialiseKernel(*cases[i].text, sourceShape(source), "k" + std::to_string(i * 10 + j)));
    }
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const ResizeCase& c = cases[i];
    for (size_t j = 0; j < std::size(sizes); ++j) {
      const Map source = randomMap(sizes[j].width, sizes[j].height, sizes[j].channels, unsigned(i * 10 + j));
      SCOPED_TRACE(std::string(c.label) + " " + std::to_string(source.width) + "x" + std::to_string(source.height) +
                   "x" + std::to_string(source.channels));
      Map expected(source.width * c.widthNumerator / c.widthDenominator,
                   source.height * c.widthNumerator / c.widthDenominator, source.channels);
      for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
          for (int ch = 0; ch < expected.channels; ++ch) expected.at(x, y, ch) = c.reference(source, x, y, ch);
        }
      }
      DeviceBuffer input(source.values), output(expected.values.size(), NAN);
      // There is one work item per output pixel; the last argument is the output width.
      ASSERT_EQ(runKernel(program.kernel("k" + std::to_string(i * 10 + j)),
                          {size_t(expected.width), size_t(expected.height)},
                          {input, output, source.channels, source.channels, expected.width}),
                CL_SUCCESS);
      EXPECT_TRUE(valuesMatch(output.read(), expected.values, {c.tolerance}));
    }
  }
}

// Source columns 0, 1, 2 hold 1, 10, 100: output x = 0 reads columns 0 and 0,
// x = 1 columns 0 and 1, x = 2 columns 1 and 0.
TEST(PoolingKernels, BilinearUpsamplingTakesTheStatedColumns) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  Map source(3, 2, 1);
  for (int y = 0; y < 2; ++y) {
    source.at(0, y, 0) = 1;
    source.at(1, y, 0) = 10;
    source.at(2, y, 0) = 100;
  }
  KernelProgram program({specialiseKernel(kernel_upsamplingbilinear2d, sourceShape(source), "bilinear")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  // The 3×2 source is doubled to 6×4, so the output holds 24 values.
  DeviceBuffer input(source.values), output(6 * 4, NAN);
  ASSERT_EQ(runKernel(program.kernel("bilinear"), {6, 4}, {input, output, 1, 1, 6}), CL_SUCCESS);
  // Both source rows are equal, so the vertical weights fold together: 9 + 3 = 12 on the near
  // column and 3 + 1 = 4 on the far one. That gives row[1] = (12 + 40) / 16 = 3.25 and row[2] =
  // (120 + 4) / 16 = 7.75.
  const std::vector<float> row = output.read();
  EXPECT_FLOAT_EQ(row[0], 1);
  EXPECT_FLOAT_EQ(row[1], (12 * 1 + 4 * 10) / 16.0f);
  EXPECT_FLOAT_EQ(row[2], (12 * 10 + 4 * 1) / 16.0f);
}

TEST(GlobalPoolingKernels, MaxAndMeanPerChannel) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  struct Size {
    int width, height, channels;
  };
  // The 1×1×4 size makes each channel's mean its single value.
  const Size sizes[] = {{9, 7, 3}, {16, 5, 8}, {1, 1, 4}};
  std::vector<std::string> texts;
  for (size_t j = 0; j < std::size(sizes); ++j) {
    const Map source(sizes[j].width, sizes[j].height, sizes[j].channels);
    texts.push_back(specialiseKernel(kernel_global_max_pooling, sourceShape(source), "max" + std::to_string(j)));
    texts.push_back(specialiseKernel(kernel_global_average_pooling2d, sourceShape(source), "mean" + std::to_string(j)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (size_t j = 0; j < std::size(sizes); ++j) {
    const Map source = randomMap(sizes[j].width, sizes[j].height, sizes[j].channels, 50 + unsigned(j));
    SCOPED_TRACE(std::to_string(source.width) + "x" + std::to_string(source.height));
    // Maxima start at −infinity, so the first value always replaces them.
    std::vector<float> maxima(source.channels, -INFINITY), means(source.channels), tolerances(source.channels);
    for (int c = 0; c < source.channels; ++c) {
      double sum = 0, magnitude = 0;
      for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
          maxima[c] = std::max(maxima[c], source.at(x, y, c));
          sum += source.at(x, y, c);
          magnitude += std::fabs(source.at(x, y, c));
        }
      }
      const double count = double(source.width) * source.height;
      means[c] = float(sum / count);
      // The tolerance is 1e-5 of the channel's mean absolute value, so it grows with the magnitude
      // of the summed values.
      tolerances[c] = float(1e-5 * magnitude / count);
    }
    const size_t channels = size_t(source.channels);
    DeviceBuffer input(source.values), maxOutput(channels, NAN), meanOutput(channels, NAN);
    // There is one work item per channel, and both launches end with the arguments 1 and 1.
    ASSERT_EQ(runKernel(program.kernel("max" + std::to_string(j)), {channels},
                        {input, maxOutput, source.channels, source.channels, 1, 1}),
              CL_SUCCESS);
    ASSERT_EQ(runKernel(program.kernel("mean" + std::to_string(j)), {channels},
                        {input, meanOutput, source.channels, source.channels, 1, 1}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(maxOutput.read(), maxima, {0.0f}));
    EXPECT_TRUE(valuesMatch(meanOutput.read(), means, tolerances));
    if (source.width == 1 && source.height == 1) {
      // Exact equality: the mean of one value must come back bit for bit.
      EXPECT_EQ(meanOutput.read(), source.values);
    }
  }
}

// The seven launches of a group-normalisation layer, in the engine's order
// and with its arguments, against y = gamma (x - mean) / sqrt(var + 0.01) + beta
// with mean and variance over each group of channels.
TEST(GroupNormKernels, SevenStepsNormaliseEachGroup) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  struct Case {
    int width, height, channels, groups;
  };
  // Width and height differ so that a row length taken from the wrong
  // argument shows; a group count of 0 means one group.
  const Case cases[] = {{9, 5, 8, 2}, {6, 11, 6, 3}, {7, 4, 4, 0}, {5, 3, 5, 5}};
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    KernelShape shape;
    shape.inputChannels = shape.outputChannels = cases[i].channels;
    shape.sourceWidth = cases[i].width;
    shape.sourceHeight = cases[i].height;
    const std::string base = "grpn" + std::to_string(i) + "_";
    texts.push_back(specialiseKernel(kernel_groupnorm, shape, base + "0", "SUM"));
    texts.push_back(specialiseKernel(kernel_matrix_vector, shape, base + "1", "PLUS"));
    texts.push_back(specialiseKernel(kernel_groupnorm, shape, base + "2", "SQUARE"));
    texts.push_back(specialiseKernel(kernel_matrix_vector, shape, base + "3", "MULTIPLY"));
    texts.push_back(specialiseKernel(kernel_groupnorm_step2, shape, base + "4", "AVERAGE"));
    texts.push_back(specialiseKernel(kernel_groupnorm_step2, shape, base + "5", "DEVIATION"));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const Map source = randomMap(c.width, c.height, c.channels, 60 + unsigned(i));
    const auto gamma = randomValues(c.channels, 0.5f, 1.5f, 70 + unsigned(i));
    const auto beta = randomValues(c.channels, -1, 1, 80 + unsigned(i));

    const int groups = std::max(c.groups, 1);
    // Integer division; every case divides evenly (8/2, 6/3, 4/1, 5/5), and the last case
    // normalises each channel on its own.
    const int groupSize = c.channels / groups;
    Map expected(c.width, c.height, c.channels);
    for (int g = 0; g < groups; ++g) {
      double sum = 0, squares = 0;
      // The count covers all pixels times the group's channels, e.g. 9·5·4 = 180 values per group
      // in the first case.
      const double count = double(c.width) * c.height * groupSize;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          for (int ch = g * groupSize; ch < (g + 1) * groupSize; ++ch) sum += source.at(x, y, ch);
        }
      }
      // The mean is found first and the squared deviations from it second, giving the variance
      // over count values.
      const double mean = sum / count;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          for (int ch = g * groupSize; ch < (g + 1) * groupSize; ++ch) {
            squares += (source.at(x, y, ch) - mean) * (source.at(x, y, ch) - mean);
          }
        }
      }
      // Adding 0.01 before the square root keeps the deviation at 0.1 or more, so a constant group
      // does not divide by zero.
      const double deviation = std::sqrt(squares / count + 0.01);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          for (int ch = g * groupSize; ch < (g + 1) * groupSize; ++ch) {
            // Gamma and beta are applied per channel, not per group.
            expected.at(x, y, ch) = float(gamma[ch] * (source.at(x, y, ch) - mean) / deviation + beta[ch]);
          }
        }
      }
    }

    const std::string base = "grpn" + std::to_string(i) + "_";
    const size_t w = size_t(c.width), h = size_t(c.height);
    DeviceBuffer input(source.values), output(source.values.size(), NAN), weights(gamma), biases(beta);
    // sums holds one value per column and channel (w·channels), and channelValues holds one value
    // per channel. Both start at NaN.
    DeviceBuffer sums(w * c.channels, NAN), channelValues(size_t(c.channels), NAN);
    // The order is: column sums (0), per-group averages into channelValues (4), PLUS into output
    // (1), square sums of that output (2), deviations (5), in-place MULTIPLY (3), and in-place
    // PLUS with beta (1 again). Because the square sums (2) overwrite sums, the averages (4) must
    // run before them.
    ASSERT_EQ(runKernel(program.kernel(base + "0"), {w}, {input, sums, c.height}), CL_SUCCESS);
    // A single work item derives the per-channel values from all column sums. It also receives the
    // gamma buffer, the raw group count (0 included), width and height.
    ASSERT_EQ(runKernel(program.kernel(base + "4"), {1}, {sums, channelValues, weights, c.groups, c.width, c.height}),
              CL_SUCCESS);
    ASSERT_EQ(runKernel(program.kernel(base + "1"), {w, h}, {input, output, channelValues, c.height}), CL_SUCCESS);
    ASSERT_EQ(runKernel(program.kernel(base + "2"), {w}, {output, sums, c.height}), CL_SUCCESS);
    ASSERT_EQ(runKernel(program.kernel(base + "5"), {1}, {sums, channelValues, weights, c.groups, c.width, c.height}),
              CL_SUCCESS);
    // Runs in place: output is both the source and the destination.
    ASSERT_EQ(runKernel(program.kernel(base + "3"), {w, h}, {output, output, channelValues, c.height}), CL_SUCCESS);
    ASSERT_EQ(runKernel(program.kernel(base + "1"), {w, h}, {output, output, biases, c.height}), CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected.values, {1e-4f}));
  }
}

TEST(GroupNormKernels, MatrixVectorSubtractsWithMinus) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  KernelShape shape;
  // Only the channel counts are set; the 5×4 map size comes from the global size and the height
  // argument 4.
  shape.inputChannels = shape.outputChannels = 3;
  KernelProgram program({specialiseKernel(kernel_matrix_vector, shape, "minus", "MINUS")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  const auto in = randomValues(5 * 4 * 3, -1, 1, 90);
  const auto values = randomValues(3, -1, 1, 91);
  std::vector<float> expected;
  // The value subtracted is values[i % 3], the channel of element i in the interleaved layout. A
  // tolerance of 0 demands exact results.
  for (size_t i = 0; i < in.size(); ++i) expected.push_back(in[i] - values[i % 3]);
  DeviceBuffer input(in), output(in.size(), NAN), channelValues(values);
  ASSERT_EQ(runKernel(program.kernel("minus"), {5, 4}, {input, output, channelValues, 4}), CL_SUCCESS);
  EXPECT_TRUE(valuesMatch(output.read(), expected, {0.0f}));
}

}  // namespace
