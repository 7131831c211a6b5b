// Reading one layer record and uploading its weights.
#include "NNInference/NNLayer.h"

#include <stdexcept>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNModel.h"
#include "NNInference/NNModelStream.h"

namespace {

// A count or channel number below zero can only come from a corrupt file.
void requireNonNegative(int32_t value, const char* what) {
  if (value < 0) throw std::runtime_error(std::string("negative ") + what);
}

bool isConvolution(int32_t type) {
  return type == nnTag("co2d") || type == nnTag("depw") || type == nnTag("sepa");
}

// Reads `count` floats into `values` and returns how many the record holds.
int32_t readArray(ModelStreamReader& in, int64_t count, std::vector<float>& values) {
  in.readFloats(count, values);
  return static_cast<int32_t>(values.size());
}

}  // namespace

NNLayer::NNLayer(std::istream& stream, const std::string& kernelName, cl_context context,
                 kernelDimensionsEnum dimensions)
    : kernelDimensions(dimensions) {
  // Every slot starts as unused (-1); loadLayerFromStream then overwrites all ten from the record.
  inputs.fill(-1);
  try {
    // The bool result is not checked here. A record cut short leaves the stream failed for the
    // caller to see, while corrupt values and failed uploads throw. The `dimensions` given here
    // last only until loadKernel picks a launch shape, so only layers that never reach loadKernel
    // keep them.
    loadLayerFromStream(stream, kernelName, context);
  } catch (...) {
    releaseDeviceObjects();  // the destructor does not run for a constructor that throws
    throw;
  }
}

NNLayer::~NNLayer() { releaseDeviceObjects(); }

bool NNLayer::loadLayerFromStream(std::istream& stream, const std::string& kernelName, cl_context context) {
  ModelStreamReader in(stream);
  // The record begins with the ten input slots and the type tag; the payload that follows depends
  // on the type.
  for (int32_t& slot : inputs) slot = in.readInt32();
  type = in.readInt32();
  if (!in.ok()) return false;

  readPayload(in);
  if (!in.ok()) return false;  // cut short: the model reports it, nothing is uploaded

  // A "co2d" record uploads its weights and then gets a template from loadKernel. "inpu" only
  // copies its channel count and needs no kernel. "zero" has no weights but still gets a kernel.
  switch (type) {
    case nnTag("none"):
      return true;
    case nnTag("inpu"):
      inputChannels = outputChannels;
      return true;
    case nnTag("zero"):
      inputChannels = outputChannels;
      break;
    case nnTag("grpn"):
    case nnTag("dens"):
    case nnTag("co2d"):
    case nnTag("depw"):
    case nnTag("sepa"):
      // uploadWeights throws on failure; the constructor catches it and releases whatever buffers
      // were already made.
      uploadWeights(context);
      break;
    // Other tags, including unknown ones, go to loadKernel, which reports and returns false for a
    // tag without templates.
    default:
      break;
  }
  return loadKernel(kernelName);
}

void NNLayer::readPayload(ModelStreamReader& in) {
  switch (type) {
    case nnTag("inpu"):
      // Files older than version 4 carry no channel count, so their input is taken as 3 channels.
      outputChannels = modelFileVersion >= 4 ? in.readInt32() : 3;
      requireNonNegative(outputChannels, "channel count");
      break;
    case nnTag("zero"):
      outputChannels = in.readInt32();
      requireNonNegative(outputChannels, "channel count");
      break;
    case nnTag("grpn"): {
      groupNum = in.readInt32();
      // The kernels divide the channels into groupNum groups.
      if (in.ok() && groupNum < 1) throw std::runtime_error("group count below 1");
      inputChannels = in.readInt32();
      weightsCount = readArray(in, inputChannels, weights);  // gamma
      outputChannels = in.readInt32();
      biasesCount = readArray(in, outputChannels, biases);  // beta
      break;
    }
    case nnTag("dens"):
      activation = in.readInt32();
      inputChannels = in.readInt32();
      outputChannels = in.readInt32();
      weightsCount = readArray(in, elementCount({inputChannels, outputChannels}), weights);
      // The bias count is a word in the stream just before the biases themselves.
      biasesCount = readArray(in, in.readInt32(), biases);
      break;
    case nnTag("co2d"):
    case nnTag("depw"):
    case nnTag("sepa"):
      readConvolution(in);
      break;
    case nnTag("maxp"):
    case nnTag("avg2"):
      strides = in.readPair();
      poolSize = in.readPair();
      break;
    case nnTag("Satu"):
      // Only these float parameters are kept, with a fixed count per tag (1 for "Satu", 6 for
      // "Mix2", 2 for the filters); processImages passes them as trailing kernel arguments.
      readArray(in, 1, params);
      break;
    case nnTag("Mix2"):
      readArray(in, 6, params);
      break;
    case nnTag("Bila"):
    case nnTag("SBlu"):
    case nnTag("IIRB"):
    case nnTag("IIRH"):
    case nnTag("IIRV"):
    case nnTag("ideM"):
      readArray(in, 2, params);
      break;
    case nnTag("spli"): {
      startChannel = in.readInt32();
      const int32_t endChannel = in.readInt32();
      // The check runs only while the stream is still good, so a truncated record reaches
      // loadLayerFromStream's in.ok() test instead of throwing. Example: start 4, end 10 gives 6
      // output channels, and startChannel is later passed to the split kernel.
      if (in.ok() && (startChannel < 0 || endChannel < startChannel)) throw std::runtime_error("bad split channel range");
      outputChannels = endChannel - startChannel;
      break;
    }
    default:
      break;  // "none", the element-wise types and unknown tags carry nothing
  }
}

void NNLayer::readConvolution(ModelStreamReader& in) {
  strides = in.readPair();
  // Files before version 2 carry no dilation rate, so dilationRate keeps its default of 1.
  if (modelFileVersion >= 2) dilationRate = in.readPair();
  // The kernels divide by the dilation rate.
  if (in.ok() && dilationRate < 1) throw std::runtime_error("dilation rate below 1");
  activation = in.readInt32();
  outputChannels = in.readInt32();
  filterWidth = in.readInt32();
  filterHeight = in.readInt32();
  inputChannels = in.readInt32();
  requireNonNegative(outputChannels, "channel count");

  if (type == nnTag("co2d")) {
    // Example: a 3x3 "co2d" from 16 to 32 channels reads 3*3*16*32 = 4608 weights. "depw" and
    // "sepa" read one filter per input channel, e.g. 3*3*16 = 144.
    weightsCount = readArray(in, elementCount({filterWidth, filterHeight, inputChannels, outputChannels}), weights);
  } else {
    weightsCount = readArray(in, elementCount({filterWidth, filterHeight, inputChannels}), weights);
  }
  if (type == nnTag("sepa")) {
    outputChannels = in.readInt32();
    in.readInt32();
    in.readInt32();
    inputChannels = in.readInt32();  // of the three words only the last is used
    pointwiseCount = readArray(in, elementCount({inputChannels, outputChannels}), pointwiseWeights);
  }
  biasesCount = readArray(in, in.readInt32(), biases);
  // A depthwise layer keeps its channel count, so once the record is read its output count becomes
  // the input count.
  if (type == nnTag("depw")) outputChannels = inputChannels;
}

void NNLayer::uploadWeights(cl_context context) {
  bool failed = false;
  bool created = false;
  auto upload = [&](const std::vector<float>& values) -> cl_mem {
    // An empty array gets no buffer and is not a failure; processImages binds weight and bias
    // buffers only when they exist.
    if (values.empty()) return nullptr;
    cl_int status = CL_SUCCESS;
    // With CL_MEM_COPY_HOST_PTR the device copy is made at creation; the host vectors stay in the
    // layer.
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, values.size() * sizeof(float),
                                   const_cast<float*>(values.data()), &status);
    oclCheckError(status);
    if (status != CL_SUCCESS) {
      failed = true;
      return nullptr;
    }
    created = true;
    return buffer;
  };
  // Each buffer created stays in its member even if a later one fails, so the constructor's
  // releaseDeviceObjects frees it when the throw below leaves the constructor.
  weightsBuffer = upload(weights);
  pointwiseBuffer = upload(pointwiseWeights);
  biasesBuffer = upload(biases);
  // A layer missing any of its weights would compute garbage or fail much
  // later with a confusing message, so every failed upload fails the layer.
  if (failed || (isConvolution(type) && !created)) throw std::logic_error("Failed to init layer");
}

void NNLayer::releaseDeviceObjects() {
  releaseKernels();
  for (cl_mem* buffer : {&weightsBuffer, &pointwiseBuffer, &biasesBuffer, &sumsBuffer, &channelBuffer}) {
    // Resetting each handle to null makes the call repeatable; the planner's group-norm scratch
    // buffers are freed here as well.
    if (*buffer) oclCheckError(clReleaseMemObject(*buffer));
    *buffer = nullptr;
  }
}

void NNLayer::releaseKernels() {
  for (cl_kernel kernel : kernels) {
    // Null entries, left where a kernel failed to be created, are skipped; the vector is then
    // emptied so createKernel can refill it.
    if (kernel) oclCheckError(clReleaseKernel(kernel));
  }
  kernels.clear();
}
