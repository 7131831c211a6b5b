#include "NNInference/NNInference.h"

#include <sstream>

#include "NNInference/NNErrorLog.h"
#include "NNInference/TempLog.h"

namespace {

// The session's failure messages go to the error sink; a program may have
// cleared it.
void sendToErrorSink(const std::string& text) {
  if (errorCallback) errorCallback(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

NNInference::NNInference(cl_context context, cl_device_id device) : context(context), device(device) {
  if (context) oclCheckError(clRetainContext(context));
}

NNInference::~NNInference() { freeOpenCL(); }

void NNInference::freeOpenCL() {
  model.unload();  // layers and maps release their buffers before the context goes
  if (queue) {
    oclCheckError(clFlush(queue));
    oclCheckError(clFinish(queue));
    oclCheckError(clReleaseCommandQueue(queue));
    queue = nullptr;
  }
  if (context) {
    oclCheckError(clReleaseContext(context));
    context = nullptr;
  }
  initialized = false;
  model.imagesAllocated = false;
}

void NNInference::logLine(const std::string& text) const {
  if (logging) addLineToTempLog(kTempLogFileName, text);
}

// ---------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------

bool NNInference::getOpenCLDeviceList(std::vector<DEVICES>& devices, int32_t platformSkip) {
  deviceInfo.clear();
  const bool found = listOpenCLDevices(openCLDeviceQuery(), platformSkip, logging, platforms, devices);
  deviceCount = static_cast<int32_t>(devices.size());
  return found;
}

bool NNInference::initialize(int32_t deviceIndex, bool logging, const std::string& name, int32_t platformSkip) {
  // A session opened again (another device) must not leak the previous one.
  if (initialized || context || queue) freeOpenCL();

  this->logging = logging;
  this->name = name;
  if (logging) {
    globalLogging = true;  // never turned off again
    logLine("***************Initializing NNInference ******************");
  }

  std::vector<DEVICES> devices;
  if (!getOpenCLDeviceList(devices, platformSkip)) return false;
  // A negative index names no device either.
  if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= devices.size()) {
    NNreportError("All devices failed for " + name + ": " + std::to_string(deviceIndex) +
                  "\nPlease install or update OpenCL drivers for your hardware\n");
    return false;
  }
  logLine("Using device " + std::to_string(deviceIndex));
  const DEVICES& chosen = devices[deviceIndex];
  device = chosen.deviceId;
  describeDevice(chosen);

  cl_int status = CL_SUCCESS;
  context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  oclCheckError(status);
  logLine("Created Context: " + std::to_string(status));
  if (status != CL_SUCCESS || !context) {
    context = nullptr;
    initialized = false;
    return false;
  }
  queue = clCreateCommandQueue(context, device, 0, &status);
  oclCheckError(status);
  logLine("Created queue: " + std::to_string(status));
  if (status != CL_SUCCESS) queue = nullptr;
  initialized = queue != nullptr;
  return initialized;
}

// Builds deviceInfo and deviceDescription and makes the device the heading of
// the error reports that follow.
void NNInference::describeDevice(const DEVICES& chosen) {
  const std::string vendorAndName = openCLDeviceQuery().deviceVendor(chosen.deviceId) + " - " + chosen.deviceName;
  oclErrorPrefix = name + " " + vendorAndName;
  deviceDescription = vendorAndName;
  deviceInfo = vendorAndName + "\n";
  deviceInfo += "Memory size: " + std::to_string(chosen.memoryMB) + " MB\n";
  deviceInfo += "Max work group size: " + std::to_string(chosen.maxWorkGroupSize) + "\n";
  deviceInfo += "Max work item size: " + std::to_string(chosen.maxWorkItemSizes[0]) + "/" +
                std::to_string(chosen.maxWorkItemSizes[1]) + "/" + std::to_string(chosen.maxWorkItemSizes[2]) + "\n";
  deviceInfo += "Number of devices: " + std::to_string(deviceCount);
}

std::string NNInference::getNNEngineInformation(int32_t* outDeviceCount) {
  if (outDeviceCount) *outDeviceCount = deviceCount;
  return deviceInfo + "\nMemory needed: " + std::to_string(model.getImagesMemorySize() >> 20) + " Mb";
}

// ---------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------

bool NNInference::loadModelFromMemory(const void* bytes, size_t length) {
  if (!bytes || !context) return false;
  // The reader works on its own copy, so it keeps no reference to the caller's bytes.
  std::istringstream stream(std::string(static_cast<const char*>(bytes), length), std::ios::binary);
  if (logging) model.logFileName = kTempLogFileName;
  const bool loaded = model.loadModelFromStream(context, device, stream);
  logLine("loadModel: " + std::to_string(loaded ? 1 : 0) + "  ModelSize:" + std::to_string(length));
  return loaded;
}

int32_t NNInference::expectedInputChannels() const {
  if (!model.layers.empty() && model.layers.front()->outputChannels > 0) return model.layers.front()->outputChannels;
  return 3;
}

bool NNInference::isPlannedSize(int32_t width, int32_t height) const {
  return width == model.allocatedWidth && height == model.allocatedHeight;
}

bool NNInference::allocate(int32_t width, int32_t height, int32_t channels) {
  if (!context || !initialized) return false;
  // The plan, program and buffers of this size are still there.
  if (model.imagesAllocated && isPlannedSize(width, height)) return true;
  if (channels != expectedInputChannels()) {
    sendToErrorSink("NNInference error in allocate: input channels mismatch");
    return false;
  }
  const bool planned = model.calculateImageSizes(context, device, width, height, channels);
  if (!planned) {
    sendToErrorSink(oclErrorLog);
    oclErrorLog.clear();
  }
  // Results computed for the previous plan mean nothing now.
  for (auto& layer : model.layers) layer->computed = false;
  return planned;
}

void NNInference::setArgumentsToModel() {
  const int64_t layerCount = static_cast<int64_t>(model.layers.size());
  // Keys from -15 on divide (truncating) to layer 0.
  auto addressesLayer = [layerCount](int32_t key) { return key >= -15 && key / 16 < layerCount; };
  for (const auto& [key, value] : floatArguments) {
    if (addressesLayer(key)) model.setLayerArgumentsFloat(key / 16, key % 16, value);
  }
  for (const auto& [key, value] : intArguments) {
    if (addressesLayer(key)) model.setLayerArgumentInt(key / 16, value);
  }
}

// Reads the last feature map back; null (with the error text left in
// oclErrorLog) when the read failed.
float* NNInference::readLastFeatureMap() {
  if (model.images.empty()) return nullptr;
  NNImage& last = *model.images.back();
  if (!last.readFromGPU(queue)) return nullptr;
  return last.hostData.data();
}

// The checks both predict calls make before a run; false (told to the error
// sink) when the input cannot be run.
bool NNInference::inputFitsPlan(int32_t width, int32_t height, int32_t channels) {
  if (channels != expectedInputChannels()) {
    sendToErrorSink("NNInference predict error - input channel count mismatch");
    return false;
  }
  if (!model.imagesAllocated) {
    sendToErrorSink("predict before calculateImagesSizes");
    return false;
  }
  // The upload copies a whole planned map from the input: another size would
  // read outside the caller's image.
  if (!isPlannedSize(width, height)) {
    sendToErrorSink("NNInference predict error - input size differs from the planned size");
    return false;
  }
  return true;
}

// After a run: the last map read back, or null with the reason logged (and
// told to the error sink when `tellSink`).
float* NNInference::resultOfRun(bool processed, bool tellSink) {
  float* result = nullptr;
  if (processed) {
    logLine("Going to read from gpu");
    result = readLastFeatureMap();
    if (!result && tellSink) sendToErrorSink("Failed to read resulting image from GPU: " + oclErrorLog);
  } else {
    logLine("Processing failed:" + oclErrorLog);
    if (tellSink) sendToErrorSink("Processing failed: " + oclErrorLog);
  }
  logLine("predict finished: " + std::to_string(processed ? 1 : 0));
  return result;
}

float* NNInference::predict(const float* input, int32_t width, int32_t height, int32_t channels, bool debug) {
  if (!device || !input || !queue) return nullptr;
  if (!inputFitsPlan(width, height, channels)) return nullptr;

  try {
    setArgumentsToModel();
    return resultOfRun(model.processImage(queue, input, debug), true);
  } catch (...) {
    logLine("predict exception");
    sendToErrorSink("OpenCL Predict Exception!");
    return nullptr;
  }
}

float* NNInference::predict2Inputs(const float* input1, const float* input2, int32_t width, int32_t height,
                                   int32_t channels, bool debug) {
  if (!device || !input1 || !input2 || !queue) return nullptr;
  if (!inputFitsPlan(width, height, channels)) return nullptr;

  try {
    // Run-time arguments are not applied to two-input runs, and their
    // failures stay in the log.
    return resultOfRun(model.process2Inputs(queue, input1, input2, debug), false);
  } catch (...) {
    logLine("predict exception");
    sendToErrorSink("OpenCL Predict Exception!");
    return nullptr;
  }
}
