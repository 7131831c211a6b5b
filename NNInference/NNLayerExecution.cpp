// Running one layer: binding its kernels' arguments and launching them.
//
// Arguments are bound in the order the kernel templates declare them. A
// binding that fails leaves a stale or unset argument behind, so the layer
// fails without launching; so does any launch that fails.
#include <algorithm>
#include <cmath>
#include <string>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNImage.h"
#include "NNInference/NNKernelLaunch.h"
#include "NNInference/NNLayer.h"
#include "NNInference/TempLog.h"

namespace {

// Binds a kernel's arguments one after another and remembers whether all
// bindings succeeded (the statuses combined with bitwise or, for the report).
class KernelArguments {
 public:
  explicit KernelArguments(cl_kernel kernel) : kernel_(kernel) {
    if (!kernel_) combined_ = CL_INVALID_KERNEL;
  }

  KernelArguments& buffer(cl_mem value) { return bind(sizeof(value), &value); }
  KernelArguments& int32(int32_t value) {
    const cl_int bound = value;
    return bind(sizeof(bound), &bound);
  }
  KernelArguments& float32(float value) {
    const cl_float bound = value;
    return bind(sizeof(bound), &bound);
  }
  KernelArguments& floats(const std::vector<float>& values, size_t first = 0) {
    for (size_t i = first; i < values.size(); ++i) float32(values[i]);
    return *this;
  }

  bool ok() const { return combined_ == CL_SUCCESS; }
  // Reports a failed binding; true when all succeeded.
  bool reportFailure() const {
    if (!ok()) NNreportError("setKernelArg error " + std::to_string(combined_));
    return ok();
  }

 private:
  KernelArguments& bind(size_t size, const void* value) {
    if (kernel_) combined_ |= clSetKernelArg(kernel_, next_, size, value);
    ++next_;
    return *this;
  }

  cl_kernel kernel_;
  cl_uint next_ = 0;
  cl_int combined_ = CL_SUCCESS;
};

// The kernel at `position`; null when the layer has no such kernel (an
// "IIRB" layer asked for a filter mode that only "SBlu" has).
cl_kernel kernelAt(const NNLayer& layer, size_t position) {
  return position < layer.kernels.size() ? layer.kernels[position] : nullptr;
}

// A float parameter, or `fallback` when the record has fewer.
float parameter(const NNLayer& layer, size_t index, float fallback) {
  return index < layer.params.size() ? layer.params[index] : fallback;
}

// Global size of a launch shaped by `dimensions` over `map`; empty for an
// unknown shape.
bool globalSizeFor(const NNImage& map, const NNLayer& layer, kernelDimensionsEnum dimensions, cl_uint& count,
                   WorkSize& global) {
  const size_t width = size_t(std::max(map.width, 0));
  const size_t height = size_t(std::max(map.height, 0));
  const size_t outputs = size_t(std::max(layer.outputChannels, 0));
  global = {1, 1, 1};
  switch (dimensions) {
    case kernelDimsAllValues:
      count = 1;
      global[0] = width * height * (outputs > 0 ? outputs : size_t(std::max(map.channels, 0)));
      return true;
    case kernelDimsSingle: count = 1; return true;
    case kernelDimsColumns: count = 1; global[0] = width; return true;
    case kernelDimsPixels: count = 2; global = {width, height, 1}; return true;
    case kernelDimsPixelsChannels: count = 3; global = {width, height, outputs}; return true;
    case kernelDimsOutputChannels: count = 1; global[0] = outputs; return true;
    case kernelDimsRows: count = 1; global[0] = height; return true;
  }
  return false;
}

std::string workSizeText(const WorkSize& global, const WorkSize& local, cl_uint count) {
  auto shown = [count](const WorkSize& size, cl_uint d) { return std::to_string(d < count ? size[d] : 0); };
  return "GlobalWorkSize: " + shown(global, 0) + " " + shown(global, 1) + " " + shown(global, 2) +
         ", localWorkSize: " + shown(local, 0) + " " + shown(local, 1) + " " + shown(local, 2);
}

}  // namespace

// ---- One-kernel layers -------------------------------------------------------------

bool NNLayer::processImages(NNImage& input, NNImage& output, cl_command_queue queue) {
  // Only a layer that writes over its input can share the input's buffer.
  if (&input != &output && input.buffer == output.buffer && !inPlace) {
    NNreportError("WARNING!!! Same buffers " + tagText(type));
  }
  KernelArguments args(kernelAt(*this, 0));
  if (!args.buffer(input.buffer).ok()) return false;
  args.buffer(output.buffer);
  if (weightsBuffer) args.buffer(weightsBuffer);
  if (type == nnTag("sepa")) args.buffer(pointwiseBuffer);
  if (biasesBuffer) args.buffer(biasesBuffer);
  args.int32(inputChannels).int32(outputChannels);

  if (type == nnTag("ideM")) {
    // The median walks whole rows with a sliding histogram: one work item per
    // row, with the radius and the threshold (in bins) of an "SBlu" median.
    args.int32(outputWidth).float32(std::max(1.0f, parameter(*this, 0, 1.0f)))
        .float32(float(medianCoef) * parameter(*this, 1, 0.0f));
    return args.reportFailure() && executeKernel(input, queue, kernels[0], 0, kernelDimsRows, 0);
  }

  args.int32(type == nnTag("IIRV") ? outputHeight : outputWidth);
  if (type == nnTag("Bila") || type == nnTag("gmax") || type == nnTag("gavg")) args.int32(outputHeight);
  if (type == nnTag("spli")) args.int32(startChannel);
  args.floats(params);
  return args.reportFailure() && executeKernel(output, queue, kernels[0], 0, kernelDimensions, 0);
}

bool NNLayer::processImages2Inputs(NNImage& input1, NNImage& input2, NNImage& output, cl_command_queue queue) {
  KernelArguments args(kernelAt(*this, 0));
  args.buffer(input1.buffer).buffer(input2.buffer).buffer(output.buffer);
  args.int32(inputChannels).int32(output.channels).int32(outputWidth);
  args.floats(params);
  return args.reportFailure() && executeKernel(output, queue, kernels[0], 0, kernelDimsPixels, 0);
}

// ---- Blur and filter layers ("IIRB", "SBlu") ---------------------------------------

namespace {

constexpr double kPi = 3.14159265358979323846;

// Binds (source, destination, channels, channels, length) of the filter kernels.
KernelArguments filterArguments(const NNLayer& layer, size_t position, cl_mem source, cl_mem destination,
                                int32_t length) {
  KernelArguments args(kernelAt(layer, position));
  args.buffer(source).buffer(destination).int32(layer.inputChannels).int32(layer.outputChannels).int32(length);
  return args;
}

bool failStep(const char* message) {
  NNreportError(message);
  return false;
}

}  // namespace

bool NNLayer::processImagesIIRBlur(NNImage& input, NNImage& output, cl_command_queue queue) {
  const float p0 = parameter(*this, 0, 0.0f);
  const float p1 = parameter(*this, 1, 0.0f);
  const float medianRadius = std::max(1.0f, p0);
  const float medianThreshold = float(medianCoef) * p1;

  switch (intArgument) {
    case 1: {  // edge-preserving filter
      KernelArguments args = filterArguments(*this, 2, input.buffer, output.buffer, outputWidth);
      args.int32(outputHeight).float32(p0 * 0.5f).float32(0.01f / (p1 * p1));
      return args.reportFailure() && executeKernel(input, queue, kernels[2], 0, kernelDimsPixels, 0);
    }
    case 2: {  // median
      KernelArguments args = filterArguments(*this, 3, input.buffer, output.buffer, outputWidth);
      args.float32(medianRadius).float32(medianThreshold);
      return args.reportFailure() && executeKernel(input, queue, kernels[3], 0, kernelDimsRows, 0);
    }
    case 3: {  // median of the luma only; the input is turned to YUV and back
      KernelArguments toYuv(kernelAt(*this, 4));
      toYuv.buffer(input.buffer).buffer(input.buffer);
      if (!toYuv.reportFailure()) return false;
      if (!executeKernel(input, queue, kernels[4], 0, kernelDimsPixels, 0)) {
        return failStep("Execute kernel in IIRBlurHorizontal error");
      }
      KernelArguments median = filterArguments(*this, 5, input.buffer, output.buffer, outputWidth);
      median.float32(medianRadius).float32(medianThreshold);
      if (!median.reportFailure()) return false;
      if (!executeKernel(input, queue, kernels[5], 0, kernelDimsRows, 0)) {
        return failStep("Execute kernel in IIRBlurHorizontal error");
      }
      KernelArguments outputToRgb(kernelAt(*this, 6));
      outputToRgb.buffer(output.buffer).buffer(output.buffer);
      if (!outputToRgb.reportFailure()) return false;
      if (!executeKernel(output, queue, kernels[6], 0, kernelDimsPixels, 0)) {
        return failStep("Execute kernel in YUV2RGB error");
      }
      KernelArguments inputToRgb(kernelAt(*this, 6));
      inputToRgb.buffer(input.buffer).buffer(input.buffer);
      if (!inputToRgb.reportFailure()) return false;
      if (!executeKernel(input, queue, kernels[6], 0, kernelDimsPixels, 0)) {
        return failStep("Execute kernel in YUV2RGB2 error");
      }
      return true;
    }
    default: {  // recursive blur, horizontal then vertical
      // The blur factor of a first-order filter whose response matches a
      // blur radius of p0.
      const double k = std::min(1.2, std::tan(kPi / ((double(p0) * 0.7 + 0.5) * 2.0)));
      KernelArguments horizontal = filterArguments(*this, 0, input.buffer, output.buffer, input.width);
      horizontal.float32(float(k)).floats(params, 1);
      if (!horizontal.reportFailure()) return false;
      if (!executeKernel(input, queue, kernels[0], 0, kernelDimsRows, 0)) {
        return failStep("Execute kernel in IIRBlurHorizontal error");
      }
      KernelArguments vertical = filterArguments(*this, 1, output.buffer, output.buffer, input.height);
      vertical.float32(float(k)).floats(params, 1);
      if (!vertical.reportFailure()) return false;
      if (!executeKernel(input, queue, kernels[1], 0, kernelDimsColumns, 0)) {
        return failStep("Execute kernel in IIRBlurVertical error");
      }
      return true;
    }
  }
}

// ---- Group normalisation ("grpn") -----------------------------------------------------

bool NNLayer::processImagesGroupNorm(NNImage& input, NNImage& output, cl_command_queue queue) {
  const int32_t height = input.height;
  const int32_t width = input.width;
  // One step: bind its arguments, launch, stop at the first failure.
  auto step = [&](size_t position, KernelArguments& args, const NNImage& map, kernelDimensionsEnum dimensions,
                  int local) {
    if (!args.reportFailure()) return false;
    if (!executeKernel(map, queue, kernels[position], local, dimensions, local)) {
      return failStep("Execute kernel in groupNorm error");
    }
    return true;
  };
  // Column sums, then minus the group means into channelBuffer.
  KernelArguments sums(kernelAt(*this, 0));
  sums.buffer(input.buffer).buffer(sumsBuffer).int32(height);
  if (!step(0, sums, input, kernelDimsColumns, 0)) return false;
  KernelArguments mean(kernelAt(*this, 4));
  mean.buffer(sumsBuffer).buffer(channelBuffer).buffer(weightsBuffer).int32(groupNum).int32(width).int32(height);
  if (!step(4, mean, input, kernelDimsSingle, 1)) return false;
  // output = input - mean
  KernelArguments centre(kernelAt(*this, 1));
  centre.buffer(input.buffer).buffer(output.buffer).buffer(channelBuffer).int32(height);
  if (!step(1, centre, input, kernelDimsPixels, 0)) return false;
  // Sums of squares, then gamma / deviation into channelBuffer.
  KernelArguments squares(kernelAt(*this, 2));
  squares.buffer(output.buffer).buffer(sumsBuffer).int32(height);
  if (!step(2, squares, output, kernelDimsColumns, 0)) return false;
  KernelArguments deviation(kernelAt(*this, 5));
  deviation.buffer(sumsBuffer).buffer(channelBuffer).buffer(weightsBuffer).int32(groupNum).int32(width).int32(height);
  if (!step(5, deviation, input, kernelDimsSingle, 1)) return false;
  // output *= gamma / deviation, then += beta
  KernelArguments scale(kernelAt(*this, 3));
  scale.buffer(output.buffer).buffer(output.buffer).buffer(channelBuffer).int32(height);
  if (!step(3, scale, output, kernelDimsPixels, 0)) return false;
  KernelArguments offset(kernelAt(*this, 1));
  offset.buffer(output.buffer).buffer(output.buffer).buffer(biasesBuffer).int32(height);
  return step(1, offset, output, kernelDimsPixels, 0);
}

// ---- The launch ------------------------------------------------------------------------

bool NNLayer::executeKernel(const NNImage& map, cl_command_queue queue, cl_kernel kernel, int localX,
                            kernelDimensionsEnum dimensions, int localY) {
  cl_uint count = 0;
  WorkSize global;
  if (!kernel || !globalSizeFor(map, *this, dimensions, count, global)) {
    NNreportError("No kernel or unknown launch shape " + std::to_string(int(dimensions)) + " for layer " +
                  tagText(type));
    return false;
  }
  // Nothing to compute: OpenCL refuses empty launches.
  if (global[0] == 0 || global[1] == 0 || global[2] == 0) return true;

  WorkGroupLimits limits;
  if (!queryWorkGroupLimits(queue, kernel, limits)) limits = WorkGroupLimits{};  // one work item per group
  if (!limits.localMemoryFits) {
    NNreportError("Kernel of layer " + tagText(type) + " needs more local memory than the device has");
    return false;
  }

  WorkSize local = {size_t(localX > 0 ? localX : localWorkSize[0]), size_t(localY > 0 ? localY : localWorkSize[1]),
                    1};
  if (dimensions == kernelDimsSingle) local = {1, 1, 1};
  fitLocalSize(global, local, count, limits);

  auto enqueue = [&] {
    if (isInjectedLaunchFailure()) return cl_int(CL_INVALID_COMMAND_QUEUE);
    return enqueueNDRangeKernelHook(queue, kernel, count, nullptr, global.data(), local.data(), 0, nullptr,
                                    nullptr);
  };
  cl_int status = enqueue();
  if (status == CL_OUT_OF_RESOURCES) {
    if (!map.logFileName.empty()) {
      addLineToTempLog(map.logFileName, "ExecuteKernel error for workdim " + std::to_string(int(dimensions)) +
                                            ". Reducing localWorkSize");
    }
    local[0] = local[0] < 4 ? 1 : local[0] / 4;
    local[1] = 1;
    fitLocalSize(global, local, count, limits);
    status = enqueue();
  }
  if (status == CL_INVALID_WORK_GROUP_SIZE) {
    local = {1, 1, 1};
    status = enqueue();
  }
  oclCheckErrorExtra(status, workSizeText(global, local, count));
  return status == CL_SUCCESS;
}
