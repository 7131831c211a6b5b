// The kernel library as a whole: every template specialises and builds, also
// next to copies of itself (the engine joins all layers into one program), and
// every template defines the one kernel it is named after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NNInference/NNKernelLibrary.h"
#include "tests/support/kernel_harness.h"

namespace {

// This is one entry per specialisation to check. name only labels failure messages, text is the
// template source, and defineWord is the extra word handed to specialiseKernel, empty for most
// entries.
struct Template {
  const char* name;
  const char* text;
  const char* defineWord;
};

// kernel_groupnorm, kernel_matrix_vector and kernel_groupnorm_step2 appear more than once, each
// time with a different defineWord, so every variant is specialised and built on its own.
const Template kTemplates[] = {
    {"zero", kernel_zero, ""},
    {"invert", kernel_invert, ""},
    {"elu", kernel_activation_elu, ""},
    {"relu", kernel_activation_relu, ""},
    {"leakyrelu1", kernel_activation_leakyrelu1, ""},
    {"leakyrelu3", kernel_activation_leakyrelu3, ""},
    {"sigmoid", kernel_activation_sigmoid, ""},
    {"add", kernel_add, ""},
    {"subtract", kernel_subtract, ""},
    {"mult", kernel_mult, ""},
    {"concatenate", kernel_concatenate, ""},
    {"split", kernel_split, ""},
    {"axplusb", kernel_linear_axplusb, ""},
    {"saturation", kernel_saturation, ""},
    {"rgb2yuv", kernel_rgb2yuv, ""},
    {"yuv2rgb", kernel_yuv2rgb, ""},
    {"mix2", kernel_mix2, ""},
    {"bias", kernel_bias, ""},
    {"conv2dt", kernel_conv2dt, ""},
    {"pointwise", kernel_point_wise_conv, ""},
    {"depthwise", kernel_depthwiseconv, ""},
    {"separable", kernel_separableconv, ""},
    {"dense", kernel_dense, ""},
    {"maxpool", kernel_max_pooling, ""},
    {"avgpool", kernel_average_pooling, ""},
    {"avgpool_s1", kernel_average_pooling_strides1, ""},
    {"avgpool_3x3s1", kernel_average_pooling_3x3strides1, ""},
    {"upsampling", kernel_upsampling2d, ""},
    {"bilinear", kernel_upsamplingbilinear2d, ""},
    {"globalmax", kernel_global_max_pooling, ""},
    {"globalavg", kernel_global_average_pooling2d, ""},
    {"groupnorm_sum", kernel_groupnorm, "SUM"},
    {"groupnorm_square", kernel_groupnorm, "SQUARE"},
    {"matrix_plus", kernel_matrix_vector, "PLUS"},
    {"matrix_minus", kernel_matrix_vector, "MINUS"},
    {"matrix_multiply", kernel_matrix_vector, "MULTIPLY"},
    {"groupnorm_average", kernel_groupnorm_step2, "AVERAGE"},
    {"groupnorm_deviation", kernel_groupnorm_step2, "DEVIATION"},
    {"blur_horizontal", kernel_iir_blur_horizontal, ""},
    {"blur_vertical", kernel_iir_blur_vertical, ""},
    {"bilateral", kernel_bilateral_filter, ""},
    {"median", kernel_median_filter, ""},
    {"median_luma", kernel_median_luma_filter, ""},
};

TEST(KernelLibrary, EveryTemplateIsOneKernelNamedByTheEngine) {
  for (const Template& t : kTemplates) {
    const std::string text = t.text;
    size_t kernels = 0;
    // Counts every occurrence of "__kernel" in the text, restarting one character after each
    // match. The word inside a comment would count as well.
    for (size_t at = text.find("__kernel"); at != std::string::npos; at = text.find("__kernel", at + 1)) ++kernels;
    EXPECT_EQ(kernels, 1u) << t.name;
    // The single kernel must be declared under KERNEL_NAME rather than under a fixed name.
    EXPECT_NE(text.find("__kernel void KERNEL_NAME("), std::string::npos) << t.name;
  }
  // kernel_activations is not a kernel template. It is shared text that must declare no kernel.
  const std::string activations = kernel_activations;
  EXPECT_EQ(activations.find("__kernel"), std::string::npos);
  EXPECT_NE(activations.find("#define TRUE 1"), std::string::npos);
}

// Scalar (3 channels) and vector (8 channels) paths of every template, each
// twice, in one program: templates must not clash with copies of themselves.
TEST(KernelLibrary, AllTemplatesBuildTogetherOnBothChannelPaths) {
  SKIP_WITHOUT_OPENCL_DEVICE();
  const char* activations[] = {"activationLinear", "activationRelu", "activationElu", "activationLeakyRelu1",
                               "activationLeakyRelu3", "activationSigmoid"};
  std::vector<std::string> texts;
  std::vector<std::string> names;
  int index = 0;
  // Each entry yields four specialisations, two channel counts times two copies. The 43 entries
  // give 172 kernels in one program, named kernel0, kernel1 and so on.
  for (const Template& t : kTemplates) {
    for (int channels : {3, 8}) {
      for (int copy = 0; copy < 2; ++copy) {
        KernelShape shape;
        shape.inputChannels = channels;
        shape.inputChannels2 = channels;
        shape.outputChannels = channels;
        shape.sourceWidth = 17;
        shape.sourceHeight = 9;
        shape.filterWidth = 3;
        shape.filterHeight = 3;
        // The activation cycles through the six names by running index, so each template's four
        // specialisations get four different activations.
        shape.activation = activations[index % 6];
        names.push_back("kernel" + std::to_string(index++));
        texts.push_back(specialiseKernel(t.text, shape, names.back(), t.defineWord));
      }
    }
  }
  KernelProgram program(texts);
  ASSERT_TRUE(program.built()) << program.buildLog();
  for (const std::string& name : names) EXPECT_NE(program.kernel(name), nullptr) << name;
}

}  // namespace
