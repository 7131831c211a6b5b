// A layer's kernel text: choosing templates by type, naming them,
// specialising them with the layer's numbers, and creating the kernels.
#include <string>
#include <vector>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNKernelLibrary.h"
#include "NNInference/NNLayer.h"

void replaceAll(std::string& text, const std::string& word, const std::string& replacement) {
  // An empty word would match everywhere without advancing, so it changes nothing.
  if (word.empty()) return;
  // The search resumes after the inserted text. Example: text "aXa", word "a", replacement "ab".
  // The first match becomes "ab", the search restarts at 2 and finds the last "a", giving "abXab";
  // neither inserted "a" is replaced again.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + replacement.size())) {
    text.replace(at, word.size(), replacement);
  }
}

namespace {

// ---- Template assignment ----------------------------------------------------

// Templates shared by several steps (sum or sum of squares, add or multiply)
// select their step with a word defined only around their own text.
std::string withDefine(const char* word, const char* templateText) {
  // Example: withDefine("SUM", t) yields "#define SUM 1", then t, then "#undef SUM". Several
  // copies of one template appended to the same source therefore each compile with their own word
  // set.
  return std::string("#define ") + word + " 1\n" + templateText + "\n#undef " + word + "\n";
}

constexpr bool kInPlace = true;     // may write over its first input
constexpr bool kOwnOutput = false;  // needs an output buffer of its own

// The kernels of one layer type, in kernel order, and how they launch.
struct KernelAssignment {
  std::vector<std::string> templates;  // empty: the type has no kernel
  kernelDimensionsEnum dimensions = kernelDimsPixels;
  // Becomes localWorkSize[0] through loadKernelFromString; loadKernel always passes 1 for the y
  // size.
  int localX = 16;
  bool inPlace = false;
};

KernelAssignment one(const char* templateText, int localX, bool inPlace,
                     kernelDimensionsEnum dimensions = kernelDimsPixels) {
  return {{templateText}, dimensions, localX, inPlace};
}

KernelAssignment averagePooling(const NNLayer& layer) {
  // Stride 2 uses the general template, and stride 1 a 3x3 or a general stride-1 template. Any
  // other stride gets no template, so loadKernel reports the layer.
  if (layer.strides == 2) return one(kernel_average_pooling, 16, kOwnOutput);
  if (layer.strides != 1) return {};
  if (layer.poolSize == 3) return one(kernel_average_pooling_3x3strides1, 16, kOwnOutput);
  return one(kernel_average_pooling_strides1, 16, kOwnOutput);
}

// The launch shape defaults to one work item per pixel. "dens", "gavg" and "gmax" run one per
// output channel, and "IIRH"/"IIRV" one per row or column. kInPlace types may write over their
// first input.
KernelAssignment assignmentFor(const NNLayer& layer) {
  switch (layer.type) {
    case nnTag("zero"): return one(kernel_zero, 8, kOwnOutput);
    case nnTag("grpn"):
      // These are the positions processImagesGroupNorm launches: 0 column sums, 1 add (used both
      // to subtract the means held negated in channelBuffer and to add beta), 2 sums of squares, 3
      // multiply, 4 means, 5 deviations.
      return {{withDefine("SUM", kernel_groupnorm), withDefine("PLUS", kernel_matrix_vector),
               withDefine("SQUARE", kernel_groupnorm), withDefine("MULTIPLY", kernel_matrix_vector),
               withDefine("AVERAGE", kernel_groupnorm_step2), withDefine("DEVIATION", kernel_groupnorm_step2)},
              kernelDimsPixels, 8, kInPlace};
    case nnTag("dens"): return one(kernel_dense, 16, kOwnOutput, kernelDimsOutputChannels);
    case nnTag("co2d"):
      // A 1x1 filter gets the point-wise template; any other size gets the general one.
      if (layer.filterWidth == 1 && layer.filterHeight == 1) return one(kernel_point_wise_conv, 32, kOwnOutput);
      return one(kernel_conv2dt, 32, kOwnOutput);
    case nnTag("depw"): return one(kernel_depthwiseconv, 16, kOwnOutput);
    case nnTag("sepa"): return one(kernel_separableconv, 32, kOwnOutput);
    case nnTag("maxp"): return one(kernel_max_pooling, 16, kOwnOutput);
    case nnTag("avg2"): return averagePooling(layer);
    case nnTag("ups2"): return one(kernel_upsampling2d, 16, kOwnOutput);
    case nnTag("upsb"): return one(kernel_upsamplingbilinear2d, 16, kOwnOutput);
    case nnTag("gavg"): return one(kernel_global_average_pooling2d, 32, kOwnOutput, kernelDimsOutputChannels);
    case nnTag("gmax"): return one(kernel_global_max_pooling, 32, kOwnOutput, kernelDimsOutputChannels);
    case nnTag("conc"): return one(kernel_concatenate, 8, kOwnOutput);
    case nnTag("add "): return one(kernel_add, 8, kInPlace);
    case nnTag("subt"): return one(kernel_subtract, 8, kInPlace);
    case nnTag("mult"): return one(kernel_mult, 8, kInPlace);
    case nnTag("inve"): return one(kernel_invert, 8, kInPlace);
    case nnTag("elu "): return one(kernel_activation_elu, 16, kInPlace);
    case nnTag("relu"): return one(kernel_activation_relu, 16, kInPlace);
    case nnTag("lre1"): return one(kernel_activation_leakyrelu1, 16, kInPlace);
    case nnTag("lre3"): return one(kernel_activation_leakyrelu3, 16, kInPlace);
    case nnTag("mre1"): return one(kernel_activation_sigmoid, 16, kInPlace);
    case nnTag("Mix2"): return one(kernel_mix2, 8, kInPlace);
    case nnTag("Satu"): return one(kernel_saturation, 32, kInPlace);
    case nnTag("Bila"): return one(kernel_bilateral_filter, 16, kOwnOutput);
    case nnTag("IIRB"):
      // Only the two blur passes: the filter modes that need positions 2 to 6 exist only for
      // "SBlu", so an "IIRB" layer asked for them finds no kernel.
      return {{kernel_iir_blur_horizontal, kernel_iir_blur_vertical}, kernelDimsPixels, 32, kInPlace};
    case nnTag("IIRH"): return one(kernel_iir_blur_horizontal, 32, kInPlace, kernelDimsRows);
    case nnTag("IIRV"): return one(kernel_iir_blur_vertical, 32, kInPlace, kernelDimsColumns);
    case nnTag("SBlu"):
      // Positions match processImagesIIRBlur: 0 and 1 are the blur passes, 2 the edge-preserving
      // filter, 3 the median, 4 the conversion to YUV, 5 the luma median and 6 the conversion back
      // to RGB.
      return {{kernel_iir_blur_horizontal, kernel_iir_blur_vertical, kernel_bilateral_filter, kernel_median_filter,
               kernel_rgb2yuv, kernel_median_luma_filter, kernel_yuv2rgb},
              kernelDimsPixels, 32, kOwnOutput};
    case nnTag("ideM"): return one(kernel_median_filter, 32, kOwnOutput);
    case nnTag("AX+B"): return one(kernel_linear_axplusb, 32, kInPlace);
    case nnTag("spli"): return one(kernel_split, 32, kOwnOutput);
    // No templates: loadKernel reports the tag and returns false.
    default: return {};
  }
}

}  // namespace

// ---- Kernel text --------------------------------------------------------------

bool NNLayer::loadKernel(const std::string& baseName) {
  // This is reset first, so a type without templates is left with the default pixel shape rather
  // than the constructor's.
  kernelDimensions = kernelDimsPixels;
  const KernelAssignment assignment = assignmentFor(*this);
  if (assignment.templates.empty()) {
    NNreportError("kernel not found " + tagText(type) + "\n");
    return false;
  }
  const size_t count = assignment.templates.size();
  for (size_t position = 0; position < count; ++position) {
    // Several kernels are named baseName_0, baseName_1 and so on; for "grpn" with base "L5" that
    // is "L5_0" to "L5_5". createKernel builds the same names, so both must agree on the count.
    const std::string name = count > 1 ? baseName + "_" + std::to_string(position) : baseName;
    loadKernelFromString(assignment.templates[position], name, assignment.localX, 1);
  }
  kernelDimensions = assignment.dimensions;
  inPlace = assignment.inPlace;
  kernelCount = static_cast<int32_t>(count);
  return true;
}

bool NNLayer::loadKernelFromString(const std::string& templateText, const std::string& kernelName, int localX,
                                   int localY) {
  // Templates accumulate in source, and earlier ones already carry their names, so the replacement
  // below renames only the new text's KERNEL_NAME.
  source += templateText + "\n";
  replaceAll(source, "KERNEL_NAME", kernelName);
  // Non-positive sizes leave the previous value, so the last template loaded with a positive size
  // decides localWorkSize.
  if (localX > 0) localWorkSize[0] = localX;
  if (localY > 0) localWorkSize[1] = localY;
  return true;
}

bool NNLayer::applyMacros() {
  // Cleared first, so a failure leaves no stale text from an earlier plan. source itself is never
  // changed, so each new plan starts again from the named templates.
  specialisedSource.clear();
  if (type == nnTag("none") || type == nnTag("inpu")) return true;
  if (source.empty()) {
    NNreportError("No kernel source for layer " + tagText(type));
    return false;
  }
  // Sizes become compile-time constants; a channel count that is a multiple
  // of 4 also selects the templates' float4 paths (TRUE is defined by
  // kernel_activations, an unreplaced INPUTS_4 is undefined).
  const bool fourChannelGroups = inputChannels % 4 == 0;
  std::string text = source;
  // Example: 12 input channels give INPUT_CHANNELS_T 3 and INPUTS_4 TRUE; 6 channels give 6 and
  // leave INPUTS_4 undefined.
  replaceAll(text, "INPUT_CHANNELS_T", std::to_string(fourChannelGroups ? inputChannels / 4 : inputChannels));
  if (fourChannelGroups) replaceAll(text, "INPUTS_4", "TRUE");
  replaceAll(text, "INPUT_CHANNELS_1", std::to_string(inputChannels));
  replaceAll(text, "INPUT_CHANNELS_2", std::to_string(inputChannels2));
  replaceAll(text, "OUTPUT_CHANNELS", std::to_string(outputChannels));
  // These are the planning fields, so they must be set for this plan before the call.
  replaceAll(text, "SOURCE_IMAGE_WIDTH", std::to_string(sourceWidth));
  replaceAll(text, "SOURCE_IMAGE_HEIGHT", std::to_string(sourceHeight));
  replaceAll(text, "STRIDES", std::to_string(strides));
  replaceAll(text, "DILATION_RATE", std::to_string(dilationRate));
  replaceAll(text, "FILTER_WIDTH", std::to_string(filterWidth));
  replaceAll(text, "FILTER_HEIGHT", std::to_string(filterHeight));
  // These are integer halves: a 3-wide filter gives 1, and a 4-wide filter gives 2.
  replaceAll(text, "HALF_WIDTH", std::to_string(filterWidth / 2));
  replaceAll(text, "HALF_HEIGHT", std::to_string(filterHeight / 2));
  replaceAll(text, "ACTIVATION", getActivationFunctionName());
  replaceAll(text, "MEDIANCOEF", std::to_string(medianCoef));
  specialisedSource = std::move(text);
  return true;
}

std::string NNLayer::getActivationFunctionName() const {
  // Maps the record's activation tag, "line" unless the record sets one, to the function name the
  // templates call.
  switch (activation) {
    case nnTag("line"): return "activationLinear";
    case nnTag("relu"): return "activationRelu";
    case nnTag("elu "): return "activationElu";
    case nnTag("lre1"): return "activationLeakyRelu1";
    case nnTag("lre3"): return "activationLeakyRelu3";
    case nnTag("sigm"): return "activationSigmoid";
    default:
      // The tag itself becomes an undefined function name, so the build fails.
      NNreportError("No activation functions found!\n");
      return tagText(activation);
  }
}

// ---- Kernel objects -----------------------------------------------------------

bool NNLayer::createKernel(const std::string& baseName, cl_program program) {
  // An input layer has no kernel objects.
  if (type == nnTag("inpu")) return true;
  switch (type) {
    // These types have several kernels, matching the template counts loadKernel set; for other
    // types kernelCount stays as loadKernel left it.
    case nnTag("IIRB"): kernelCount = 2; break;
    case nnTag("spli"): kernelCount = 1; break;
    case nnTag("grpn"): kernelCount = 6; break;
    case nnTag("SBlu"): kernelCount = 7; break;
    default: break;
  }
  releaseKernels();  // kernels of an earlier plan belong to an earlier program
  bool allCreated = true;
  // Afterwards kernels holds exactly kernelCount entries. A null entry makes kernelAt's binding
  // report CL_INVALID_KERNEL.
  for (int32_t position = 0; position < kernelCount; ++position) {
    const std::string name = kernelCount > 1 ? baseName + "_" + std::to_string(position) : baseName;
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(program, name.c_str(), &status);
    oclCheckError(status);
    // Kernel p is launched as kernels[p]; a missing one fails the whole layer.
    kernels.push_back(status == CL_SUCCESS ? kernel : nullptr);
    if (status != CL_SUCCESS) allCreated = false;
  }
  return allCreated;
}
