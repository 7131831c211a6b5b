// Element-wise templates (one work item per pixel) against plain C++
// references: activations, arithmetic of two maps, channel copies, colour
// operations and the Mix2 blend.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "NNInference/NNKernelLibrary.h"
#include "tests/support/kernel_harness.h"

namespace {

// Every test in this file uses this 7 x 5 image of 35 pixels and launches one work item per pixel
// over kGlobal.
constexpr int kWidth = 7;
constexpr int kHeight = 5;
constexpr size_t kPixels = kWidth * kHeight;
const std::vector<size_t> kGlobal = {kWidth, kHeight};

// Fixes the image size to kWidth x kHeight. inputChannels2 is the second map's channel count; it
// defaults to 0 for kernels that read a single map, as in the unary, split, linear and saturation
// tests.
KernelShape channelShape(int inputChannels, int outputChannels, int inputChannels2 = 0) {
  KernelShape shape;
  shape.inputChannels = inputChannels;
  shape.inputChannels2 = inputChannels2;
  shape.outputChannels = outputChannels;
  shape.sourceWidth = kWidth;
  shape.sourceHeight = kHeight;
  return shape;
}

struct UnaryCase {
  const char* label;
  // Points at a kernel template from the library, which is dereferenced when specialised.
  const char* const* text;
  std::function<float(float)> reference;
  float tolerance;  // exp-based results may differ in the last bits
};

TEST(ElementwiseKernels, UnaryOperationsMatchReference) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const UnaryCase cases[] = {
      {"zero", &kernel_zero, [](float) { return 0.0f; }, 0},
      {"invert", &kernel_invert, [](float v) { return 1 - v; }, 0},
      {"relu", &kernel_activation_relu, [](float v) { return v >= 0 ? v : 0; }, 0},
      {"leakyrelu1", &kernel_activation_leakyrelu1, [](float v) { return v >= 0 ? v : v * 0.1f; }, 0},
      {"leakyrelu3", &kernel_activation_leakyrelu3, [](float v) { return v >= 0 ? v : v * 0.3f; }, 0},
      {"elu", &kernel_activation_elu, [](float v) { return v >= 0 ? v : std::exp(v) - 1; }, 1e-6f},
      {"sigmoid", &kernel_activation_sigmoid, [](float v) { return 1 / (1 + std::exp(-v)); }, 1e-6f},
  };
  // Each operation is specialised for 3 and 8 channels, giving 14 kernels in one program, named
  // like "relu3" and "relu8".
  const int channelCounts[] = {3, 8};
  std::vector<std::string> texts;
  for (const UnaryCase& c : cases) {
    for (int channels : channelCounts) {
      texts.push_back(specialiseKernel(*c.text, channelShape(channels, channels), c.label + std::to_string(channels)));
    }
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();

  for (const UnaryCase& c : cases) {
    for (int channels : channelCounts) {
      SCOPED_TRACE(c.label + std::to_string(channels));
      // Inputs span -3 to 3, so both sides of every activation's zero branch are exercised. The
      // channel count doubles as the seed, so the 3- and 8-channel runs get different data.
      const auto in = randomValues(kPixels * channels, -3, 3, channels);
      std::vector<float> expected;
      for (float v : in) expected.push_back(c.reference(v));
      cl_kernel kernel = program.kernel(c.label + std::to_string(channels));

      DeviceBuffer input(in), output(in.size(), NAN);
      ASSERT_EQ(runKernel(kernel, kGlobal, {input, output, channels, channels, kWidth}), CL_SUCCESS);
      EXPECT_TRUE(valuesMatch(output.read(), expected, {c.tolerance}));

      // The engine runs these layers in place.
      DeviceBuffer inPlace(in);
      // Input and output are the same buffer, and the expected values are unchanged, so each work
      // item's reads must not be disturbed by the writes.
      ASSERT_EQ(runKernel(kernel, kGlobal, {inPlace, inPlace, channels, channels, kWidth}), CL_SUCCESS);
      EXPECT_TRUE(valuesMatch(inPlace.read(), expected, {c.tolerance}));
    }
  }
}

TEST(ElementwiseKernels, AddAndSubtractCombineMatchingChannels) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  KernelProgram program({specialiseKernel(kernel_add, channelShape(5, 5, 5), "add"),
                         specialiseKernel(kernel_subtract, channelShape(5, 5, 5), "subtract")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  const auto a = randomValues(kPixels * 5, -1, 1, 1);
  const auto b = randomValues(kPixels * 5, -1, 1, 2);
  std::vector<float> sum, difference;
  for (size_t i = 0; i < a.size(); ++i) {
    sum.push_back(a[i] + b[i]);
    difference.push_back(a[i] - b[i]);
  }
  DeviceBuffer first(a), second(b), output(a.size(), NAN);
  ASSERT_EQ(runKernel(program.kernel("add"), kGlobal, {first, second, output, 5, 5, kWidth}), CL_SUCCESS);
  EXPECT_TRUE(valuesMatch(output.read(), sum, {0.0f}));
  // Subtract writes into first, its own first input, which checks the in-place case as well. It
  // runs after add because it overwrites a on the device.
  ASSERT_EQ(runKernel(program.kernel("subtract"), kGlobal, {first, second, first, 5, 5, kWidth}), CL_SUCCESS);
  EXPECT_TRUE(valuesMatch(first.read(), difference, {0.0f}));
}

// The second map's channels repeat across the first map's: a one-channel
// mask scales every channel.
TEST(ElementwiseKernels, MultRepeatsTheSecondMapsChannels) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  struct Case {
    int channels, channels2;
  };
  // ch % channels2 repeats the second map's channels. With 6 and 3 channels, channel 4 of the
  // first map uses channel 1 of the second; {8, 2} repeats a pair four times.
  const Case cases[] = {{3, 1}, {3, 3}, {8, 2}, {6, 3}};
  std::vector<std::string> texts;
  for (const Case& c : cases) {
    texts.push_back(specialiseKernel(kernel_mult, channelShape(c.channels, c.channels, c.channels2),
                                     "mult" + std::to_string(c.channels) + "x" + std::to_string(c.channels2)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();
  for (const Case& c : cases) {
    const std::string name = "mult" + std::to_string(c.channels) + "x" + std::to_string(c.channels2);
    SCOPED_TRACE(name);
    const auto a = randomValues(kPixels * c.channels, -2, 2, 3);
    const auto b = randomValues(kPixels * c.channels2, -2, 2, 4);
    std::vector<float> expected;
    for (size_t p = 0; p < kPixels; ++p) {
      for (int ch = 0; ch < c.channels; ++ch) expected.push_back(a[p * c.channels + ch] * b[p * c.channels2 + ch % c.channels2]);
    }
    DeviceBuffer first(a), second(b), output(a.size(), NAN);
    ASSERT_EQ(runKernel(program.kernel(name), kGlobal, {first, second, output, c.channels, c.channels, kWidth}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {0.0f}));
  }
}

TEST(ElementwiseKernels, ConcatenateAppendsTheSecondMapsChannels) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  struct Case {
    int channels1, channels2;
  };
  const Case cases[] = {{3, 5}, {4, 4}, {1, 2}};
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int total = cases[i].channels1 + cases[i].channels2;
    // The output count is channels1 + channels2, for example 3 + 5 = 8. The second map's count is
    // passed only through the shape's inputChannels2.
    texts.push_back(specialiseKernel(kernel_concatenate, channelShape(cases[i].channels1, total, cases[i].channels2),
                                     "concat" + std::to_string(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const int total = c.channels1 + c.channels2;
    const auto a = randomValues(kPixels * c.channels1, -1, 1, 5);
    const auto b = randomValues(kPixels * c.channels2, -1, 1, 6);
    std::vector<float> expected;
    for (size_t p = 0; p < kPixels; ++p) {
      for (int ch = 0; ch < c.channels1; ++ch) expected.push_back(a[p * c.channels1 + ch]);
      for (int ch = 0; ch < c.channels2; ++ch) expected.push_back(b[p * c.channels2 + ch]);
    }
    DeviceBuffer first(a), second(b), output(kPixels * total, NAN);
    // Besides the buffers, the kernel gets channels1, the total count and the width. channels2
    // reaches it only through the specialised shape.
    ASSERT_EQ(runKernel(program.kernel("concat" + std::to_string(i)), kGlobal,
                        {first, second, output, c.channels1, total, kWidth}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {0.0f}));
  }
}

TEST(ElementwiseKernels, SplitCopiesAChannelRange) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  struct Case {
    int inputChannels, start, count;
  };
  // Each case is {inputChannels, start, count}. {7, 2, 3} copies channels 2, 3 and 4 of each
  // 7-channel pixel. The shape receives count as its output channels, and start is passed as the
  // last kernel argument.
  const Case cases[] = {{7, 2, 3}, {8, 0, 4}, {8, 4, 4}, {3, 2, 1}};
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    texts.push_back(specialiseKernel(kernel_split, channelShape(cases[i].inputChannels, cases[i].count),
                                     "split" + std::to_string(i)));
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const auto in = randomValues(kPixels * c.inputChannels, -1, 1, 7);
    std::vector<float> expected;
    for (size_t p = 0; p < kPixels; ++p) {
      for (int ch = 0; ch < c.count; ++ch) expected.push_back(in[p * c.inputChannels + c.start + ch]);
    }
    DeviceBuffer input(in), output(kPixels * c.count, NAN);
    ASSERT_EQ(runKernel(program.kernel("split" + std::to_string(i)), kGlobal,
                        {input, output, c.inputChannels, c.count, kWidth, c.start}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {0.0f}));
  }
}

TEST(ElementwiseKernels, LinearAndBiasAreAffinePerChannel) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  KernelProgram program({specialiseKernel(kernel_linear_axplusb, channelShape(3, 3), "axplusb3"),
                         specialiseKernel(kernel_linear_axplusb, channelShape(4, 4), "axplusb4"),
                         specialiseKernel(kernel_bias, channelShape(6, 6), "bias")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    const auto in = randomValues(kPixels * channels, -1, 1, 8);
    std::vector<float> expected;
    // a = 1.75 and b = -0.25 are passed as the last two kernel arguments; v = 0.5 gives 0.625. The
    // kernel runs in place on the single data buffer.
    for (float v : in) expected.push_back(1.75f * v - 0.25f);
    DeviceBuffer data(in);
    ASSERT_EQ(runKernel(program.kernel("axplusb" + std::to_string(channels)), kGlobal,
                        {data, data, channels, channels, kWidth, 1.75f, -0.25f}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(data.read(), expected, {1e-6f}));
  }

  const auto in = randomValues(kPixels * 6, -1, 1, 9);
  const auto biases = randomValues(6, -1, 1, 10);
  std::vector<float> expected;
  // biases[i % 6] pairs each value with its pixel's channel. Value 13 is pixel 2, channel 1.
  for (size_t i = 0; i < in.size(); ++i) expected.push_back(in[i] + biases[i % 6]);
  DeviceBuffer data(in), biasBuffer(biases), output(in.size(), NAN);
  ASSERT_EQ(runKernel(program.kernel("bias"), kGlobal, {data, output, biasBuffer, 6, 6, kWidth}), CL_SUCCESS);
  EXPECT_TRUE(valuesMatch(output.read(), expected, {0.0f}));
}

// Colour operations touch the first three channels only; a fourth channel
// keeps what the destination held.
TEST(ElementwiseKernels, SaturationScalesColourAroundGrey) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  KernelProgram program({specialiseKernel(kernel_saturation, channelShape(3, 3), "saturation3"),
                         specialiseKernel(kernel_saturation, channelShape(4, 4), "saturation4")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    const auto in = randomValues(kPixels * channels, 0, 1, 11);
    // Expected starts at -7, like the output buffer, so with 4 channels the fourth channel must
    // still read -7 after the kernel runs.
    std::vector<float> expected(in.size(), -7.0f);
    for (size_t p = 0; p < kPixels; ++p) {
      const float* rgb = &in[p * channels];
      // Grey is the plain mean of the three colour channels. With factor 1.6, pixel (0.2, 0.5,
      // 0.8) has grey 0.5 and becomes (0.02, 0.5, 0.98).
      const float grey = (rgb[0] + rgb[1] + rgb[2]) * 0.3333333333333333333f;
      for (int ch = 0; ch < 3; ++ch) expected[p * channels + ch] = (rgb[ch] - grey) * 1.6f + grey;
    }
    DeviceBuffer input(in), output(in.size(), -7.0f);
    ASSERT_EQ(runKernel(program.kernel("saturation" + std::to_string(channels)), kGlobal,
                        {input, output, channels, channels, kWidth, 1.6f}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {1e-6f}));
  }
}

TEST(ElementwiseKernels, YuvConversionsMatchFormulasAndRoundTrip) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  KernelProgram program({specialiseKernel(kernel_rgb2yuv, channelShape(3, 3), "toYuv3"),
                         specialiseKernel(kernel_yuv2rgb, channelShape(3, 3), "toRgb3"),
                         specialiseKernel(kernel_rgb2yuv, channelShape(4, 4), "toYuv4"),
                         specialiseKernel(kernel_yuv2rgb, channelShape(4, 4), "toRgb4")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  for (int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    const auto in = randomValues(kPixels * channels, 0, 1, 12);
    // Both references start as copies of the input, so in the 4-channel case the fourth channel
    // keeps its input value. The kernels run in place.
    std::vector<float> yuv = in, rgb = in;
    for (size_t p = 0; p < kPixels; ++p) {
      const float r = in[p * channels], g = in[p * channels + 1], b = in[p * channels + 2];
      yuv[p * channels] = 0.299f * r + 0.587f * g + 0.114f * b;
      // U and V are offset by 0.5, so a grey input (r = g = b) maps to U and V of 0.5, within the
      // rounding of the coefficients.
      yuv[p * channels + 1] = -0.147108f * r - 0.28886f * g + 0.435912f * b + 0.5f;
      yuv[p * channels + 2] = 0.614777f * r - 0.51499f * g - 0.099978f * b + 0.5f;
      // The inverse formulas are applied to the same random input read as YUV, so they are checked
      // independently of the forward conversion.
      const float y = in[p * channels], u = in[p * channels + 1] - 0.5f, v = in[p * channels + 2] - 0.5f;
      rgb[p * channels] = y + 1.13983f * v;
      rgb[p * channels + 1] = y - 0.39465f * u - 0.58060f * v;
      rgb[p * channels + 2] = y + 2.03211f * u;
    }
    const std::string suffix = std::to_string(channels);
    DeviceBuffer toYuv(in), toRgb(in);
    // These kernels receive only the buffer arguments; channels and width come from the
    // specialised shape.
    ASSERT_EQ(runKernel(program.kernel("toYuv" + suffix), kGlobal, {toYuv, toYuv}), CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(toYuv.read(), yuv, {1e-6f}));
    ASSERT_EQ(runKernel(program.kernel("toRgb" + suffix), kGlobal, {toRgb, toRgb}), CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(toRgb.read(), rgb, {1e-6f}));

    // The luma median runs between the two conversions, which undo each other
    // up to the rounding of their coefficients.
    ASSERT_EQ(runKernel(program.kernel("toRgb" + suffix), kGlobal, {toYuv, toYuv}), CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(toYuv.read(), in, {1e-3f}));
  }
}

// Fields are in the order the kernel takes them after kWidth.
struct Mix2Parameters {
  float mix1, mix2, bias, limit2, gate2, blackMask;
};

// Straight from the description of the blend, in the same float steps.
void referenceMix2(const float* s, const float* detail, const Mix2Parameters& p, float* out) {
  // Limit step. The detail's weighted luma is m1 = (r + 2g + b) / 4. Beyond ±limit2, every channel
  // is scaled so |m1| becomes limit2; with limit2 0.3 and m1 0.5, each channel is multiplied by
  // 0.6.
  float v[3] = {detail[0], detail[1], detail[2]};
  const float m1 = (v[0] + 2 * v[1] + v[2]) * 0.25f;
  if (m1 > p.limit2 || m1 < -p.limit2) {
    for (float& c : v) c = c * p.limit2 / std::fabs(m1);
  }
  const float m = std::fabs(v[0] + 2 * v[1] + v[2]) * 0.25f;
  // Gate step. A detail with weighted luma below gate2 is halved. Between gate2 and 2 * gate2, the
  // ramp n runs from 0.5 * gate2 to 2 * gate2, meeting both neighbouring cases continuously. With
  // gate2 0.1 and m 0.15, n = 0.125 and the factor is about 0.833.
  if (m < p.gate2) {
    for (float& c : v) c *= 0.5f;
  } else if (m < 2 * p.gate2) {
    const float n = (m - 2 * p.gate2) * 1.5f + 2 * p.gate2;
    for (float& c : v) c = c * n / m;
  }
  float a[3];
  for (int i = 0; i < 3; ++i) a[i] = s[i] * p.mix1 + p.bias;
  // Black protection. For a base pixel with weighted luma b below blackMask, the result blends
  // from s itself (at b = 0) to s * mix1 + bias (at b = blackMask) with mask = 1 - (1 - t)^2. With
  // blackMask 0.4 and b 0.2, t = 0.5 and mask = 0.75. Values of 1e-6 or less turn it off.
  if (p.blackMask > 0.000001f) {
    const float b = (s[0] + 2 * s[1] + s[2]) * 0.25f;
    if (b < p.blackMask) {
      const float t = b / p.blackMask;
      const float mask = 1 - (1 - t) * (1 - t);
      for (int i = 0; i < 3; ++i) a[i] = s[i] * (1 - mask) + a[i] * mask;
    }
  }
  // The limited and gated detail is added last, scaled by mix2, whether or not black protection
  // changed the base.
  for (int i = 0; i < 3; ++i) out[i] = a[i] + v[i] * p.mix2;
}

TEST(Mix2Kernel, BlendsLimitsGatesAndProtectsBlacks) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  KernelProgram program({specialiseKernel(kernel_mix2, channelShape(3, 3, 3), "mix2")});
  ASSERT_TRUE(program.built()) << program.buildLog();
  // Details in -0.6 .. 0.6 pass through the limit, the gate and its ramp.
  const auto base = randomValues(kPixels * 3, 0, 1, 13);
  const auto detail = randomValues(kPixels * 3, -0.6f, 0.6f, 14);
  // In the third case, details within ±0.6 cannot reach limit 10, and gate 0 makes both gate tests
  // false, so the detail passes unchanged. blackMask 1.0 protects every pixel whose base luma is
  // below 1.
  const Mix2Parameters cases[] = {
      {1.0f, 1.0f, 0.0f, 0.3f, 0.1f, 0.0f},     // no black protection: a = s * mix1 + bias
      {0.8f, 0.7f, 0.05f, 0.3f, 0.1f, 0.4f},    // black protection active in dark pixels
      {1.2f, 0.5f, -0.1f, 10.0f, 0.0f, 1.0f},   // no limit, no gate
  };
  for (const Mix2Parameters& p : cases) {
    // The three cases have different blackMask values, so the trace tells them apart.
    SCOPED_TRACE(p.blackMask);
    std::vector<float> expected(base.size());
    for (size_t px = 0; px < kPixels; ++px) referenceMix2(&base[px * 3], &detail[px * 3], p, &expected[px * 3]);
    DeviceBuffer first(base), second(detail), output(base.size(), NAN);
    ASSERT_EQ(runKernel(program.kernel("mix2"), kGlobal,
                        {first, second, output, 3, 3, kWidth, p.mix1, p.mix2, p.bias, p.limit2, p.gate2, p.blackMask}),
              CL_SUCCESS);
    EXPECT_TRUE(valuesMatch(output.read(), expected, {2e-6f}));
  }
}

}  // namespace
