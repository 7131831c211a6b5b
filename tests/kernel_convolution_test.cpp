// Convolution and dense templates against plain C++ references of what they
// compute, on random data: both channel paths (counts that are and are not
// multiples of 4), odd sizes, strides, dilation, filter sizes and borders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NNInference/NNKernelLibrary.h"
#include "tests/support/kernel_harness.h"

namespace {

// Float sums of n terms are off by at most about n * 6e-8 of the sum of the
// terms' magnitudes; 1e-4 of that magnitude still catches a single wrong term.
constexpr float kSumTolerance = 1e-4f;

// Maps the activation name set in the kernel shape onto the same function in float. Any name not
// listed, such as "activationLinear" used by several cases, falls through and leaves x unchanged.
// For example, "activationLeakyRelu3" of -2 gives -0.6, and "activationElu" of -1 gives exp(-1) -
// 1, about -0.632.
float activate(const std::string& name, float x) {
  if (name == "activationRelu") return x >= 0 ? x : 0;
  if (name == "activationElu") return x >= 0 ? x : std::exp(x) - 1;
  if (name == "activationLeakyRelu1") return x >= 0 ? x : x * 0.1f;
  if (name == "activationLeakyRelu3") return x >= 0 ? x : x * 0.3f;
  if (name == "activationSigmoid") return 1 / (1 + std::exp(-x));
  return x;
}

// A reference result with, per value, the tolerance its sum allows.
struct Expected {
  // values and tolerances are filled in step by add, so index k of each belongs to the same output
  // value. They come in the order the reference loops produce them: row, then column, then output
  // channel. That is the order the tests compare the kernel's output buffer against.
  std::vector<float> values;
  std::vector<float> tolerances;

  // The sum is accumulated in double, rounded to float and only then activated, so the activation
  // is applied once to the finished sum. The tolerance scales with the sum of the terms'
  // magnitudes, not with the sum itself, so a value that cancels to near zero still has room for
  // rounding. For example, magnitude 12.5 gives 1e-4 * 12.5 + 1e-6 = 0.001251. The 1e-6 floor
  // keeps the tolerance above zero when every term is zero.
  void add(double sum, double magnitude, const std::string& activation) {
    values.push_back(activate(activation, static_cast<float>(sum)));
    tolerances.push_back(kSumTolerance * static_cast<float>(magnitude) + 1e-6f);
  }
};

// One convolution configuration. It supplies both the shape the kernel is specialised with and the
// sizes the reference loops use, so kernel and reference see the same numbers.
struct ConvCase {
  const char* label;
  int inputChannels, outputChannels;
  int sourceWidth, sourceHeight;
  int filterWidth, filterHeight;
  // strides applies to both axes. dilation spaces the filter taps apart, with 1 meaning adjacent
  // samples.
  int strides, dilation;
  const char* activation;

  // Output size is the source size divided by the stride, rounded down, so an odd source loses its
  // last column or row at stride 2. "3x3 stride 2 odd size" has a 15 x 11 source and a 7 x 5
  // output.
  int outputWidth() const { return sourceWidth / strides; }
  int outputHeight() const { return sourceHeight / strides; }
  // Copies the case into a KernelShape field by field. Fields not set here, such as
  // inputChannels2, stay as KernelShape constructs them.
  KernelShape shape() const {
    KernelShape s;
    s.inputChannels = inputChannels;
    s.outputChannels = outputChannels;
    s.sourceWidth = sourceWidth;
    s.sourceHeight = sourceHeight;
    s.filterWidth = filterWidth;
    s.filterHeight = filterHeight;
    s.strides = strides;
    s.dilationRate = dilation;
    s.activation = activation;
    return s;
  }
};

// Filter tap k of a filter of size n sits at offset k - n / 2 from the centre.
// Samples outside the source are zero.
Expected referenceConv2d(const ConvCase& c, const std::vector<float>& in, const std::vector<float>& weights,
                         const std::vector<float>& biases) {
  Expected expected;
  for (int y = 0; y < c.outputHeight(); ++y) {
    for (int x = 0; x < c.outputWidth(); ++x) {
      // Each output pixel is centred at x * strides + strides / 2 in the source. At stride 2,
      // output column 3 reads around source column 7; at stride 1, column x reads around x itself.
      const int cx = x * c.strides + c.strides / 2;
      const int cy = y * c.strides + c.strides / 2;
      for (int o = 0; o < c.outputChannels; ++o) {
        // The bias starts the sum and also counts towards the magnitude. So a pixel whose taps all
        // fall outside the source is still checked against its bias, with tolerance 1e-4 * |bias|
        // + 1e-6.
        double sum = biases[o];
        double magnitude = std::fabs(biases[o]);
        for (int ky = 0; ky < c.filterHeight; ++ky) {
          for (int kx = 0; kx < c.filterWidth; ++kx) {
            // Tap offsets are (k - n / 2) * dilation. A 3-wide filter with dilation 2 lands at -2,
            // 0 and +2 from the centre. In the 2x2 case n / 2 is 1, so the taps sit at -1 and 0
            // and the even filter reaches left and up from the centre.
            const int sx = cx + (kx - c.filterWidth / 2) * c.dilation;
            const int sy = cy + (ky - c.filterHeight / 2) * c.dilation;
            // Taps outside the source are skipped rather than clamped, which gives the zero
            // samples the header describes. In "filter larger than source" (5x5 over 3 x 2), most
            // taps of every pixel are skipped.
            if (sx < 0 || sy < 0 || sx >= c.sourceWidth || sy >= c.sourceHeight) continue;
            for (int i = 0; i < c.inputChannels; ++i) {
              // Input is [row][column][channel] and weights are [output][filter row][filter
              // column][input channel]. For o = 1, ky = 2, kx = 0, i = 3 in a 3x3 filter over 4
              // inputs, the weight index is ((1 * 3 + 2) * 3 + 0) * 4 + 3 = 63.
              const double term = double(in[(sx + sy * c.sourceWidth) * c.inputChannels + i]) *
                                  weights[((o * c.filterHeight + ky) * c.filterWidth + kx) * c.inputChannels + i];
              sum += term;
              magnitude += std::fabs(term);
            }
          }
        }
        expected.add(sum, magnitude, c.activation);
      }
    }
  }
  return expected;
}

// Gives each case its own kernel name, so all specialisations can live in one program and be
// picked out by index afterwards.
std::string kernelName(size_t index) { return "case" + std::to_string(index); }

TEST(Conv2dKernel, MatchesReferenceConvolution) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  // Input channel counts mix multiples of 4 (4, 8, 12, 16, 20, 64) with counts that are not (3, 5,
  // 6). Every case but "one output channel" has at least two output channels, so a wrong output
  // index shows.
  const ConvCase cases[] = {
      {"3x3 rgb", 3, 8, 13, 9, 3, 3, 1, 1, "activationRelu"},
      {"3x3 vector path", 8, 4, 11, 7, 3, 3, 1, 1, "activationLinear"},
      {"3x3 sixteen channels", 16, 12, 10, 6, 3, 3, 1, 1, "activationLeakyRelu1"},
      {"3x3 stride 2 odd size", 5, 6, 15, 11, 3, 3, 2, 1, "activationLeakyRelu3"},
      {"3x3 stride 2 vector path", 12, 8, 14, 9, 3, 3, 2, 1, "activationElu"},
      {"3x3 dilation 2", 4, 5, 13, 12, 3, 3, 1, 2, "activationSigmoid"},
      {"3x3 dilation 2 scalar path", 3, 2, 9, 9, 3, 3, 1, 2, "activationRelu"},
      {"5x5", 3, 7, 12, 11, 5, 5, 1, 1, "activationLinear"},
      {"5x5 stride 2 dilation 2", 12, 6, 17, 13, 5, 5, 2, 2, "activationRelu"},
      {"1x1 stride 2", 4, 3, 7, 5, 1, 1, 2, 1, "activationLinear"},
      {"3x1", 6, 5, 10, 8, 3, 1, 1, 1, "activationElu"},
      {"2x2", 4, 3, 9, 7, 2, 2, 1, 1, "activationLinear"},
      {"weights in several chunks", 64, 24, 9, 5, 3, 3, 1, 1, "activationLinear"},
      {"one output channel", 20, 1, 7, 6, 3, 3, 1, 1, "activationLinear"},
      {"filter larger than source", 4, 4, 3, 2, 5, 5, 1, 1, "activationLinear"},
  };
  // All cases are specialised first and compiled together in one program. A build failure of any
  // case therefore stops the test before anything runs, and the build log is in the failure
  // message.
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    texts.push_back(specialiseKernel(kernel_conv2dt, cases[i].shape(), kernelName(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  // The seed goes up by one for each random array. Each case gets its own input, weights and
  // biases, and every run stays repeatable.
  unsigned seed = 1;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ConvCase& c = cases[i];
    SCOPED_TRACE(c.label);
    const auto in = randomValues(size_t(c.sourceWidth) * c.sourceHeight * c.inputChannels, -1, 1, seed++);
    const auto weights =
        randomValues(size_t(c.filterWidth) * c.filterHeight * c.inputChannels * c.outputChannels, -1, 1, seed++);
    const auto biases = randomValues(c.outputChannels, -1, 1, seed++);
    DeviceBuffer input(in), weightBuffer(weights), biasBuffer(biases);
    // The output starts filled with NaN, so any value the kernel does not write fails the
    // comparison instead of passing by chance.
    DeviceBuffer output(size_t(c.outputWidth()) * c.outputHeight() * c.outputChannels, NAN);
    // Launches one work item per output pixel over width x height. The arguments after the four
    // buffers are the input and output channel counts and the output width.
    ASSERT_EQ(runKernel(program.kernel(kernelName(i)), {size_t(c.outputWidth()), size_t(c.outputHeight())},
                        {input, output, weightBuffer, biasBuffer, c.inputChannels, c.outputChannels, c.outputWidth()}),
              CL_SUCCESS);
    const Expected expected = referenceConv2d(c, in, weights, biases);
    EXPECT_TRUE(valuesMatch(output.read(), expected.values, expected.tolerances));
  }
}

// With all inputs and weights 1, each output counts the taps inside the
// source: 4 at a corner, 6 along an edge, 9 inside (stride 1, 3 x 3).
TEST(Conv2dKernel, CornerUsesOnlyTheTapsInsideTheSource) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  // Runs once with a channel count that is not a multiple of 4 and once with one that is.
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    const ConvCase c{"", channels, 1, 5, 4, 3, 3, 1, 1, "activationLinear"};
    KernelProgram program({specialiseKernel(kernel_conv2dt, c.shape(), "conv")});
    ASSERT_TRUE(program.built()) << program.buildLog();
    // With all ones and a zero bias, each output equals the number of taps inside the 5 x 4 source
    // times the channel count. The result is exact in float, so it is compared with zero
    // tolerance.
    DeviceBuffer input(size_t(5 * 4 * channels), 1.0f), weights(size_t(9 * channels), 1.0f), biases(1, 0.0f);
    DeviceBuffer output(5 * 4, NAN);
    ASSERT_EQ(runKernel(program.kernel("conv"), {5, 4}, {input, output, weights, biases, channels, 1, 5}), CL_SUCCESS);
    // With 3 channels, the top-left corner expects 4 * 3 = 12 and an inner pixel expects 9 * 3 =
    // 27. Rows 0 and 3 and columns 0 and 4 are the source's edges.
    const float n = float(channels);
    const std::vector<float> expected = {4 * n, 6 * n, 6 * n, 6 * n, 4 * n,  //
                                         6 * n, 9 * n, 9 * n, 9 * n, 6 * n,  //
                                         6 * n, 9 * n, 9 * n, 9 * n, 6 * n,  //
                                         4 * n, 6 * n, 6 * n, 6 * n, 4 * n};
    EXPECT_TRUE(valuesMatch(output.read(), expected, {0.0f}));
  }
}

// The engine launches convolutions with work groups of up to 32 columns; the
// chunked weight loop keeps the group in step with barriers.
TEST(Conv2dKernel, WorkGroupSizeDoesNotChangeTheResult) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  // A width of 32 lets work groups of 1, 8 and 32 columns each divide the width exactly. The 64
  // input channels match the "weights in several chunks" case above.
  const ConvCase c{"", 64, 40, 32, 4, 3, 3, 1, 1, "activationRelu"};
  // The pointwise kernel is built from the same sizes with a 1 x 1 filter and receives the same
  // input, weight and bias buffers as the 3x3 kernel.
  KernelProgram program({specialiseKernel(kernel_conv2dt, c.shape(), "conv"),
                         specialiseKernel(kernel_point_wise_conv, ConvCase{"", 64, 40, 32, 4, 1, 1, 1, 1,
                                                                           "activationRelu"}.shape(),
                                          "pointwise")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  const auto in = randomValues(32 * 4 * 64, -1, 1, 7);
  const auto weights = randomValues(9 * 64 * 40, -1, 1, 8);
  const auto biases = randomValues(40, -1, 1, 9);
  DeviceBuffer input(in), weightBuffer(weights), biasBuffer(biases);
  for (const char* name : {"conv", "pointwise"}) {
    SCOPED_TRACE(name);
    std::vector<std::vector<float>> results;
    // The local size {local, 1} makes each group span local columns of a single row.
    for (size_t local : {1, 8, 32}) {
      DeviceBuffer output(32 * 4 * 40, NAN);
      ASSERT_EQ(runKernel(program.kernel(name), {32, 4}, {input, output, weightBuffer, biasBuffer, 64, 40, 32}, {local, 1}),
                CL_SUCCESS);
      results.push_back(output.read());
    }
    // Results from groups of 8 and 32 must equal the group of 1 bit for bit. Any difference caused
    // by the group size, even in rounding, fails here.
    EXPECT_TRUE(valuesMatch(results[1], results[0], {0.0f}));
    EXPECT_TRUE(valuesMatch(results[2], results[0], {0.0f}));
  }
}

// Has no filter size or dilation. When specialised, it is turned into a ConvCase with a 1 x 1
// filter and dilation 1.
struct PointwiseCase {
  const char* label;
  int inputChannels, outputChannels, sourceWidth, sourceHeight, strides;
  const char* activation;
};

TEST(PointwiseConvKernel, MatchesReferenceMatrixProductPerPixel) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const PointwiseCase cases[] = {
      {"rgb", 3, 8, 7, 5, 1, "activationRelu"},
      {"vector path", 8, 16, 9, 3, 1, "activationLinear"},
      {"stride 2 odd size", 32, 5, 13, 9, 2, "activationSigmoid"},
      {"stride 2 scalar path", 5, 3, 11, 7, 2, "activationElu"},
      {"long rows, scalar tail", 21, 6, 5, 5, 1, "activationLeakyRelu3"},
      {"weights in several chunks", 128, 130, 4, 3, 1, "activationLeakyRelu1"},
      {"one channel", 1, 1, 6, 4, 1, "activationLinear"},
  };
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PointwiseCase& c = cases[i];
    // ConvCase fields are positional: a 1 x 1 filter, then the case's strides, then dilation 1.
    texts.push_back(specialiseKernel(
        kernel_point_wise_conv,
        ConvCase{"", c.inputChannels, c.outputChannels, c.sourceWidth, c.sourceHeight, 1, 1, c.strides, 1, c.activation}
            .shape(),
        kernelName(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  unsigned seed = 100;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PointwiseCase& c = cases[i];
    SCOPED_TRACE(c.label);
    // Integer division as in ConvCase, so 13 x 9 at stride 2 gives a 6 x 4 output.
    const int width = c.sourceWidth / c.strides, height = c.sourceHeight / c.strides;
    const auto in = randomValues(size_t(c.sourceWidth) * c.sourceHeight * c.inputChannels, -1, 1, seed++);
    const auto weights = randomValues(size_t(c.inputChannels) * c.outputChannels, -1, 1, seed++);
    const auto biases = randomValues(c.outputChannels, -1, 1, seed++);
    DeviceBuffer input(in), weightBuffer(weights), biasBuffer(biases);
    DeviceBuffer output(size_t(width) * height * c.outputChannels, NAN);
    ASSERT_EQ(runKernel(program.kernel(kernelName(i)), {size_t(width), size_t(height)},
                        {input, output, weightBuffer, biasBuffer, c.inputChannels, c.outputChannels, width}),
              CL_SUCCESS);

    Expected expected;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Unlike the 3x3 reference, the sampled pixel is x * strides, with no strides / 2 shift.
        // At stride 2, output column 3 reads source column 6.
        const float* pixel = &in[(x * c.strides + y * c.strides * c.sourceWidth) * c.inputChannels];
        for (int o = 0; o < c.outputChannels; ++o) {
          double sum = biases[o], magnitude = std::fabs(biases[o]);
          for (int k = 0; k < c.inputChannels; ++k) {
            // Weights are [output][input], so output o reads a contiguous run of inputChannels
            // weights starting at o * inputChannels.
            const double term = double(pixel[k]) * weights[o * c.inputChannels + k];
            sum += term;
            magnitude += std::fabs(term);
          }
          expected.add(sum, magnitude, c.activation);
        }
      }
    }
    EXPECT_TRUE(valuesMatch(output.read(), expected.values, expected.tolerances));
  }
}

// The filter is square, filterSize by filterSize, and there are as many output channels as input
// channels.
struct DepthwiseCase {
  const char* label;
  int channels, sourceWidth, sourceHeight, filterSize, strides;
  const char* activation;
};

// Each channel filtered on its own around the strided centre, zero outside.
// Weights are [filter row][filter column][channel].
TEST(DepthwiseConvKernel, MatchesReferencePerChannelFilter) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const DepthwiseCase cases[] = {
      {"3x3 rgb", 3, 9, 7, 3, 1, "activationRelu"},
      {"3x3 vector path", 8, 10, 6, 3, 1, "activationLinear"},
      {"5x5 stride 2 vector path", 8, 15, 11, 5, 2, "activationElu"},
      {"3x3 stride 2 odd size", 5, 11, 9, 3, 2, "activationLeakyRelu1"},
  };
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DepthwiseCase& c = cases[i];
    // Specialised with the channel count as both the input and the output count, and dilation 1.
    texts.push_back(specialiseKernel(kernel_depthwiseconv,
                                     ConvCase{"", c.channels, c.channels, c.sourceWidth, c.sourceHeight, c.filterSize,
                                              c.filterSize, c.strides, 1, c.activation}
                                         .shape(),
                                     kernelName(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  unsigned seed = 200;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DepthwiseCase& c = cases[i];
    SCOPED_TRACE(c.label);
    const int width = c.sourceWidth / c.strides, height = c.sourceHeight / c.strides, n = c.filterSize;
    const auto in = randomValues(size_t(c.sourceWidth) * c.sourceHeight * c.channels, -1, 1, seed++);
    const auto filter = randomValues(size_t(n) * n * c.channels, -1, 1, seed++);
    const auto biases = randomValues(c.channels, -1, 1, seed++);
    DeviceBuffer input(in), filterBuffer(filter), biasBuffer(biases);
    DeviceBuffer output(size_t(width) * height * c.channels, NAN);
    ASSERT_EQ(runKernel(program.kernel(kernelName(i)), {size_t(width), size_t(height)},
                        {input, output, filterBuffer, biasBuffer, c.channels, c.channels, width}),
              CL_SUCCESS);

    Expected expected;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int ch = 0; ch < c.channels; ++ch) {
          double sum = biases[ch], magnitude = std::fabs(biases[ch]);
          for (int ky = 0; ky < n; ++ky) {
            for (int kx = 0; kx < n; ++kx) {
              // Same centring as the convolution reference, x * strides + strides / 2. Taps are at
              // kx - n / 2, with no dilation.
              const int sx = x * c.strides + c.strides / 2 + kx - n / 2;
              const int sy = y * c.strides + c.strides / 2 + ky - n / 2;
              if (sx < 0 || sy < 0 || sx >= c.sourceWidth || sy >= c.sourceHeight) continue;
              const double term =
                  double(in[(sx + sy * c.sourceWidth) * c.channels + ch]) * filter[(ky * n + kx) * c.channels + ch];
              sum += term;
              magnitude += std::fabs(term);
            }
          }
          expected.add(sum, magnitude, c.activation);
        }
      }
    }
    EXPECT_TRUE(valuesMatch(output.read(), expected.values, expected.tolerances));
  }
}

// Like DepthwiseCase but with separate output channels. The depthwise stage keeps inputChannels,
// and the pointwise stage maps them to outputChannels.
struct SeparableCase {
  const char* label;
  int inputChannels, outputChannels, sourceWidth, sourceHeight, filterSize, strides;
  const char* activation;
};

// Depthwise filter per input channel ([row][column][channel]), then a
// pointwise mix ([output][input]) plus bias.
TEST(SeparableConvKernel, MatchesReferenceDepthwiseThenPointwise) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const SeparableCase cases[] = {
      {"3x3 rgb", 3, 5, 9, 8, 3, 1, "activationRelu"},
      {"3x3 stride 2 vector path", 8, 4, 13, 9, 3, 2, "activationLinear"},
      {"5x5 vector path", 12, 7, 11, 10, 5, 1, "activationSigmoid"},
  };
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SeparableCase& c = cases[i];
    texts.push_back(specialiseKernel(kernel_separableconv,
                                     ConvCase{"", c.inputChannels, c.outputChannels, c.sourceWidth, c.sourceHeight,
                                              c.filterSize, c.filterSize, c.strides, 1, c.activation}
                                         .shape(),
                                     kernelName(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  unsigned seed = 300;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SeparableCase& c = cases[i];
    SCOPED_TRACE(c.label);
    const int width = c.sourceWidth / c.strides, height = c.sourceHeight / c.strides, n = c.filterSize;
    const int channels = c.inputChannels;
    const auto in = randomValues(size_t(c.sourceWidth) * c.sourceHeight * channels, -1, 1, seed++);
    const auto depthwise = randomValues(size_t(n) * n * channels, -1, 1, seed++);
    const auto pointwise = randomValues(size_t(channels) * c.outputChannels, -1, 1, seed++);
    const auto biases = randomValues(c.outputChannels, -1, 1, seed++);
    DeviceBuffer input(in), depthwiseBuffer(depthwise), pointwiseBuffer(pointwise), biasBuffer(biases);
    DeviceBuffer output(size_t(width) * height * c.outputChannels, NAN);
    // The kernel takes two weight buffers, depthwise first and then pointwise, ahead of the
    // biases. There is no bias between the two stages.
    ASSERT_EQ(runKernel(program.kernel(kernelName(i)), {size_t(width), size_t(height)},
                        {input, output, depthwiseBuffer, pointwiseBuffer, biasBuffer, channels, c.outputChannels, width}),
              CL_SUCCESS);

    Expected expected;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The depthwise result of every channel is held in double for the whole pixel before
        // mixing, so the reference never rounds between the two stages.
        std::vector<double> filtered(channels, 0.0), filteredMagnitude(channels, 0.0);
        for (int ky = 0; ky < n; ++ky) {
          for (int kx = 0; kx < n; ++kx) {
            const int sx = x * c.strides + c.strides / 2 + kx - n / 2;
            const int sy = y * c.strides + c.strides / 2 + ky - n / 2;
            if (sx < 0 || sy < 0 || sx >= c.sourceWidth || sy >= c.sourceHeight) continue;
            for (int ch = 0; ch < channels; ++ch) {
              const double term =
                  double(in[(sx + sy * c.sourceWidth) * channels + ch]) * depthwise[(ky * n + kx) * channels + ch];
              filtered[ch] += term;
              filteredMagnitude[ch] += std::fabs(term);
            }
          }
        }
        for (int o = 0; o < c.outputChannels; ++o) {
          double sum = biases[o], magnitude = std::fabs(biases[o]);
          for (int ch = 0; ch < channels; ++ch) {
            const double w = pointwise[o * channels + ch];
            sum += filtered[ch] * w;
            // The depthwise magnitude is carried through the mix by scaling it with |w|, which
            // bounds every term that reaches the final sum. A channel with filtered magnitude 2
            // and w = -0.5 adds 1.
            magnitude += filteredMagnitude[ch] * std::fabs(w);
          }
          expected.add(sum, magnitude, c.activation);
        }
      }
    }
    EXPECT_TRUE(valuesMatch(output.read(), expected.values, expected.tolerances));
  }
}

// One work item per output channel over the first pixel's channels; weights
// are [input][output].
TEST(DenseKernel, MatchesReferenceMatrixVectorProduct) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  struct DenseCase {
    int inputChannels, outputChannels;
    const char* activation;
  };
  // Input counts of 3, 16 and 33 cover counts both off and on a multiple of 4. 33 inputs with 64
  // outputs is the largest case.
  const DenseCase cases[] = {{3, 5, "activationRelu"}, {16, 7, "activationSigmoid"}, {33, 64, "activationLinear"}};
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Only the channel counts and the activation are set. The dense kernel is given no image size.
    KernelShape shape;
    shape.inputChannels = cases[i].inputChannels;
    shape.outputChannels = cases[i].outputChannels;
    shape.activation = cases[i].activation;
    texts.push_back(specialiseKernel(kernel_dense, shape, kernelName(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const DenseCase& c = cases[i];
    SCOPED_TRACE(c.inputChannels);
    const auto in = randomValues(c.inputChannels, -1, 1, 400 + unsigned(i));
    const auto weights = randomValues(size_t(c.inputChannels) * c.outputChannels, -1, 1, 410 + unsigned(i));
    const auto biases = randomValues(c.outputChannels, -1, 1, 420 + unsigned(i));
    DeviceBuffer input(in), weightBuffer(weights), biasBuffer(biases), output(c.outputChannels, NAN);
    // A one-dimensional launch of outputChannels work items, with 1 passed as the output width.
    ASSERT_EQ(runKernel(program.kernel(kernelName(i)), {size_t(c.outputChannels)},
                        {input, output, weightBuffer, biasBuffer, c.inputChannels, c.outputChannels, 1}),
              CL_SUCCESS);
    Expected expected;
    for (int o = 0; o < c.outputChannels; ++o) {
      double sum = biases[o], magnitude = std::fabs(biases[o]);
      for (int k = 0; k < c.inputChannels; ++k) {
        // Weights here are [input][output], the reverse of the pointwise layout. Input k, output o
        // sits at k * outputChannels + o, so k = 2, o = 5 with 64 outputs is index 133.
        const double term = double(in[k]) * weights[k * c.outputChannels + o];
        sum += term;
        magnitude += std::fabs(term);
      }
      expected.add(sum, magnitude, c.activation);
    }
    EXPECT_TRUE(valuesMatch(output.read(), expected.values, expected.tolerances));
  }
}

}  // namespace
