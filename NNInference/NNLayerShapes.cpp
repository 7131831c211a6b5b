// A layer's output size and channels, and what its kernels need from the
// maps they read.
//
// Kernels trust their compiled-in sizes: a map with too few channels or
// weights laid out for another channel count would make them read past a
// buffer. Such layers are refused here, at planning, instead.
#include <string>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNImage.h"
#include "NNInference/NNLayer.h"

namespace {

// Convolution and group-norm weights are laid out per input channel, so they
// only fit a map with exactly the channel count the file was written for.
bool weightsFollowInputChannels(int32_t type) {
  switch (type) {
    case nnTag("co2d"):
    case nnTag("depw"):
    case nnTag("sepa"):
    case nnTag("grpn"):
      return true;
    default:
      return false;
  }
}

std::string count(int64_t value) { return std::to_string(value); }

// Empty when the weights of a weighted layer cover what its kernel reads.
std::string weightsProblem(const NNLayer& layer) {
  const int64_t in = layer.inputChannels;
  const int64_t out = layer.outputChannels;
  const int64_t taps = int64_t(layer.filterWidth) * layer.filterHeight;
  const auto held = [](const std::vector<float>& values) { return int64_t(values.size()); };
  int64_t weightsNeeded = 0;
  int64_t pointwiseNeeded = 0;
  int64_t biasesNeeded = out;
  switch (layer.type) {
    case nnTag("co2d"): weightsNeeded = taps * in * out; break;
    case nnTag("depw"): weightsNeeded = taps * in; biasesNeeded = in; break;
    case nnTag("sepa"): weightsNeeded = taps * in; pointwiseNeeded = in * out; break;
    case nnTag("dens"): weightsNeeded = in * out; break;
    case nnTag("grpn"):
      if (out != in) return "scale and offset counts differ (" + count(in) + " and " + count(out) + ")";
      weightsNeeded = in;
      break;
    default: return {};
  }
  if (layer.type != nnTag("dens") && layer.type != nnTag("grpn") && (layer.filterWidth < 1 || layer.filterHeight < 1)) {
    return "filter size below 1";
  }
  // Absent buffers would shift every later kernel argument.
  if (!layer.weightsBuffer || held(layer.weights) < weightsNeeded) {
    return "weights hold " + count(held(layer.weights)) + " values, the kernel reads " + count(weightsNeeded);
  }
  if (layer.type == nnTag("sepa") && (!layer.pointwiseBuffer || held(layer.pointwiseWeights) < pointwiseNeeded)) {
    return "pointwise weights hold " + count(held(layer.pointwiseWeights)) + " values, the kernel reads " +
           count(pointwiseNeeded);
  }
  if (!layer.biasesBuffer || held(layer.biases) < biasesNeeded) {
    return "biases hold " + count(held(layer.biases)) + " values, the kernel reads " + count(biasesNeeded);
  }
  return {};
}

// Empty when the layer's kernels stay inside the maps they read and write.
std::string kernelProblem(const NNLayer& layer) {
  if (layer.strides < 1) return "strides below 1";
  const std::string weights = weightsProblem(layer);
  if (!weights.empty()) return weights;
  switch (layer.type) {
    case nnTag("maxp"):
      // The kernel always reads 2 x 2 blocks at twice the output position.
      if (layer.strides != 2) return "max pooling needs strides 2";
      break;
    case nnTag("spli"):
      if (int64_t(layer.startChannel) + layer.outputChannels > layer.inputChannels) {
        return "channels " + count(layer.startChannel) + " to " + count(layer.startChannel + layer.outputChannels) +
               " of a map with " + count(layer.inputChannels);
      }
      break;
    case nnTag("Satu"):
    case nnTag("Bila"):
    case nnTag("SBlu"):
      if (layer.inputChannels < 3) return "needs at least 3 channels";
      break;
    case nnTag("Mix2"):
      if (layer.inputChannels != 3 || layer.inputChannels2 != 3) return "needs two maps of 3 channels";
      break;
    case nnTag("add "):
    case nnTag("subt"):
      if (layer.inputChannels2 != layer.inputChannels) return "the two maps have different channel counts";
      break;
    default:
      break;
  }
  return {};
}

}  // namespace

bool NNLayer::readsTwoInputs() const {
  switch (type) {
    case nnTag("add "):
    case nnTag("subt"):
    case nnTag("mult"):
    case nnTag("conc"):
    case nnTag("Mix2"):
      return true;
    default:
      return false;
  }
}

bool NNLayer::sizeFromInputs(int32_t index, const NNImage& first, const NNImage* second) {
  const std::string at = std::to_string(index);
  sourceWidth = first.width;
  sourceHeight = first.height;
  if (inputChannels != 0 && inputChannels != first.channels) {
    NNreportError(at + ": " + tagText(type) + " Convolution channels mismatch!!!\n");
    if (weightsFollowInputChannels(type)) {
      NNreportError("Layer " + at + " " + tagText(type) + ": weights are laid out for " +
                    std::to_string(inputChannels) + " input channels, the map has " + std::to_string(first.channels));
      return false;
    }
  }
  inputChannels = first.channels;
  inputChannels2 = second ? second->channels : 0;

  if (readsTwoInputs()) {
    if (!second) {
      NNreportError("Second input not connected for layer " + at);
      return false;
    }
    // The kernels read both maps at the same pixel positions.
    if (second->width != first.width || second->height != first.height) {
      NNreportError("Image sizes mismatch " + at);
      return false;
    }
  }

  int32_t width = first.width;
  int32_t height = first.height;
  if (strides > 0) {
    width /= strides;
    height /= strides;
  }
  switch (type) {
    case nnTag("add "): case nnTag("subt"): case nnTag("mult"): case nnTag("inve"):
    case nnTag("elu "): case nnTag("relu"): case nnTag("lre1"): case nnTag("lre3"):
    case nnTag("Mix2"): case nnTag("Satu"): case nnTag("Bila"): case nnTag("IIRB"):
    case nnTag("IIRH"): case nnTag("IIRV"): case nnTag("SBlu"): case nnTag("maxp"):
    case nnTag("avg2"): case nnTag("depw"):
    // Element-wise like the activations: sigmoid, median, a * x + b.
    case nnTag("mre1"): case nnTag("ideM"):
      outputChannels = inputChannels;
      break;
    case nnTag("AX+B"):
      outputChannels = inputChannels;
      // The file carries no a and b: the identity until an argument sets them.
      if (params.empty()) params.push_back(1.0f);
      if (params.size() < 2) params.push_back(0.0f);
      break;
    case nnTag("ups2"):
    case nnTag("upsb"):
      outputChannels = inputChannels;
      width *= 2;
      height *= 2;
      break;
    case nnTag("co2d"):
    case nnTag("sepa"):
    case nnTag("spli"):
    case nnTag("grpn"):
      break;  // output channels from the file
    case nnTag("conc"):
      outputChannels = first.channels + (second ? second->channels : 0);
      break;
    case nnTag("gavg"):
    case nnTag("gmax"):
      outputChannels = inputChannels;
      width = height = 1;
      break;
    case nnTag("dens"):
      width = height = 1;
      break;
    default:
      NNreportError("NNModel Unknown layer in calculateImageSizes");
      break;
  }
  outputWidth = width;
  outputHeight = height;

  const std::string problem = kernelProblem(*this);
  if (!problem.empty()) {
    NNreportError("Layer " + at + " " + tagText(type) + ": " + problem);
    return false;
  }
  return true;
}
